// The endpoint's answers without a network: the token, the routes and their errors, the
// JSON texts, and the [Metrics] settings.
#include "web/WebApi.h"
#include "web/MetricsSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmora;

namespace {

// Every field gets a value so the JSON test can check each one. The failure count of 2 is later
// replaced by the 3 that the fixture's Result call carries for service 7.
ServiceStatus Service(long long id, std::string title) {
    ServiceStatus s;
    s.id = id;
    s.title = std::move(title);
    s.type = "URL";
    s.host = "intranet.example/?k=***";
    s.port = 80;
    s.monitoring = "Start";
    s.status = "Failed";
    s.lastAccess = "2026-03-16 10:00:05";
    s.consecutiveFailures = 2;
    return s;
}

// The default header carries the token the fixture's WebApi was built with, so requests pass the
// check unless a test supplies another header.
HttpRequest Get(std::string path, std::map<std::string, std::string> query = {},
                std::string auth = "Bearer s3cret") {
    HttpRequest r;
    r.method = "GET";
    r.path = std::move(path);
    r.query = std::move(query);
    r.authorization = std::move(auth);
    return r;
}

// EXPECT rather than ASSERT: a body that is not JSON is reported together with its text, and the
// test goes on. A document whose top level is not an object gives an empty object.
QJsonObject Parse(const std::string& body) {
    QJsonParseError error;
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << body;
    return d.object();
}

// Members are initialised in declaration order, so metrics, historyAsked and historyFails all
// exist before api is built around a reference to metrics and a lambda that captures this.
struct Api : ::testing::Test {
    void SetUp() override {
        // The title holds a quote, a backslash, a newline and a tab, and each of them needs its
        // own JSON escape.
        ServiceStatus tricky = Service(7, "say \"hi\"\\\n\ttab");
        // Service 3 is published without any result, so its text and response time stay empty for
        // the null checks.
        metrics.PublishServices({Service(3, "three"), tricky});
        // This result gives service 7 a failure count of 3, 1500 ms and a result text with quotes
        // and a newline.
        metrics.Result(7, 3, "Failed", "2026-03-16 10:01:05", 1500, "[host:80 \"quoted\"\nERR]");
    }
    EngineMetrics metrics;
    // Records each (id, count) pair that the history callback receives, so a test can see which
    // requests reached it.
    std::vector<std::pair<long long, int>> historyAsked;
    // When set, the callback throws, which lets a test see the API answer 503 instead of letting
    // the exception out.
    bool historyFails = false;
    WebApi api{metrics, "s3cret",
               [this](long long id, int n) {
                   historyAsked.emplace_back(id, n);
                   if (historyFails) {
                       throw std::runtime_error("Lost connection");
                   }
                   // These entries come back in this order, and the test later reads the 12 ms of
                   // the second one.
                   return std::vector<HistoryEntry>{{"2026-03-16 10:01:05", "Failed", 1500},
                                                    {"2026-03-16 10:00:05", "Passed", 12}};
               },
               {"1.0.0", 0}};
};

} // namespace

// Each header in the list is refused on each path, and the 401 body never contains the metric
// prefix.
TEST_F(Api, TokenIsRequiredOnEveryPath) {
    // These cover an empty header, a wrong token, a trailing space, a lowercase scheme, a token
    // prefix and another scheme, so the match must be exact.
    for (const std::string auth : {"", "Bearer wrong", "Bearer s3cret ", "bearer s3cret",
                                   "Bearer s3cre", "Basic s3cret"}) {
        // The unknown "/x" also gets 401 and not 404, which shows the token is checked before
        // routing.
        for (const char* path : {"/metrics", "/api/v1/services", "/api/v1/services/7", "/x"}) {
            const HttpResponse r = api.Handle(Get(path, {}, auth));
            EXPECT_EQ(r.status, 401) << path << " with '" << auth << "'";
            EXPECT_EQ(r.body.find("velmora"), std::string::npos);
        }
    }
    // The same path with the right token succeeds.
    EXPECT_EQ(api.Handle(Get("/metrics")).status, 200);
    // Without a token configured nothing is asked.
    WebApi open(metrics, "", {}, {"1", 0});
    EXPECT_EQ(open.Handle(Get("/metrics", {}, "")).status, 200);
}

