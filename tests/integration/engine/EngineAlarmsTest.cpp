// The whole road of a failing service through the real engine, the real TCP check and the
// real senders: MariaDB for the rows, aiosmtpd for the e-mail, the SMSC for the SMS and
// rsyslogd for the syslog messages, all on 127.0.0.1.
#include "engine/MonitorEngine.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/SystemLog.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Binds a TCP socket to loopback port 0 so the system picks a free port, and returns that port in
// host order. With keepListening, the socket listens with a backlog of 16 and its descriptor goes
// to *fdOut, which must then be non-null and closed by the caller. Otherwise the socket closes,
// leaving a port that refuses connections.
int FreePort(bool keepListening, int* fdOut = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (keepListening) {
        ::listen(fd, 16);
        *fdOut = fd;
    } else {
        ::close(fd);
    }
    return ntohs(a.sin_port);
}

// Works like a line count but returns the matching lines themselves, so assertions can inspect and
// print them.
std::vector<std::string> LinesWith(const std::string& path, const std::vector<std::string>& parts) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
        bool all = true;
        for (const auto& p : parts) {
            all = all && l.find(p) != std::string::npos;
        }
        if (all) {
            out.push_back(l);
        }
    }
    return out;
}

// Polls cond every 50 ms for at most 10 seconds and returns its value after the deadline.
bool WaitFor(const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!cond() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    return cond();
}

// An application directory, a fresh program database on the test server, and the engine's
// clock at 2026-03-16 10:00:05.
class EngineAlarms : public ::testing::Test {
protected:
    // Unlike the noise fixture, this SetUp checks no servers, leaving that to each test, and
    // changes no settings.
    void SetUp() override {
        test::App();
        test::UseTestServer();
        db = std::make_unique<ZUVOzedovUzivara>();
        test::DropProgramDatabase();
        ASSERT_TRUE(db->OpenAtStart());
        SetClock(&clock);
    }
    void TearDown() override { SetClock(nullptr); }

    test::AppDirScope scope;
    std::unique_ptr<ZUVOzedovUzivara> db;
    // The clock starts at 10:00:05, the time of the start-up round each test's engine runs first.
    ManualClock clock{FromLocal(2026, 3, 16, 10, 0, 5)};
};

