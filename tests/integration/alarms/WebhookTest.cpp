// ThreadWebhook against the test HTTP(S) receiver, reading what the receiver was sent: the
// body as JSON, the headers, and the failures a receiver can cause.
#include "AlarmTestUtil.h"
#include "alarms/CreateAlarmSender.h"
#include "alarms/ThreadWebhook.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Only the key "PORT" gives http; any other key, such as TLS_PORT or CA_TLS_PORT, gives https on
// that port.
std::string Base(const char* portKey = "PORT") {
    return std::string(std::string(portKey) == "PORT" ? "http" : "https") + "://127.0.0.1:" +
           std::to_string(ServerPort("httpgateway", portKey));
}

// An enabled webhook with 2000 ms connection and 1000 ms read timeouts; body and headers keep
// their defaults unless a test sets them.
AlarmMethodSettings::Webhook Receiver(const std::string& url) {
    AlarmMethodSettings::Webhook s;
    s.enabled = true;
    s.url = url;
    s.timeout = 2000;
    s.read_timeout = 1000;
    return s;
}

// The same per-process marker as in the URL tests, so this run's requests are told from earlier
// ones.
std::string RunTag() { return "run=" + std::to_string(::getpid()); }

// The requests the receiver logged whose request line holds `marker`, each parsed.
std::vector<QJsonObject> Requests(const std::string& marker) {
    std::vector<QJsonObject> out;
    // Each matching log line is parsed as one JSON object; a line that does not parse gives an
    // empty object.
    for (const std::string& line : LinesWith(ServerValue("httpgateway", "LOG"), {marker}))
        out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return out;
}

// The body of a logged request (the receiver logs its bytes as Latin-1) parsed as JSON.
QJsonObject Body(const QJsonObject& request) {
    // toLatin1 maps each logged character back to one byte, so a UTF-8 body is parsed as it was
    // sent. A parse error fails the test, yet an empty object is still returned.
    QJsonParseError error{};
    const QByteArray bytes = request["body"].toString().toLatin1();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.toStdString();
    return doc.object();
}

std::string S(const QJsonValue& v) { return v.toString().toStdString(); }

// The title holds a quote, a newline and non-ASCII bytes, to exercise escaping in the JSON body.
// port is given as a string and must arrive as the number 443.
AlarmParams Service() {
    AlarmParams p;
    p.kind = "alarm";
    p.time = "2026-12-13 16:40:00";
    p.service_id = 12;
    p.title = "Shop \"front\"\nsecond line \xc3\xa9";
    p.host = "shop.example";
    p.port = "443";
    p.type = "URL";
    return p;
}

} // namespace

TEST(WebhookAlarm, DefaultBodyWithTokenOverHttp) {
    AlarmMethodSettings methods;
    methods.webhook = Receiver(Base() + "/hook?" + RunTag());
    methods.webhook.headers = "Authorization: Bearer s3cr3t\nX-Team: ops\n";
    TrapSender unused;
    const std::string text = "[shop.example:443 URL Request Error:HTTP/1.1 503 \"Busy\"\r\nRetry]";
    // The sender is chosen through CreateAlarmSender with kMethodWebhook, so it uses
    // methods.webhook. text becomes the body's message exactly, quotes and CR/LF included.
    auto sender = CreateAlarmSender(methods, unused, kMethodWebhook, "ignored", text, Service());
    sender->Execute();
    EXPECT_EQ(sender->result_text, "[Webhook Alarm Sent Succeed]");
    EXPECT_EQ(sender->status, "Sent");
    EXPECT_EQ(sender->response_code, 200);

    const auto r = Requests("/hook?" + RunTag());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(S(r[0]["request"]), "POST /hook?" + RunTag() + " HTTP/1.1");
    EXPECT_EQ(S(r[0]["Content-Type"]), "application/json");
    // Each "Name: value" line of headers is sent as its own header.
    EXPECT_EQ(S(r[0]["Authorization"]), "Bearer s3cr3t");
    const QJsonObject body = Body(r[0]);
    EXPECT_EQ(S(body["kind"]), "alarm");
    EXPECT_EQ(S(body["message"]), text);
    EXPECT_EQ(S(body["time"]), "2026-12-13 16:40:00");
    const QJsonObject svc = body["service"].toObject();
    // id and port arrive as JSON numbers, not strings.
    EXPECT_EQ(svc["id"].toInteger(), 12);
    EXPECT_EQ(svc["title"].toString(), QString::fromUtf8("Shop \"front\"\nsecond line \xc3\xa9"));
    EXPECT_EQ(S(svc["host"]), "shop.example");
    EXPECT_EQ(svc["port"].toInteger(), 443);
    EXPECT_EQ(S(svc["type"]), "URL");
}

