// The engine against the private MariaDB server and real TCP listeners on 127.0.0.1: due
// selection, the hour grid, the alarm state of a failing service, the pool's limits as the
// service rows see them, and the drain at shut-down.
#include "engine/MonitorEngine.h"
#include "engine/Schedule.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/SystemLog.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// A port on 127.0.0.1 where nothing listens (bound, then released).
int ClosedPort() {
    // Binds a loopback listener only to get a free port number from the system, then closes it, so
    // a connect to that port afterwards is refused. The failing-service tests give each such port
    // to a service so that its checks fail every tick.
    test::LoopbackListener l;
    const int p = l.port();
    l.Close();
    return p;
}

// What the checks of one test did, in the order they did it.
struct Trace {
    // The checks append from the pool's threads, so every access to events goes through this
    // mutex.
    std::mutex m;
    std::vector<std::string> events; // "start <id>", "end <id>"
    void Add(std::string e) {
        std::lock_guard lk(m);
        events.push_back(std::move(e));
    }
};

// A TCP connect to the service's host and port, holding the connection for `hold`.
class TestTcpCheck : public CheckItem {
public:
    TestTcpCheck(CheckContext c, std::string host, std::string port, Trace& t,
                 std::chrono::milliseconds hold)
        : CheckItem("TCP", std::move(c), std::move(host), std::move(port)), trace_(t), hold_(hold) {
    }
    // When the connect succeeds, the connection stays open for hold_ before it is closed, so the
    // check occupies its pool slot that long. The one-slot, overflow and shut-down tests use that
    // hold to make checks overlap, wait or still run when the engine closes.
    void Execute() override {
        trace_.Add("start " + std::to_string(Context().id));
        // The throw comes after the "start" event and before any "end", so the trace of this row
        // holds only a start. AnErrorEscapingTheCheckIsStoredAsAFailure depends on this marker
        // value.
        if (Context().keep_on_sending == 7) {
            throw std::runtime_error("probe crashed"); // marks the one test row that throws
        }
        // Taken before the socket call, so the response time covers the connect and, on success,
        // the hold.
        const auto t0 = std::chrono::steady_clock::now();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port is parsed from the row's text with std::stoi; the services in these tests
        // always store a decimal port.
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(Port())));
        ::inet_pton(AF_INET, Host().c_str(), &a.sin_addr);
        // A blocking connect: on loopback a port with no listener is refused at once, so a failing
        // check ends quickly.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            SetPassed();
            result_text = "[" + Host() + ":" + Port() + " TCP Connection OK]";
            std::this_thread::sleep_for(hold_);
        } else {
            SetFailed();
            result_text = "[" + Host() + ":" + Port() + " ERR10002 Connection refused]";
        }
        ::close(fd);
        // On success this is at least hold_, since the sleep lies between t0 and here.
        response_time = ElapsedMs(t0);
        trace_.Add("end " + std::to_string(Context().id));
    }

private:
    Trace& trace_;
    std::chrono::milliseconds hold_;
};

// Reads the counters, the repetition value, the per-method alarm and recovery flags and the syslog
// fields from the service row. The tests write the flags as "y".
CheckContext ContextFromRow(const ServiceRow& r) {
    CheckContext c;
    c.id = r.GetInt("id");
    c.no_of_cons_alarm = static_cast<int>(r.GetInt("no_of_cons_alarm"));
    c.current_no_of_cons_alarm = static_cast<int>(r.GetInt("current_no_of_cons_alarm"));
    c.keep_on_sending = static_cast<int>(r.GetInt("keep_on_sending"));
    c.alarm_email = r.GetYes("alarm_email");
    c.alarm_smpp = r.GetYes("alarm_smpp");
    c.alarm_syslog = r.GetYes("alarm_syslog");
    c.recovery_alarm_email = r.GetYes("recovery_alarm_email");
    c.recovery_alarm_smpp = r.GetYes("recovery_alarm_smpp");
    c.recovery_alarm_syslog = r.GetYes("recovery_alarm_syslog");
    c.service_status = r.Get("service_status");
    c.alarm_syslog_facility = r.Get("alarm_syslog_facility");
    c.alarm_syslog_severity = r.Get("alarm_syslog_severity");
    return c;
}

// A delivery that only notes what it was asked to send.
struct Outbox {
    // NotingSender takes this lock before appending, so deliveries that finish on another thread
    // cannot interleave their writes.
    std::mutex m;
    std::vector<std::string> sent; // "method|recipient|message"
};

class NotingSender : public AlarmSender {
public:
    NotingSender(std::string method, std::string line, Outbox& box)
        : AlarmSender(std::move(method)), line_(std::move(line)), box_(box) {}
    // The noted line is built by the createSender hook as "method|recipient|message", which lets
    // the tests compare deliveries as plain strings after sorting.
    void Execute() override {
        std::lock_guard lk(box_.m);
        box_.sent.push_back(line_);
        SetSent("[" + Method() + " sent]");
    }

private:
    std::string line_;
    Outbox& box_;
};

// Every Execute reports the same error text; DeliveryErrorsAreLoggedAndTheOtherDeliveriesStillGo
// looks for that text in the log.
class FailingSender : public AlarmSender {
public:
    explicit FailingSender(std::string method) : AlarmSender(std::move(method)) {}
    void Execute() override { SetError("[127.0.0.1:514 unreachable]"); }
};

// What the console's main window would be told.
struct RecordingView : EngineView {
    // Records only the ids the engine reports as processing, in the order reported, and the
    // services given up with the status they had before; the other callbacks do nothing.
    std::vector<long long> processing;
    std::vector<std::string> notRun; // "<id> <previous status>"
    void EngineStarted() override {}
    void SchedulingChanged(bool, const std::string&) override {}
    void ServiceProcessing(long long id) override { processing.push_back(id); }
    void ServiceNotRun(long long id, const std::string& previous) override {
        notRun.push_back(std::to_string(id) + " " + previous);
    }
    void ShowCheckResult(long long, int, const std::string&, const std::string&) override {}
    void SetupResult(const CheckItem&) override {}
    void DeliveryQueued(long long, const std::string&, const std::string&, const std::string&,
                        const std::string&) override {}
    void DeliveryFinished(long long, const std::string&) override {}
    void OtherItemDone(WorkItem&) override {}
    void ShowError(const std::string&) override {}
};

