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

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A listener on a given loopback port (bound again after an earlier one there closed): a
// service that fails while it is away and passes again once it is back.
class PortListener {
public:
    explicit PortListener(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0;
    }
    ~PortListener() { ::close(fd_); }
    PortListener(const PortListener&) = delete;
    PortListener& operator=(const PortListener&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

class EngineOutageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
        ASSERT_GT(test::ServerPort("syslogd"), 0) << "the syslogd fixture did not start";
        test::App();
        test::UseTestServer();
        // A port where nothing listens: the failing service, with a tag of its own in the
        // alarm text.
        test::LoopbackListener gone;
        badPort = gone.port();
        gone.Close();
        PrepareDatabase();
        clock.Set(FromLocal(2026, 3, 16, 10, 0, 5)); // a Monday
        SetClock(&clock);
    }
    // A new program database with the syslog method and the two services.
    void PrepareDatabase() {
        test::DropProgramDatabase();
        ASSERT_TRUE(db.OpenAtStart());
        db.Execute("insert into alarm_method (type,enable,ip,port,timeout,read_timeout) values "
                   "(\"SysLog\",1,\"127.0.0.1\"," +
                   std::to_string(test::ServerPort("syslogd")) + ",3000,3000)");
        good = AddService("good", up.port(), 3);
        bad = AddService("bad", badPort, 3);
    }
    void TearDown() override {
        test::MariaDbCommand("resume");
        test::MariaDbCommand("start");
        engine.reset();
        SetClock(nullptr);
        if (!immutable.empty()) {
            test::SetImmutable(immutable, false);
        }
    }

    long long AddService(const std::string& title, int port, int n) {
        db.Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
                   "no_of_cons_alarm,keep_on_sending,timeout,alarm_syslog,alarm_syslog_facility,"
                   "alarm_syslog_severity,recovery_alarm_syslog) values (\"TCP\",\"127.0.0.1\"," +
                   std::to_string(port) + ",\"" + title + "\",\"Minutely\",\"01\",\"Start\"," +
                   std::to_string(n) + ",0,1000,\"y\",\"Local Use Seven\",\"Debug\",\"y\")");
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

    // The alarm and recovery lines of a service on `port` in the receiver's log so far.
    static std::string AlarmOf(int port) {
        return "[127.0.0.1:" + std::to_string(port) + " TCP Connection Error";
    }
    static std::string RecoveryOf(int port) {
        return "[127.0.0.1:" + std::to_string(port) + " TCP Connection Recovery]";
    }
    // Waits until the receiver has `n` lines with `what` (or a few seconds), returns how many.
    static int WaitForLines(const std::string& what, int n) {
        const std::string sysLog = test::ServerValue("syslogd", "LOG");
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (CountIn(sysLog, what) < n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(200ms); // and nothing more comes
        return CountIn(sysLog, what);
    }
    // Insert statements the server has run since it started (every connection).
    long long Inserts() {
        return db.Query("show global status like 'Com_insert'")[0].GetInt("Value");
    }
    // Runs the spool's slices as the event loop would for `d`.
    void PumpFor(std::chrono::milliseconds d) {
        const auto end = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < end) {
            engine->Writer().Pump(200);
            std::this_thread::sleep_for(20ms);
        }
    }

    test::AppDirScope scope;
    std::string immutable; // a file made immutable by the test, made writable again after it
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
    test::PumpUntilLive(engine->Writer());
    engine->Writer().Pump();
    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "[INFO] 3 results of an earlier run were stored from the "
                                    "result spool."),
              1)
        << log;
    // The daemon's journal is free again for the daemon.
    ResultJournal again(daemonJournal);
    std::string err;
    EXPECT_TRUE(again.Open(err)) << err;
    EXPECT_TRUE(again.Empty());
}

