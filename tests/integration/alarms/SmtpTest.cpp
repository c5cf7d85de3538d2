// ThreadSMTP against aiosmtpd receivers (plain with AUTH LOGIN, STARTTLS, implicit TLS,
// EHLO refused, STARTTLS refused or stalled, login required), reading the messages they stored.
#include "AlarmTestUtil.h"
#include "alarms/ThreadSMTP.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

AlarmMethodSettings::Email Server(const char* portKey = "PORT") {
    AlarmMethodSettings::Email s;
    s.enabled = true;
    s.host = "127.0.0.1";
    s.port = ServerPort("smtpd", portKey);
    s.from_address = "Velmora Alarms <alarms@velmora.test>";
    s.mail_agent = "Velmora Pro";
    s.authenticate = 1;
    s.username = ServerValue("smtpd", "USER");
    s.password = ServerValue("smtpd", "PASSWORD");
    s.timeout = 2000;
    s.read_timeout = 2000;
    return s;
}

// The plain receiver offers no TLS: a login there is the explicit choice "never".
AlarmMethodSettings::Email PlainLogin() {
    auto s = Server();
    s.starttls = kStartTlsNever;
    return s;
}

std::string Send(const AlarmMethodSettings::Email& s, const std::string& to, const std::string& text,
                 bool implicitTls = false) {
    ThreadSMTP smtp(s, ThreadSMTP::BuildMessage(s, to, text));
    if (implicitTls) smtp.SetImplicitTls(true);
    smtp.Execute();
    EXPECT_EQ(smtp.status, smtp.sent ? "Sent" : "Error");
    return smtp.result_text;
}

// The stored message whose content holds `marker`.
std::string Stored(const std::string& marker) {
    auto l = LinesWith(ServerValue("smtpd", "LOG"), {marker});
    return l.empty() ? "" : l.back();
}

} // namespace

TEST(EmailAlarm, TwoRecipientsOneMessage) {
    const std::string text = "[10.0.0.5:25 SMTP Connection Error] two-rcpt\n.dot line";
    EXPECT_EQ(Send(PlainLogin(), ";a@example.test; \"Doe; J\" <b@example.test>;", text), "[SMTP Alarm Sent Succeed]");
    const std::string m = Stored("two-rcpt");
    ASSERT_FALSE(m.empty());
    EXPECT_NE(m.find("\"rcpt_tos\": [\"a@example.test\", \"b@example.test\"]"), std::string::npos) << m;
    EXPECT_NE(m.find("\"mail_from\": \"alarms@velmora.test\""), std::string::npos);
    EXPECT_NE(m.find("\"authenticated\": true, \"login\": \"alarm\""), std::string::npos);
    EXPECT_NE(m.find("\"tls\": false"), std::string::npos);
    // A text of two lines goes into the subject as encoded words on one logical line.
    for (const char* h : {"Subject: =?UTF-8?B?QWxhcm1pbmcgTWVzc2FnZSA6IFsxMC4wLjAuNToyNSBTTVRQIENvbm5lY3Rp?=\\r\\n =?UTF-8?B?",
                          "From: Velmora Alarms <alarms@velmora.test>", "Reply-To: Velmora Alarms",
                          "To: a@example.test, \\\"Doe; J\\\" <b@example.test>", "X-Mailer: Velmora Pro",
                          "MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8", "Message-ID: <", "Date: "})
        EXPECT_NE(m.find(h), std::string::npos) << h << "\n" << m;
    // The body line that starts with "." arrives as it was written (dot-stuffing undone).
    EXPECT_NE(m.find("two-rcpt\\r\\n.dot line\\r\\n"), std::string::npos) << m;
}

