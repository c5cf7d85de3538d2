// velmoractl alarm against the real receivers, with settings from the command line and from
// the alarm_method table of the private MariaDB server.
#include "AlarmTestUtil.h"
#include "alarms/CreateAlarmSender.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/InitSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The outcome of one velmoractl run: `code` stays -1 when the command could not be started or did
// not exit normally, and `out` holds only its standard output, since Ctl discards standard error.
struct CtlRun {
    int code = -1;
    std::string out;
};

// Wraps the text in single quotes for the shell and writes each single quote inside as '\''
// (close, escaped quote, reopen). For example, it's becomes 'it'\''s', so no argument is ever
// split or expanded by the shell.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// velmoractl alarm with `args`; standard input is `input` when given (else none).
CtlRun Ctl(const std::vector<std::string>& args, const std::string* input = nullptr) {
    // printf %s passes the input through unchanged: a % in it is not read as a format, and no
    // newline is added beyond those the input holds.
    std::string cmd = input ? "printf %s " + Quote(*input) + " | " : std::string();
    cmd += BinaryDir() + "/cli/velmoractl alarm";
    for (const auto& a : args) cmd += " " + Quote(a);
    // Without input, standard input is /dev/null, so a run that would read a password gets end of
    // file instead of waiting.
    cmd += input ? " 2>/dev/null" : " </dev/null 2>/dev/null";
    CtlRun r;
    // A popen failure returns the default run with code -1 and no output.
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Reads until end of file, so the whole output is in hand before pclose waits for the exit.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int st = ::pclose(p);
    // A run ended by a signal gives -1. The tests rely on exit code 0 for sent, 1 for a failed
    // delivery and 2 for bad usage.
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The port of a named test receiver as text, ready to be joined into arguments and SQL; `key`
// chooses among a receiver's ports, e.g. STARTTLS_PORT or CA_TLS_PORT.
std::string Port(const char* server, const char* key = "PORT") { return std::to_string(ServerPort(server, key)); }

// Each test gets a fresh application directory whose settings point at the private MariaDB server,
// so runs without --no-db read alarm_method from it.
class CliAlarm : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(app / "conf");
        // The settings file uses CRLF line endings. Only the [Database] host and port are set
        // here; the remaining settings are whatever velmoractl uses when they are absent.
        WriteFile(app / "conf/SysInit.ini",
                  "[Database]\r\nHost=127.0.0.1\r\nPort=" + Port("mariadb") + "\r\n");
    }
    // Common arguments: the app dir and no database.
    std::vector<std::string> NoDb(std::vector<std::string> a) const {
        // The options go after the caller's arguments, so `a` must already be a complete alarm
        // command.
        a.insert(a.end(), {"--no-db", "--app-dir", app.path()});
        return a;
    }
    AppDirScope scope;   // this process's own settings and log
    TempDir app;         // the application directory of the velmoractl runs
};

} // namespace

