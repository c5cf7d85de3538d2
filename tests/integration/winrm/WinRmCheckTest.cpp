// The three WMI checks against the WS-Management fixture as a Windows host answers: NTLM
// and Kerberos with sealed messages over HTTP, Negotiate over HTTPS, Basic over HTTPS with a
// verified certificate (and over HTTP when the address asks for it); then what goes wrong
// before any WMI answer, each with its own text and within the check's time limits; and that
// the password never goes out as Basic to a computer whose certificate was not verified.
#include "checks/ThreadWMIHDSpaceCheck.h"
#include "checks/ThreadWMIProcessCheck.h"
#include "checks/ThreadWMIShareFolderCheck.h"
#include "checks/WmiQuery.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace velmora;
using test::ServerValue;

namespace {

// The disk thresholds below are in bytes as multiples of this, so 20 * GiB is 21474836480, more
// than the 15.0G of free space in the expected failure text.
const long long GiB = 1LL << 30;

// The private realm's configuration; a ticket cache path that must stay unused (tickets
// from the service's password live in memory only).
class RealmEnvironment : public ::testing::Environment {
public:
    // SetUp runs once before the first test, so both variables are set before any check asks for a
    // ticket; the last argument 1 replaces values inherited from the shell.
    void SetUp() override {
        ::setenv("KRB5_CONFIG", ServerValue("winrm", "KRB5_CONFIG").c_str(), 1);
        // The process id keeps test processes running side by side from sharing one cache path.
        ccache = std::filesystem::temp_directory_path() / ("winrm-test-cc-" + std::to_string(::getpid()));
        ::setenv("KRB5CCNAME", ("FILE:" + ccache.string()).c_str(), 1);
    }
    // Kept so the first test can assert, at its end, that no ticket cache file was written here.
    std::filesystem::path ccache;
};
// AddGlobalTestEnvironment takes ownership and hands back the same pointer; the cast restores the
// derived type so the tests can read ccache.
RealmEnvironment* realm = static_cast<RealmEnvironment*>(::testing::AddGlobalTestEnvironment(new RealmEnvironment));

// One way of reaching the fixture: a name for SCOPED_TRACE, the address handed to the check
// (host:port, or a full URL that may end in #basic), the credentials, and TLS settings that stay
// default-constructed for the transports named "not verified".
struct Transport {
    const char* name;
    std::string computer, user, password;
    net::TlsSettings tls;
};

std::vector<Transport> Transports() {
    const std::string port = ServerValue("winrm", "PORT");
    // Verification is against the fixture's own CA file, since the default roots reject its
    // self-signed certificate, as the "certificate not trusted" case below expects.
    net::TlsSettings verified;
    verified.verifyPeer = true;
    verified.rootCertFile = ServerValue("winrm", "CA_FILE");
    return {
        {"NTLM, sealed", "127.0.0.1:" + port, ServerValue("winrm", "NTLM_DOMAIN") + "\\" + ServerValue("winrm", "USER"),
         ServerValue("winrm", "PASSWORD"), {}},
        {"Kerberos, sealed", "127.0.0.1:" + port, ServerValue("winrm", "KRB_USER") + "@" + ServerValue("winrm", "REALM"),
         ServerValue("winrm", "KRB_PASSWORD"), {}},
        {"HTTPS, only Basic offered, verified", "https://127.0.0.1:" + ServerValue("winrm", "TLS_PORT") + "/basiconly/wsman",
         ServerValue("winrm", "USER"), ServerValue("winrm", "PASSWORD"), verified},
        {"HTTPS, Negotiate and Basic offered, verified", "https://127.0.0.1:" + ServerValue("winrm", "TLS_PORT") + "/wsman",
         ServerValue("winrm", "USER"), ServerValue("winrm", "PASSWORD"), verified},
        {"HTTPS, Negotiate and Basic offered, not verified", "https://localhost:" + ServerValue("winrm", "TLS_PORT") + "/wsman",
         ServerValue("winrm", "USER"), ServerValue("winrm", "PASSWORD"), {}},
        // Each reply closes the connection, and the login with it: every request logs in anew.
        {"NTLM, sealed, connection closed after each reply", "http://127.0.0.1:" + port + "/dropping",
         ServerValue("winrm", "NTLM_DOMAIN") + "\\" + ServerValue("winrm", "USER"), ServerValue("winrm", "PASSWORD"), {}},
        {"Kerberos, sealed, connection closed after each reply", "http://127.0.0.1:" + port + "/dropping",
         ServerValue("winrm", "KRB_USER") + "@" + ServerValue("winrm", "REALM"), ServerValue("winrm", "KRB_PASSWORD"), {}},
        {"HTTP, Basic asked for", "http://127.0.0.1:" + port + "/basiconly/wsman#basic", ServerValue("winrm", "USER"),
         ServerValue("winrm", "PASSWORD"), {}},
    };
}

// The namespace is always root\CIMV2; names is the comma-separated list the process and share
// checks look for, and is empty for the disk check.
WmiCheckSettings Settings(const Transport& t, std::string names) {
    WmiCheckSettings s{t.computer, "root\\CIMV2", t.user, t.password, std::move(names)};
    s.tls = t.tls;
    return s;
}

} // namespace

