// The webhook's body template and header lines, without a network. Bodies are checked with
// a JSON parser, so "valid JSON" means what a receiver would see.
#include "alarms/ThreadWebhook.h"
#include "alarms/WebhookHeaders.h"
#include "alarms/WebhookTemplate.h"
#include "foundation/JsonEscape.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace velmora;

namespace {

QJsonObject Parse(const std::string& body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << body;
    return doc.object();
}

std::string S(const QJsonValue& v) { return v.toString().toStdString(); }

WebhookTemplate::Values Hostile() {
    WebhookTemplate::Values v;
    v.message = "[db1:3306 MySQL Connection Error:Access \"denied\"\r\nfor user\\root\x01]";
    v.time = "2026-12-13 16:40:00";
    v.service_id = "42";
    v.title = "Billing \"prod\"\nline two\ttab \\ end";
    v.host = "db1";
    v.port = "3306";
    v.type = "MySQL";
    v.kind = "alarm";
    return v;
}

} // namespace

TEST(WebhookTemplate, DefaultBodyKeepsEveryValueIntact) {
    const WebhookTemplate::Values v = Hostile();
    for (const char* empty : {"", "  \n "}) {
        const QJsonObject o = Parse(WebhookTemplate::Fill(empty, v));
        EXPECT_EQ(S(o["kind"]), "alarm");
        EXPECT_EQ(S(o["message"]), "[db1:3306 MySQL Connection Error:Access \"denied\"\r\nfor user\\root ]");
        EXPECT_EQ(S(o["time"]), v.time);
        const QJsonObject svc = o["service"].toObject();
        EXPECT_EQ(svc["id"].toInteger(), 42);
        EXPECT_EQ(S(svc["title"]), v.title);
        EXPECT_EQ(S(svc["host"]), "db1");
        EXPECT_EQ(svc["port"].toInteger(), 3306);
        EXPECT_EQ(S(svc["type"]), "MySQL");
    }
}

TEST(WebhookTemplate, BarePlaceholdersStayValidJson) {
    // A Ping service has no port and a WMI service a process list in its place: the default
    // body's bare {{port}} becomes null or a string instead of breaking the JSON.
    struct Case {
        const char* port;
        QJsonValue expected;
    } cases[] = {{"", QJsonValue()}, {"svchost.exe;lsass.exe", QJsonValue("svchost.exe;lsass.exe")},
                 {"0", QJsonValue(0)}, {"080", QJsonValue("080")}, {"8\"0", QJsonValue("8\"0")}};
    for (const Case& c : cases) {
        WebhookTemplate::Values v = Hostile();
        v.port = c.port;
        const QJsonObject svc = Parse(WebhookTemplate::Fill("", v))["service"].toObject();
        EXPECT_EQ(svc["port"], c.expected) << c.port;
    }
}

TEST(WebhookTemplate, ChatTemplatesAndOddTemplateText) {
    const WebhookTemplate::Values v = Hostile();
    struct Case {
        const char* tmpl;
        const char* expected;
    } cases[] = {
        // Placeholders inside a longer string, an escaped quote of the template before them.
        {R"({"text":"\"{{kind}}\" {{title}}: {{message}}"})",
         "{\"text\":\"\\\"alarm\\\" Billing \\\"prod\\\"\\nline two\\ttab \\\\ end: [db1:3306 MySQL Connection "
         "Error:Access \\\"denied\\\"\\r\\nfor user\\\\root ]\"}"},
        // Unknown and unfinished placeholders stay; names are case-sensitive.
        {R"({"a":"{{Title}} {{nope}}","b":"{{kind")", R"({"a":"{{Title}} {{nope}}","b":"{{kind")"},
        // A bare text value becomes a quoted string.
        {R"({"k":{{kind}},"n":{{service_id}}})", R"({"k":"alarm","n":42})"},
        // A template that is not JSON at all is filled the same way and sent as written.
        {"kind={{kind}} id={{service_id}}", "kind=\"alarm\" id=42"},
    };
    for (const Case& c : cases) EXPECT_EQ(WebhookTemplate::Fill(c.tmpl, v), c.expected) << c.tmpl;
}

TEST(WebhookTemplate, EscapingTable) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\"q\" \\b/", "\\\"q\\\" \\\\b/"},
        {"a\nb\rc\td\be\ff", "a\\nb\\rc\\td e f"},   // other controls are cleaned to blanks
        {std::string("nul\0x", 5), "nul x"},              // NUL and odd controls become blanks
        {"\x1b[31mred", " [31mred"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},   // UTF-8 stays
        {"bad \xff\xfe", "bad \xef\xbf\xbd\xef\xbf\xbd"},            // invalid bytes: U+FFFD
    };
    for (const Case& c : cases) EXPECT_EQ(WebhookTemplate::JsonEscape(c.in), c.out) << c.in;
    // The escaper under it (also velmoractl's --json) writes every control character.
    EXPECT_EQ(JsonEscape(std::string("\b\f\x01\x7f\0\"\xc3\xa9", 8)), "\\b\\f\\u0001\\u007f\\u0000\\\"\xc3\xa9");
    EXPECT_TRUE(WebhookTemplate::IsWholeNumber("-12"));
    for (const char* no : {"", "-", "01", "1.5", "1e3", " 1", "x"}) EXPECT_FALSE(WebhookTemplate::IsWholeNumber(no)) << no;
}

