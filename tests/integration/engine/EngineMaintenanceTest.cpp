// Maintenance windows and acknowledgements through the engine, on the private MariaDB server
// with real TCP checks on loopback and a driven clock: runs inside a window are stored and
// marked while alarms and recoveries are held, the alarm comes after the window at the
// rule's next step, weekly windows across midnight and from Sunday into Monday, windows by
// host and for all, a window that holds while the server is away, and an acknowledgement
// that stops the repeats until the recovery names and clears it.
#include "engine/MonitorEngine.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/SystemLog.h"
#include "store/MaintenanceStore.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

int ClosedPort() {
    test::LoopbackListener l;
    const int p = l.port();
    l.Close();
    return p;
}

// A delivery that only notes the message it was asked to send.
struct Outbox {
    std::mutex m;
    std::vector<std::string> sent;
    std::vector<std::string> Take() {
        std::lock_guard lk(m);
        return std::exchange(sent, {});
    }
};

class NotingSender : public AlarmSender {
public:
    NotingSender(std::string method, std::string message, Outbox& box)
        : AlarmSender(std::move(method)), message_(std::move(message)), box_(box) {}
    void Execute() override {
        std::lock_guard lk(box_.m);
        box_.sent.push_back(message_);
        SetSent("[sent]");
    }

private:
    std::string message_;
    Outbox& box_;
};

class EngineMaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
        test::App();
        test::UseTestServer();
        TInitSettings& s = InitSettings();
        s.AlarmMsgFilenamePath = s.LogDir;
        test::DropProgramDatabase();
        ASSERT_TRUE(db.OpenAtStart());
        db.Execute("insert into alarm_method (type,enable,ip,port) values "
                   "(\"SysLog\",1,\"127.0.0.1\",514)");
        clock.Set(FromLocal(2026, 3, 16, 10, 0, 5)); // a Monday
        SetClock(&clock);
    }
    void TearDown() override {
        test::MariaDbCommand("start");
        engine.reset();
        SetClock(nullptr);
    }

    long long AddService(const std::string& ip, int port, int n, int k) {
        db.Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
                   "no_of_cons_alarm,keep_on_sending,timeout,alarm_syslog,recovery_alarm_syslog)"
                   " values (\"TCP\"," + db.Quote(ip) + "," + std::to_string(port) +
                   ",\"t\",\"Minutely\",\"01\",\"Start\"," + std::to_string(n) + "," +
                   std::to_string(k) + ",1000,\"y\",\"y\")");
        return static_cast<long long>(db.LastInsertId());
    }
    long long AddWindow(MaintenanceWindow w) {
        w.createdBy = "tester";
        w.createdAt = "2026-03-16 09:00:00";
        return AddMaintenanceWindow(db, w);
    }
    static MaintenanceWindow OneOff(const std::string& scope, long long id, const std::string& from,
                                    const std::string& to) {
        MaintenanceWindow w;
        w.scope = scope;
        w.serviceId = id;
        w.startsAt = from;
        w.endsAt = to;
        return w;
    }

    // The engine with the real check builders and deliveries that note their message; its
    // start-up tick runs at the clock's time.
    void StartEngine() {
        EngineHooks hooks;
        hooks.createSender = [this](const AlarmMethodSettings&, const std::string& method,
                                    const std::string&, const std::string& message,
                                    const AlarmParams&) -> std::unique_ptr<AlarmSender> {
            return std::make_unique<NotingSender>(method, message, outbox);
        };
        engine = std::make_unique<MonitorEngine>(db, hooks);
        engine->Writer().SetProbeInterval(100ms);
        engine->TimerInitTimer();
        ASSERT_TRUE(engine->Pool()->Drain(20s));
    }
    void TickAt(int y, int mo, int d, int h, int mi) {
        clock.Set(FromLocal(y, mo, d, h, mi, 5));
        engine->TimerServiceTimer();
        ASSERT_TRUE(engine->Pool()->Drain(20s));
    }
    // The messages sent since the last call that name `port`.
    std::vector<std::string> SentFor(int port, std::vector<std::string>& taken) {
        std::vector<std::string> out;
        for (const std::string& m : taken) {
            if (m.find(":" + std::to_string(port) + " ") != std::string::npos) {
                out.push_back(m);
            }
        }
        return out;
    }
    std::string Col(long long id, const std::string& col) {
        return db.Query("select " + col + " from service where id=" + std::to_string(id))[0].Get(col);
    }
    // "HH:MM flag" of each stored run of a service, in time order.
    std::vector<std::string> Marks(long long id) {
        std::vector<std::string> out;
        for (const DbRow& r : db.Query("select date_format(access_datetime,'%H:%i') as m, "
                                       "in_maintenance from access_history where service_id=" +
                                       std::to_string(id) + " order by access_datetime")) {
            out.push_back(r.Get("m") + " " + r.Get("in_maintenance"));
        }
        return out;
    }

    test::AppDirScope scope;
    ZUVOzedovUzivara db;
    ManualClock clock;
    Outbox outbox;
    std::unique_ptr<MonitorEngine> engine;
};