TEST_F(CliAlarm, ReproducesEachSender) {
    // The SMSC receiver refuses the bind for username "refuse", so the run fails with exit 1 and
    // the receiver's code 14 inside the ERR00802 text.
    CtlRun r = Ctl(NoDb({"--method", "SMS", "--to", "0123", "--message", "x", "--set", "ip=127.0.0.1", "--set",
                         "port=" + Port("smsc"), "--set", "authenticate=1", "--set", "username=refuse", "--set",
                         "timeout=1000"}));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "[ERR00802 : SMPP Binding Failed, please make sure username, password, TON/NPI/System "
                     "Type/Version/OA are correct. : 14]\nstatus: Error\n");

    // $MSISDN and $MESSAGE are replaced and form-encoded in the GET query: "0123 456" becomes
    // 0123+456 and "[A:1 up]" becomes %5BA%3A1+up%5D, which is what the gateway log is searched
    // for.
    r = Ctl(NoDb({"--method", "SMS by HTTP", "--to", "0123 456", "--message", "[A:1 up]", "--set",
                  "ip=127.0.0.1:" + Port("httpgateway") + "/send?to=$MSISDN&msg=$MESSAGE&cli=1", "--set",
                  "url_method=Get"}));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "[HTTP Alarm Sent Succeed]\nstatus: Sent\nresponse_code: 200\n");
    EXPECT_FALSE(LinesWith(ServerValue("httpgateway", "LOG"), {"GET /send?to=0123+456&msg=%5BA%3A1+up%5D&cli=1 "}).empty());

    // The error text shows the URL with the port setting appended after it (".../status/404:443"),
    // followed by the gateway's status line.
    r = Ctl(NoDb({"--method", "SMS by HTTP", "--to", "1", "--message", "x", "--set",
                  "ip=HTTPS://127.0.0.1:" + Port("httpgateway", "TLS_PORT") + "/status/404", "--set", "port=443"}));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "[HTTPS://127.0.0.1:" + Port("httpgateway", "TLS_PORT") +
                         "/status/404:443 HTTP Alarm Connection Error:HTTP/1.1 404 Not Found]\nstatus: Error\n"
                         "response_code: 404\n");

    // Local Use Seven with Debug gives the expected pri=191, since the priority is facility 23
    // times 8 plus severity 7.
    r = Ctl(NoDb({"--method", "SysLog", "--to", "127.0.0.1", "--message", "cli-syslog [x:1]", "--set",
                  "ip=127.0.0.1", "--set", "port=" + Port("syslogd"), "--param", "alarm_syslog_facility=Local Use Seven",
                  "--param", "alarm_syslog_severity=Debug"}));
    EXPECT_EQ(r.out, "[SysLog Alarm Sent Succeed]\nstatus: Sent\n");
    // The receiver logs the message some time after velmoractl reports it sent, so the log is
    // polled instead of read once.
    EXPECT_TRUE(WaitUntil([] {
        return !LinesWith(ServerValue("syslogd", "LOG"), {"pri=191|", "msg=cli-syslog [x:1]"}).empty();
    }));

    // The trap goes to snmp_trap_port; the receiver must log the community, the enterprise and the
    // specific part 77 of the trap OID "6.77".
    r = Ctl(NoDb({"--method", "SNMP", "--to", "127.0.0.1", "--message", "unused", "--set", "ip=127.0.0.1", "--set",
                  "port=0", "--set", "snmp_trap_port=" + Port("snmptrapd"), "--param", "alarm_snmp_version=1", "--param",
                  "alarm_snmp_trap_oid=6.77", "--param", "alarm_snmp_trap_community=private", "--param",
                  "alarm_snmp_trap_enterprise=1.3.6.1.4.1.9999"}));
    EXPECT_EQ(r.out, "[SNMP Alarm Sent Succeed]\nstatus: Sent\n");
    EXPECT_TRUE(WaitUntil([] {
        return !LinesWith(ServerValue("snmptrapd", "LOG"),
                          {"community private", "enterprise=.1.3.6.1.4.1.9999", "specific=.77"})
                    .empty();
    }));

    r = Ctl(NoDb({"--method", "SNPP", "--to", "refuse-cli", "--message", "x", "--set", "ip=127.0.0.1", "--set",
                  "port=" + Port("snppd")}));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "[SNPP Alarm Sent Error:Error, Invalid Pager ID]\nstatus: Error\n");

    // The two recipients joined by ';' must arrive as two envelope recipients in one delivery,
    // over TLS after STARTTLS.
    r = Ctl(NoDb({"--method", "Email", "--to", "a@example.test;b@example.test", "--message", "cli-starttls",
                  "--set", "ip=127.0.0.1", "--set", "port=" + Port("smtpd", "STARTTLS_PORT"), "--set",
                  "smtp_from_address=alarms@velmora.test", "--set", "authenticate=1", "--set", "username=alarm",
                  "--set", "password=secret"}));
    EXPECT_EQ(r.out, "[SMTP Alarm Sent Succeed]\nstatus: Sent\n");
    const auto m = LinesWith(ServerValue("smtpd", "LOG"), {"cli-starttls"});
    // The message text appears in no other test, so exactly one logged delivery means the mail was
    // sent once.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("\"rcpt_tos\": [\"a@example.test\", \"b@example.test\"], \"tls\": true"), std::string::npos)
        << m[0];
}

