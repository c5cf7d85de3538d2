// The engine through outages of the real MariaDB server: stopped across minutes, killed
// while results are written, hung with SIGSTOP, and a spool that cannot be written. Two
// services are due every minute; one fails and alarms through the real rsyslogd. The clock
// is driven, the server and the receiver are real.
#include "engine/MonitorEngine.h"
#include "engine/Schedule.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "store/ResultJournal.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

int CountIn(const std::string& path, const std::string& what) {
    std::ifstream in(path);
    int n = 0;
    for (std::string l; std::getline(in, l);) {
        n += l.find(what) != std::string::npos ? 1 : 0;
    }
    return n;
}

class EngineOutageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
        ASSERT_GT(test::ServerPort("syslogd"), 0) << "the syslogd fixture did not start";
        test::App();
        test::UseTestServer();
        test::DropProgramDatabase();
        ASSERT_TRUE(db.OpenAtStart());
        clock.Set(FromLocal(2026, 3, 16, 10, 0, 5)); // a Monday
        SetClock(&clock);
        db.Execute("insert into alarm_method (type,enable,ip,port,timeout,read_timeout) values "
                   "(\"SysLog\",1,\"127.0.0.1\"," +
                   std::to_string(test::ServerPort("syslogd")) + ",3000,3000)");
        // A port where nothing listens: the failing service, with a tag of its own in the
        // alarm text.
        test::LoopbackListener gone;
        badPort = gone.port();
        gone.Close();
        good = AddService("good", up.port(), 3);
        bad = AddService("bad", badPort, 3);
    }
    void TearDown() override {
        test::MariaDbCommand("resume");
        test::MariaDbCommand("start");
        engine.reset();
        SetClock(nullptr);
    }

    long long AddService(const std::string& title, int port, int n) {
        db.Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
                   "no_of_cons_alarm,keep_on_sending,timeout,alarm_syslog,alarm_syslog_facility,"
                   "alarm_syslog_severity) values (\"TCP\",\"127.0.0.1\"," +
                   std::to_string(port) + ",\"" + title + "\",\"Minutely\",\"01\",\"Start\"," +
                   std::to_string(n) + ",0,1000,\"y\",\"Local Use Seven\",\"Debug\")");
        return static_cast<long long>(db.LastInsertId());
    }

    void StartEngine() {
        engine = std::make_unique<MonitorEngine>(db, EngineHooks{});
        engine->Writer().SetProbeInterval(100ms);
        engine->TimerInitTimer();
        ASSERT_TRUE(engine->Pool()->Drain(20s));
    }

    // One tick at 10:mm:05 and every completion it leads to; returns how long the engine
    // thread was held by the tick itself.
    std::chrono::milliseconds TickAt(int minute) {
        clock.Set(FromLocal(2026, 3, 16, 10, minute, 5));
        const auto t0 = std::chrono::steady_clock::now();
        engine->TimerServiceTimer();
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - t0);
        EXPECT_TRUE(engine->Pool()->Drain(20s));
        return held;
    }

    // Runs the spool's slices as the event loop would until the spool is empty again.
    bool WaitUntilLive() { return test::PumpUntilLive(engine->Writer()); }

    // Results per service and minute "id HH:MM" -> rows, and whether any result id repeats.
    std::map<std::string, long long> PerMinute() {
        std::map<std::string, long long> out;
        for (const DbRow& r : db.Query("select service_id, date_format(access_datetime,'%H:%i') "
                                       "as m, count(*) as n from access_history group by "
                                       "service_id, m")) {
            out[r.Get("service_id") + " " + r.Get("m")] = r.GetInt("n");
        }
        return out;
    }
    std::map<std::string, long long> Expected(int from, int to) {
        std::map<std::string, long long> out;
        for (int m = from; m <= to; ++m) {
            for (long long id : {good, bad}) {
                out[std::to_string(id) + " 10:" + TwoDigits(m)] = 1;
            }
        }
        return out;
    }
    long long Scalar(const std::string& sql) { return db.Query(sql)[0].GetInt("n"); }
    std::string Col(long long id, const std::string& col) {
        return db.Query("select " + col + " from service where id=" + std::to_string(id))[0].Get(
            col);
    }
    std::string AlarmText() const {
        return "[127.0.0.1:" + std::to_string(badPort) + " TCP Connection Error";
    }

    test::AppDirScope scope;
    test::LoopbackListener up;
    ZUVOzedovUzivara db;
    ManualClock clock;
    int badPort = 0;
    long long good = 0, bad = 0;
    std::unique_ptr<MonitorEngine> engine;
};