TEST_F(EngineMaintenanceTest, AWindowHoldsAlarmAndRecoveryAndTheAlarmComesAtTheRulesNextStep) {
    const int port = ClosedPort();
    const long long every = AddService("127.0.0.1", port, 3, 1); // alarms at 3, 6, 9 ...
    const int port0 = ClosedPort();
    const long long once = AddService("127.0.0.1", port0, 3, 0); // only the first time
    for (long long id : {every, once}) {
        AddWindow(OneOff("service", id, "2026-03-16 10:02:00", "2026-03-16 10:04:00"));
        AddWindow(OneOff("service", id, "2026-03-16 10:07:00", "2026-03-16 10:08:00"));
    }
    StartEngine(); // 10:00: failure 1
    std::map<int, std::vector<int>> alarms; // minute -> ports alarmed
    for (int minute = 1; minute <= 6; ++minute) {
        TickAt(2026, 3, 16, 10, minute); // failures 2 .. 7
        std::vector<std::string> sent = outbox.Take();
        alarms[minute] = {static_cast<int>(SentFor(port, sent).size()),
                          static_cast<int>(SentFor(port0, sent).size())};
    }
    // Failure 3 (10:02) fell into the window: K=1 alarms at its next step, failure 6 (10:05);
    // K=0 has no next step, so the held first alarm goes out at the first failure after.
    EXPECT_EQ(alarms, (std::map<int, std::vector<int>>{
                          {1, {0, 0}}, {2, {0, 0}}, {3, {0, 0}}, {4, {0, 1}}, {5, {1, 0}}, {6, {0, 0}}}));
    EXPECT_EQ(Col(every, "current_no_of_cons_alarm"), "7"); // the count went on in the window

    // The service comes back inside the second window: no recovery message.
    test::LoopbackListener back;
    db.Execute("update service set port=" + std::to_string(back.port()) +
               " where id=" + std::to_string(every));
    TickAt(2026, 3, 16, 10, 7);
    std::vector<std::string> sent = outbox.Take();
    EXPECT_TRUE(SentFor(back.port(), sent).empty());
    EXPECT_EQ(Col(every, "current_no_of_cons_alarm"), "0");
    EXPECT_EQ(Col(every, "service_status"), "Passed");

    // Every run is stored; those inside a window are marked.
    EXPECT_EQ(Marks(every), (std::vector<std::string>{"10:00 n", "10:01 n", "10:02 y", "10:03 y",
                                                      "10:04 n", "10:05 n", "10:06 n", "10:07 y"}));
    // The failures inside a window are recorded as such, in the table and the alarm log.
    std::vector<std::string> msgs;
    for (const DbRow& r : db.Query("select date_format(alarm_datetime,'%H:%i') as m, msg from "
                                   "alarm_msg_history where service_id=" +
                                   std::to_string(every) + " order by alarm_datetime")) {
        msgs.push_back(r.Get("m") + (r.Get("msg") == "(in maintenance)" ? " maintenance" : " text"));
    }
    EXPECT_EQ(msgs, (std::vector<std::string>{"10:00 text", "10:01 text", "10:02 maintenance",
                                              "10:03 maintenance", "10:04 text", "10:05 text",
                                              "10:06 text"}));
    const std::string alarmLog = test::ReadFile(AlarmLogFileName());
    // Two services at 10:02 and 10:03, and the one still failing at 10:07.
    EXPECT_EQ(test::CountLines(alarmLog, "] (in maintenance)"), 5) << alarmLog;
    EXPECT_EQ(test::CountLines(scope.LogText(), "ERR"), 0) << scope.LogText();
}