// Rows written through this process's own connection drive the engine's loader and then velmoractl
// runs that read the same server.
TEST_F(CliAlarm, StoredSettingsWithOverrides) {
    // These settings are what OpenAtStart connects with, the same server that SetUp names for
    // velmoractl.
    InitSettings().Host = "127.0.0.1";
    InitSettings().Port = Port("mariadb");
    InitSettings().DBUsername = "root";
    InitSettings().DBPassword = "";
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    // Clears rows left by other tests, so only the rows below are loaded.
    db.Execute("delete from alarm_method");
    db.Execute("delete from alarm_method_extra_fields");
    // `more` and `moreValues` each start with a comma and extend the column and value lists. The
    // port is written unquoted as a number; the text values go through Quote.
    auto insert = [&](const std::string& type, const std::string& ip, const std::string& port,
                      const std::string& more = "", const std::string& moreValues = "") {
        db.Execute("insert into alarm_method (type, enable, ip, port" + more + ") values (" + db.Quote(type) +
                   ", 1, " + db.Quote(ip) + ", " + port + moreValues + ")");
    };
    // This first Email row points nowhere; it passes only because the later Email row replaces it.
    insert("Email", "nowhere", "25");
    // The plain receiver offers no TLS: the login there is the explicit choice "never".
    insert("Email", "HTTP://127.0.0.1", Port("smtpd"),
           ", authenticate, username, password, smtp_from_address, smtp_starttls",
           ", 1, \"alarm\", \"secret\", \"db@velmora.test\", \"never\"");
    insert("SMS by HTTP", "127.0.0.1:" + Port("httpgateway") + "/db-post", "80",
           ", url_method, field_msisdn, field_message", ", \"Post\", \"to\", \"text\"");
    // The extra field's value "a&b" is loaded as "user=a&b" and form-encoded in the POST body as
    // a%26b.
    db.Execute("insert into alarm_method_extra_fields (field_name, field_value) values (\"user\", \"a&b\")");
    // A lower-case type matches no method and must leave the loaded e-mail settings unchanged.
    insert("email", "ignored", "25");

    // The engine's loading: the last "Email" row wins, "email" is ignored, extra fields for Post.
    AlarmMethodSettings loaded;
    LoadAlarmMethods(db, loaded, HostVariant::Console);
    EXPECT_EQ(loaded.email.host, "127.0.0.1");
    EXPECT_EQ(loaded.email.from_address, "db@velmora.test");
    EXPECT_EQ(loaded.smsHttp.url, "http://127.0.0.1:" + Port("httpgateway") + "/db-post");
    EXPECT_EQ(loaded.smsHttp.ExtraPostFields, std::vector<std::string>{"user=a&b"});
    EXPECT_FALSE(loaded.syslog.enabled);

    // Without --no-db, velmoractl takes the stored Email row, so the sender address comes from the
    // database.
    CtlRun r = Ctl({"--method", "Email", "--to", "x@example.test", "--message", "cli-db-mail", "--app-dir", app.path()});
    EXPECT_EQ(r.out, "[SMTP Alarm Sent Succeed]\nstatus: Sent\n");
    const auto m = LinesWith(ServerValue("smtpd", "LOG"), {"cli-db-mail"});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("\"mail_from\": \"db@velmora.test\""), std::string::npos) << m[0];

    r = Ctl({"--method", "SMS by HTTP", "--to", "0123", "--message", "db text", "--app-dir", app.path()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(LinesWith(ServerValue("httpgateway", "LOG"),
                           {"POST /db-post", "\"body\": \"to=0123&text=db+text&user=a%26b\""})
                     .empty());

    // --set over the stored row: the wrong password is refused.
    r = Ctl({"--method", "Email", "--to", "x@example.test", "--message", "m", "--set", "password=bad", "--app-dir",
             app.path()});
    // The --set value takes the place of the stored "secret", and the receiver's refusal gives
    // exit 1.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "[SMTP Alarm Authentication Error:5.7.8 Authentication credentials invalid]\nstatus: Error\n");
}

TEST_F(CliAlarm, ThePasswordFromStandardInputOrAFile) {
    const std::vector<std::string> mail = {
        "--method", "Email", "--to", "a@example.test", "--message", "cli-password", "--set", "ip=127.0.0.1",
        "--set", "port=" + Port("smtpd", "STARTTLS_PORT"), "--set", "smtp_from_address=alarms@velmora.test",
        "--set", "authenticate=1", "--set", "username=alarm"};
    // The base mail arguments carry no password; each call adds one way of giving it, then --no-db
    // and the app dir.
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = mail;
        a.insert(a.end(), extra.begin(), extra.end());
        return NoDb(a);
    };
    // Each password ends in a newline; the successful login with "secret\n" shows that the
    // trailing newline is not part of the password.
    const std::string right = "secret\n", wrong = "bad\n";
    CtlRun r = Ctl(with({"--password-stdin"}), &right);
    EXPECT_EQ(r.out, "[SMTP Alarm Sent Succeed]\nstatus: Sent\n");
    r = Ctl(with({"--password-stdin"}), &wrong);
    EXPECT_EQ(r.out, "[SMTP Alarm Authentication Error:5.7.8 Authentication credentials invalid]\nstatus: Error\n");
    WriteFile(app / "smtp.pass", "secret\n");
    // --json replaces the line output with one JSON object on a single line.
    r = Ctl(with({"--set-from-file", "password=" + app / "smtp.pass", "--json"}));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "{\"method\": \"Email\", \"to\": \"a@example.test\", \"sent\": true, \"status\": \"Sent\", "
                     "\"result_text\": \"[SMTP Alarm Sent Succeed]\"}\n");
    // Given twice, or with nothing to read: bad usage, nothing sent.
    EXPECT_EQ(Ctl(with({"--password-stdin", "--set", "password=secret"}), &right).code, 2);
    const std::string empty;
    // Empty standard input leaves no password to read, which is bad usage.
    EXPECT_EQ(Ctl(with({"--password-stdin"}), &empty).code, 2);
    // Only the two accepted logins deliver "cli-password": the wrong password and the two
    // bad-usage runs send no message.
    EXPECT_EQ(LinesWith(ServerValue("smtpd", "LOG"), {"cli-password"}).size(), 2u);
}