class EngineDbTest : public ::testing::Test {
protected:
    // Each test starts from a dropped and reopened program database, so tables such as service and
    // access_history are empty and the defaults that OpenAtStart creates, such as the hour grid,
    // are in place.
    void SetUp() override {
        ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
        test::App();
        test::UseTestServer();
        TInitSettings& s = InitSettings();
        // Alarm-message files go to the log directory, which belongs to the test's AppDirScope.
        s.AlarmMsgFilenamePath = s.LogDir;
        test::DropProgramDatabase();
        ASSERT_TRUE(db.OpenAtStart());
        // The manual clock becomes the engine's time source, so each tick sees exactly the time
        // the test sets.
        clock.Set(FromLocal(2026, 3, 16, 10, 0, 5)); // a Monday
        SetClock(&clock);
    }
    void TearDown() override {
        // The engine is destroyed while the manual clock is still installed; only then is the
        // global clock restored, because SetClock is process-wide and would otherwise carry over
        // into later tests.
        engine.reset();
        SetClock(nullptr);
    }

    // Creates the engine and starts it as the host's TimerInit would; the start-up tick runs.
    void StartEngine(EngineView* view) {
        // A view alone means scripted checks: TestTcpCheck with the fixture's trace and hold.
        StartEngine(false, view);
    }
    // With realChecks false, buildCheck notes every id it is asked for and returns a TestTcpCheck
    // for TCP rows. With realChecks true, no buildCheck is set, so the engine's own checks run,
    // and their texts, such as "TCP Connection Error", appear in the results. The sender hook is
    // always set, so no real delivery leaves the process.
    void StartEngine(bool realChecks = false, EngineView* view = nullptr) {
        EngineHooks hooks;
        if (!realChecks)
            hooks.buildCheck = [this](const ServiceRow& row) -> std::unique_ptr<CheckItem> {
                built.push_back(row.GetInt("id"));
                // Returning nullptr gives the engine no check for a non-TCP row; nothing is traced
                // for it.
                if (row.Get("service") != "TCP") {
                    return nullptr;
                }
                return std::make_unique<TestTcpCheck>(ContextFromRow(row), row.Get("ip"),
                                                      row.Get("port"), trace, hold);
            };
        hooks.createSender = [this](const AlarmMethodSettings&, const std::string& method,
                                    const std::string& recipient, const std::string& message,
                                    const AlarmParams&) -> std::unique_ptr<AlarmSender> {
            // senderFails switches on two kinds of delivery failure: a sender that reports an
            // error when it runs, and, just below, a factory that throws before any sender exists.
            if (senderFails && method == "SysLog") {
                return std::make_unique<FailingSender>(method);
            }
            if (senderFails && recipient == "222") {
                // The expected log line in the delivery test holds this text without its
                // surrounding spaces.
                throw std::runtime_error("  no route to the SMSC  ");
            }
            return std::make_unique<NotingSender>(method, method + "|" + recipient + "|" + message,
                                                  outbox);
        };
        engine = std::make_unique<MonitorEngine>(db, hooks);
        engine->AttachView(view);
        // Called directly rather than waiting for TimerInit to fire, so the start-up tick runs at
        // once at the clock's current time. Callers drain the pool afterwards when they need the
        // results.
        engine->TimerInitTimer();
    }

    // Defaults give a TCP service on loopback port 1, minutely with interval "01" (due every
    // minute), started, a threshold of 3 and a repetition of 1. Entries in cols replace or add
    // columns. The values pass through db.Quote; the keys become column names as they are.
    long long AddService(std::map<std::string, std::string> cols) {
        std::map<std::string, std::string> all = {
            {"service", "TCP"},          {"ip", "127.0.0.1"},       {"port", "1"},
            {"schedule_by", "Minutely"}, {"schedule_minute", "01"}, {"status", "Start"},
            {"no_of_cons_alarm", "3"},   {"keep_on_sending", "1"}};
        for (auto& [k, v] : cols) {
            all[k] = v;
        }
        std::string names, values;
        // std::map iterates in key order, so names and values are built in the same order and
        // always line up.
        for (auto& [k, v] : all) {
            names += (names.empty() ? "" : ",") + k;
            values += (values.empty() ? "" : ",") + db.Quote(v);
        }
        // Returns the new row's id, which the tests use to read the row back and to match trace
        // events.
        db.Execute("insert into service (" + names + ") values (" + values + ")");
        return static_cast<long long>(db.LastInsertId());
    }

    // Indexes the first row without a check, so the id must exist.
    std::string Col(long long id, const std::string& col) {
        return db.Query("select " + col + " from service where id=" + std::to_string(id))[0].Get(
            col);
    }
    // The SQL must name its count column n.
    long long Count(const std::string& sql) { return db.Query(sql)[0].GetInt("n"); }

    // One tick at the given local time, then every completion it leads to.
    void TickAt(int hour, int minute) {
        // Second 5 of the given minute. Draining the pool afterwards means every result of the
        // tick is stored before the test reads the database.
        clock.Set(FromLocal(2026, 3, 16, hour, minute, 5));
        engine->TimerServiceTimer();
        ASSERT_TRUE(engine->Pool()->Drain(20s));
    }

    test::AppDirScope scope;
    ZUVOzedovUzivara db;
    ManualClock clock;
    Trace trace;
    Outbox outbox;
    std::vector<long long> built;
    // Time a successful TestTcpCheck keeps its connection; zero unless a test sets it before
    // StartEngine.
    std::chrono::milliseconds hold{0};
    // Read by the sender hook each time a sender is created, so it can be set before the engine
    // starts.
    bool senderFails = false;
    std::unique_ptr<MonitorEngine> engine;
};

