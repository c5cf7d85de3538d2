// velmoractl check builds the DNS, SNTP and WMI checks through the builders and prints the
// same texts as the check classes.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Wraps the argument in single quotes for the shell, and each embedded quote becomes '\'' (close,
// escaped quote, reopen), so it's turns into 'it'\''s' and reaches the program as one unchanged
// argument.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Exit code and captured standard output of one velmoractl run; exit is -1 when the process did
// not end normally.
struct CliResult {
    int exit;
    std::string out;
};

// Runs "velmoractl check" with each argument quoted, reads standard output until end of file, then
// takes the wait status from pclose.
CliResult Cli(const std::vector<std::string>& args) {
    std::string cmd = Quote(VELMORACTL_PATH) + " check";
    for (const auto& a : args) cmd += " " + Quote(a);
    // Standard error is dropped, so out and FirstLine hold only what velmoractl printed to
    // standard output.
    cmd += " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = ::pclose(p);
    // WEXITSTATUS is read only when WIFEXITED holds; a run ended by a signal reports -1, which
    // matches no expected exit code.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// With no newline, find gives npos and substr returns the whole text; empty output gives an empty
// line.
std::string FirstLine(const std::string& out) { return out.substr(0, out.find('\n')); }

// Takes the first list by value, so the caller's vector is left as it was and the copy gets b
// appended.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One run of velmoractl check: its arguments, exit code and first line of output.
struct Case {
    std::vector<std::string> args;
    int exit;
    std::string line;
};

} // namespace

// Each case checks the exit code, the exact first line, and a status line whose word follows the
// expected exit code: 0 means Passed, anything else Failed.
TEST(VelmoractlMoreChecks, TextsAndExitCodes) {
    using velmora::test::ServerValue;
    const std::string dns = ServerValue("dnsmasq", "PORT");
    const std::string ntp = ServerValue("chrony", "PORT");
    const std::string wmi = "127.0.0.1:" + ServerValue("winrm", "PORT");
    const std::string wmiHttps = "https://127.0.0.1:" + ServerValue("winrm", "TLS_PORT") + "/wsman";
    const std::vector<std::string> creds = {"--set", "wmi_namespace=root\\CIMV2", "--set", "username=wmiadmin",
                                            "--set", "password=wmipass"};
    // An empty expected line means the run must print an empty first line; the status line still
    // decides pass or fail.
    Case cases[] = {
        {{"--type", "DNS", "--host", "127.0.0.1", "--port", dns, "--set", "dns_query_type=1", "--set",
          "dns_request_ip_domain=127.0.0.20", "--set", "dns_expect_ip_domain=Mail.Velmora.Test"},
         0, "[127.0.0.1:" + dns + " DNS succeed. DNS Result matches mail.velmora.test]"},
        {{"--type", "DNS", "--host", "127.0.0.1", "--port", dns, "--set", "dns_request_ip_domain=www.velmora.test",
          "--set", "dns_expect_ip_domain=127.0.0.99"},
         1, "[127.0.0.1:" + dns + " DNS Error. DNS result does not match]"},
        {{"--type", "SNTP", "--host", "127.0.0.1", "--port", ntp}, 0, "[127.0.0.1:" + ntp + " SNTP Connection Succeed]"},
        {with({"--type", "WMI HD Freespace", "--host", wmi, "--set", "wmi_freespace=21474836480", "--set",
               "wmi_specified_drive=0"}, creds),
         1, "[" + wmi + " : has not enough freespace. All Harddisk freespace=15.0G]"},
        {with({"--type", "WMI Process", "--host", wmi, "--set", "wmi_process_name=a.exe, b.exe"}, creds), 1,
         "[" + wmi + " :  b.exe WMI Failed]"},
        {with({"--type", "WMI Share Folder", "--host", wmi, "--set", "wmi_process_name=C:\\Data"}, creds), 0, ""},
        // HTTPS with the service's TLS settings: verified against the fixture's CA file, and
        // refused when verification is on without it.
        {with({"--type", "WMI Process", "--host", wmiHttps, "--set", "wmi_process_name=a.exe", "--set", "ssl_peer=y",
               "--set", "ssl_root_cert_file=" + ServerValue("winrm", "CA_FILE")}, creds), 0, ""},
        {with({"--type", "WMI Process", "--host", wmiHttps, "--set", "wmi_process_name=a.exe", "--set", "ssl_peer=y"},
              creds),
         1, "[" + wmiHttps + " : a.exe WMI Connection Error:TLS failure with " + wmiHttps +
                " (SSL certificate problem: self-signed certificate)]"},
    };
    const std::string noNtp = velmora::test::ServerSkipReason("chrony");
    for (const auto& c : cases) {
        // args[1] is the value after "--type"; the SNTP case is left out when a skip reason is
        // given for the chrony server.
        if (c.args[1] == "SNTP" && !noNtp.empty()) continue;
        const CliResult r = Cli(c.args);
        EXPECT_EQ(r.exit, c.exit) << r.out;
        EXPECT_EQ(FirstLine(r.out), c.line);
        // The status text is searched with a newline on each side, so it must be a whole line of
        // its own, never the first line.
        EXPECT_NE(r.out.find(c.exit == 0 ? "\nstatus: Passed\n" : "\nstatus: Failed\n"), std::string::npos) << r.out;
    }
    // The skip is reported only after the loop, so the DNS and WMI cases still run and count
    // before the test is marked skipped.
    if (!noNtp.empty()) GTEST_SKIP() << "the SNTP case: the chrony server " << noNtp;
}