TEST_F(EngineOutageTest, AProgressThatCannotBeWrittenHoldsTheReplayAndCountsEachResultOnce) {
    // Enough services that the replay takes more than one slice.
    for (int i = 0; i < 60; ++i) {
        AddService("more" + std::to_string(i), up.port(), 3);
    }
    const size_t perMinute = 62;
    StartEngine(); // 10:00 stored directly
    test::MariaDbCommand("stop");
    for (int minute = 1; minute <= 3; ++minute) {
        TickAt(minute);
    }
    ASSERT_EQ(engine->Writer().Pending(), 3 * perMinute);
    const std::string pos = scope.appDir() + "/spool/service.journal.pos";
    std::string reason;
    if (!test::SetImmutable(pos, true, &reason)) {
        GTEST_SKIP() << reason;
    }
    immutable = pos;
    test::MariaDbCommand("start");
    db.Open(ConnectionParams(db.Params()));
    const long long insertsAtStart = Inserts();
    const auto rows = [this] {
        return Scalar("select count(*) as n from access_history") +
               Scalar("select count(*) as n from alarm_msg_history");
    };
    const long long rowsAtStart = rows();

    // The server took the first slice; its progress cannot be written, so nothing more is
    // sent, the slice is not sent again, and nothing counts as replayed.
    PumpFor(1500ms);
    EXPECT_EQ(Scalar("select count(*) as n from access_history"),
              static_cast<long long>(perMinute + 100));
    const long long sentOnce = Inserts() - insertsAtStart;
    EXPECT_EQ(sentOnce, rows() - rowsAtStart);
    EXPECT_FALSE(engine->Writer().Live());
    EXPECT_EQ(engine->Writer().Pending(), 3 * perMinute);
    EXPECT_EQ(engine->Writer().ReplayedTotal(), 0u);
    TickAt(4); // behind the held records, in order
    EXPECT_EQ(engine->Writer().Pending(), 4 * perMinute);
    PumpFor(500ms);
    EXPECT_EQ(Inserts() - insertsAtStart, sentOnce);

    ASSERT_TRUE(test::SetImmutable(pos, false));
    ASSERT_TRUE(WaitUntilLive());
    PumpFor(300ms); // the event loop goes on: no second line about the same results
    EXPECT_EQ(engine->Writer().ReplayedTotal(), 4 * perMinute);
    const auto perMinuteRows = db.Query(
        "select date_format(access_datetime,'%H:%i') as m, count(*) as n, count(distinct "
        "service_id) as s from access_history group by m");
    ASSERT_EQ(perMinuteRows.size(), 5u);
    for (const DbRow& r : perMinuteRows) {
        EXPECT_EQ(r.GetInt("n"), static_cast<long long>(perMinute)) << r.Get("m");
        EXPECT_EQ(r.GetInt("s"), static_cast<long long>(perMinute)) << r.Get("m");
    }
    // Each row went to the server once: the held slice was committed, not sent again.
    EXPECT_EQ(Inserts() - insertsAtStart, rows() - rowsAtStart);
    EXPECT_EQ(Col(bad, "current_no_of_cons_alarm"), "5");

    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "[ERROR] The result spool cannot be emptied : " + pos +
                                        ": Operation not permitted. Its results stay in it and "
                                        "are stored once its progress can be written."),
              1)
        << log;
    EXPECT_EQ(test::CountLines(log, "[INFO] Connection to MySQL database is back after an outage "
                                    "of 3 min 0 s, 248 results replayed."),
              1)
        << log;
    EXPECT_EQ(test::CountLines(log, "results of an earlier run"), 0) << log;
}