TEST_F(EngineDbTest, DueSelectionAtChosenClockTimes) {
    // Each service gets its own ip, so the order in which rows reach the builder (by ip, then
    // service) is fixed and can be compared as a vector.
    const long long m15 = AddService({{"schedule_minute", "15"}, {"ip", "127.0.0.2"}});
    const long long m07 = AddService({{"schedule_minute", "07"}, {"ip", "127.0.0.3"}});
    const long long m00 = AddService({{"schedule_minute", "00"}, {"ip", "127.0.0.4"}});
    const long long hourly = AddService({{"schedule_by", "Hourly"},
                                         {"schedule_hour", "03"},
                                         {"schedule_minute", "05"},
                                         {"ip", "127.0.0.5"}});
    const long long daily = AddService({{"schedule_by", "Daily"},
                                        {"schedule_hour", "09"},
                                        {"schedule_minute", "30"},
                                        {"ip", "127.0.0.6"}});
    const long long stopped = AddService({{"schedule_minute", "01"}, {"status", "Stop"}});
    const long long garbage = AddService({{"schedule_minute", "ab"}, {"ip", "127.0.0.7"}});
    const long long ldap =
        AddService({{"service", "LDAP"}, {"schedule_minute", "01"}, {"ip", "127.0.0.8"}});
    const long long empty = AddService({{"ip", ""}, {"schedule_minute", "20"}});

    // No engine exists yet at this point; a hook that builds nothing is installed instead of
    // StartEngine's.
    engine.reset();
    EngineHooks hooks;
    // Returning nullptr for every row means no check runs: built records only what each tick
    // selected, in hand-over order.
    hooks.buildCheck = [this](const ServiceRow& row) -> std::unique_ptr<CheckItem> {
        built.push_back(row.GetInt("id"));
        return nullptr;
    };
    engine = std::make_unique<MonitorEngine>(db, hooks);
    engine->TimerInitTimer(); // start-up tick at 10:00: every minutely one with an interval

    using V = std::vector<long long>;
    // Ordered by ip, then service: "" < 127.0.0.2 < ...; the LDAP row is never handed to a
    // builder, the stopped one never selected, "00" and "ab" never due.
    EXPECT_EQ(built, (V{empty, m15, m07}));

    // schedule_minute is tested as an interval within the hour: at 10:56, 56 is a multiple of 7,
    // so m07 is due and m15 is not; at 10:57 to 10:59 no interval here divides the minute; at
    // 11:00 the minute is 0, which every minutely interval divides, except that "00" is never due.
    // The hourly row falls due at its minute 05 whatever the hour, and the daily one only at
    // 09:30.
    struct Case {
        int hour, minute;
        V due;
    } cases[] = {
        {10, 15, V{m15}},
        {10, 30, V{m15}},
        {9, 30, V{m15, daily}},
        {10, 5, V{hourly}},
        {23, 5, V{hourly}},
        {10, 7, V{m07}},
        {10, 56, V{m07}},
        {10, 57, V{}},
        {10, 58, V{}},
        {10, 59, V{}},
        {11, 0, V{empty, m15, m07}},
        {10, 20, V{empty}},
        {10, 40, V{empty}},
    };
    // built is cleared before each tick, so every comparison covers that tick's selection alone.
    for (const Case& c : cases) {
        built.clear();
        // Second 30, not 5, so none of these ticks repeats the start-up tick's minute.
        clock.Set(FromLocal(2026, 3, 16, c.hour, c.minute, 30));
        engine->TimerServiceTimer();
        EXPECT_EQ(built, c.due) << TwoDigits(c.hour) << ":" << TwoDigits(c.minute);
    }
    // Run Now runs a stopped service.
    built.clear();
    // RunServiceNow hands a service with status Stop to the builder, which the ticks never do.
    engine->RunServiceNow(stopped);
    EXPECT_EQ(built, V{stopped});
    (void)m00;
    (void)garbage;
    (void)ldap;
    // Neither the unparsable minute "ab" nor a builder returning nullptr leaves an ERR line in the
    // log.
    EXPECT_EQ(test::CountLines(scope.LogText(), "ERR"), 0);
}