// Every transport runs the same six cases, and SCOPED_TRACE names the transport on any failure;
// the expected texts repeat the computer string exactly as configured, scheme, path and #basic
// included.
TEST(WinRmTransport, ThreeCheckTypesPassAndFailOverEveryTransport) {
    for (const auto& t : Transports()) {
        SCOPED_TRACE(t.name);
        const std::string c = t.computer;
        struct ProcessCase {
            const char* names;
            bool passed;
            std::string text;
        } processes[] = {
            {"a.exe, svchost.exe", true, ""},
            {"a.exe, b.exe", false, "[" + c + " :  b.exe WMI Failed]"},
        };
        // A passing case expects an empty result_text; the failing one names only b.exe, so a.exe
        // must still have been found.
        for (const auto& k : processes) {
            // Each case gets a fresh check with a default CheckContext; Execute returns only after
            // passed, status and result_text are filled in.
            ThreadWMIProcessCheck check(CheckContext{}, Settings(t, k.names));
            check.Execute();
            EXPECT_EQ(check.passed, k.passed) << k.names;
            EXPECT_EQ(check.status, k.passed ? "Passed" : "Failed");
            EXPECT_EQ(check.result_text, k.text);
        }
        // The process case type is reused here because the share checks need the same three
        // fields.
        ProcessCase shares[] = {
            {"Data, C:\\Data", true, ""},
            {"Printer", false, "[" + c + " : Printer WMI Failed]"},
        };
        for (const auto& k : shares) {
            ThreadWMIShareFolderCheck check(CheckContext{}, Settings(t, k.names));
            check.Execute();
            EXPECT_EQ(check.passed, k.passed) << k.names;
            EXPECT_EQ(check.result_text, k.text);
        }
        // The threshold is in bytes. With drive 0 the expected text speaks of all disks with 15.0G
        // free, below 20 GiB, so it fails; with drive 1 it speaks of C: with 10.0G free and passes
        // at a 10 GiB threshold.
        struct DiskCase {
            long long threshold, drive;
            bool passed;
            std::string text;
        } disks[] = {
            {20 * GiB, 0, false, "[" + c + " : has not enough freespace. All Harddisk freespace=15.0G]"},
            {10 * GiB, 1, true, "[" + c + " : has enough freespace. C: Harddisk freespace=10.0G]"},
        };
        for (const auto& k : disks) {
            // The disk check takes its threshold and drive as separate arguments, so it gets an
            // empty names list.
            ThreadWMIHDSpaceCheck check(CheckContext{}, Settings(t, ""), k.threshold, k.drive);
            check.Execute();
            EXPECT_EQ(check.passed, k.passed);
            EXPECT_EQ(check.result_text, k.text);
        }
    }
    // The Kerberos tickets stayed in memory.
    EXPECT_FALSE(std::filesystem::exists(realm->ccache));
}