TEST(EmailAlarm, NoAuthNoMailerAndHeloFallback) {
    auto s = Server("LEGACY_PORT");
    s.authenticate = 0;
    s.username = "someone";
    s.mail_agent = "";
    EXPECT_EQ(Send(s, "c@example.test", "helo-fallback"), "[SMTP Alarm Sent Succeed]");
    const std::string m = Stored("helo-fallback");
    EXPECT_NE(m.find("\"authenticated\": false"), std::string::npos) << m;
    EXPECT_EQ(m.find("X-Mailer"), std::string::npos);
    EXPECT_NE(m.find("Subject: Alarming Message : helo-fallback\\r\\n"), std::string::npos) << m;
}

TEST(EmailAlarm, StartTlsBeforeLoginAndImplicitTls) {
    EXPECT_EQ(Send(Server("STARTTLS_PORT"), "d@example.test", "starttls-marker"), "[SMTP Alarm Sent Succeed]");
    EXPECT_NE(Stored("starttls-marker").find("\"tls\": true, \"authenticated\": true"), std::string::npos)
        << Stored("starttls-marker");
    EXPECT_EQ(Send(Server("SMTPS_PORT"), "e@example.test", "smtps-marker", true), "[SMTP Alarm Sent Succeed]");
    EXPECT_NE(Stored("smtps-marker").find("\"server\": \"smtps\""), std::string::npos);

    // A configured CA that does not hold the server's certificate stops the upgrade.
    auto strict = Server("STARTTLS_PORT");
    strict.tls_verify = true;
    strict.tls_ca = "/etc/ssl/certs/ca-certificates.crt";
    const std::string refused = Send(strict, "d@example.test", "strict-marker");
    EXPECT_EQ(refused.rfind("[127.0.0.1:" + std::to_string(strict.port) + " SMTP Alarm Connection Error:", 0), 0u)
        << refused;
    strict.host = "localhost";
    strict.tls_ca = ServerValue("smtpd", "CERT");
    EXPECT_EQ(Send(strict, "d@example.test", "trusted-marker"), "[SMTP Alarm Sent Succeed]");
}

TEST(EmailAlarm, Failures) {
    const int port = ServerPort("smtpd");
    EXPECT_EQ(Send(PlainLogin(), "ok@example.test; refused@example.test", "refused-marker"),
              "[SMTP Alarm Sent Error:5.1.1 <refused@example.test>: Recipient address rejected]");
    EXPECT_EQ(Stored("refused-marker"), "");
    // No address at all: the server refuses DATA.
    EXPECT_EQ(Send(PlainLogin(), " ; ", "no-rcpt"), "[SMTP Alarm Sent Error:Error: need RCPT command]");

    auto bad = PlainLogin();
    bad.password = "wrong";
    EXPECT_EQ(Send(bad, "a@example.test", "x"),
              "[SMTP Alarm Authentication Error:5.7.8 Authentication credentials invalid]");

    struct Case {
        std::string host;
        int port;
        std::string text;
    } cases[] = {
        {"127.0.0.1", ClosedPort(), ""},
        {"", port, "[:" + std::to_string(port) + " SMTP Alarm Connection Error:ERR10001 Host/IP required]"},
        {"127.0.0.1", 0, "[127.0.0.1:0 SMTP Alarm Connection Error:ERR10002 Port required]"},
    };
    cases[0].text = "[127.0.0.1:" + std::to_string(cases[0].port) + " SMTP Alarm Connection Error:ERR10003 Invalid Host/IP]";
    for (const auto& c : cases) {
        auto s = Server();
        s.host = c.host;
        s.port = c.port;
        EXPECT_EQ(Send(s, "a@example.test", "x"), c.text);
    }

    // A server that speaks TLS while the client expects plain text: the greeting times out.
    auto tls = Server("SMTPS_PORT");
    tls.read_timeout = 500;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(tls, "a@example.test", "x"),
              "[127.0.0.1:" + std::to_string(tls.port) + " SMTP Alarm Connection Error:Read timed out.]");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // A greeting other than 220 is a connection error carrying the server's text.
    auto rude = Server("RUDE_PORT");
    EXPECT_EQ(Send(rude, "a@example.test", "x"), "[127.0.0.1:" + std::to_string(rude.port) +
                                                     " SMTP Alarm Connection Error:5.3.2 testmx.local Service not available]");

    ThreadSMTP none(Server(), nullptr);
    none.Execute();
    EXPECT_EQ(none.result_text, "[ERR01001 : SMTP Message required]");
}