TEST_F(EngineDbTest, FailingServiceAlarmsAtItsThresholdAndRecoversOnce) {
    // Enables Email, SMS and SysLog, so one alarm fans out to every method whose service flag is
    // set.
    db.Execute(
        "insert into alarm_method (type,enable,ip,port) values (\"Email\",1,\"127.0.0.1\",25),"
        "(\"SMS\",1,\"127.0.0.1\",2775),(\"SysLog\",1,\"127.0.0.1\",514)");
    // A refused port: the engine's real TCP check fails on every tick.
    const int port = ClosedPort();
    const long long id = AddService({{"port", std::to_string(port)},
                                     {"schedule_minute", "01"},
                                     {"alarm_email", "y"},
                                     {"alarm_smpp", "y"},
                                     {"alarm_syslog", "y"},
                                     {"recovery_alarm_email", "y"},
                                     {"recovery_alarm_syslog", "y"}});
    // Contact b has no e-mail address, so the single e-mail goes to a and c only, joined with ";",
    // while all three get an SMS.
    db.Execute("insert into contact_person (name,email,sms) values (\"a\",\"a@x.test\",\"111\"),"
               "(\"b\",\"\",\"222\"),(\"c\",\"c@x.test\",\"333\")");
    db.Execute("insert into service_contact_person (service_id,contact_person_id) values "
               "(" +
               std::to_string(id) + ",1),(" + std::to_string(id) + ",2),(" + std::to_string(id) +
               ",3)");
    // The start-up tick at 10:30:05 is failure 1; the ticks at 10:31 to 10:35 bring the series to
    // 6.
    clock.Set(FromLocal(2026, 3, 16, 10, 30, 5));
    StartEngine(true); // the real TCP check; the start-up tick: failure 1
    ASSERT_TRUE(engine->Pool()->Drain(10s));

    std::vector<std::string> counters;
    std::vector<std::size_t> sentAfter;
    counters.push_back(Col(id, "current_no_of_cons_alarm"));
    sentAfter.push_back(outbox.sent.size());
    // For i from 2 to 6 the tick is at minute 29 + i, that is 10:31 to 10:35.
    for (int i = 2; i <= 6; ++i) {
        TickAt(10, 29 + i);
        counters.push_back(Col(id, "current_no_of_cons_alarm"));
        sentAfter.push_back(outbox.sent.size());
        EXPECT_EQ(Col(id, "service_status"), "Failed");
    }
    // The counter grows by one for each failed result, whether or not an alarm was sent.
    EXPECT_EQ(counters, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    // The check's own failure text is the alarm message.
    const std::string failText =
        db.Query("select msg from alarm_msg_history limit 1")[0].Get("msg");
    // rfind with position 0 tests for a prefix: the message starts with the check's own failure
    // text.
    EXPECT_EQ(failText.rfind("[127.0.0.1:" + std::to_string(port) + " TCP Connection Error", 0), 0u)
        << failText;
    // Each alarm: three SMS, one e-mail to the two addresses, one syslog message.
    EXPECT_EQ(sentAfter, (std::vector<std::size_t>{0, 0, 5, 5, 5, 10}));
    {
        // Alarms go out at failures 3 and 6; the first five lines are the alarm of failure 3,
        // sorted because their deliveries may finish in any order.
        std::vector<std::string> first(outbox.sent.begin(), outbox.sent.begin() + 5);
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (std::vector<std::string>{"Email|a@x.test;c@x.test|" + failText,
                                                   "SMS|111|" + failText, "SMS|222|" + failText,
                                                   "SMS|333|" + failText,
                                                   "SysLog|127.0.0.1|" + failText}));
    }
    // An alarm_msg_history row is stored for each of the six failures, not only for the two that
    // sent alarms.
    EXPECT_EQ(
        Count("select count(*) as n from alarm_msg_history where service_id=" + std::to_string(id) +
              " and service_status=\"Failed\" and msg=" + db.Quote(failText)),
        6);
    EXPECT_EQ(Count("select count(*) as n from access_history where service_id=" +
                    std::to_string(id) + " and service_status=\"Failed\""),
              6);
    // The alarm log file gains one line per failure as well.
    const std::string alarmLog = test::ReadFile(AlarmLogFileName());
    // All six failures fall in minutes 10:30 to 10:35, so counting lines with the "10:3" time
    // prefix counts exactly those.
    EXPECT_EQ(test::CountLines(alarmLog, "2026-03-16 10:3"), 6);
    EXPECT_NE(alarmLog.find(" [TCP] [127.0.0.1] [" + std::to_string(port) + "] " + failText),
              std::string::npos);

    // The service comes back: one recovery message over the recovery flags (e-mail, syslog).
    test::LoopbackListener back;
    // Moves the service to a port with a listener, so the next check passes.
    db.Execute("update service set port=" + std::to_string(back.port()) +
               " where id=" + std::to_string(id));
    outbox.sent.clear();
    // The first pass after the series: a recovery goes only to the methods with a recovery flag,
    // here e-mail and syslog, not SMS.
    TickAt(10, 37);
    const std::string recovery =
        "[127.0.0.1:" + std::to_string(back.port()) + " TCP Connection Recovery]";
    std::sort(outbox.sent.begin(), outbox.sent.end());
    EXPECT_EQ(outbox.sent, (std::vector<std::string>{"Email|a@x.test;c@x.test|" + recovery,
                                                     "SysLog|127.0.0.1|" + recovery}));
    // A pass resets the failure counter to 0.
    EXPECT_EQ(Col(id, "current_no_of_cons_alarm"), "0");
    EXPECT_EQ(Col(id, "service_status"), "Passed");
    outbox.sent.clear();
    // A second pass sends nothing: the recovery is sent once per failure series.
    TickAt(10, 38);
    EXPECT_TRUE(outbox.sent.empty());
    // Six failures plus two passes: every result, passed or failed, is stored in access_history.
    EXPECT_EQ(
        Count("select count(*) as n from access_history where service_id=" + std::to_string(id)),
        8);
    EXPECT_EQ(test::CountLines(scope.LogText(), "ERR"), 0);
}

TEST_F(EngineDbTest, RepetitionAndThresholdVariantsOverTwelveFailures) {
    // Only syslog is enabled, so each alarm is exactly one noted line.
    db.Execute(
        "insert into alarm_method (type,enable,ip,port) values (\"SysLog\",1,\"127.0.0.1\",514)");
    struct Svc {
        const char* n;
        const char* k;
        int alarms; // expected within 12 consecutive failures
        long long id = 0;
        int port = 0;
    } svcs[] = {{"3", "0", 1}, {"3", "2", 2}, {"0", "1", 0}, {"2", "25", 1}, {"1", "-3", 1}};
    // Each service gets its own refused port, so sentFor can tell the services' messages apart by
    // ":port" in the text.
    for (Svc& v : svcs) {
        v.port = ClosedPort();
        v.id = AddService({{"port", std::to_string(v.port)},
                           {"no_of_cons_alarm", v.n},
                           {"keep_on_sending", v.k},
                           {"alarm_syslog", "y"},
                           {"recovery_alarm_syslog", "y"}});
    }
    clock.Set(FromLocal(2026, 3, 16, 10, 0, 5));
    StartEngine(true); // failure 1
    ASSERT_TRUE(engine->Pool()->Drain(10s));
    // With the start-up failure, eleven more ticks give each service twelve consecutive failures,
    // as the counter check below confirms. alarms holds how many failure alarms the test expects
    // for each threshold n and repetition k: a zero repetition, a zero threshold, a repetition
    // longer than the run and a negative one.
    for (int i = 2; i <= 12; ++i) {
        TickAt(10, i);
    }
    // Counts the noted lines that contain ":<port> " followed by the given text; the check texts
    // carry host:port.
    auto sentFor = [&](int port, const std::string& what) {
        int n = 0;
        for (const std::string& line : outbox.sent) {
            n += line.find(":" + std::to_string(port) + " " + what) != std::string::npos;
        }
        return n;
    };
    for (const Svc& v : svcs) {
        EXPECT_EQ(sentFor(v.port, "TCP Connection Error"), v.alarms) << "N=" << v.n << " K=" << v.k;
        EXPECT_EQ(Col(v.id, "current_no_of_cons_alarm"), "12");
    }
    // All come back: each had a stored failure series that reached its threshold.
    test::LoopbackListener back;
    // No where clause: all five services move to the listening port at once.
    db.Execute("update service set port=" + std::to_string(back.port()));
    outbox.sent.clear();
    TickAt(10, 13);
    // Every service, including the one with threshold 0, is expected to send exactly one recovery.
    EXPECT_EQ(sentFor(back.port(), "TCP Connection Recovery"), 5);
}