// Each bad case runs all three check types. Each text must carry the expected message after that
// type's own "WMI Connection Error:" prefix, and the three must finish together before one connect
// timeout elapses.
TEST(WinRmTransport, FailuresBeforeAnyAnswerSayWhatWentWrong) {
    const std::string port = ServerValue("winrm", "PORT");
    const std::string host = "127.0.0.1:" + port;
    const std::string ntlmUser = ServerValue("winrm", "NTLM_DOMAIN") + "\\" + ServerValue("winrm", "USER");
    const std::string krbUser = ServerValue("winrm", "KRB_USER") + "@" + ServerValue("winrm", "REALM");
    const std::string https = "https://127.0.0.1:" + ServerValue("winrm", "TLS_PORT") + "/wsman";
    // No rootCertFile is set, so the peer is checked against the default roots, which reject the
    // fixture's self-signed certificate.
    net::TlsSettings verifySystemRoots;  // the fixture's certificate is self-signed
    verifySystemRoots.verifyPeer = true;
    // This keeps verifyPeer on but names a file that does not exist, so the failure comes from
    // loading roots rather than from checking the certificate.
    net::TlsSettings missingCa = verifySystemRoots;
    missingCa.rootCertFile = "/nonexistent/velmora-no-ca.pem";
    // The Transport inside each case has an empty name, since only the case's own what is traced.
    struct Case {
        const char* what;
        Transport t;
        std::string message;  // the text after "WMI Connection Error:"; a prefix when it ends in "…"
    } cases[] = {
        {"NTLM, wrong password", {"", host, ntlmUser, "wrong", {}},
         "authentication refused for user " + ntlmUser + " (NTLM)"},
        {"NTLM, unknown user", {"", host, "VELMORA\\nobody", "wmipass", {}},
         "authentication refused for user VELMORA\\nobody (NTLM)"},
        {"Kerberos, wrong password", {"", host, krbUser, "wrong", {}},
         "authentication failed for user " + krbUser + " (Kerberos ticket: Preauthentication failed)"},
        {"Kerberos, unknown user", {"", host, "nobody@VELMORA.TEST", "x", {}},
         "authentication failed for user nobody@VELMORA.TEST (Kerberos ticket: Client 'nobody@VELMORA.TEST' not found "
         "in Kerberos database)"},
        {"Kerberos, realm unknown", {"", host, "alice@NOWHERE.TEST", "x", {}},
         "authentication failed for user alice@NOWHERE.TEST (Kerberos ticket: Cannot find KDC for realm \"NOWHERE.TEST\")"},
        {"encryption refused", {"", "http://" + host + "/noseal", ntlmUser, ServerValue("winrm", "PASSWORD"), {}},
         "the computer refused the encrypted message (HTTP status 415)"},
        {"no listener", {"", "127.0.0.1:1", ntlmUser, "x", {}},
         "no WinRM listener at http://127.0.0.1:1/wsman (connection refused)"},
        {"not a WinRM path", {"", "http://" + host + "/nothing", ntlmUser, ServerValue("winrm", "PASSWORD"), {}},
         "no WinRM listener at http://" + host + "/nothing (HTTP status 404)"},
        {"HTTPS not verified, wrong password", {"", https, "wmiadmin", "wrong", {}},
         "authentication refused for user wmiadmin (NTLM)"},  // NTLM refused; no Basic unverified
        {"HTTPS not verified, only Basic offered",
         {"", "https://127.0.0.1:" + ServerValue("winrm", "TLS_PORT") + "/basiconly/wsman", "wmiadmin", "wmipass", {}},
         "the computer offers only Basic authentication, which goes over HTTPS only when the certificate is verified "
         "or the address ends in #basic; turn verification on or enable Negotiate"},
        {"HTTP, only Basic offered, no #basic", {"", "http://" + host + "/basiconly/wsman", "wmiadmin", "wmipass", {}},
         "the computer offers only Basic authentication, which goes over HTTP only when the address ends in #basic; "
         "use HTTPS or enable Negotiate"},
        {"certificate not trusted", {"", https, "wmiadmin", "wmipass", verifySystemRoots},
         "TLS failure with " + https + " (SSL certificate problem: self-signed certificate)"},
        {"CA file missing", {"", https, "wmiadmin", "wmipass", missingCa},
         "TLS failure with " + https + " (TLS root certificate file cannot be loaded: /nonexistent/velmora-no-ca.pem…"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The expected prefixes repeat the computer string exactly as the case configures it.
        const std::string c = k.t.computer;
        // Without a trailing "…" the whole text must equal head plus message plus "]". With it,
        // only the part before "…" has to follow head, and the text must still end in "]", as in
        // the CA file case, whose library detail after the path varies.
        auto matches = [&](const std::string& text, const std::string& head) {
            const std::string& m = k.message;
            // The literal "…" is taken as three bytes, its UTF-8 length, both here and in the
            // substr below.
            if (m.size() >= 3 && m.compare(m.size() - 3, 3, "…") == 0)
                return text.rfind(head + m.substr(0, m.size() - 3), 0) == 0 && text.back() == ']';
            return text == head + m + "]";
        };
        // The product's own time limits.
        const auto start = std::chrono::steady_clock::now();
        ThreadWMIProcessCheck proc(CheckContext{}, Settings(k.t, "a.exe, b.exe"));
        proc.Execute();
        EXPECT_EQ(proc.status, "Failed");
        EXPECT_TRUE(matches(proc.result_text, "[" + c + " : a.exe, b.exe WMI Connection Error:")) << proc.result_text;
        ThreadWMIShareFolderCheck share(CheckContext{}, Settings(k.t, "Data"));
        share.Execute();
        EXPECT_TRUE(matches(share.result_text, "[" + c + " : Data WMI Connection Error:")) << share.result_text;
        // With a 1-byte threshold on drive 0, any disk answer would pass, so a failure here can
        // only come from the connection.
        ThreadWMIHDSpaceCheck disk(CheckContext{}, Settings(k.t, ""), 1, 0);
        disk.Execute();
        EXPECT_FALSE(disk.passed);
        EXPECT_TRUE(matches(disk.result_text, "[" + c + " : WMI Connection Error:")) << disk.result_text;
        // The limit is read from the check's own limits, so the bound follows the product's
        // connect timeout rather than a number fixed in the test.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(proc.limits.connectTimeoutMs));
        // A failed check still records a response time that is not negative.
        EXPECT_GE(disk.response_time, 0);
    }
}

// Negotiate is tried first whenever it is offered; Basic, which hands over the password, goes
// only to a computer whose certificate was verified or whose address ends in #basic, and
// there only after the Negotiate login was refused. Each case logs in with a user name of
// its own, which the fixture logs for every Basic login it receives.
TEST(WinRmTransport, BasicNeverGoesToAnUnverifiedComputer) {
    const std::string tlsPort = ServerValue("winrm", "TLS_PORT");
    const std::string port = ServerValue("winrm", "PORT");
    net::TlsSettings verified;
    verified.verifyPeer = true;
    verified.rootCertFile = ServerValue("winrm", "CA_FILE");
    struct Case {
        const char* what;
        std::string computer;
        net::TlsSettings tls;
        bool basicSent;
    } cases[] = {
        {"HTTPS, not verified", "https://127.0.0.1:" + tlsPort + "/wsman", {}, false},
        {"HTTPS, not verified, only Basic offered", "https://127.0.0.1:" + tlsPort + "/basiconly/wsman", {}, false},
        {"HTTP, Basic offered, no #basic", "http://127.0.0.1:" + port + "/basic/wsman", {}, false},
        {"HTTPS, verified", "https://127.0.0.1:" + tlsPort + "/wsman", verified, true},
        {"HTTP, #basic", "http://127.0.0.1:" + port + "/basic/wsman#basic", {}, true},
    };
    // The counter and the process id make each user name unique, so a line the shared log holds
    // from another case or an earlier run cannot match.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string user = "probe" + std::to_string(::getpid()) + "x" + std::to_string(++n);
        // The password is always wrong, so every check fails; the test only asks whether Basic was
        // sent.
        WmiCheckSettings s{c.computer, "root\\CIMV2", user, "not-the-password", "a.exe"};
        s.tls = c.tls;
        ThreadWMIProcessCheck check(CheckContext{}, s);
        check.Execute();
        EXPECT_EQ(check.status, "Failed");
        EXPECT_NE(check.result_text.find("WMI Connection Error:"), std::string::npos) << check.result_text;
        // The trailing newline keeps the user ending in x1 from matching a log line for one ending
        // in x10.
        const bool sent = test::ReadFile(ServerValue("winrm", "LOG")).find("basic login: " + user + "\n") !=
                          std::string::npos;
        EXPECT_EQ(sent, c.basicSent) << check.result_text;
    }
}

// A proxy named in the environment is not used: the checks reach the computer directly (the
// proxy address here refuses every connection).
TEST(WinRmTransport, NoProxyFromTheEnvironment) {
    // Port 1 refuses connections, so any check that went through one of these proxies would fail.
    const char* names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    for (const char* n : names) ::setenv(n, "http://127.0.0.1:1", 1);
    for (const auto& t : Transports()) {
        // Only the transports whose names start with "HTTPS" or "NTLM, sealed" run: the three
        // HTTPS ones and the two sealed NTLM ones.
        if (std::string(t.name).rfind("HTTPS", 0) != 0 && std::string(t.name).rfind("NTLM, sealed", 0) != 0) continue;
        SCOPED_TRACE(t.name);
        ThreadWMIProcessCheck check(CheckContext{}, Settings(t, "a.exe"));
        check.Execute();
        EXPECT_TRUE(check.passed) << check.result_text;
    }
    // The variables are removed again, so later tests in the same process reach the fixture
    // without them.
    for (const char* n : names) ::unsetenv(n);
}