namespace {

int StartTlsCount() {
    return static_cast<int>(
        LinesWith(ServerValue("smtpd", "LOG"), {"\"server\": \"refusetls\", \"starttls\": true"}).size());
}

} // namespace

// The three STARTTLS choices against a server that offers STARTTLS and refuses it.
TEST(EmailAlarm, StartTlsChoices) {
    AppDirScope app;
    ThreadSMTP::ForgetPlainFallbacks();
    auto s = Server("REFUSETLS_PORT");
    s.authenticate = 0;
    const std::string target = "[127.0.0.1:" + std::to_string(s.port) + " SMTP Alarm Connection Error:";

    // Default: refused, logged, and sent in plain over a new connection.
    int before = StartTlsCount();
    EXPECT_EQ(Send(s, "a@example.test", "fallback-marker"), "[SMTP Alarm Sent Succeed]");
    EXPECT_EQ(StartTlsCount(), before + 1);
    const std::string m = Stored("fallback-marker");
    EXPECT_NE(m.find("\"server\": \"refusetls\", \"mail_from\""), std::string::npos) << m;
    EXPECT_NE(m.find("\"tls\": false"), std::string::npos) << m;
    EXPECT_EQ(CountLines(app.LogText(), "STARTTLS with 127.0.0.1:" + std::to_string(s.port) +
                                            " failed (4.7.0 TLS not available 4.7.0 try again later); the message "
                                            "is sent without TLS on a new connection."),
              1)
        << app.LogText();

    // Required: the server's (two-line) refusal is the result, nothing is sent.
    s.starttls = "STARTTLS required";
    EXPECT_EQ(Send(s, "a@example.test", "required-marker"),
              target + "4.7.0 TLS not available 4.7.0 try again later]");
    EXPECT_EQ(Stored("required-marker"), "");

    // Never: STARTTLS is not even tried.
    s.starttls = "never";
    before = StartTlsCount();
    EXPECT_EQ(Send(s, "a@example.test", "never-marker"), "[SMTP Alarm Sent Succeed]");
    EXPECT_EQ(StartTlsCount(), before);
    EXPECT_NE(Stored("never-marker").find("\"tls\": false"), std::string::npos);

    // Required at a server that does not offer it; an unknown choice.
    auto plain = Server();
    plain.starttls = "starttls REQUIRED";
    EXPECT_EQ(Send(plain, "a@example.test", "notoffered-marker"),
              "[127.0.0.1:" + std::to_string(plain.port) + " SMTP Alarm Connection Error:The server does not offer STARTTLS.]");
    plain.starttls = "sometimes";
    EXPECT_EQ(Send(plain, "a@example.test", "unknown-marker"),
              "[127.0.0.1:" + std::to_string(plain.port) +
                  " SMTP Alarm Connection Error:Unknown STARTTLS setting \"sometimes\" (STARTTLS when offered, "
                  "STARTTLS required or never)]");
    EXPECT_EQ(Stored("notoffered-marker") + Stored("unknown-marker"), "");
}