TEST_F(EngineOutageTest, ThreeMinutesWithoutTheServerLoseNothingAndSilenceNothing) {
    const std::string sysLog = test::ServerValue("syslogd", "LOG");
    StartEngine(); // 10:00 stored directly: failure 1 of the bad service
    ASSERT_EQ(Scalar("select count(*) as n from access_history"), 2);

    test::MariaDbCommand("stop");
    std::vector<std::chrono::milliseconds> held;
    for (int minute = 1; minute <= 3; ++minute) {
        held.push_back(TickAt(minute)); // failures 2, 3 (the alarm), 4
        for (int i = 0; i < 10; ++i) {
            engine->TimerTimer(); // the gate every 6 s, decided from the cached grid
        }
        EXPECT_TRUE(engine->SchedulingActive());
    }
    EXPECT_TRUE(engine->Writer().InOutage());
    EXPECT_EQ(engine->Writer().Pending(), 6u);
    // The alarm went out during the outage, at the third failure, exactly once.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (CountIn(sysLog, AlarmText()) < 1 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(CountIn(sysLog, AlarmText()), 1);
    for (auto h : held) {
        EXPECT_LT(h, 2500ms); // at most one short statement wait, at the outage's start
    }

    test::MariaDbCommand("start");
    ASSERT_TRUE(WaitUntilLive());
    TickAt(4); // stored directly again: failure 5
    EXPECT_EQ(PerMinute(), Expected(0, 4));
    EXPECT_EQ(Scalar("select count(distinct result_id) as n from access_history"), 10);
    // The alarm message rows of the five failures, each with its own minute.
    EXPECT_EQ(Scalar("select count(distinct alarm_datetime) as n from alarm_msg_history where "
                     "service_id=" + std::to_string(bad)),
              5);
    EXPECT_EQ(Col(bad, "current_no_of_cons_alarm"), "5");
    EXPECT_EQ(Col(bad, "last_access"), "2026-03-16 10:04:05");
    EXPECT_EQ(Col(good, "service_status"), "Passed");
    EXPECT_EQ(CountIn(sysLog, AlarmText()), 1); // N=3, K=0: only the third failure

    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "[ERROR] ERR00101 : Connot make connection to MySQL database."), 1)
        << log;
    EXPECT_EQ(test::CountLines(log, "[INFO] Connection to MySQL database is back after an outage "
                                    "of 2 min 0 s, 6 results replayed."),
              1)
        << log;
    EXPECT_EQ(test::CountLines(log, "ERR90036"), 0) << log;
    EXPECT_EQ(test::CountLines(log, "ERR90002"), 0) << log;
    EXPECT_EQ(test::CountLines(log, "ERR00403"), 0) << log;
}

TEST_F(EngineOutageTest, AServerKilledWhileResultsAreWrittenStoresEachResultOnce) {
    // Enough services that their results are still being written when the server dies.
    for (int i = 0; i < 60; ++i) {
        AddService("more" + std::to_string(i), up.port(), 3);
    }
    StartEngine();
    const long long perMinute = 62;
    ASSERT_EQ(Scalar("select count(*) as n from access_history"), perMinute);
    for (int minute = 1; minute <= 3; ++minute) {
        clock.Set(FromLocal(2026, 3, 16, 10, minute, 5));
        engine->TimerServiceTimer();
        if (minute == 2) {
            // The kill lands among the writes of this minute's results (from the engine's
            // own thread, between completions).
            std::thread killer([] { test::MariaDbCommand("kill"); });
            ASSERT_TRUE(engine->Pool()->Drain(20s));
            killer.join();
            test::MariaDbCommand("start");
        } else {
            ASSERT_TRUE(engine->Pool()->Drain(20s));
        }
        ASSERT_TRUE(WaitUntilLive());
    }
    const auto rows = db.Query("select date_format(access_datetime,'%H:%i') as m, count(*) as n, "
                               "count(distinct service_id) as s from access_history group by m");
    ASSERT_EQ(rows.size(), 4u);
    for (const DbRow& r : rows) {
        EXPECT_EQ(r.GetInt("n"), perMinute) << r.Get("m");
        EXPECT_EQ(r.GetInt("s"), perMinute) << r.Get("m");
    }
    EXPECT_EQ(Col(bad, "current_no_of_cons_alarm"), "4");
}

TEST_F(EngineOutageTest, AHungServerHoldsTheTickOnlyBrieflyAndGetsTheResultsAfterwards) {
    StartEngine();
    test::MariaDbCommand("pause");
    std::vector<std::chrono::milliseconds> held;
    for (int minute = 1; minute <= 2; ++minute) {
        held.push_back(TickAt(minute));
        engine->TimerTimer();
    }
    std::string times;
    for (auto h : held) {
        times += std::to_string(h.count()) + " ms ";
    }
    RecordProperty("tick_hold", times);
    std::cout << "tick hold under SIGSTOP: " << times << "\n";
    EXPECT_LT(held[0], 2500ms) << times; // one read timeout at most
    EXPECT_LT(held[1], 100ms) << times;  // then the cache, no wait at all
    EXPECT_TRUE(engine->Writer().InOutage());
    test::MariaDbCommand("resume");
    ASSERT_TRUE(WaitUntilLive());
    EXPECT_EQ(PerMinute(), Expected(0, 2));
    EXPECT_EQ(Col(bad, "current_no_of_cons_alarm"), "3");
}