// A webhook test needs only the URL: no recipient, and a test text when none is given. The
// body template comes from a file; a 500 answer is a failure with its code.
TEST_F(CliAlarm, WebhookTest) {
    // The process id makes the path unique, so the gateway log cannot hold a line from another
    // run.
    const std::string tag = "cli-hook-" + std::to_string(::getpid());
    const std::string body = app.path() + "/body.json";
    // The expected body shows how each placeholder is filled: kind "alarm", the title from
    // --param, the default test text as message, service_id 0 and port as JSON null.
    WriteFile(body, "{\"text\":\"{{kind}} {{title}}: {{message}}\",\"id\":{{service_id}},\"port\":{{port}}}");
    CtlRun r = Ctl(NoDb({"--method", "Webhook", "--set", "ip=http://127.0.0.1:" + Port("httpgateway") + "/" + tag,
                         "--set-from-file", "webhook_body=" + body, "--set", "webhook_headers=Authorization: Bearer cli",
                         "--param", "title=Cli \"quoted\""}));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "[Webhook Alarm Sent Succeed]\nstatus: Sent\nresponse_code: 200\n");
    const auto got = LinesWith(ServerValue("httpgateway", "LOG"), {"POST /" + tag + " "});
    ASSERT_EQ(got.size(), 1u);
    // The log line is itself JSON, so the body's escaping is doubled there: \\\" in the log stands
    // for \" in the body, a quote escaped inside the title.
    EXPECT_NE(got[0].find(R"("body": "{\"text\":\"alarm Cli \\\"quoted\\\": Testing Alarm Message\",\"id\":0,\"port\":null}")"),
              std::string::npos)
        << got[0];
    EXPECT_NE(got[0].find("\"Authorization\": \"Bearer cli\""), std::string::npos) << got[0];

    // With --json a failure keeps the exit code 1, shows "to" as an empty string, and adds the
    // response code.
    r = Ctl(NoDb({"--method", "Webhook", "--message", "x", "--set",
                  "ip=http://127.0.0.1:" + Port("httpgateway") + "/status/500", "--json"}));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "{\"method\": \"Webhook\", \"to\": \"\", \"sent\": false, \"status\": \"Error\", "
                     "\"result_text\": \"[Webhook Alarm Sent Error:HTTP 500 Internal Server Error]\", "
                     "\"response_code\": 500}\n");
}