// Verification on: a certificate of the test CA passes, a self-signed one fails with the TLS
// error (and is not bypassed by sending in plain), a missing CA file is named.
TEST(EmailAlarm, CertificateVerification) {
    auto good = Server("CA_STARTTLS_PORT");
    good.authenticate = 0;
    good.tls_verify = true;
    good.tls_ca = ServerValue("smtpd", "CA");
    EXPECT_EQ(Send(good, "a@example.test", "verified-marker"), "[SMTP Alarm Sent Succeed]");
    EXPECT_NE(Stored("verified-marker").find("\"tls\": true"), std::string::npos);

    auto selfSigned = Server("STARTTLS_PORT");
    selfSigned.authenticate = 0;
    selfSigned.tls_verify = true;
    const std::string target = "[127.0.0.1:" + std::to_string(selfSigned.port) + " SMTP Alarm Connection Error:";
    for (const std::string& ca : {ServerValue("smtpd", "CA"), std::string()}) {   // test CA, system roots
        selfSigned.tls_ca = ca;
        const std::string r = Send(selfSigned, "a@example.test", "selfsigned-marker");
        EXPECT_EQ(r.rfind(target, 0), 0u) << r;
        EXPECT_NE(r.find("certificate verify failed"), std::string::npos) << r;
    }
    EXPECT_EQ(Stored("selfsigned-marker"), "");

    good.tls_ca = "/no/such/ca.pem";
    EXPECT_EQ(Send(good, "a@example.test", "missing-ca-marker"),
              "[127.0.0.1:" + std::to_string(good.port) +
                  " SMTP Alarm Connection Error:CA file or folder not found: /no/such/ca.pem]");
    // Verification off: the self-signed server is taken as it is.
    selfSigned.tls_verify = false;
    EXPECT_EQ(Send(selfSigned, "a@example.test", "unverified-marker"), "[SMTP Alarm Sent Succeed]");
}

// BODY=8BITMIME only for a body outside ASCII; a line break inside an address never reaches
// the server as a command of its own.
TEST(EmailAlarm, EightBitBodyAndAddressesWithLineBreaks) {
    auto s = Server();
    s.authenticate = 0;
    EXPECT_EQ(Send(s, "a@example.test", "St\xC3\xB6rung 8bit-marker"), "[SMTP Alarm Sent Succeed]");
    EXPECT_NE(Stored("8bit-marker").find("\"mail_options\": [\"BODY=8BITMIME\"]"), std::string::npos)
        << Stored("8bit-marker");
    EXPECT_EQ(Send(s, "a@example.test", "ascii-marker"), "[SMTP Alarm Sent Succeed]");
    EXPECT_NE(Stored("ascii-marker").find("\"mail_options\": []"), std::string::npos) << Stored("ascii-marker");

    EXPECT_EQ(Send(s, "a@example.test\r\nDATA", "crlf-marker"),
              "[SMTP Alarm Sent Error:Invalid address (line break): a@example.test DATA]");
    auto badFrom = s;
    badFrom.from_address = "alarms@velmora.test\nRSET";
    EXPECT_EQ(Send(badFrom, "a@example.test", "crlf-from-marker"),
              "[SMTP Alarm Sent Error:Invalid address (line break): alarms@velmora.test RSET]");
    EXPECT_EQ(Stored("crlf-marker") + Stored("crlf-from-marker"), "");
}