// The service needs 3 consecutive failures per alarm and repeats the alarm, so six failing rounds
// alarm at failures 3 and 6. A seventh round on a listening port sends the recovery.
TEST_F(EngineAlarms, AlarmsAtThreeAndSixAndOneRecoveryReachTheRealReceivers) {
    for (const char* server : {"mariadb", "smtpd", "smsc", "syslogd"}) {
        ASSERT_GT(test::ServerPort(server), 0) << server << " did not start";
    }

    db->Execute("insert into alarm_method "
               "(type,enable,ip,port,smtp_from_address,timeout,read_timeout) values "
               "(\"Email\",1,\"127.0.0.1\"," +
               std::to_string(test::ServerPort("smtpd")) +
               ",\"alarms@velmora.test\",3000,3000),"
               "(\"SMS\",1,\"127.0.0.1\"," +
               std::to_string(test::ServerPort("smsc")) +
               ",\"\",3000,3000),"
               "(\"SysLog\",1,\"127.0.0.1\"," +
               std::to_string(test::ServerPort("syslogd")) + ",\"\",3000,3000)");
    // The socket is closed at once, so every check of this port fails with a connection error.
    const int port = FreePort(false);
    const std::string tag = std::to_string(port);
    db->Execute(
        "insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
        "no_of_cons_alarm,keep_on_sending,timeout,alarm_email,alarm_smpp,alarm_syslog,"
        "recovery_alarm_email,recovery_alarm_syslog,alarm_syslog_facility,alarm_syslog_severity) "
        "values (\"TCP\",\"127.0.0.1\"," +
        tag +
        ",\"e2e\",\"Minutely\",\"01\",\"Start\",3,1,2000,\"y\",\"y\",\"y\",\"y\",\"y\","
        "\"Local Use Seven\",\"Debug\")");
    const long long id = static_cast<long long>(db->LastInsertId());
    const std::string a = "a" + tag + "@example.test", c = "c" + tag + "@example.test";
    const std::string n1 = "71" + tag, n2 = "72" + tag, n3 = "73" + tag;
    // Contact b has an empty e-mail, so it receives only SMS; a and c receive both.
    db->Execute("insert into contact_person (name,email,sms) values (\"a\",\"" + a + "\",\"" + n1 +
               "\"),(\"b\",\"\",\"" + n2 + "\"),(\"c\",\"" + c + "\",\"" + n3 + "\")");
    // Links contact persons 1 to 3, the ids the three rows get in fresh tables.
    for (int cp = 1; cp <= 3; ++cp) {
        db->Execute("insert into service_contact_person (service_id,contact_person_id) values (" +
                   std::to_string(id) + "," + std::to_string(cp) + ")");
    }

    {
        // The block destroys the engine before the test ends, while the fixture's clock is still
        // installed.
        MonitorEngine engine(*db, EngineHooks{});
        engine.TimerInitTimer(); // failure 1 at the start-up tick
        ASSERT_TRUE(engine.Pool()->Drain(30s));
        for (int minute = 1; minute <= 5; ++minute) { // failures 2..6
            clock.Set(FromLocal(2026, 3, 16, 10, minute, 5));
            engine.TimerServiceTimer();
            ASSERT_TRUE(engine.Pool()->Drain(30s));
        }
        // Six failing rounds leave the counter at 6, read back as the text "6".
        EXPECT_EQ(db->Query("select current_no_of_cons_alarm from service")[0].Get(
                      "current_no_of_cons_alarm"),
                  "6");

        int fd = -1;
        // The socket listens but never accepts. The kernel completes connections into its backlog,
        // so the TCP check passes.
        const int upPort = FreePort(true, &fd);
        db->Execute("update service set port=" + std::to_string(upPort));
        clock.Set(FromLocal(2026, 3, 16, 10, 6, 5));
        engine.TimerServiceTimer();
        // The socket closes only after the drain, so the check connects while it is still
        // listening.
        ASSERT_TRUE(engine.Pool()->Drain(30s));
        ::close(fd);
        EXPECT_EQ(db->Query("select service_status from service")[0].Get("service_status"),
                  "Passed");

        const std::string failure = "[127.0.0.1:" + tag + " TCP Connection Error";
        const std::string recovery =
            "[127.0.0.1:" + std::to_string(upPort) + " TCP Connection Recovery]";
        // Two alarms (failures 3 and 6), each one e-mail to both addresses and three SMS.
        const std::string mailLog = test::ServerValue("smtpd", "LOG");
        // This waits for both failure mails addressed to a before counting.
        EXPECT_TRUE(WaitFor([&] { return LinesWith(mailLog, {a, failure}).size() >= 2; }));
        const auto mails = LinesWith(mailLog, {a});
        // The three lines for a are the two alarms and the recovery, with no repeats.
        ASSERT_EQ(mails.size(), 3u); // two alarms and the recovery
        for (const auto& m : mails) {
            // Each message goes to a and c together in one envelope.
            EXPECT_NE(m.find("\"rcpt_tos\": [\"" + a + "\", \"" + c + "\"]"), std::string::npos)
                << m;
        }
        EXPECT_EQ(LinesWith(mailLog, {a, recovery}).size(), 1u);
        const std::string smsLog = test::ServerValue("smsc", "RECORDS");
        // Each number gets exactly 2 SMS, one per alarm; the service sets no SMS recovery flag.
        for (const std::string& n : {n1, n2, n3}) {
            EXPECT_EQ(LinesWith(smsLog, {"\"destination_addr\":\"" + n + "\""}).size(), 2u) << n;
        }
        // Syslog: the two alarms and the recovery (SMS has no recovery flag here).
        const std::string sysLog = test::ServerValue("syslogd", "LOG");
        EXPECT_TRUE(WaitFor([&] { return LinesWith(sysLog, {recovery}).size() == 1; }));
        EXPECT_EQ(LinesWith(sysLog, {failure}).size(), 2u);
        // No delivery to any of the three receivers failed.
        EXPECT_EQ(scope.LogText().find("Alarming Message"), std::string::npos) << scope.LogText();
        engine.Shutdown(30s);
    }
}