// Only the exit code and first line are checked here; the status line is not.
TEST(VelmoractlMoreChecks, SnmpTexts) {
    using velmora::test::ServerValue;
    const std::string port = ServerValue("snmpd", "PORT");
    const std::string head = "[127.0.0.1:" + port;
    const std::vector<std::string> v2c = {"--type", "SNMP", "--host", "127.0.0.1", "--port", port,
                                          "--set",  "snmp_community=" + ServerValue("snmpd", "COMMUNITY")};
    // The last case uses SNMP version 3 with a wrong authentication password and the right privacy
    // password, so the failure text names authentication.
    Case cases[] = {
        {with(v2c, {"--set", "snmp_oid=1.3.6.1.2.1.1.7.0", "--set", "snmp_operator=<=", "--set", "snmp_value=72"}), 0,
         head + " SNMP Get Succeed:1.3.6.1.2.1.1.7.0 = 72]"},
        {with(v2c, {"--set", "snmp_oid=1.3.6.1.2.1.1.7.0", "--set", "snmp_operator=>", "--set", "snmp_value=90"}), 1,
         head + " SNMP Value Error:1.3.6.1.2.1.1.7.0 = 72, expected > 90]"},
        {with(v2c, {"--set", "snmp_oid=1.3.6.1.2.1.1.99.0"}), 1,
         head + " SNMP Get Error:No such object: 1.3.6.1.2.1.1.99.0]"},
        {with(v2c, {"--set", "snmp_oid=1.3.6.1.2.1.1.6.0", "--set", "snmp_version=3", "--set",
                    "snmp_user=" + ServerValue("snmpd", "V3_USER"), "--set", "snmp_auth_protocol=SHA", "--set",
                    "snmp_auth_password=not-the-password", "--set", "snmp_priv_protocol=AES", "--set",
                    "snmp_priv_password=" + ServerValue("snmpd", "V3_PRIV_PASSWORD")}),
         1, head + " SNMP Get Error:Authentication failure (wrong password or authentication protocol)]"},
    };
    for (const auto& c : cases) {
        const CliResult r = Cli(c.args);
        EXPECT_EQ(r.exit, c.exit) << r.out;
        EXPECT_EQ(FirstLine(r.out), c.line);
    }
}