TEST_F(CliAlarm, BadUsage) {
    // Each case must be refused with exit 2 before anything is sent: no message, a lower-case
    // method, an unknown --set key, an unknown --param, a --set without "=", and a misspelt or
    // lower-case severity.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--method", "Email", "--to", "a"},
             {"--method", "email", "--to", "a", "--message", "m"},
             {"--method", "SysLog", "--to", "a", "--message", "m", "--set", "nosuch=1"},
             {"--method", "SysLog", "--to", "a", "--message", "m", "--param", "alarm_x=1"},
             {"--method", "SysLog", "--to", "a", "--message", "m", "--set", "ip"},
             // Severity names are exact: a misspelt or lower-case one is refused.
             {"--method", "SysLog", "--to", "a", "--message", "m", "--param", "alarm_syslog_severity=Emergancy"},
             {"--method", "SysLog", "--to", "a", "--message", "m", "--param", "alarm_syslog_severity=error"},
         })
        EXPECT_EQ(Ctl(NoDb(args)).code, 2) << args[1];
}

// The e-mail TLS settings: stored in the columns the schema upgrade adds, or given with
// --set; bad values end the delivery with a clear text.
TEST_F(CliAlarm, EmailTlsSettings) {
    InitSettings().Host = "127.0.0.1";
    InitSettings().Port = Port("mariadb");
    InitSettings().DBUsername = "root";
    InitSettings().DBPassword = "";
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    db.Execute("delete from alarm_method");
    // This receiver refuses STARTTLS, and "STARTTLS required" turns that into a failed delivery
    // instead of a fallback to plain text.
    db.Execute("insert into alarm_method (type, enable, ip, port, smtp_from_address, smtp_starttls, tls_verify, tls_ca) "
               "values ('Email', 1, '127.0.0.1', " + Port("smtpd", "REFUSETLS_PORT") +
               ", 'tls@velmora.test', 'STARTTLS required', 0, '')");
    // The start shared by the error texts for this receiver, naming its host and port.
    const std::string refuse = "[127.0.0.1:" + Port("smtpd", "REFUSETLS_PORT") + " SMTP Alarm Connection Error:";
    CtlRun r = Ctl({"--method", "Email", "--to", "x@example.test", "--message", "cli-tls", "--app-dir", app.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, refuse + "4.7.0 TLS not available 4.7.0 try again later]\nstatus: Error\n");
    // Overriding the stored setting with "never" sends in clear text, so the same row then
    // succeeds.
    r = Ctl({"--method", "Email", "--to", "x@example.test", "--message", "cli-tls-never", "--set", "smtp_starttls=never",
             "--app-dir", app.path()});
    EXPECT_EQ(r.out, "[SMTP Alarm Sent Succeed]\nstatus: Sent\n");
    // An unknown value fails the delivery with the accepted values listed, not as bad usage.
    r = Ctl({"--method", "Email", "--to", "x@example.test", "--message", "m", "--set", "smtp_starttls=maybe",
             "--app-dir", app.path()});
    EXPECT_EQ(r.out, refuse + "Unknown STARTTLS setting \"maybe\" (STARTTLS when offered, STARTTLS required or "
                              "never)]\nstatus: Error\n");

    // The receiver's CA file lets tls_verify=1 check its certificate.
    const std::string ca = ServerValue("smtpd", "CA");
    r = Ctl(NoDb({"--method", "Email", "--to", "x@example.test", "--message", "cli-verified", "--set", "ip=127.0.0.1",
                  "--set", "port=" + Port("smtpd", "CA_STARTTLS_PORT"), "--set", "smtp_from_address=a@velmora.test",
                  "--set", "tls_verify=1", "--set", "tls_ca=" + ca}));
    EXPECT_EQ(r.out, "[SMTP Alarm Sent Succeed]\nstatus: Sent\n");
    // A CA path that does not exist fails the connection with the path in the text.
    r = Ctl(NoDb({"--method", "Email", "--to", "x@example.test", "--message", "m", "--set", "ip=127.0.0.1", "--set",
                  "port=" + Port("smtpd", "CA_STARTTLS_PORT"), "--set", "tls_verify=1", "--set", "tls_ca=/no/ca.pem"}));
    EXPECT_EQ(r.out, "[127.0.0.1:" + Port("smtpd", "CA_STARTTLS_PORT") +
                         " SMTP Alarm Connection Error:CA file or folder not found: /no/ca.pem]\nstatus: Error\n");
    // The same verification for the HTTPS gateway, using that gateway's own CA.
    r = Ctl(NoDb({"--method", "SMS by HTTP", "--to", "1", "--message", "x", "--set",
                  "ip=https://127.0.0.1:" + Port("httpgateway", "CA_TLS_PORT") + "/cli-verified", "--set", "port=443",
                  "--set", "tls_verify=1", "--set", "tls_ca=" + ServerValue("httpgateway", "CA")}));
    EXPECT_EQ(r.out, "[HTTP Alarm Sent Succeed]\nstatus: Sent\nresponse_code: 200\n");
}

// Net-SNMP starts with the first trap, not with the program, and what it keeps on disk goes
// to the application's spool, never to the directory of the local SNMP agent. The runs see a
// fresh empty /var/lib of their own (a private mount namespace), so anything written there
// shows, whatever the machine already holds.
TEST_F(CliAlarm, NetSnmpStateStaysInTheApplicationsSpool) {
    // A private mount namespace needs root, so the test is skipped for other users.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private mount namespace with an empty /var/lib (an "
                        "ordinary user cannot write /var/lib/snmp anyway)";
    }
    // The checks run in a child process; it sends its findings back as text through this pipe,
    // since a gtest failure in the child would not reach the parent.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string report;
        // Marking / as recursively private keeps the tmpfs from spreading to the host's mounts,
        // and the tmpfs hides whatever /var/lib already held.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/var/lib", "tmpfs", 0, "mode=0755") != 0) {
            report = "no private mount namespace";
        } else {
            // An error_code makes a missing or unreadable directory give an empty list instead of
            // throwing in the child.
            auto entries = [](const std::string& dir) {
                std::string names;
                std::error_code ec;
                for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
                    names += e.path().string() + " ";
                return names;
            };
            // SysLog runs first: a sender other than SNMP must not create spool/snmp.
            const CtlRun syslog = Ctl(NoDb({"--method", "SysLog", "--to", "127.0.0.1", "--message", "no-snmp", "--set",
                                            "ip=127.0.0.1", "--set", "port=" + Port("syslogd")}));
            report += "syslog: " + syslog.out + "spool/snmp after syslog: " +
                      (std::filesystem::exists(app / "spool/snmp") ? "yes" : "no") + "\n";
            const CtlRun snmp = Ctl(NoDb({"--method", "SNMP", "--to", "127.0.0.1", "--message", "unused", "--set",
                                          "ip=127.0.0.1", "--set", "port=0", "--set",
                                          "snmp_trap_port=" + Port("snmptrapd"), "--param", "alarm_snmp_version=2",
                                          "--param", "alarm_snmp_trap_oid=1.3.6.1.4.1.9999.0.4242"}));
            report += "snmp: " + snmp.out + "spool/snmp after snmp: " +
                      (std::filesystem::is_directory(app / "spool/snmp") ? "yes" : "no") + "\n";
            // /var/lib must stay empty after both runs, which shows that nothing was written
            // there.
            report += "/var/lib: [" + entries("/var/lib") + "]\n";
        }
        (void)!::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[512];
    // Reads until end of file, which comes only after the child exits, because the parent has
    // closed its own write end.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    // The child could not set up the namespace, so nothing was tested.
    if (got == "no private mount namespace") GTEST_SKIP() << got;
    EXPECT_EQ(got,
              "syslog: [SysLog Alarm Sent Succeed]\nstatus: Sent\nspool/snmp after syslog: no\n"
              "snmp: [SNMP Alarm Sent Succeed]\nstatus: Sent\nspool/snmp after snmp: yes\n"
              "/var/lib: []\n");
    // The trap itself is checked only after the child is done, by polling the receiver's log for
    // the trap OID.
    EXPECT_TRUE(WaitUntil([] { return !LinesWith(ServerValue("snmptrapd", "LOG"), {"9999.0.4242"}).empty(); }));
}