// The table expects 404 for trailing slashes, ids that are negative, non-numeric or too large, and
// unknown ids. It expects 400 for a "last" outside 1 to 1000 or one that is not a number, and 405
// for other methods on known routes.
TEST_F(Api, RoutesAndErrors) {
    const struct {
        std::string method, path;
        std::map<std::string, std::string> query;
        int status;
    } cases[] = {
        {"GET", "/metrics", {}, 200},
        {"HEAD", "/metrics", {}, 200},
        {"GET", "/api/v1/services", {}, 200},
        {"GET", "/api/v1/services/7", {}, 200},
        {"GET", "/api/v1/services/7/history", {}, 200},
        {"GET", "/api/v1/services/7/history", {{"last", "1000"}}, 200},
        {"GET", "/", {}, 404},
        {"GET", "/metrics/", {}, 404},
        {"GET", "/api/v1/services/", {}, 404},
        {"GET", "/api/v1/services/8", {}, 404},
        {"GET", "/api/v1/services/abc", {}, 404},
        {"GET", "/api/v1/services/-7", {}, 404},
        {"GET", "/api/v1/services/7/", {}, 404},
        {"GET", "/api/v1/services/7/history/x", {}, 404},
        {"GET", "/api/v1/services/99999999999999999999", {}, 404},
        {"GET", "/api/v1/services/8/history", {}, 404},
        {"GET", "/api/v1/services/7/history", {{"last", "0"}}, 400},
        {"GET", "/api/v1/services/7/history", {{"last", "1001"}}, 400},
        {"GET", "/api/v1/services/7/history", {{"last", "ten"}}, 400},
        {"GET", "/api/v1/services/7/history", {{"last", ""}}, 400},
        {"POST", "/api/v1/services", {}, 405},
        {"DELETE", "/api/v1/services/7", {}, 405},
    };
    for (const auto& c : cases) {
        HttpRequest r = Get(c.path, c.query);
        // The method is set after Get, so HEAD, POST and DELETE go through the same helper.
        r.method = c.method;
        const HttpResponse answer = api.Handle(r);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
        // A successful /metrics body is metrics text, not JSON, and it is the only answer exempt
        // from parsing.
        if (c.path != "/metrics" || c.status != 200) {
            Parse(answer.body); // every API answer, errors included, is JSON
        }
    }
    // Only a known service's history reaches the database, with the number asked.
    EXPECT_EQ(historyAsked, (std::vector<std::pair<long long, int>>{
                                {7, WebApi::kDefaultHistory}, {7, 1000}}));
}