TEST_F(EngineDbTest, KeepsTickingWhileTheDatabaseIsAwayAndStoresAgainAfterwards) {
    test::LoopbackListener l;
    const long long id = AddService({{"port", std::to_string(l.port())}});
    StartEngine(true);
    // Short probe interval, so the writer finds the restarted server within the wait below.
    engine->Writer().SetProbeInterval(100ms);
    ASSERT_TRUE(engine->Pool()->Drain(10s));
    // The start-up tick at 10:00:05 stored the first row while the server was still up.
    ASSERT_EQ(Count("select count(*) as n from access_history"), 1);

    test::MariaDbCommand("stop");
    TickAt(10, 31); // the due query fails: the cached rows decide, the result is spooled
    // Five gate runs while the server is away; the log checks below show they add no error lines.
    for (int i = 0; i < 5; ++i) {
        engine->TimerTimer(); // the gate every 6 s
    }
    TickAt(10, 32);
    // Housekeeping during the outage also leaves no extra line in the log.
    engine->TimerHouseKeepTimer();
    test::MariaDbCommand("start");
    const auto end = std::chrono::steady_clock::now() + 20s;
    // Pump is called on the test thread between short sleeps until the writer reports the server
    // live again, giving up after 20 s.
    while (!engine->Writer().Live() && std::chrono::steady_clock::now() < end) {
        engine->Writer().Pump();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(engine->Writer().Live());
    TickAt(10, 33);
    // Rows from 10:00, 10:31 and 10:32, replayed after the outage, plus the one from 10:33.
    EXPECT_EQ(Count("select count(*) as n from access_history"), 4);
    // A replayed result keeps the time of its own tick, not the time it was finally written.
    EXPECT_EQ(Count("select count(*) as n from access_history where access_datetime="
                    "\"2026-03-16 10:32:05\""),
              1);
    // The result of 10:33 reached the service row after the outage.
    EXPECT_EQ(Col(id, "service_status"), "Passed");
    // One line when the outage began, one when it ended with its length and the results
    // replayed; no line per tick, per gate run or per housekeeping.
    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "ERR90002"), 0) << log;
    EXPECT_EQ(test::CountLines(log, "ERR90036"), 0) << log;
    EXPECT_EQ(test::CountLines(log, "Please send this error message"), 0) << log;
    // One line when the outage began. The clock stood at 10:31:05 for the first failed query and
    // at 10:32:05 when the writer came back, hence "1 min 0 s", and the results of 10:31 and 10:32
    // are the two replayed.
    EXPECT_EQ(test::CountLines(log, "[ERROR] ERR00101 : Connot make connection to MySQL database."), 1)
        << log;
    EXPECT_EQ(test::CountLines(log, "[INFO] Connection to MySQL database is back after an outage of "
                                    "1 min 0 s, 2 results replayed."),
              1)
        << log;
}

TEST_F(EngineDbTest, EachMinuteIsEvaluatedOnceWhenATickComesLate) {
    test::LoopbackListener l;
    const long long every = AddService({{"port", std::to_string(l.port())}, {"title", "every"}});
    const long long even = AddService(
        {{"port", std::to_string(l.port())}, {"schedule_minute", "02"}, {"title", "even"}});
    // The scripted checks with no hold; the start-up tick at 10:00:30 sets the timer's phase to
    // :30.
    clock.Set(FromLocal(2026, 3, 16, 10, 0, 30));
    StartEngine(); // the start-up tick evaluates 10:00
    ASSERT_TRUE(engine->Pool()->Drain(10s));
    // The timer's phase is :30. The tick meant for 10:01 is held up until 10:02:10 (a long
    // housekeeping, a busy machine); the next one comes on its phase at 10:02:30.
    const std::pair<int, int> ticks[] = {{2, 10}, {2, 30}, {3, 30}, {4, 30}, {4, 31}};
    // At 10:02:10 the late tick evaluates 10:02 and skips 10:01; at 10:02:30 and 10:04:31 the
    // minute has already been evaluated, so nothing is selected.
    for (const auto& [minute, second] : ticks) {
        clock.Set(FromLocal(2026, 3, 16, 10, minute, second));
        engine->TimerServiceTimer();
        ASSERT_TRUE(engine->Pool()->Drain(10s));
    }
    const auto runs = [&](long long id) {
        return Count("select count(*) as n from access_history where service_id=" +
                     std::to_string(id));
    };
    // 10:00, 10:02, 10:03, 10:04 once each; 10:01 was never evaluated.
    EXPECT_EQ(runs(every), 4);
    // Interval 2 is due only at even minutes: 10:00, 10:02 and 10:04.
    EXPECT_EQ(runs(even), 3); // 10:00, 10:02, 10:04
    std::vector<std::string> started;
    for (const std::string& e : trace.events) {
        if (e.starts_with("start ")) {
            started.push_back(e);
        }
    }
    // Four starts of "every" and three of "even": no service started twice in any minute.
    EXPECT_EQ(started.size(), 7u);
    // The hour turns and the same minute number comes again: it is a new minute.
    clock.Set(FromLocal(2026, 3, 16, 11, 4, 30));
    // 11:04 is a new minute even though its minute number matches 10:04, so "even" runs again.
    engine->TimerServiceTimer();
    ASSERT_TRUE(engine->Pool()->Drain(10s));
    EXPECT_EQ(runs(even), 4);
}

TEST_F(EngineDbTest, HouseKeepingNeverStartsInTheSecondsBeforeATick) {
    int purges = 0;
    EngineHooks hooks;
    // No check is ever built; only the housekeeping hook's calls are counted.
    hooks.buildCheck = [](const ServiceRow&) -> std::unique_ptr<CheckItem> { return nullptr; };
    hooks.houseKeep = [&] { ++purges; };
    engine = std::make_unique<MonitorEngine>(db, hooks);
    engine->TimerInitTimer();
    ASSERT_TRUE(engine->SchedulingActive());
    // Far from the next tick: at once.
    engine->TimerHouseKeepTimer();
    // Far from the next tick, housekeeping runs inside the call itself.
    EXPECT_EQ(purges, 1);
    // Within the margin before the tick: it waits for the tick and runs right after it.
    engine->TimerService.start(5000);
    engine->TimerHouseKeepTimer();
    // Runs the event loop briefly: housekeeping stays deferred while the tick is pending.
    test::RunFor(50ms);
    EXPECT_EQ(purges, 1);
    clock.Set(FromLocal(2026, 3, 16, 10, 1, 5));
    engine->TimerServiceTimer();
    // The deferred run does not happen inside the tick's own call; it follows once the event loop
    // runs again.
    EXPECT_EQ(purges, 1); // not inside the tick itself
    EXPECT_TRUE(test::RunUntil([&] { return purges == 2; }, 2s));
    // Switched off while it waits: no tick will come, so it runs anyway.
    engine->TimerService.start(5000);
    // Deferred again, then scheduling is switched off, so no tick will come; the waiting
    // housekeeping runs anyway, exactly once.
    engine->TimerHouseKeepTimer();
    engine->SetSchedulingActive(false);
    EXPECT_TRUE(test::RunUntil([&] { return purges == 3; }, 2s));
    test::RunFor(50ms);
    EXPECT_EQ(purges, 3);
}