// A server on loopback that greets every connection with `banner` and closes it.
class BannerServer {
public:
    // Listens on a free loopback port. A thread accepts each connection, sends banner once and
    // closes it.
    explicit BannerServer(std::string banner) : banner_(std::move(banner)) {
        port_ = FreePort(true, &fd_);
        thread_ = std::thread([this] {
            while (!stop_) {
                const int c = ::accept(fd_, nullptr, nullptr);
                // A failed accept is retried, and the loop exits on its next check once stop_ is
                // set.
                if (c < 0) continue;
                // After stop_ is set, the destructor's waking connection gets no banner.
                if (!stop_) {
                    (void)::send(c, banner_.data(), banner_.size(), MSG_NOSIGNAL);
                }
                ::close(c);
            }
        });
    }
    // stop_ is set first so the loop ends when accept returns. shutdown and a connection to the
    // own port wake a blocked accept. The join comes before the close, so the thread never uses a
    // closed descriptor.
    ~BannerServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        const int poke = ::socket(AF_INET, SOCK_STREAM, 0);  // wakes a blocked accept
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port_));
        (void)::connect(poke, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(poke);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    std::string banner_;
    int fd_ = -1;
    int port_ = 0;
    // stop_ is atomic because the destructor writes it while the accept thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A hostile greeting (a line break followed by what looks like a record of the alarm log,
// escape sequences, a direction override) reaches the alarm message log and the syslog
// server as one clean record each.
TEST_F(EngineAlarms, HostileBannerMakesOneCleanRecordInTheAlarmLogAndAtRsyslogd) {
    for (const char* server : {"mariadb", "syslogd"}) {
        ASSERT_GT(test::ServerPort(server), 0) << server << " did not start";
    }
    // This fixture leaves the alarm file off unless a test switches it on.
    InitSettings().AlarmMsgFileEnable = true;

    // The text has the layout of an alarm log record: a timestamp, then bracketed type, host, port
    // and message.
    const std::string forged = "2026-03-16 10:00:05 [TCP] [10.9.9.9] [25] [forged record]";
    BannerServer server("554-Service refused\r\n554 " + forged + " \x1b[2J\x1b]0;title\x07\xc2\x9b" "31m\xe2\x80\xae" "evil\r\n");
    const std::string tag = std::to_string(server.port());
    db->Execute("insert into alarm_method (type,enable,ip,port,timeout) values (\"SysLog\",1,\"127.0.0.1\"," +
               std::to_string(test::ServerPort("syslogd")) + ",3000)");
    // The SMTP service reads the banner within read_timeout 2000 and fails on the 554 reply.
    db->Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
               "no_of_cons_alarm,keep_on_sending,timeout,read_timeout,alarm_syslog,alarm_syslog_facility,"
               "alarm_syslog_severity) values (\"SMTP\",\"127.0.0.1\"," + tag +
               ",\"banner\",\"Minutely\",\"01\",\"Start\",1,1,2000,2000,\"y\",\"Local Use Seven\",\"Debug\")");
    {
        MonitorEngine engine(*db, EngineHooks{});
        engine.TimerInitTimer();
        ASSERT_TRUE(engine.Pool()->Drain(30s));

        const std::string alarmLog = test::ReadFile(AlarmLogFileName());
        ASSERT_NE(alarmLog.find("Service refused"), std::string::npos) << alarmLog;
        // One failure, one line, and it is the engine's own.
        EXPECT_EQ(LinesWith(AlarmLogFileName(), {"[127.0.0.1]"}).size(), 1u) << alarmLog;
        // Exactly one newline in the whole file means the CR LF inside the banner started no new
        // line.
        EXPECT_EQ(std::count(alarmLog.begin(), alarmLog.end(), '\n'), 1) << alarmLog;
        // The record-like timestamp never follows a CR LF, so it cannot appear at the start of a
        // line.
        EXPECT_EQ(alarmLog.find("\r\n2026-03-16"), std::string::npos) << alarmLog;
        // None of the control bytes from the banner is left in the alarm log.
        for (const char* bad : {"\x1b", "\x07", "\xc2\x9b", "\xe2\x80\xae"}) {
            EXPECT_EQ(alarmLog.find(bad), std::string::npos) << alarmLog;
        }

        // rsyslogd shows a control character it received as "#" and its octal code.
        const std::string sysLog = test::ServerValue("syslogd", "LOG");
        ASSERT_TRUE(WaitFor([&] { return LinesWith(sysLog, {"[127.0.0.1:" + tag}).size() == 1; }));
        const std::string received = LinesWith(sysLog, {"[127.0.0.1:" + tag})[0];
        // The CR LF and "554 " between the two reply lines became a single space.
        EXPECT_NE(received.find("Service refused 2026-03-16 10:00:05 [TCP] [10.9.9.9] [25] [forged record]"),
                  std::string::npos)
            << received;
        // #033, #015, #012 and #007 are rsyslogd's forms of ESC, CR, LF and BEL. Neither these nor
        // the raw bytes may appear.
        for (const char* bad : {"#033", "#015", "#012", "#007", "\x1b", "\xe2\x80\xae"}) {
            EXPECT_EQ(received.find(bad), std::string::npos) << bad << " in " << received;
        }
        engine.Shutdown(30s);
    }
}