TEST(WebhookTemplate, SenderFillsFromTheAlarm) {
    AlarmMethodSettings::Webhook s;
    s.body = R"({"text":"{{kind}} {{service_id}} {{title}} {{host}}:{{port}} {{type}} {{time}} {{message}}"})";
    AlarmParams p;
    p.kind = "recovery";
    p.service_id = 7;
    p.title = "Web";
    p.host = "www";
    p.port = "443";
    p.type = "URL";
    p.time = "2026-12-13 10:00:00";
    ThreadWebhook w(s, "[www:443 URL Recovery]", p);
    EXPECT_EQ(S(Parse(w.Body())["text"]), "recovery 7 Web www:443 URL 2026-12-13 10:00:00 [www:443 URL Recovery]");
    EXPECT_EQ(w.Method(), "Webhook");
    EXPECT_FALSE(w.sent);
    EXPECT_EQ(ThreadWebhook::StatusText("HTTP/1.1 500 Internal Server Error", 500), "HTTP 500 Internal Server Error");
    EXPECT_EQ(ThreadWebhook::StatusText("HTTP/2 502", 502), "HTTP 502");
    EXPECT_EQ(ThreadWebhook::StatusText("", 404), "HTTP 404");
}

TEST(WebhookHeaders, LinesAreCheckedBeforeSending) {
    std::vector<std::string> lines;
    EXPECT_EQ(WebhookHeaders::Parse("Authorization:  Bearer abc \r\n\n  \nX-Team: ops\n", lines), "");
    EXPECT_EQ(lines, (std::vector<std::string>{"Authorization: Bearer abc", "X-Team: ops"}));
    EXPECT_EQ(WebhookHeaders::Parse("", lines), "");
    EXPECT_TRUE(lines.empty());

    struct Case {
        std::string text, problem;
    } cases[] = {
        {"X-A: 1\nno colon here", "Webhook header line 2 is not \"Name: value\"."},
        {": value", "Webhook header line 1 has no header name."},
        {"Bad Name: v", "Webhook header line 1: the header name \"Bad Name\" is not valid."},
        {"content-type: text/plain", "Webhook header line 1: content-type is set by the sender."},
        {"Host: evil", "Webhook header line 1: Host is set by the sender."},
        // A CR inside a line would end the header early and start a forged one.
        {"X-A: a\rInjected: yes", "Webhook header line 1: Header X-A must not contain a line break or NUL character."},
        {std::string("X-A: a\0b", 8), "Webhook header line 1: Header X-A must not contain a line break or NUL character."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebhookHeaders::Parse(c.text, lines), c.problem) << c.text;
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(WebhookHeaders::Problem(c.text), c.problem);
    }
}

// The ready templates of the help page, filled with hostile values, are JSON.
TEST(WebhookTemplate, HelpPageTemplatesGiveJson) {
    const char* source = std::getenv("VELMORA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/help/webhookalarm.htm");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int templates = 0;
    for (size_t at = page.find("<pre>{"); at != std::string::npos; at = page.find("<pre>{", at + 1)) {
        const size_t end = page.find("</pre>", at);
        ASSERT_NE(end, std::string::npos);
        const std::string tmpl = page.substr(at + 5, end - at - 5);
        WebhookTemplate::Values v = Hostile();
        v.port = "";   // as for a Ping service
        Parse(WebhookTemplate::Fill(tmpl, v));
        ++templates;
    }
    EXPECT_EQ(templates, 4);   // the default body, Slack, Teams, generic
}
