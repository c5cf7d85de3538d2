// The endpoint over the real engine: TCP and URL checks against listeners and nginx on
// 127.0.0.1, alarms to rsyslogd, results in the private MariaDB server. The scrape and the
// JSON answers are checked against the stored rows; promtool checks the text; Debian's
// Prometheus scrapes the endpoint with the token.
#include "engine/MonitorEngine.h"
#include "web/MetricsEndpoint.h"
#include "web/PrometheusText.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/RedactUrl.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/integration/web/WebClient.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Bearer token configured on the endpoints under test and sent by every authorised Fetch.
const std::string kToken = "t0ken-for-tests";
// Holds a quote, a backslash and a line break so the scrape must escape all three in the title
// label.
const std::string kTitle = "Shop \"main\" \\ edge\nsecond line";

// The value of the sample whose name and labels are `series`; nothing when absent.
std::optional<std::string> SampleValue(const std::string& text, const std::string& series) {
    // The leading newline and trailing space make only a whole series at the start of a line
    // match, so "velmora_service_up{…}" cannot hit a longer metric name or a different label set.
    const std::string key = "\n" + series + " ";
    const auto at = text.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const auto start = at + key.size();
    // With no newline after the value, find gives npos and substr takes the rest of the text.
    return text.substr(start, text.find('\n', start) - start);
}

// Builds labels in the order id, title, type, host, because SampleValue matches text exactly. The
// title is escaped here; host must already be in label form.
std::string Labels(const DbRow& r, const std::string& host) {
    return "{id=\"" + r.Get("id") + "\",title=\"" + EscapeLabelValue(r.Get("title")) +
           "\",type=\"" + r.Get("service") + "\",host=\"" + host + "\"}";
}

// A parse error records a non-fatal failure showing the body, and the test goes on with whatever
// object fromJson produced.
QJsonObject ParseObject(const std::string& body) {
    QJsonParseError error;
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << body;
    return d.object();
}

class WebEndpoint : public ::testing::Test {
protected:
    // Drops the program database before OpenAtStart so rows from an earlier test do not carry
    // over. The manual clock is installed last so the engine takes its times from it.
    void SetUp() override {
        test::App();
        test::UseTestServer();
        db = std::make_unique<ZUVOzedovUzivara>();
        test::DropProgramDatabase();
        ASSERT_TRUE(db->OpenAtStart());
        SetClock(&clock);
    }
    // Clears the clock pointer so nothing keeps using the fixture's ManualClock once the fixture
    // is destroyed.
    void TearDown() override { SetClock(nullptr); }

    // Port 0 means "any free port". The listener holds a port only until the end of the if block,
    // and then the endpoint binds it.
    MetricsSettings Settings(int port = 0) {
        if (port == 0) {
            test::LoopbackListener slot; // a free port
            port = slot.port();
        }
        MetricsSettings s;
        s.listen = "127.0.0.1:" + std::to_string(port);
        s.token = kToken;
        return s;
    }

    test::AppDirScope scope;
    std::unique_ptr<ZUVOzedovUzivara> db;
    // Every check in the first run is stamped 10:00:05 local time.
    ManualClock clock{FromLocal(2026, 3, 16, 10, 0, 5)};
};

} // namespace