// Credentials in addresses stay out of what the engine stores, logs and sends: a URL service
// whose address holds user:password@, and an SMS gateway URL whose query holds a password
// and that answers with escape sequences in its status line.
TEST_F(EngineAlarms, CredentialsInAddressesAreRedactedAndGatewayTextIsCleaned) {
    for (const char* server : {"mariadb", "syslogd", "httpgateway"}) {
        ASSERT_GT(test::ServerPort(server), 0) << server << " did not start";
    }
    InitSettings().AlarmMsgFileEnable = true;
    InitSettings().AlarmMsgDBEnable = true;

    const std::string gw = "127.0.0.1:" + std::to_string(test::ServerPort("httpgateway"));
    // The SMS by HTTP URL carries a user and a pass value in its query string.
    db->Execute("insert into alarm_method (type,enable,ip,port,url_method,timeout,read_timeout) values "
               "(\"SysLog\",1,\"127.0.0.1\"," + std::to_string(test::ServerPort("syslogd")) +
               ",\"\",3000,3000),"
               "(\"SMS by HTTP\",1,\"http://" + gw +
               "/hostile?user=ops&pass=GwS3cret&to=$MSISDN&text=$MESSAGE\",80,\"Get\",3000,3000)");
    // The URL service's address holds user:password before the host and a token in its query. Its
    // /status/500 path makes the gateway answer 500.
    db->Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
               "no_of_cons_alarm,keep_on_sending,timeout,read_timeout,url_method,alarm_syslog,alarm_httpsms,"
               "alarm_syslog_facility,alarm_syslog_severity) values (\"URL\",\"http://ops:UrlS3cret@" + gw +
               "/status/500?token=TokS3cret\",80,\"secret\",\"Minutely\",\"01\",\"Start\",1,1,2000,2000,"
               "\"Get\",\"y\",\"y\",\"Local Use Seven\",\"Debug\")");
    const long long id = static_cast<long long>(db->LastInsertId());
    // The only contact has just an SMS number, so the HTTP SMS method is its only delivery.
    db->Execute("insert into contact_person (name,email,sms) values (\"ops\",\"\",\"0123\")");
    db->Execute("insert into service_contact_person (service_id,contact_person_id) values (" + std::to_string(id) +
               ",1)");
    {
        MonitorEngine engine(*db, EngineHooks{});
        engine.TimerInitTimer();
        ASSERT_TRUE(engine.Pool()->Drain(30s));
        // A mention of HTTP-SMS in the engine's log shows that the delivery attempt finished.
        ASSERT_TRUE(WaitFor([&] { return scope.LogText().find("HTTP-SMS") != std::string::npos; }))
            << scope.LogText();
        engine.Shutdown(30s);
    }
    // The logs of the engine's day.
    const std::string alarmLog = test::ReadFile(AlarmLogFileName());
    const std::string log = scope.LogText();

    // The userinfo and the query value are each replaced by ***.
    const std::string shown = "http://***@" + gw + "/status/500?token=***";
    const auto stored = db->Query("select msg from alarm_msg_history");
    // One failing round stores exactly one history row.
    ASSERT_EQ(stored.size(), 1u);
    const std::string history = stored[0].Get("msg");
    EXPECT_EQ(history, "[" + shown + ":80 HTTP Request Error:HTTP/1.1 500 Internal Server Error]") << history;
    // An alarm log line holds the type, the host, the port and then the message, each in brackets.
    EXPECT_NE(alarmLog.find("[URL] [" + shown + "] [80] [" + shown + ":80"), std::string::npos) << alarmLog;
    const std::string sysLog = test::ServerValue("syslogd", "LOG");
    ASSERT_TRUE(WaitFor([&] { return !LinesWith(sysLog, {shown}).empty(); })) << test::ReadFile(sysLog);

    // The delivery failure in the system log: the gateway URL without its values, the
    // status line without its escape sequences.
    EXPECT_NE(log.find("Alarming Message - HTTP-SMS : Response code=502 [http://" + gw +
                       "/hostile?user=***&pass=***&to=***&text=***:80 HTTP Alarm Connection Error:HTTP/1.1 502 Bad  [31mGateway [0m"),
              std::string::npos)
        << log;
    // The three password values, the "ops:" userinfo prefix and ESC must be absent from the stored
    // message, the alarm log, the syslog line and the engine's log.
    for (const std::string& text : {history, alarmLog, LinesWith(sysLog, {shown})[0], log}) {
        for (const char* secret : {"UrlS3cret", "TokS3cret", "GwS3cret", "ops:", "\x1b"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
        }
    }
}