TEST_F(EngineDbTest, HouseKeepingPurgesOldHistory) {
    // The clock stands at 10:00:05; the first row is well beyond the default seven days, the
    // second lies within them.
    db.Execute(
        "insert into access_history (access_datetime,service_id,response_time,service_status) "
        "values (\"2026-03-01 12:00:00\",1,5,\"Passed\"),(\"2026-03-15 12:00:00\",1,5,\"Passed\")");
    StartEngine();
    // Only rows older than the retention window are deleted.
    engine->TimerHouseKeepTimer(); // 7 days by default: the row of 1 March goes
    EXPECT_EQ(Count("select count(*) as n from access_history"), 1);
    // With the table gone the delete fails; the engine logs it and carries on.
    db.Execute("drop table access_history");
    engine->TimerHouseKeepTimer(); // a failing delete is logged, nothing more
    EXPECT_NE(scope.LogText().find("ERROR : Please send this error message to "),
              std::string::npos);
}

TEST_F(EngineDbTest, DeliveryErrorsAreLoggedAndTheOtherDeliveriesStillGo) {
    db.Execute(
        "insert into alarm_method (type,enable,ip,port) values (\"SMS\",1,\"127.0.0.1\",2775),"
        "(\"SysLog\",1,\"127.0.0.1\",514)");
    // Threshold 1: the first failure, in the start-up tick, already alarms.
    const long long id = AddService({{"port", std::to_string(ClosedPort())},
                                     {"no_of_cons_alarm", "1"},
                                     {"alarm_smpp", "y"},
                                     {"alarm_syslog", "y"}});
    db.Execute("insert into contact_person (name,sms) values "
               "(\"a\",\"111\"),(\"b\",\"222\"),(\"c\",\"333\")");
    db.Execute("insert into service_contact_person (service_id,contact_person_id) values (" +
               std::to_string(id) + ",1),(" + std::to_string(id) + ",2),(" + std::to_string(id) +
               ",3)");
    // The SysLog sender fails when run and the factory throws for recipient 222, leaving the SMS
    // to 111 and 333 as the only deliveries that go out.
    senderFails = true;
    StartEngine(true);
    ASSERT_TRUE(engine->Pool()->Drain(10s));
    std::sort(outbox.sent.begin(), outbox.sent.end());
    // Sorted first, since the two deliveries can finish in either order.
    ASSERT_EQ(outbox.sent.size(), 2u);
    EXPECT_EQ(outbox.sent[0].rfind("SMS|111|", 0), 0u);
    EXPECT_EQ(outbox.sent[1].rfind("SMS|333|", 0), 0u);
    const std::string log = scope.LogText();
    // The factory's exception is logged as a thread-creation error carrying the trimmed exception
    // text.
    EXPECT_NE(log.find("ERR00402 : Creating thread error. : no route to the SMSC\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Alarming Message - SysLog : error [127.0.0.1:514 unreachable] "),
              std::string::npos)
        << log;
    // The delivery failures do not touch the check's result.
    EXPECT_EQ(Col(id, "service_status"), "Failed");
    // The delivery failures leave the check's own counter and status as the failure set them.
    EXPECT_EQ(Col(id, "current_no_of_cons_alarm"), "1");
}

TEST_F(EngineDbTest, AnErrorEscapingTheCheckIsStoredAsAFailure) {
    // keep_on_sending 7 is the marker that makes TestTcpCheck throw.
    const long long id = AddService({{"keep_on_sending", "7"}, {"port", "4242"}});
    StartEngine();
    ASSERT_TRUE(engine->Pool()->Drain(10s));
    EXPECT_EQ(Col(id, "service_status"), "Failed");
    EXPECT_EQ(Col(id, "current_no_of_cons_alarm"), "1");
    // The exception's text, framed with the service's host and port, is stored as the alarm
    // message of a failed result.
    EXPECT_EQ(db.Query("select msg from alarm_msg_history")[0].Get("msg"),
              "[127.0.0.1:4242 probe crashed]");
}

TEST_F(EngineDbTest, BadRowsNeverStopTheTickForTheOthers) {
    // A method type in the wrong case is not a method: e-mail stays off.
    db.Execute(
        "insert into alarm_method (type,enable,ip,port) values (\"email\",1,\"127.0.0.1\",25)");
    test::LoopbackListener l;
    // No check is ever built for a service other than TCP, so this row keeps the status it started
    // with.
    const long long ldap = AddService({{"service", "LDAP"}, {"ip", ""}});
    // An empty host on a listening port; its outcome is checked against the log further down.
    const long long noHost = AddService({{"ip", ""}, {"port", std::to_string(l.port())}});
    const long long good = AddService({{"ip", "127.0.0.1"}, {"port", std::to_string(l.port())}});
    // Would send an e-mail at its first failure, but the only e-mail method row has type "email",
    // which the engine does not take as a method, so nothing is sent.
    const long long failing = AddService({{"ip", "127.0.0.9"},
                                          {"port", "9"},
                                          {"no_of_cons_alarm", "1"},
                                          {"keep_on_sending", "-3"},
                                          {"alarm_email", "y"}});
    db.Execute("insert into contact_person (name,email) values (\"a\",\"a@x.test\")");
    db.Execute("insert into service_contact_person (service_id,contact_person_id) values (" +
               std::to_string(failing) + ",1)");
    // "x1" is not a number, so the service is never due and never checked.
    const long long text = AddService({{"ip", "127.0.0.1"}, {"schedule_minute", "x1"}});
    StartEngine(true);
    ASSERT_TRUE(engine->Pool()->Drain(20s));
    // The lower-case type leaves e-mail disabled in the engine's method settings.
    EXPECT_FALSE(engine->AlarmMethods().email.enabled);
    EXPECT_EQ(Col(good, "service_status"), "Passed");
    EXPECT_EQ(Col(failing, "service_status"), "Failed");
    EXPECT_EQ(Col(failing, "current_no_of_cons_alarm"), "1");
    EXPECT_EQ(Col(ldap, "service_status"), "Unknown");
    // A row that is never selected keeps "Unknown".
    EXPECT_EQ(Col(text, "service_status"), "Unknown"); // "x1" is never due
    EXPECT_TRUE(outbox.sent.empty());
    // The empty host either fails as a result or is logged as a build error; never both.
    const std::string log = scope.LogText();
    // Comparing two bools with EXPECT_NE asserts that exactly one holds: either the service failed
    // or the log has ERR90028, not both and not neither.
    EXPECT_NE(Col(noHost, "service_status") == "Failed", log.find("ERR90028") != std::string::npos)
        << log;
    EXPECT_EQ(log.find("LDAP"), std::string::npos);
}