TEST_F(WebEndpoint, ScrapeAndApiMatchTheStoredResults) {
    for (const char* server : {"mariadb", "nginx", "syslogd"}) {
        ASSERT_GT(test::ServerPort(server), 0) << server << " did not start";
    }
    const std::string syslogPort = std::to_string(test::ServerPort("syslogd"));
    const std::string nginx = "127.0.0.1:" + std::to_string(test::ServerPort("nginx"));
    // SysLog reaches rsyslogd; Email goes to a closed port and fails.
    test::LoopbackListener closedMail;
    const int mailPort = closedMail.port();
    closedMail.Close();
    // SysLog goes to the rsyslogd port and Email to the closed port; they feed the alarms sent and
    // failed counters.
    db->Execute("insert into alarm_method (type,enable,ip,port,smtp_from_address,timeout,"
                "read_timeout) values (\"SysLog\",1,\"127.0.0.1\"," + syslogPort +
                ",\"\",3000,3000),(\"Email\",1,\"127.0.0.1\"," + std::to_string(mailPort) +
                ",\"alarms@velmora.test\",2000,2000)");
    db->Execute("insert into contact_person (name,email) values (\"ops\",\"ops@velmora.test\")");

    // Stays open for the whole test so the TCP check of this service passes.
    test::LoopbackListener up;
    test::LoopbackListener downSlot;
    const int downPort = downSlot.port();
    downSlot.Close();
    const std::string cols =
        "(service,ip,port,title,schedule_by,schedule_minute,status,no_of_cons_alarm,"
        "keep_on_sending,timeout,read_timeout,url_method,alarm_syslog,alarm_email,"
        "recovery_alarm_syslog,alarm_syslog_facility,alarm_syslog_severity)";
    // Adds the syslog facility and severity to every row and returns the new row's id.
    const auto insert = [&](const std::string& values) {
        db->Execute("insert into service " + cols + " values (" + values +
                    ",\"Local Use Seven\",\"Debug\")");
        return static_cast<long long>(db->LastInsertId());
    };
    // db->Quote carries kTitle's quote, backslash and newline into the row intact.
    const long long upId = insert("\"TCP\",\"127.0.0.1\"," + std::to_string(up.port()) + "," +
                                  db->Quote(kTitle) +
                                  ",\"Minutely\",\"01\",\"Start\",1,1,2000,2000,\"\",\"n\",\"n\",\"n\"");
    // Its port refuses connects, and its alarm flags are "y", so its failure raises one SysLog
    // alarm and one failed Email.
    const long long downId =
        insert("\"TCP\",\"127.0.0.1\"," + std::to_string(downPort) +
               ",\"down\",\"Minutely\",\"01\",\"Start\",1,1,2000,2000,\"\",\"y\",\"y\",\"y\"");
    // Credentials in the user part and in the query must not appear in labels or JSON.
    const long long urlId =
        insert("\"URL\",\"http://ops:UrlS3cret@" + nginx + "/index.html?token=TokS3cret\",80,"
               "\"web\",\"Minutely\",\"01\",\"Start\",1,1,2000,2000,\"Get\",\"n\",\"n\",\"n\"");
    // Status "Stop": never checked, so the TCP check count is 2 (up and down), not 3.
    const long long stoppedId = insert("\"TCP\",\"127.0.0.1\",1,\"stopped\",\"Minutely\",\"01\","
                                       "\"Stop\",1,1,2000,2000,\"\",\"n\",\"n\",\"n\"");
    db->Execute("insert into service_contact_person (service_id,contact_person_id) values (" +
                std::to_string(downId) + ",1)");

    MonitorEngine engine(*db, EngineHooks{});
    engine.TimerInitTimer();
    // TimerInitTimer queues the first checks; Drain waits for them and their alarms to finish.
    ASSERT_TRUE(engine.Pool()->Drain(30s));
    // Lets the once-a-second pool and store gauges refresh before scraping.
    test::RunFor(1100ms); // the once-a-second pool and store gauges

    MetricsEndpoint endpoint(engine.Metrics(), Settings(), db->Params());
    const std::string base = "http://127.0.0.1:" + std::to_string(endpoint.Port());

    // The token: required, exact.
    EXPECT_EQ(test::Fetch(base + "/metrics").status, 401);
    EXPECT_EQ(test::Fetch(base + "/metrics", "wrong").status, 401);
    EXPECT_EQ(test::Fetch(base + "/api/v1/services", "").status, 401);
    const test::WebReply scrape = test::Fetch(base + "/metrics", kToken);
    ASSERT_EQ(scrape.status, 200) << scrape.error;
    const std::string& text = scrape.body;

    // Per service: what the service rows and the history hold.
    const DbResult rows = db->Query("select * from service order by id");
    ASSERT_EQ(rows.size(), 4u);
    for (const DbRow& r : rows) {
        const long long id = r.GetInt("id");
        // The redacted address must lose the URL's password and query token before it becomes a
        // label.
        const std::string host = RedactServiceAddress(r.Get("service"), r.Get("ip"));
        ASSERT_EQ(host.find("S3cret"), std::string::npos);
        const std::string labels = Labels(r, EscapeLabelValue(host));
        SCOPED_TRACE(labels);
        // A never-checked service has no up or timestamp sample, but its failure count is still
        // exported as 0.
        if (id == stoppedId) {
            EXPECT_FALSE(SampleValue(text, "velmora_service_up" + labels));
            EXPECT_FALSE(SampleValue(text, "velmora_service_last_result_timestamp_seconds" + labels));
            EXPECT_EQ(SampleValue(text, "velmora_service_consecutive_failures" + labels), "0");
            continue;
        }
        EXPECT_EQ(SampleValue(text, "velmora_service_up" + labels),
                  r.Get("service_status") == "Passed" ? "1" : "0");
        EXPECT_EQ(SampleValue(text, "velmora_service_consecutive_failures" + labels),
                  r.Get("current_no_of_cons_alarm"));
        // The exported timestamp is the stored time in whole epoch seconds. The fraction is cut
        // off, not rounded.
        double stamp = 0;
        ASSERT_TRUE(StoredTimeToEpoch(r.Get("last_access"), stamp));
        EXPECT_EQ(SampleValue(text, "velmora_service_last_result_timestamp_seconds" + labels),
                  std::to_string(static_cast<long long>(stamp)));
        // One run gives each checked service one history row. The scrape gives seconds and the row
        // milliseconds: 0.003 s × 1000 = 3 ms.
        const DbResult h = db->Query("select response_time from access_history where service_id=" +
                                     std::to_string(id));
        ASSERT_EQ(h.size(), 1u);
        const auto response =
            SampleValue(text, "velmora_service_response_time_seconds" + labels);
        ASSERT_TRUE(response);
        EXPECT_DOUBLE_EQ(std::stod(*response) * 1000, static_cast<double>(h[0].GetInt("response_time")));
    }
    EXPECT_EQ(db->Query("select service_status from service where id=" + std::to_string(upId))[0]
                  .Get("service_status"),
              "Passed");
    EXPECT_EQ(db->Query("select service_status from service where id=" + std::to_string(urlId))[0]
                  .Get("service_status"),
              "Passed");
    // The title's quotes, backslash and line break, escaped as the format says.
    EXPECT_NE(text.find("title=\"Shop \\\"main\\\" \\\\ edge\\nsecond line\""), std::string::npos);
    EXPECT_EQ(text.find("S3cret"), std::string::npos); // no credentials of a URL service

    // Counters after the single first run: two TCP checks, one URL check, one alarm delivered and
    // one failed.
    EXPECT_EQ(SampleValue(text, "velmora_checks_total{type=\"TCP\"}"), "2");
    EXPECT_EQ(SampleValue(text, "velmora_checks_total{type=\"URL\"}"), "1");
    EXPECT_EQ(SampleValue(text, "velmora_checks_given_up_total"), "0");
    EXPECT_EQ(SampleValue(text, "velmora_alarms_sent_total{method=\"SysLog\"}"), "1");
    EXPECT_EQ(SampleValue(text, "velmora_alarms_failed_total{method=\"Email\"}"), "1");
    EXPECT_EQ(SampleValue(text, "velmora_database_up"), "1");
    EXPECT_EQ(SampleValue(text, "velmora_spool_records"), "0");
    EXPECT_EQ(SampleValue(text, "velmora_pool_running"), "0");
    EXPECT_EQ(SampleValue(text, "velmora_build_info{version=\"" VELMORA_TEST_VERSION "\"}"), "1");

    // promtool accepts the whole text.
    test::TempDir dir;
    std::ofstream(dir / "metrics.txt", std::ios::binary) << text;
    const std::string check = "promtool check metrics < " + (dir / "metrics.txt") + " > " +
                              (dir / "promtool.out") + " 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << test::ReadFile(dir / "promtool.out");

    // The JSON API against the rows.
    const test::WebReply list = test::Fetch(base + "/api/v1/services", kToken);
    ASSERT_EQ(list.status, 200);
    const QJsonArray services = ParseObject(list.body)["services"].toArray();
    ASSERT_EQ(services.size(), 4);
    for (int i = 0; i < services.size(); ++i) {
        const QJsonObject s = services[i].toObject();
        const DbRow& r = rows[static_cast<size_t>(i)];
        SCOPED_TRACE(r.Get("id"));
        EXPECT_EQ(s["id"].toInteger(), r.GetInt("id"));
        EXPECT_EQ(s["title"].toString().toStdString(), r.Get("title"));
        EXPECT_EQ(s["type"].toString().toStdString(), r.Get("service"));
        EXPECT_EQ(s["port"].toInteger(), r.GetInt("port"));
        EXPECT_EQ(s["status"].toString().toStdString(), r.Get("service_status"));
        EXPECT_EQ(s["monitoring"].toString().toStdString(), r.Get("status"));
        EXPECT_EQ(s["consecutive_failures"].toInteger(), r.GetInt("current_no_of_cons_alarm"));
        if (r.GetInt("id") == stoppedId) {
            EXPECT_TRUE(s["last_result_time"].isNull());
        } else {
            EXPECT_EQ(s["last_result_time"].toString().toStdString(), r.Get("last_access"));
        }
        // Each single-service answer must equal its entry in the list.
        const test::WebReply one =
            test::Fetch(base + "/api/v1/services/" + r.Get("id"), kToken);
        EXPECT_EQ(one.status, 200);
        EXPECT_EQ(ParseObject(one.body), s);
    }
    // Index 1 is the down service; its result text names the address that refused.
    const QJsonObject down = services[1].toObject();
    EXPECT_NE(down["last_result_text"].toString().toStdString().find("127.0.0.1:" +
                                                                      std::to_string(downPort)),
              std::string::npos);
    EXPECT_EQ(services[2].toObject()["host"].toString().toStdString().find("S3cret"),
              std::string::npos);

    // Bad paths and ids over the wire: JSON errors, the server carries on.
    for (const auto& [path, status] : std::vector<std::pair<std::string, long>>{
             {"/nope", 404},
             {"/api/v1/services/" + std::to_string(stoppedId + 1000), 404},
             {"/api/v1/services/x%20y", 404},
             {"/api/v1/services/" + std::to_string(downId) + "/history?last=0", 400},
             {"/api/v1/services/" + std::to_string(downId) + "/history?last=5000", 400}}) {
        const test::WebReply r = test::Fetch(base + path, kToken);
        EXPECT_EQ(r.status, status) << path;
        EXPECT_TRUE(ParseObject(r.body).contains("error")) << path;
    }
    // Only reads are served; POST on the list gives 405.
    EXPECT_EQ(test::Fetch(base + "/api/v1/services", kToken, "", "POST").status, 405);

    // Two more results of the failing service, then its history against access_history.
    for (int minute = 1; minute <= 2; ++minute) {
        clock.Set(FromLocal(2026, 3, 16, 10, minute, 5));
        engine.TimerServiceTimer();
        ASSERT_TRUE(engine.Pool()->Drain(30s));
    }
    // last=2 must return the two newest rows, newest first, matching the descending query.
    const test::WebReply history =
        test::Fetch(base + "/api/v1/services/" + std::to_string(downId) + "/history?last=2", kToken);
    ASSERT_EQ(history.status, 200) << history.body;
    const QJsonArray entries = ParseObject(history.body)["history"].toArray();
    const DbResult stored = db->Query(
        "select access_datetime, service_status, response_time from access_history where "
        "service_id=" + std::to_string(downId) + " order by access_datetime desc");
    ASSERT_EQ(stored.size(), 3u);
    ASSERT_EQ(entries.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject e = entries[i].toObject();
        EXPECT_EQ(e["time"].toString().toStdString(), stored[static_cast<size_t>(i)].Get("access_datetime"));
        EXPECT_EQ(e["status"].toString().toStdString(), stored[static_cast<size_t>(i)].Get("service_status"));
        EXPECT_EQ(e["response_time_ms"].toInteger(), stored[static_cast<size_t>(i)].GetInt("response_time"));
    }
    const std::string after = test::Fetch(base + "/metrics", kToken).body;
    // For a TCP service the host label is the plain IP, and the title "down" needs no escaping.
    const std::string downLabels = Labels(
        db->Query("select * from service where id=" + std::to_string(downId))[0], "127.0.0.1");
    // One failure from the first run plus two now gives 3.
    EXPECT_EQ(SampleValue(after, "velmora_service_consecutive_failures" + downLabels), "3");

    // The failing service comes back: one recovery to rsyslogd.
    {
        // A listener on the down port makes the next check connect; the backlog completes the
        // connect without accept().
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(downPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::listen(fd, 8);
        clock.Set(FromLocal(2026, 3, 16, 10, 3, 5));
        engine.TimerServiceTimer();
        ASSERT_TRUE(engine.Pool()->Drain(30s));
        // The check queues the recovery alarm as a new pool task, so a second Drain waits for its
        // delivery.
        ASSERT_TRUE(engine.Pool()->Drain(30s)); // the recovery's delivery
        ::close(fd);
    }
    const std::string recovered = test::Fetch(base + "/metrics", kToken).body;
    // After the recovery: up again, one SysLog recovery sent and the failure count reset to 0.
    EXPECT_EQ(SampleValue(recovered, "velmora_service_up" + downLabels), "1");
    EXPECT_EQ(SampleValue(recovered, "velmora_recoveries_sent_total{method=\"SysLog\"}"), "1");
    EXPECT_EQ(SampleValue(recovered, "velmora_service_consecutive_failures" + downLabels), "0");
    engine.Shutdown(30s);
}

TEST_F(WebEndpoint, StartsFromTheSettingsFileOnlyWhenListenIsSet) {
    MonitorEngine engine(*db, EngineHooks{});
    InitSettings().SettingsPath = scope.appDir() + "/conf/SysInit.ini";
    std::ofstream(InitSettings().SettingsPath) << "[System]\nisDebug=0\n";
    // A settings file without a [Metrics] Listen yields no endpoint.
    EXPECT_EQ(StartMetricsEndpoint(engine.Metrics(), db->Params()), nullptr);

    test::LoopbackListener slot;
    const int port = slot.port();
    slot.Close();
    std::ofstream(InitSettings().SettingsPath)
        << "[Metrics]\nListen=127.0.0.1:" << port << "\nToken=" << kToken << "\n";
    // The endpoint started here holds the port while the second start below is attempted.
    auto endpoint = StartMetricsEndpoint(engine.Metrics(), db->Params());
    ASSERT_NE(endpoint, nullptr) << scope.LogText();
    EXPECT_EQ(test::Fetch("http://127.0.0.1:" + std::to_string(port) + "/metrics", kToken).status,
              200);
    EXPECT_NE(scope.LogText().find("The metrics endpoint listens on 127.0.0.1:" +
                                   std::to_string(port) + "."),
              std::string::npos);
    // The port taken: the program goes on without an endpoint, and says why.
    EXPECT_EQ(StartMetricsEndpoint(engine.Metrics(), db->Params()), nullptr);
    EXPECT_NE(scope.LogText().find("The metrics endpoint cannot start : 127.0.0.1:" +
                                   std::to_string(port) + ": Address already in use."),
              std::string::npos)
        << scope.LogText();
}

TEST_F(WebEndpoint, PrometheusScrapesTheEndpoint) {
    const int promPort = test::ServerPort("prometheus");
    ASSERT_GT(promPort, 0) << "prometheus did not start";
    MonitorEngine engine(*db, EngineHooks{});
    engine.TimerInitTimer();
    ASSERT_TRUE(engine.Pool()->Drain(30s));
    // The port and token come from the Prometheus server's own settings, so its scrape target
    // points at this endpoint.
    MetricsSettings s = Settings(test::ServerPort("prometheus", "TARGET_PORT"));
    s.token = test::ServerValue("prometheus", "TOKEN");
    MetricsEndpoint endpoint(engine.Metrics(), s, db->Params());

    const std::string targets = "http://127.0.0.1:" + std::to_string(promPort) + "/api/v1/targets";
    const std::regex health("\"health\":\"([a-z]+)\"");
    std::string last;
    const auto end = std::chrono::steady_clock::now() + 60s;
    // Polls the targets API every 250 ms for up to 60 s until the first "health" field reads "up";
    // last keeps the final body for the checks below.
    while (std::chrono::steady_clock::now() < end) {
        last = test::Fetch(targets).body;
        std::smatch m;
        if (std::regex_search(last, m, health) && m[1] == "up") {
            break;
        }
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_NE(last.find("\"health\":\"up\""), std::string::npos) << last;
    EXPECT_NE(last.find("127.0.0.1:" + std::to_string(endpoint.Port())), std::string::npos);
    engine.Shutdown(30s);
}