TEST_F(EngineMaintenanceTest, WeeklyWindowsAcrossMidnightAndIntoMondayByHostAndForAll) {
    // N = 1, K = 1: every failure outside a window alarms.
    const int portA = ClosedPort();
    const long long a = AddService("127.0.0.1", portA, 1, 1);
    const int portB = ClosedPort();
    const long long b = AddService("127.0.0.2", portB, 1, 1); // the host of the host window
    MaintenanceWindow fri;
    fri.scope = "service";
    fri.serviceId = a;
    fri.weekdays = *ParseWeekdays("fri");
    fri.startMinute = 23 * 60;
    fri.durationMinutes = 120; // Friday 23:00 to Saturday 01:00
    AddWindow(fri);
    MaintenanceWindow sun;
    sun.scope = "host";
    sun.host = "127.0.0.2";
    sun.weekdays = *ParseWeekdays("sun");
    sun.startMinute = 23 * 60 + 30;
    sun.durationMinutes = 60; // Sunday 23:30 to Monday 00:30
    AddWindow(sun);
    AddWindow(OneOff("all", 0, "2026-03-18 12:00:00", "2026-03-18 12:10:00"));

    clock.Set(FromLocal(2026, 3, 18, 11, 59, 5));
    StartEngine();
    outbox.Take();
    struct Case {
        int d, h, mi;
        bool aHeld, bHeld;
    } cases[] = {
        {18, 12, 0, true, true},    // Wednesday: the window for all
        {18, 12, 9, true, true},
        {18, 12, 10, false, false},
        {20, 22, 59, false, false}, // Friday
        {20, 23, 0, true, false},
        {21, 0, 59, true, false},   // Saturday, past midnight
        {21, 1, 0, false, false},
        {22, 23, 29, false, false}, // Sunday
        {22, 23, 30, false, true},
        {23, 0, 29, false, true},   // Monday
        {23, 0, 30, false, false},
    };
    for (const Case& c : cases) {
        TickAt(2026, 3, c.d, c.h, c.mi);
        std::vector<std::string> sent = outbox.Take();
        EXPECT_EQ(SentFor(portA, sent).empty(), c.aHeld) << c.d << " " << c.h << ":" << c.mi;
        EXPECT_EQ(SentFor(portB, sent).empty(), c.bHeld) << c.d << " " << c.h << ":" << c.mi;
    }
    auto marked = [&](long long id) {
        return db.Query("select count(*) as n from access_history where in_maintenance=\"y\" and "
                        "service_id=" + std::to_string(id))[0].GetInt("n");
    };
    EXPECT_EQ(marked(a), 4);
    EXPECT_EQ(marked(b), 4);
    EXPECT_EQ(Col(a, "current_no_of_cons_alarm"), "12");
}

TEST_F(EngineMaintenanceTest, AWindowHoldsWhileTheDatabaseIsAway) {
    const int port = ClosedPort();
    const long long id = AddService("127.0.0.1", port, 1, 1);
    MaintenanceWindow byHost = OneOff("host", 0, "2026-03-16 10:02:00", "2026-03-16 10:04:00");
    byHost.host = "127.0.0.1";
    AddWindow(byHost);
    StartEngine(); // 10:00, the windows read
    TickAt(2026, 3, 16, 10, 1);
    EXPECT_EQ(outbox.Take().size(), 2u);

    test::MariaDbCommand("stop");
    std::vector<size_t> sent;
    for (int minute = 2; minute <= 4; ++minute) {
        TickAt(2026, 3, 16, 10, minute);
        sent.push_back(outbox.Take().size());
    }
    EXPECT_TRUE(engine->Writer().InOutage());
    EXPECT_EQ(sent, (std::vector<size_t>{0, 0, 1})); // held at 10:02 and 10:03, then due again

    test::MariaDbCommand("start");
    ASSERT_TRUE(test::PumpUntilLive(engine->Writer()));
    // The spooled runs kept their marks.
    EXPECT_EQ(Marks(id), (std::vector<std::string>{"10:00 n", "10:01 n", "10:02 y", "10:03 y",
                                                   "10:04 n"}));
    EXPECT_EQ(db.Query("select count(*) as n from alarm_msg_history where msg=\"(in maintenance)\"")[0]
                  .GetInt("n"),
              2);
}