TEST_F(EngineOutageTest, ASpoolOnAFullDiskCountsWhatItLosesAndKeepsTheAlarmState) {
    test::SmallTmpfs disk(scope.appDir() + "/spool", 256 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Reason();
    }
    // Enough services that a minute's results take pages of their own.
    for (int i = 0; i < 60; ++i) {
        AddService("more" + std::to_string(i), up.port(), 3);
    }
    test::LoopbackListener gone;
    const int latePort = gone.port();
    gone.Close();
    const long long late = AddService("late", latePort, 3); // a second failing service
    const size_t perMinute = 63;
    StartEngine(); // 10:00 stored directly: failure 1 of both failing services
    test::MariaDbCommand("stop");
    TickAt(1); // failure 2, spooled
    const ResultWriter& w = engine->Writer();
    ASSERT_EQ(w.Pending(), perMinute);
    // The disk fills: of 10:02 (failure 3, the alarm) at most what the spool's last page
    // still takes is kept, of 10:03 nothing.
    {
        std::ofstream fill(scope.appDir() + "/spool/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    TickAt(2);
    TickAt(3);
    EXPECT_GE(w.LostTotal(), perMinute);
    EXPECT_EQ(w.Pending() + w.LostTotal(), 3 * perMinute);
    EXPECT_EQ(WaitForLines(AlarmOf(badPort), 1), 1); // the alarms went out all the same
    EXPECT_EQ(WaitForLines(AlarmOf(latePort), 1), 1);

    test::MariaDbCommand("start");
    ASSERT_TRUE(WaitUntilLive());
    PumpFor(300ms);
    // Every result of the outage is stored once or counted as lost.
    EXPECT_EQ(w.ReplayedTotal() + w.LostTotal(), 3 * perMinute);
    EXPECT_EQ(Scalar("select count(*) as n from access_history"),
              static_cast<long long>(perMinute + w.ReplayedTotal()));
    EXPECT_EQ(Scalar("select count(distinct result_id) as n from access_history"),
              static_cast<long long>(perMinute + w.ReplayedTotal()));
    // The alarm state went on through the lost results: the service rows say four failures,
    // and the alarm of the third is not sent again after the outage.
    for (const long long id : {bad, late}) {
        EXPECT_EQ(Col(id, "current_no_of_cons_alarm"), "4") << id;
        EXPECT_EQ(Col(id, "last_access"), "2026-03-16 10:03:05") << id;
    }
    for (int minute = 4; minute <= 5; ++minute) {
        TickAt(minute);
    }
    for (const long long id : {bad, late}) {
        EXPECT_EQ(Col(id, "current_no_of_cons_alarm"), "6") << id;
    }
    EXPECT_EQ(WaitForLines(AlarmOf(badPort), 2), 1);
    EXPECT_EQ(WaitForLines(AlarmOf(latePort), 2), 1);

    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "[ERROR] A result cannot be written to the result spool, "
                                    "which holds "),
              1)
        << log;
    EXPECT_EQ(test::CountLines(log, "/spool/service.journal: No space left on device. Results "
                                    "that cannot be stored in the database at once are lost "
                                    "until the spool can be written."),
              1)
        << log;
    EXPECT_EQ(test::CountLines(log, "Results are kept again; " + std::to_string(w.LostTotal()) +
                                        " results could not be written to the result spool "
                                        "and are lost."),
              1)
        << log;
}