TEST_F(EngineDbTest, OneSlotRunsChecksStrictlyOneAfterAnother) {
    // One running check at a time.
    InitSettings().NoConcurrentAlarm = 1;
    test::LoopbackListener l;
    std::vector<long long> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(AddService({{"port", std::to_string(l.port())}}));
    }
    // The hold keeps each check running long enough that any overlap would interleave its events
    // with another's.
    hold = 50ms;
    StartEngine(); // the start-up tick selects all four
    ASSERT_TRUE(engine->Pool()->Drain(20s));
    // Four starts and four ends.
    ASSERT_EQ(trace.events.size(), 8u);
    // Every start is followed at once by the end of the same id: no check began before the
    // previous one ended.
    for (std::size_t i = 0; i < trace.events.size(); i += 2) {
        EXPECT_EQ(trace.events[i].substr(0, 6), "start ");
        EXPECT_EQ(trace.events[i + 1], "end " + trace.events[i].substr(6));
    }
    for (long long id : ids) {
        EXPECT_EQ(Col(id, "service_status"), "Passed");
    }
}

TEST_F(EngineDbTest, OverflowItemIsDroppedWithoutTouchingItsServiceRow) {
    // One running and one waiting: a third due check finds no room.
    InitSettings().NoConcurrentAlarm = 1;
    InitSettings().NoQueuingAlarm = 1;
    test::LoopbackListener l;
    const long long a = AddService({{"port", std::to_string(l.port())}, {"title", "a"}});
    const long long b = AddService({{"port", std::to_string(l.port())}, {"title", "b"}});
    // Its ip sorts after the others, so it is handed over last and is the one given up. Its preset
    // failure state shows that being given up leaves the row untouched.
    const long long c = AddService({{"ip", "127.0.0.9"},
                                    {"port", std::to_string(ClosedPort())},
                                    {"title", "c"},
                                    {"current_no_of_cons_alarm", "2"},
                                    {"service_status", "Failed"},
                                    {"alarm_syslog", "y"},
                                    {"recovery_alarm_syslog", "y"}});
    db.Execute(
        "insert into alarm_method (type,enable,ip,port) values (\"SysLog\",1,\"127.0.0.1\",514)");
    // A hold of 200 ms keeps the first check running while the second waits, so the third arrives
    // at a full pool.
    hold = 200ms;
    RecordingView view;
    StartEngine(&view); // the start-up tick selects all three
    ASSERT_TRUE(engine->Pool()->Drain(20s));
    // The console's row of the given-up service goes back to the result it showed.
    EXPECT_EQ(view.processing, (std::vector<long long>{a, b, c}));
    // The view gets the given-up service together with the status it had before, so the console
    // can show that again.
    EXPECT_EQ(view.notRun, (std::vector<std::string>{std::to_string(c) + " Failed"}));
    // One runs, one waits, the third (last by ip) finds the queue full and is given up. Its
    // row keeps its failure series and gets no history.
    EXPECT_EQ(Col(a, "service_status"), "Passed");
    // Both checks that got a slot ran against the listener and passed.
    EXPECT_EQ(Col(b, "service_status"), "Passed");
    EXPECT_EQ(Col(c, "service_status"), "Failed");
    EXPECT_EQ(Col(c, "current_no_of_cons_alarm"), "2");
    // last_access keeps its zero value: the given-up check stored nothing.
    EXPECT_EQ(Col(c, "last_access"), "0000-00-00 00:00:00");
    EXPECT_EQ(
        Count("select count(*) as n from access_history where service_id=" + std::to_string(c)), 0);
    EXPECT_TRUE(outbox.sent.empty()); // no recovery for a check that never ran
    // The tick says once how many it gave up and what to raise, not once per check.
    const std::string log = scope.LogText();
    // A single summary line per tick, giving the count and both pool limits.
    EXPECT_EQ(test::CountLines(log, "[WARMING] 1 of 3 due services were not run, no result "
                                    "stored : the pool was full (NoConcurrentAlarm 1 running, "
                                    "NoQueuingAlarm 1 waiting)."),
              1)
        << log;
    // No per-check line of the kind the shut-down tests count.
    EXPECT_EQ(test::CountLines(log, "was not run"), 0) << log;
}

TEST_F(EngineDbTest, TickOverflowingThePoolWritesOneWarningLine) {
    // Room for 2 running and 3 waiting.
    InitSettings().NoConcurrentAlarm = 2;
    InitSettings().NoQueuingAlarm = 3;
    test::LoopbackListener l;
    for (int i = 0; i < 12; ++i) {
        AddService({{"port", std::to_string(l.port())}, {"title", "s" + std::to_string(i)}});
    }
    hold = 200ms;
    // Twelve services against room for five: 12 − 5 = 7 given up.
    StartEngine(); // the start-up tick: 2 run, 3 wait, 7 are given up
    ASSERT_TRUE(engine->Pool()->Drain(20s));
    // Only the five that got room store a result.
    EXPECT_EQ(Count("select count(*) as n from access_history"), 5);
    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "[WARMING] "), 1) << log;
    // The summary also names the settings to raise.
    EXPECT_EQ(test::CountLines(log, "7 of 12 due services were not run, no result stored : the "
                                    "pool was full (NoConcurrentAlarm 2 running, NoQueuingAlarm 3 "
                                    "waiting). Raise NoConcurrentAlarm or NoQueuingAlarm to run "
                                    "them all."),
              1)
        << log;
}