TEST_F(EngineOutageTest, ASpoolThatCannotBeWrittenIsReportedAndMonitoringGoesOn) {
    const std::string sysLog = test::ServerValue("syslogd", "LOG");
    // The spool directory is a file: nothing can be created in it.
    test::WriteFile(scope.appDir() + "/spool", "not a directory");
    StartEngine();
    test::MariaDbCommand("stop");
    for (int minute = 1; minute <= 2; ++minute) {
        TickAt(minute);
    }
    // Checks still ran and the alarm of the third failure still went out.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (CountIn(sysLog, AlarmText()) < 1 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(CountIn(sysLog, AlarmText()), 1);
    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "[ERROR] The result spool cannot be opened : "), 1) << log;
    test::MariaDbCommand("start");
    ASSERT_TRUE(WaitUntilLive());
    TickAt(3);
    // 10:00 and 10:03 stored; the outage's minutes could not be kept.
    auto expected = Expected(0, 0);
    for (auto& [k, v] : Expected(3, 3)) expected[k] = v;
    EXPECT_EQ(PerMinute(), expected);
}

TEST_F(EngineOutageTest, TheCacheSelectsTheSameServicesAsTheDueQuery) {
    // Rows that test the comparisons: case, spaces, numbers in text, stopped, odd intervals.
    const char* rows[][4] = {
        {"Daily", "09", "30", "Start"},  {"daily", "09", "30 ", "start"}, {"Daily", "9", "30", "Start"},
        {"Hourly", "03", "05", "Start"}, {"HOURLY", "", "5", "Start"},    {"Minutely", "", "15", "Start"},
        {"Minutely", "", "00", "Start"}, {"Minutely", "", "ab", "Start"}, {"Minutely", "", "5x", "Start"},
        {"Minutely", "", " 5", "Start"}, {"Minutely", "", ".5", "Start"}, {"Minutely", "", "-5", "Start"},
        {"Minutely", "", "07", "Stop"},  {"Minutely", "", "07", " Start"}, {"Weekly", "10", "33", "Start"},
        {"Minutely", "", "1e", "Start"}, {"Minutely", "", "2.", "Start"}, {"Minutely", "", "+3", "Start"},
    };
    for (const auto& r : rows) {
        db.Execute(std::string("insert into service (service,ip,port,schedule_by,schedule_hour,"
                               "schedule_minute,status) values (\"TCP\",\"127.0.0.1\",1,\"") +
                   r[0] + "\",\"" + r[1] + "\",\"" + r[2] + "\",\"" + r[3] + "\")");
    }
    EngineCache cache;
    cache.Load(db);
    int compared = 0;
    for (int hour : {0, 9, 10}) {
        for (int minute = 0; minute < 60; ++minute) {
            LocalTime t{};
            t.hour = hour;
            t.minute = minute;
            std::vector<long long> fromQuery, fromCache;
            for (const DbRow& r : db.Query(DueQueryText(t))) fromQuery.push_back(r.GetInt("id"));
            for (const ServiceRow& r : cache.Due(t)) fromCache.push_back(r.GetInt("id"));
            std::sort(fromQuery.begin(), fromQuery.end());
            std::sort(fromCache.begin(), fromCache.end());
            EXPECT_EQ(fromCache, fromQuery) << hour << ":" << minute;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 180);
}

TEST_F(EngineOutageTest, TheConsoleStoresTheSpoolTheStoppedDaemonLeftAndGivesItBack) {
    const std::string daemonJournal = scope.appDir() + "/spool/service.journal";
    std::filesystem::create_directories(scope.appDir() + "/spool");
    {
        ResultJournal j(daemonJournal);
        std::string err;
        ASSERT_TRUE(j.Open(err)) << err;
        for (int m = 0; m < 3; ++m) {
            ResultRecord r;
            r.resultId = 100 + m;
            r.serviceId = bad;
            r.time = "2026-03-16 09:5" + std::to_string(m) + ":05";
            r.counter = m + 1;
            r.status = "Failed";
            ASSERT_TRUE(j.Append(r, err));
        }
    }
    engine = std::make_unique<MonitorEngine>(db, EngineHooks{}, true);
    ASSERT_TRUE(WaitUntilLive());
    EXPECT_EQ(Scalar("select count(*) as n from access_history where service_id=" +
                     std::to_string(bad)),
              3);
    EXPECT_EQ(Col(bad, "current_no_of_cons_alarm"), "3");
    EXPECT_EQ(Col(bad, "last_access"), "2026-03-16 09:52:05");
    // The daemon's journal is free again for the daemon.
    ResultJournal again(daemonJournal);
    std::string err;
    EXPECT_TRUE(again.Open(err)) << err;
    EXPECT_TRUE(again.Empty());
}

} // namespace