TEST_F(EngineOutageTest, ADaemonRestartedTwiceDuringAnOutageGoesOnAsOneThatRanThrough) {
    test::LoopbackListener gone;
    const int flapPort = gone.port();
    gone.Close();
    struct Outcome {
        std::map<std::string, long long> perMinute;
        std::string badCounter, flapCounter, flapStatus;
        int alarms = 0, flapAlarms = 0, recoveries = 0;
        bool operator==(const Outcome&) const = default;
    };
    const std::string sysLog = test::ServerValue("syslogd", "LOG");
    // Ten minutes: the server stops after 10:02 and is back before 10:09; the flapping
    // service is away from 10:03 to 10:05 (its alarm at the second failure, its recovery at
    // 10:06). With `restarts` the program stops at 10:03 (closed as the service manager
    // does) and at 10:06 (killed: nothing written at the close).
    const auto run = [&](bool restarts) {
        Outcome o;
        PrepareDatabase();
        const long long flap = AddService("flap", flapPort, 2);
        std::filesystem::remove_all(scope.appDir() + "/spool");
        const int alarmsBefore = CountIn(sysLog, AlarmOf(badPort));
        const int flapBefore = CountIn(sysLog, AlarmOf(flapPort));
        const int recoveriesBefore = CountIn(sysLog, RecoveryOf(flapPort));
        auto flapUp = std::make_unique<PortListener>(flapPort);
        EXPECT_TRUE(flapUp->ok());
        clock.Set(FromLocal(2026, 3, 16, 10, 0, 5));
        StartEngine();
        for (int minute = 1; minute <= 8; ++minute) {
            if (minute == 3) {
                test::MariaDbCommand("stop");
                flapUp.reset();
            }
            if (minute == 6) {
                flapUp = std::make_unique<PortListener>(flapPort);
            }
            if (restarts && (minute == 3 || minute == 6)) {
                if (minute == 3) {
                    engine->Shutdown(5s);
                }
                engine.reset();
                clock.Set(FromLocal(2026, 3, 16, 10, minute, 5));
                StartEngine(); // its first tick is this minute's
            } else {
                TickAt(minute);
            }
        }
        test::MariaDbCommand("start");
        EXPECT_TRUE(WaitUntilLive());
        TickAt(9);
        o.perMinute = PerMinute();
        o.badCounter = Col(bad, "current_no_of_cons_alarm");
        o.flapCounter = Col(flap, "current_no_of_cons_alarm");
        o.flapStatus = Col(flap, "service_status");
        o.alarms = WaitForLines(AlarmOf(badPort), alarmsBefore + 1) - alarmsBefore;
        o.flapAlarms = WaitForLines(AlarmOf(flapPort), flapBefore + 1) - flapBefore;
        o.recoveries = WaitForLines(RecoveryOf(flapPort), recoveriesBefore + 1) - recoveriesBefore;
        engine.reset();
        return o;
    };
    const Outcome through = run(false);
    const Outcome restarted = run(true);
    // As the rules say: the failing service's ten failures in a row, its one alarm at the
    // third; the flapping service's alarm at its second failure and one recovery.
    EXPECT_EQ(through.badCounter, "10");
    EXPECT_EQ(through.alarms, 1);
    EXPECT_EQ(through.flapAlarms, 1);
    EXPECT_EQ(through.recoveries, 1);
    EXPECT_EQ(through.flapCounter, "0");
    EXPECT_EQ(through.flapStatus, "Passed");
    EXPECT_EQ(through.perMinute.size(), 30u); // three services, ten minutes, one row each
    EXPECT_TRUE(restarted == through)
        << "counter " << restarted.badCounter << " alarms " << restarted.alarms << " flap alarms "
        << restarted.flapAlarms << " recoveries " << restarted.recoveries << " rows "
        << restarted.perMinute.size();
}

TEST_F(EngineOutageTest, AFullHistoryTableIsAnOutageOfWritingNotARefusalPerResult) {
    StartEngine(); // 10:00 stored directly
    // access_history takes no more rows: the server answers every insert with "The table
    // 'access_history' is full" (1114), as with a full disk. A table in memory of the
    // smallest size, filled up with rows of no service.
    db.Execute("set session max_heap_table_size=16384");
    db.Execute("alter table access_history engine=MEMORY");
    for (int i = 0; i < 30; ++i) {
        try {
            db.Execute("insert into access_history (access_datetime,service_id) select "
                       "'2026-03-16 09:00:00',0 from access_history");
        } catch (const DatabaseError& e) {
            ASSERT_EQ(e.code(), 1114u) << e.what();
            break;
        }
    }
    const long long filler = Scalar("select count(*) as n from access_history where service_id=0");
    ASSERT_GT(filler, 0);
    for (int minute = 1; minute <= 3; ++minute) {
        TickAt(minute); // failures 2, 3 (the alarm), 4
    }
    EXPECT_TRUE(engine->Writer().InOutage());
    EXPECT_EQ(engine->Writer().Pending(), 6u);
    // None of the results' other rows was written without its history row.
    EXPECT_EQ(Col(bad, "current_no_of_cons_alarm"), "1");
    EXPECT_EQ(Col(bad, "last_access"), "2026-03-16 10:00:05");
    EXPECT_EQ(Scalar("select count(*) as n from alarm_msg_history where alarm_datetime > "
                     "'2026-03-16 10:00:59'"),
              0);
    EXPECT_EQ(WaitForLines(AlarmOf(badPort), 1), 1); // alarms go on from the cache

    // Space again: the spool is replayed and the results are stored directly again.
    db.Execute("delete from access_history where service_id=0");
    ASSERT_TRUE(WaitUntilLive());
    PumpFor(300ms);
    TickAt(4);
    EXPECT_EQ(PerMinute(), Expected(0, 4));
    EXPECT_EQ(Col(bad, "current_no_of_cons_alarm"), "5");
    db.Execute("alter table access_history engine=InnoDB");

    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "[ERROR] The database cannot store results now : The table "
                                    "'access_history' is full. Results go to the result spool "
                                    "until it can."),
              1)
        << log;
    EXPECT_EQ(test::CountLines(log, "[INFO] The database stores results again after an outage "
                                    "of 2 min 0 s, 6 results replayed."),
              1)
        << log;
    EXPECT_EQ(test::CountLines(log, "could not be stored"), 0) << log;
    EXPECT_EQ(test::CountLines(log, "[ERROR]"), 1) << log;
    EXPECT_EQ(test::CountLines(log, "results of an earlier run"), 0) << log;
}