TEST_F(EngineMaintenanceTest, AWindowHoldsForAnEngineStartedWhileTheDatabaseIsAway) {
    const int port = ClosedPort();
    const long long id = AddService("127.0.0.1", port, 1, 1);
    AddWindow(OneOff("service", id, "2026-03-16 10:02:00", "2026-03-16 10:04:00"));
    StartEngine(); // 10:00: the first alarm; the copy of the configuration and windows kept
    EXPECT_EQ(outbox.Take().size(), 1u);
    engine->Shutdown(10s);
    engine.reset();

    test::MariaDbCommand("stop");
    clock.Set(FromLocal(2026, 3, 16, 10, 2, 5));
    StartEngine(); // from the kept copy: the start-up tick falls into the window
    EXPECT_TRUE(outbox.Take().empty());
    TickAt(2026, 3, 16, 10, 3);
    EXPECT_TRUE(outbox.Take().empty());
    TickAt(2026, 3, 16, 10, 4);
    EXPECT_EQ(outbox.Take().size(), 1u);

    test::MariaDbCommand("start");
    ASSERT_TRUE(test::PumpUntilLive(engine->Writer()));
    EXPECT_EQ(Marks(id), (std::vector<std::string>{"10:00 n", "10:02 y", "10:03 y", "10:04 n"}));
}

TEST_F(EngineMaintenanceTest, AnAcknowledgementStopsTheRepeatsAndTheRecoveryNamesAndClearsIt) {
    const int port = ClosedPort();
    const long long id = AddService("127.0.0.1", port, 1, 1); // every failure alarms
    StartEngine(); // 10:00: the first alarm
    EXPECT_EQ(outbox.Take().size(), 1u);
    AcknowledgeService(db, id, "alice", "disk swap, back by noon", "2026-03-16 10:00:30");
    TickAt(2026, 3, 16, 10, 1);
    TickAt(2026, 3, 16, 10, 2);
    EXPECT_TRUE(outbox.Take().empty()); // the repeats stop
    EXPECT_EQ(Col(id, "ack_by"), "alice");

    test::LoopbackListener back;
    db.Execute("update service set port=" + std::to_string(back.port()) +
               " where id=" + std::to_string(id));
    TickAt(2026, 3, 16, 10, 3);
    EXPECT_EQ(outbox.Take(),
              (std::vector<std::string>{"[127.0.0.1:" + std::to_string(back.port()) +
                                        " TCP Connection Recovery] (acknowledged by alice: disk "
                                        "swap, back by noon)"}));
    EXPECT_EQ(Col(id, "ack_by"), "");
    EXPECT_EQ(Col(id, "ack_comment"), "");
    EXPECT_TRUE(db.Query("select ack_at from service where id=" + std::to_string(id))[0].IsNull("ack_at"));

    // The next failure series alarms again, and its recovery carries no suffix.
    db.Execute("update service set port=" + std::to_string(port) + " where id=" + std::to_string(id));
    TickAt(2026, 3, 16, 10, 4);
    EXPECT_EQ(outbox.Take().size(), 1u);
    db.Execute("update service set port=" + std::to_string(back.port()) +
               " where id=" + std::to_string(id));
    TickAt(2026, 3, 16, 10, 5);
    EXPECT_EQ(outbox.Take(), (std::vector<std::string>{"[127.0.0.1:" + std::to_string(back.port()) +
                                                       " TCP Connection Recovery]"}));
}

} // namespace