// A webhook from the engine: the alarm of a failing URL service and its recovery, each one
// POST with the service's values; the title's quotes and line break and the server's status
// text arrive intact in valid JSON.
TEST_F(EngineAlarms, WebhookCarriesTheAlarmAndTheRecovery) {
    for (const char* server : {"mariadb", "httpgateway"}) {
        ASSERT_GT(test::ServerPort(server), 0) << server << " did not start";
    }
    const std::string gw = "127.0.0.1:" + std::to_string(test::ServerPort("httpgateway"));
    // The process id tells this run's POSTs apart from those of other runs in the gateway's log.
    const std::string tag = "run=" + std::to_string(::getpid());
    db->Execute("insert into alarm_method (type,enable,ip,port,timeout,read_timeout,webhook_headers) values "
                "(\"Webhook\",1,\"http://" + gw + "/engine-hook?" + tag + "\",0,3000,3000,"
                "\"Authorization: Bearer engine-token\")");
    // db->Quote is needed here because the title contains double quotes and a line break, which
    // the other inserts could not paste in raw.
    db->Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,no_of_cons_alarm,"
                "keep_on_sending,timeout,read_timeout,url_method,alarm_webhook,recovery_alarm_webhook) values "
                "(\"URL\",\"" + gw + "/status/500\",80," + db->Quote("Shop \"front\"\nline 2") +
                ",\"Minutely\",\"01\",\"Start\",1,1,2000,2000,\"Get\",\"y\",\"y\")");
    const long long id = static_cast<long long>(db->LastInsertId());
    const std::string log = test::ServerValue("httpgateway", "LOG");
    const auto hooks = [&] { return LinesWith(log, {"POST /engine-hook?" + tag}); };
    // Each call builds a new engine and runs only its start-up round. The second run's recovery
    // can only come from what the first run stored in the database. An ASSERT here returns only
    // from the lambda.
    const auto run = [&](size_t expected) {
        MonitorEngine engine(*db, EngineHooks{});
        engine.TimerInitTimer();
        ASSERT_TRUE(engine.Pool()->Drain(30s));
        ASSERT_TRUE(WaitFor([&] { return hooks().size() >= expected; })) << scope.LogText();
        engine.Shutdown(30s);
    };
    run(1);
    // The /ok path makes the service's check pass, so the second run reports the recovery.
    db->Execute("update service set ip=\"" + gw + "/ok\" where id=" + std::to_string(id));
    run(2);
    const auto sent = hooks();
    ASSERT_EQ(sent.size(), 2u);
    for (size_t i = 0; i < sent.size(); ++i) {
        // Each log line is a JSON object holding the request headers and the body as a string,
        // which is parsed a second time.
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(sent[i])).object();
        EXPECT_EQ(request["Authorization"].toString(), QStringLiteral("Bearer engine-token"));
        EXPECT_EQ(request["Content-Type"].toString(), QStringLiteral("application/json"));
        QJsonParseError error{};
        // Parsing with an error record makes invalid body JSON fail here instead of yielding an
        // empty object.
        const QJsonObject body = QJsonDocument::fromJson(request["body"].toString().toLatin1(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << sent[i];
        const QJsonObject service = body["service"].toObject();
        EXPECT_EQ(service["id"].toInteger(), id);
        EXPECT_EQ(service["title"].toString(), QStringLiteral("Shop \"front\"\nline 2"));
        EXPECT_EQ(service["type"].toString(), QStringLiteral("URL"));
        EXPECT_EQ(service["port"].toInteger(), 80);
        EXPECT_TRUE(service["host"].toString().contains(QString::fromStdString(gw))) << sent[i];
        EXPECT_EQ(body["time"].toString().size(), 19) << sent[i];
        const std::string message = body["message"].toString().toStdString();
        // The gateway log keeps arrival order: the first POST is the alarm and the second the
        // recovery.
        if (i == 0) {
            EXPECT_EQ(body["kind"].toString(), QStringLiteral("alarm"));
            EXPECT_NE(message.find("HTTP/1.1 500 Internal Server Error]"), std::string::npos) << message;
        } else {
            EXPECT_EQ(body["kind"].toString(), QStringLiteral("recovery"));
            EXPECT_NE(message.find("Recovery]"), std::string::npos) << message;
        }
    }
    // No webhook delivery failure appears in the engine's log.
    EXPECT_EQ(scope.LogText().find("Alarming Message - Webhook"), std::string::npos) << scope.LogText();
}

} // namespace