// "STARTTLS when offered" with authentication on, where TLS does not come about (not offered,
// refused, handshake timed out): the password is never sent; the message goes out without the
// login and only a server that takes it so gets it. Each server's fallback is logged once.
TEST(EmailAlarm, NoPasswordWithoutTls) {
    AppDirScope app;
    ThreadSMTP::ForgetPlainFallbacks();
    struct Case {
        const char* portKey;
        const char* name;     // the receiver's name in its log
        bool loginRequired;   // the receiver takes a message only after AUTH
        const char* why;      // as the refusal names it
        const char* logged;   // the fallback's log line, after "SMTP Alarm: "
    } cases[] = {
        {"PORT", "plain", false, "", "%s does not offer STARTTLS; the message is sent without TLS and without the login."},
        {"AUTHREQ_PORT", "authreq", true, "the server does not offer STARTTLS",
         "%s does not offer STARTTLS; the message is sent without TLS and without the login."},
        {"REFUSETLS_PORT", "refusetls", false, "",
         "STARTTLS with %s failed (4.7.0 TLS not available 4.7.0 try again later); the message is sent without "
         "TLS and without the login on a new connection."},
        {"REFUSETLS_AUTH_PORT", "refusetls-auth", true, "the server refused STARTTLS",
         "STARTTLS with %s failed (4.7.0 TLS not available 4.7.0 try again later); the message is sent without "
         "TLS and without the login on a new connection."},
        {"STALLTLS_PORT", "stalltls", false, "",
         "STARTTLS with %s failed (TLS handshake timed out.); the message is sent without TLS and without the "
         "login on a new connection."},
        {"STALLTLS_AUTH_PORT", "stalltls-auth", true, "the TLS handshake timed out",
         "STARTTLS with %s failed (TLS handshake timed out.); the message is sent without TLS and without the "
         "login on a new connection."},
    };
    const std::string log = ServerValue("smtpd", "LOG");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Server(c.portKey);
        s.read_timeout = 700;
        const std::string server = "127.0.0.1:" + std::to_string(s.port);
        const auto logins = [&] { return LinesWith(log, {"{\"server\": \"" + std::string(c.name) + "\", \"auth\": true}"}).size(); };
        const size_t loginsBefore = logins();
        const std::string marker = std::string("nologin-") + c.name + "-" + std::to_string(::getpid());
        for (int round = 0; round < 2; ++round) {
            const auto start = std::chrono::steady_clock::now();
            const std::string r = Send(s, "a@example.test", marker);
            // A stalled handshake costs one read timeout, then the plain exchange.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700 + 1000)) << r;
            if (c.loginRequired)
                EXPECT_EQ(r, ThreadSMTP::NoTlsLoginText(c.why, "5.7.0 Authentication required"));
            else
                EXPECT_EQ(r, "[SMTP Alarm Sent Succeed]");
        }
        const auto stored = LinesWith(log, {marker});
        EXPECT_EQ(stored.size(), c.loginRequired ? 0u : 2u);
        for (const auto& m : stored) EXPECT_NE(m.find("\"tls\": false, \"authenticated\": false"), std::string::npos) << m;
        EXPECT_EQ(logins(), loginsBefore);   // no AUTH reached the server
        char line[512];
        std::snprintf(line, sizeof line, c.logged, server.c_str());
        EXPECT_EQ(CountLines(app.LogText(), std::string("SMTP Alarm: ") + line), 1) << app.LogText();
    }
    EXPECT_EQ(ThreadSMTP::NoTlsLoginText("the server does not offer STARTTLS", "5.7.0 Authentication\r\nrequired "),
              "[SMTP Alarm Sent Error:not sending the password without TLS (the server does not offer STARTTLS): "
              "5.7.0 Authentication required]");

    // "never" is the explicit choice of a login in plain text.
    auto never = Server("AUTHREQ_PORT");
    never.starttls = kStartTlsNever;
    EXPECT_EQ(Send(never, "a@example.test", "never-login-marker"), "[SMTP Alarm Sent Succeed]");
    EXPECT_NE(Stored("never-login-marker").find("\"authenticated\": true, \"login\": \"alarm\""), std::string::npos);
    // Over TLS the login goes as before, also at a server that requires it.
    EXPECT_EQ(Send(Server("STARTTLS_PORT"), "a@example.test", "tls-login-marker"), "[SMTP Alarm Sent Succeed]");
    EXPECT_NE(Stored("tls-login-marker").find("\"tls\": true, \"authenticated\": true"), std::string::npos);
}

// A server that accepts and never says a word: the delivery ends after one read timeout, as
// QUIT goes out without waiting for an answer.
TEST(EmailAlarm, SilentServerEndsWithinOneReadTimeout) {
    LoopbackListener silent;
    auto s = Server();
    s.port = silent.port();
    s.read_timeout = 1000;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(s, "a@example.test", "x"),
              "[127.0.0.1:" + std::to_string(s.port) + " SMTP Alarm Connection Error:Read timed out.]");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::milliseconds(1000 + 400));
}