// A clock that runs from where it was set, as the real one does while the server hangs.
class RunningClock : public Clock {
public:
    explicit RunningClock(TimePoint start) : start_(start), steady_(std::chrono::steady_clock::now()) {}
    TimePoint Now() const override {
        return start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            std::chrono::steady_clock::now() - steady_);
    }

private:
    TimePoint start_;
    std::chrono::steady_clock::time_point steady_;
};

TEST_F(EngineOutageTest, ATickHeldIntoTheNextMinuteByAHungServerKeepsItsResultsInItsMinute) {
    StartEngine(); // 10:00:05
    test::MariaDbCommand("pause");
    // The tick at 10:01:58 waits for the hung server until after 10:02:00.
    RunningClock late(FromLocal(2026, 3, 16, 10, 1, 58));
    SetClock(&late);
    engine->TimerServiceTimer();
    ASSERT_TRUE(engine->Pool()->Drain(20s));
    EXPECT_GE(late.Now(), FromLocal(2026, 3, 16, 10, 2, 0));
    SetClock(&clock);
    TickAt(2);
    test::MariaDbCommand("resume");
    ASSERT_TRUE(WaitUntilLive());
    EXPECT_EQ(PerMinute(), Expected(0, 2));
    EXPECT_EQ(Scalar("select count(*) as n from access_history where access_datetime = "
                     "'2026-03-16 10:01:59'"),
              2);
}


TEST_F(EngineOutageTest, AnOutageIsCountedFromTheWriteThatFailedNotFromWhenItWasNoticed) {
    // One result stored while the server hangs: written on the engine's thread (the console)
    // or on the writing thread (the daemon), whose failure the engine finds only when it
    // next looks. Either way the outage starts when that write was sent: the real clock
    // runs from 10:00:59.5 while the write waits out its 2 s and the engine looks later.
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "direct");
        PrepareDatabase();
        StartEngine(); // 10:00:05 stored directly
        // The engine's own ids: its run at 10:00:05 shares the minute with this one.
        ResultIdSource ids(engine->Poller().Name());
        engine->Writer().SetThreaded(threaded);
        const auto before = scope.LogText();
        test::MariaDbCommand("pause");
        RunningClock hung(FromLocal(2026, 3, 16, 10, 0, 59) + 500ms);
        SetClock(&hung);
        ResultRecord r;
        r.resultId = ids.Next();
        r.serviceId = good;
        r.time = "2026-03-16 10:00:59";
        r.status = "Passed";
        engine->Writer().Store(r);
        std::this_thread::sleep_for(3s); // the write has failed by now; nobody has looked
        engine->Writer().Flush();
        EXPECT_TRUE(engine->Writer().InOutage());
        SetClock(&clock);
        clock.Set(FromLocal(2026, 3, 16, 10, 2, 0));
        test::MariaDbCommand("resume");
        ASSERT_TRUE(WaitUntilLive());
        // Counted from the detection it would be 56 s (threaded) or 57 s.
        const std::string log = scope.LogText().substr(before.size());
        EXPECT_EQ(test::CountLines(log, "[INFO] Connection to MySQL database is back after an "
                                        "outage of 1 min 0 s, 1 result replayed."),
                  1)
            << log;
        EXPECT_EQ(Scalar("select count(*) as n from access_history where access_datetime="
                         "'2026-03-16 10:00:59'"),
                  1);
        engine.reset();
        clock.Set(FromLocal(2026, 3, 16, 10, 0, 5));
    }
}

} // namespace