// https: a receiver with a certificate of the test CA passes verification; a self-signed
// one passes only with verification off; a chat template is filled and escaped.
TEST(WebhookAlarm, HttpsUnderTheSendersTlsPolicy) {
    auto good = Receiver(Base("CA_TLS_PORT") + "/chat?" + RunTag());
    good.tls_verify = true;
    good.tls_ca = ServerValue("httpgateway", "CA");
    // The template's {{kind}}, {{title}} and {{message}} are filled in. The quote and newline of
    // the title come back intact after parsing, so the values are JSON-escaped inside the string.
    good.body = R"({"text":"{{kind}}: {{title}} {{message}}"})";
    AlarmParams p = Service();
    p.kind = "recovery";
    ThreadWebhook passed(good, "[shop.example:443 URL Recovery]", p);
    passed.Execute();
    EXPECT_EQ(passed.result_text, "[Webhook Alarm Sent Succeed]");
    const auto r = Requests("/chat?" + RunTag());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0]["tls"].toBool());
    EXPECT_EQ(Body(r[0])["text"].toString(),
              QString::fromUtf8("recovery: Shop \"front\"\nsecond line \xc3\xa9 [shop.example:443 URL Recovery]"));

    // TLS_PORT serves a self-signed certificate. With tls_verify on and no tls_ca, the handshake
    // fails and no request is logged.
    auto self = Receiver(Base("TLS_PORT") + "/self?" + RunTag());
    self.tls_verify = true;
    ThreadWebhook refused(self, "x", Service());
    refused.Execute();
    EXPECT_EQ(refused.status, "Error");
    EXPECT_EQ(refused.result_text.rfind("[Webhook Alarm Sent Error:SSL certificate problem: ", 0), 0u)
        << refused.result_text;
    EXPECT_TRUE(Requests("/self?" + RunTag()).empty());
    self.tls_verify = false;
    ThreadWebhook unverified(self, "x", Service());
    unverified.Execute();
    EXPECT_EQ(unverified.result_text, "[Webhook Alarm Sent Succeed]");
}

// Whatever is not a 2xx answer fails, and nothing is retried or followed.
TEST(WebhookAlarm, FailuresAreReported) {
    // The redirect cases point at this target. Every failure must leave sent false, status
    // "Error", the exact text and the given code.
    const std::string target = Base() + "/redirect-target?" + RunTag();
    struct Case {
        std::string url;
        std::string headers;
        int code;
        std::string text;
    } cases[] = {
        {Base() + "/status/500?" + RunTag(), "", 500, "[Webhook Alarm Sent Error:HTTP 500 Internal Server Error]"},
        {Base() + "/status/404?" + RunTag(), "", 404, "[Webhook Alarm Sent Error:HTTP 404 Not Found]"},
        {Base() + "/away?code=302&to=" + target, "", 302, "[Webhook Alarm Sent Error:HTTP 302 Found]"},
        {Base() + "/away?code=307&to=" + target, "", 307, "[Webhook Alarm Sent Error:HTTP 307 Temporary Redirect]"},
        {Base() + "/slow?" + RunTag(), "", -1, "[Webhook Alarm Sent Error:Read timed out.]"},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", "", -1, "[Webhook Alarm Sent Error:ERR10003 Invalid Host/IP]"},
        {"http:///x", "", -1, "[Webhook Alarm Sent Error:ERR10001 Host/IP required]"},
        {Base() + "/never?" + RunTag(), "X-A: 1\rInjected: 1", -1,
         "[Webhook Alarm Sent Error:Webhook header line 1: Header X-A must not contain a line break or NUL character.]"},
    };
    for (const Case& c : cases) {
        auto s = Receiver(c.url);
        // A 500 ms read timeout makes /slow fail quickly. A 302 or 307 answer is itself the
        // result, with its code and status line.
        s.read_timeout = 500;
        s.headers = c.headers;
        ThreadWebhook w(s, "x", Service());
        w.Execute();
        EXPECT_FALSE(w.sent) << c.url;
        EXPECT_EQ(w.status, "Error");
        EXPECT_EQ(w.result_text, c.text) << c.url;
        EXPECT_EQ(w.response_code, c.code) << c.url;
    }
    // The target URL also appears inside /away's query, so only a request line with "
    // /redirect-target" right after the method would show a followed redirect.
    for (const QJsonObject& r : Requests("/redirect-target?" + RunTag()))   // redirects not followed
        EXPECT_EQ(S(r["request"]).find(" /redirect-target"), std::string::npos) << S(r["request"]);
    EXPECT_TRUE(Requests("/never?" + RunTag()).empty());             // a bad header sends nothing
    // Exactly one /status/500 request: a failed send is not retried.
    EXPECT_EQ(Requests("/status/500?" + RunTag()).size(), 1u);       // one attempt
}