TEST_F(EngineDbTest, HourGridSwitchesTheTickOffAndOn) {
    clock.Set(FromLocal(2026, 3, 16, 14, 20, 0)); // Monday 14:xx
    StartEngine();
    EXPECT_TRUE(engine->SchedulingActive());
    // Starting the engine arms the gate, so TimerTimer consults the hour grid.
    EXPECT_TRUE(engine->gateArmed);
    engine->TimerTimer(); // default grid: every hour "yes"
    EXPECT_TRUE(engine->SchedulingActive());
    // Only Monday's 14:00 hour is switched off; the clock stands at Monday 14:20.
    db.Execute("update scheduling set mon=\"no\" where schedule_time=14");
    engine->TimerTimer();
    EXPECT_FALSE(engine->SchedulingActive());
    const std::string monday = scope.LogText();
    EXPECT_EQ(test::CountLines(monday, "Service scheduling starts."), 1);
    EXPECT_EQ(test::CountLines(monday, "Service scheduling stops."), 1);
    // One day later at the same hour the grid still says "yes" for Tuesday, and the gate switches
    // the tick back on.
    clock.Set(FromLocal(2026, 3, 17, 14, 20, 0)); // Tuesday: still "yes"
    engine->TimerTimer();
    EXPECT_TRUE(engine->SchedulingActive());
    // With no grid rows at all, the gate switches the tick off.
    db.Execute("delete from scheduling");
    engine->TimerTimer();
    EXPECT_FALSE(engine->SchedulingActive());
    // Once disarmed, the gate leaves whatever state was set by hand.
    engine->gateArmed = false;
    engine->SetSchedulingActive(true);
    engine->TimerTimer(); // disarmed: the grid is not looked at
    EXPECT_TRUE(engine->SchedulingActive());
}

TEST_F(EngineDbTest, TimersDriveStartTickAndGateOnTheEventLoop) {
    const long long id = AddService({}); // due every minute
    EngineHooks hooks;
    hooks.buildCheck = [this](const ServiceRow& row) -> std::unique_ptr<CheckItem> {
        built.push_back(row.GetInt("id"));
        // Each build moves the clock a minute on, so every fast tick sees a new minute and selects
        // the service again.
        clock.Advance(60s); // the fast timer's next tick falls into the next minute
        return nullptr;
    };
    engine = std::make_unique<MonitorEngine>(db, hooks);
    // After construction only Timer and TimerHouseKeep run; TimerInit and TimerService wait for a
    // start, and the tick's interval is 60000 ms.
    EXPECT_FALSE(engine->TimerInit.isActive());
    EXPECT_FALSE(engine->TimerService.isActive());
    EXPECT_TRUE(engine->Timer.isActive());
    EXPECT_TRUE(engine->TimerHouseKeep.isActive());
    EXPECT_EQ(engine->TimerService.interval(), 60000);
    // Short intervals, so the start-up tick, the ticks and the gate all happen within the wait
    // below.
    engine->TimerInit.setInterval(10);
    engine->TimerService.setInterval(40);
    engine->Timer.setInterval(15);
    engine->TimerInit.start();
    // At least three builds: the start-up tick and two ticks of TimerService, all driven from the
    // event loop.
    ASSERT_TRUE(test::RunUntil([&] { return built.size() >= 3; }, 5s));
    EXPECT_TRUE(engine->gateArmed);
    // TimerInit fired once and is no longer active.
    EXPECT_FALSE(engine->TimerInit.isActive());
    EXPECT_EQ(built[0], id);
    // The grid says "no" for this hour: the gate switches the tick off within its interval.
    db.Execute("update scheduling set mon=\"no\"");
    ASSERT_TRUE(test::RunUntil([&] { return !engine->SchedulingActive(); }, 5s));
    const std::size_t ticks = built.size();
    // Once scheduling is off, no more ticks build checks.
    test::RunFor(200ms);
    EXPECT_EQ(built.size(), ticks);
}

TEST_F(EngineDbTest, ShutdownStoresTheChecksStillRunningAndDropsTheWaitingOnes) {
    InitSettings().NoConcurrentAlarm = 2;
    test::LoopbackListener l;
    std::vector<long long> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(AddService({{"port", std::to_string(l.port())}}));
    }
    // The hold keeps the first two checks running when the shut-down begins.
    hold = 300ms;
    StartEngine(); // the start-up tick selects all four
    // Two are executing and two wait for a slot.
    ASSERT_TRUE(test::RunUntil([&] { return engine->Pool()->ExecutingCount() == 2; }));
    // The shut-down lets the two running checks finish and store their results, and gives up the
    // two waiting.
    ASSERT_TRUE(engine->Shutdown(20s));
    int stored = 0;
    for (long long id : ids) {
        stored += Col(id, "service_status") == "Passed";
    }
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(Count("select count(*) as n from access_history"), 2);
    // One "Canceled" line per waiting check given up.
    EXPECT_EQ(test::CountLines(scope.LogText(), "was not run, no result stored : Canceled."), 2);
    // After the shut-down scheduling is off.
    EXPECT_FALSE(engine->SchedulingActive());
}

// Right after the start-up tick the burst waits for its slot while nothing executes yet;
// closing then gives up all that waits instead of running the burst to its end.
TEST_F(EngineDbTest, ShutdownGivesUpAWaitingBurstAlsoWhenNothingRunsYet) {
    // One slot for twenty services: the start-up tick leaves almost all of them waiting.
    InitSettings().NoConcurrentAlarm = 1;
    test::LoopbackListener l;
    for (int i = 0; i < 20; ++i) {
        AddService({{"port", std::to_string(l.port())}});
    }
    // Running all twenty in turn would take 20 × 200 ms = 4 s, well above the bound checked below.
    hold = 200ms;
    StartEngine(); // the start-up tick queues all twenty
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine->Shutdown(20s));
    // Ending within 2 s shows the waiting checks were given up instead of run.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s); // not 20 x 200 ms
    // At least 19 cancellations: at most one check can have taken the slot before the shut-down.
    EXPECT_GE(test::CountLines(scope.LogText(), "was not run, no result stored : Canceled."), 19);
    // Only that one check, if it started, can have stored a result.
    EXPECT_LE(Count("select count(*) as n from access_history"), 1);
}

} // namespace