// The list, the single service and the history routes are checked field by field against the
// fixture's data.
TEST_F(Api, ServiceJsonCarriesTheStateAndEscapesTexts) {
    const QJsonObject list = Parse(api.Handle(Get("/api/v1/services")).body);
    const QJsonArray services = list["services"].toArray();
    ASSERT_EQ(services.size(), 2);
    EXPECT_EQ(services[0].toObject()["id"].toInteger(), 3); // in id order
    const QJsonObject s = services[1].toObject();
    // The title comes back through a real JSON parser unchanged, so the escaping round-trips.
    EXPECT_EQ(s["title"].toString().toStdString(), "say \"hi\"\\\n\ttab");
    EXPECT_EQ(s["type"].toString(), "URL");
    EXPECT_EQ(s["host"].toString(), "intranet.example/?k=***");
    EXPECT_EQ(s["port"].toInteger(), 80);
    EXPECT_EQ(s["status"].toString(), "Failed");
    EXPECT_EQ(s["monitoring"].toString(), "Start");
    EXPECT_EQ(s["last_result_time"].toString(), "2026-03-16 10:01:05");
    EXPECT_EQ(s["last_result_text"].toString().toStdString(), "[host:80 \"quoted\"\nERR]");
    EXPECT_EQ(s["response_time_ms"].toInteger(), 1500);
    // Shows 3, the count from Result, and not the 2 that was published.
    EXPECT_EQ(s["consecutive_failures"].toInteger(), 3);
    // No result of this engine yet: text and time null.
    const QJsonObject three = services[0].toObject();
    EXPECT_TRUE(three["last_result_text"].isNull());
    EXPECT_TRUE(three["response_time_ms"].isNull());
    // The single-service route must give exactly the object found in the list.
    EXPECT_EQ(Parse(api.Handle(Get("/api/v1/services/7")).body), s);

    const QJsonObject history = Parse(api.Handle(Get("/api/v1/services/7/history")).body);
    EXPECT_EQ(history["id"].toInteger(), 7);
    ASSERT_EQ(history["history"].toArray().size(), 2);
    // Only the default history count was asked for, and the entries keep the callback's order.
    EXPECT_EQ(history["history"].toArray()[1].toObject()["response_time_ms"].toInteger(), 12);

    // From here on the callback throws.
    historyFails = true;
    EXPECT_EQ(api.Handle(Get("/api/v1/services/7/history")).status, 503);
}

// Quote, backslash, newline, carriage return and tab get two-character escapes. A lone 0xC3 lead
// byte becomes the three-byte UTF-8 replacement character.
TEST(JsonText, ControlCharactersAndInvalidBytes) {
    EXPECT_EQ(JsonString("a\"b\\c\nd\re\tf"), "\"a\\\"b\\\\c\\nd\\re\\tf\"");
    EXPECT_EQ(JsonString("\x01\x1f"), "\"  \""); // other controls are blanked before
    EXPECT_EQ(JsonString("x\xc3"), "\"x\xef\xbf\xbd\"");
}

// A bare port is bound to loopback, IPv6 needs brackets, host names are refused, and the port must
// be from 1 to 65535.
TEST(MetricsSettings, ListenAddresses) {
    const struct {
        std::string text;
        bool ok;
        std::string address;
        int port;
        bool ipv6;
    } cases[] = {
        {"127.0.0.1:9309", true, "127.0.0.1", 9309, false},
        {"9309", true, "127.0.0.1", 9309, false}, // a bare port stays on loopback
        {"0.0.0.0:80", true, "0.0.0.0", 80, false},
        {"[::1]:9309", true, "::1", 9309, true},
        {"::1:9309", false, "", 0, false},
        {"localhost:9309", false, "", 0, false},
        {"127.0.0.1:0", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:", false, "", 0, false},
        {"127.0.0.1:9x", false, "", 0, false},
        {"[::1]9309", false, "", 0, false},
        {"", false, "", 0, false},
    };
    for (const auto& c : cases) {
        ListenAddress a;
        std::string error;
        EXPECT_EQ(ParseListen(c.text, a, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a.address, c.address) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
            EXPECT_EQ(a.ipv6, c.ipv6) << c.text;
        } else {
            // Each refusal comes with a message.
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

// An empty IniFile gives disabled settings. The Listen value written with spaces around it is read
// back trimmed.
TEST(MetricsSettings, ReadFromTheSection) {
    IniFile ini;
    EXPECT_FALSE(ReadMetricsSettings(ini).Enabled()); // absent: off
    ini.Write("Metrics", "Listen", " 127.0.0.1:9309 ");
    ini.Write("Metrics", "Token", "tok");
    ini.Write("Metrics", "TlsCert", "/etc/c.pem");
    ini.Write("Metrics", "TlsKey", "/etc/k.pem");
    const MetricsSettings s = ReadMetricsSettings(ini);
    EXPECT_TRUE(s.Enabled());
    EXPECT_EQ(s.listen, "127.0.0.1:9309");
    EXPECT_EQ(s.token, "tok");
    EXPECT_EQ(s.tlsCert, "/etc/c.pem");
    EXPECT_EQ(s.tlsKey, "/etc/k.pem");
}
