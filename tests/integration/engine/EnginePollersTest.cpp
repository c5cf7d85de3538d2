// Several pollers on the private MariaDB server: registration and the refusal of a name in
// use (also by the daemon as a process), claims of a minute's runs by two connections at
// once, two engines sharing the services with real TCP checks on loopback, the hand-over of
// a dead poller's services with one alarm series, and the one housekeeper.
#include "engine/MonitorEngine.h"
#include "engine/PollerRegistry.h"

#include "checks/CheckBuilders.h"
#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/Program.h"
#include "foundation/SystemLog.h"
#include "store/PollerTable.h"
#include "store/RunClaims.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// A port on 127.0.0.1 where nothing listens: every TCP check of it fails at once.
int ClosedPort() {
    test::LoopbackListener l;
    const int p = l.port();
    l.Close();
    return p;
}

// An alarm delivery that only notes its service and text.
struct Outbox {
    std::mutex m;
    std::vector<std::pair<long long, std::string>> sent;
    std::map<long long, int> PerService() {
        std::lock_guard lk(m);
        std::map<long long, int> n;
        for (const auto& [id, text] : sent) {
            ++n[id];
        }
        return n;
    }
};

class NotingSender : public AlarmSender {
public:
    NotingSender(std::string method, long long id, std::string text, Outbox& box)
        : AlarmSender(std::move(method)), id_(id), text_(std::move(text)), box_(box) {}
    void Execute() override {
        std::lock_guard lk(box_.m);
        box_.sent.emplace_back(id_, text_);
        SetSent("[sent]");
    }

private:
    long long id_;
    std::string text_;
    Outbox& box_;
};

// One engine as one poller, with a connection of its own.
struct PollerUnderTest {
    std::string name;
    ZUVOzedovUzivara db;
    std::unique_ptr<MonitorEngine> engine;
    std::vector<long long> ran; // services whose check this poller built
};

class EnginePollersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
        test::App();
        test::UseTestServer();
        TInitSettings& s = InitSettings();
        s.AlarmMsgFilenamePath = s.LogDir;
        test::DropProgramDatabase();
        ASSERT_TRUE(db.OpenAtStart());
        clock.Set(FromLocal(2026, 3, 16, 10, 0, 5)); // a Monday, every hour of the grid "yes"
        SetClock(&clock);
        port = ClosedPort();
    }
    void TearDown() override {
        pollers.clear();
        SetClock(nullptr);
    }

    long long AddServices(int count, int threshold) {
        long long first = 0;
        for (int i = 0; i < count; ++i) {
            db.Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
                       "no_of_cons_alarm,keep_on_sending,alarm_syslog) values (\"TCP\",\"127.0.0.1\"," +
                       std::to_string(port) + ",\"s\",\"Minutely\",\"01\",\"Start\"," +
                       std::to_string(threshold) + ",1,\"y\")");
            if (i == 0) {
                first = static_cast<long long>(db.LastInsertId());
            }
        }
        return first;
    }

    // A daemon's engine named `name`, started as the host's TimerInit would (its start-up
    // tick runs). The real check builders: TCP connects to the closed port.
    PollerUnderTest& Start(const std::string& name, std::function<void()> houseKeep = {}) {
        auto p = std::make_unique<PollerUnderTest>();
        p->name = name;
        p->db.Open(test::TestServerParams("velmoradb"));
        EngineHooks hooks;
        PollerUnderTest* raw = p.get();
        hooks.buildCheck = [raw](const ServiceRow& row) {
            raw->ran.push_back(row.GetInt("id"));
            return BuildCheck(row, "Product");
        };
        hooks.createSender = [this](const AlarmMethodSettings&, const std::string& method,
                                    const std::string&, const std::string& message,
                                    const AlarmParams& params) -> std::unique_ptr<AlarmSender> {
            return std::make_unique<NotingSender>(method, params.service_id, message, outbox);
        };
        hooks.houseKeep = std::move(houseKeep);
        // Each poller keeps its spool in a directory of its own, as on hosts of their own.
        TInitSettings& s = InitSettings();
        const std::string appDir = s.AppDir;
        if (!pollers.empty()) {
            s.AppDir = spoolDirs.emplace_back(std::make_unique<test::TempDir>())->path();
        }
        p->engine = std::make_unique<MonitorEngine>(p->db, hooks);
        s.AppDir = appDir;
        p->engine->Writer().SetProbeInterval(100ms);
        p->engine->SetPollerName(name);
        p->engine->TimerInitTimer();
        EXPECT_TRUE(p->engine->Poller().Registered()) << name;
        EXPECT_TRUE(p->engine->Pool()->Drain(20s));
        pollers.push_back(std::move(p));
        return *pollers.back();
    }

    // Every poller whose minute tick is on ticks at hh:mm:05 (in the order started), then
    // every check has finished.
    void TickAll(int hour, int minute) {
        clock.Set(FromLocal(2026, 3, 16, hour, minute, 5));
        for (auto& p : pollers) {
            if (p->engine && p->engine->SchedulingActive()) {
                p->engine->TimerServiceTimer();
            }
        }
        for (auto& p : pollers) {
            if (p->engine) {
                ASSERT_TRUE(p->engine->Pool()->Drain(20s));
            }
        }
    }

    long long Value(const std::string& sql) { return db.Query(sql)[0].GetInt("n"); }
    void Age(const std::string& name, int seconds) {
        db.Execute("update poller set heartbeat_at=NOW() - INTERVAL " + std::to_string(seconds) +
                   " SECOND where name=" + db.Quote(name));
    }

    test::AppDirScope scope;
    ZUVOzedovUzivara db;
    ManualClock clock;
    int port = 0;
    Outbox outbox;
    std::vector<std::unique_ptr<test::TempDir>> spoolDirs;
    std::vector<std::unique_ptr<PollerUnderTest>> pollers;
};

// A process id that is not running: a child that has ended and been reaped.
long long GonePid() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

TEST_F(EnginePollersTest, RegistrationRefusesALiveNameAndTakesOverStaleRows) {
    const long long me = ::getpid();
    PollerRegistry first("edge-1", "host-a", me, "1.0");
    std::string refusal;
    ASSERT_TRUE(first.Register(db, refusal));
    auto row = PollerTable::Find(db, "edge-1");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->alive);
    EXPECT_EQ(row->host, "host-a");
    EXPECT_EQ(row->version, "1.0");

    // The same name from another host while the first is alive: refused, the row untouched.
    PollerRegistry second("edge-1", "host-b", 4242, "1.0");
    EXPECT_FALSE(second.Register(db, refusal));
    EXPECT_EQ(refusal, "Another poller named edge-1 is running on host-a (pid " + std::to_string(me) +
                           "); set [Poller] Name= to a name of its own.");
    EXPECT_EQ(PollerTable::Find(db, "edge-1")->host, "host-a");
    // From the same host with the first's process still running: refused as well.
    PollerRegistry sameHost("edge-1", "host-a", me + 1, "1.0");
    EXPECT_FALSE(sameHost.Register(db, refusal));

    // A restart after a crash: a fresh row of this host whose process is gone is taken over.
    const long long gone = GonePid();
    db.Execute("insert into poller (name,host,pid,version,started_at,heartbeat_at) values "
               "(\"edge-2\",\"host-a\"," + std::to_string(gone) + ",\"0.9\",NOW(),NOW())");
    PollerRegistry restarted("edge-2", "host-a", me, "1.0");
    EXPECT_TRUE(restarted.Register(db, refusal));
    row = PollerTable::Find(db, "edge-2");
    EXPECT_EQ(row->pid, me);
    EXPECT_EQ(row->version, "1.0");
    // The same dead pid on another host is no proof: that row stays someone else's.
    db.Execute("insert into poller (name,host,pid,version,started_at,heartbeat_at) values "
               "(\"edge-3\",\"host-z\"," + std::to_string(gone) + ",\"0.9\",NOW(),NOW())");
    EXPECT_FALSE(PollerRegistry("edge-3", "host-a", me, "1.0").Register(db, refusal));
    // A row whose heartbeat is older than 30 s belongs to a poller that is gone, on any host.
    Age("edge-3", 31);
    EXPECT_EQ(PollerTable::LiveNames(db), (std::vector<std::string>{"edge-1", "edge-2"}));
    PollerRegistry takeover("edge-3", "host-a", me, "1.0");
    EXPECT_TRUE(takeover.Register(db, refusal));
    EXPECT_EQ(PollerTable::Find(db, "edge-3")->host, "host-a");
    EXPECT_EQ(PollerTable::LiveNames(db), (std::vector<std::string>{"edge-1", "edge-2", "edge-3"}));

    // The heartbeat carries the services of the last minute; a row removed meanwhile is
    // written again; a clean stop removes it.
    first.NoteRun(Now(), 17);
    ASSERT_TRUE(first.Heartbeat(db, Now(), refusal));
    EXPECT_EQ(PollerTable::Find(db, "edge-1")->services, 17);
    ASSERT_TRUE(first.Heartbeat(db, Now(), refusal)); // twice in one second
    db.Execute("delete from poller where name=\"edge-1\"");
    ASSERT_TRUE(first.Heartbeat(db, Now(), refusal));
    EXPECT_EQ(PollerTable::Find(db, "edge-1")->services, 17);
    first.Leave(db);
    EXPECT_FALSE(PollerTable::Find(db, "edge-1"));
    // A poller that comes back after its name was taken over never removes the new row.
    ASSERT_TRUE(first.Register(db, refusal));
    Age("edge-1", 40);
    ASSERT_TRUE(second.Register(db, refusal));
    first.Leave(db);
    EXPECT_EQ(PollerTable::Find(db, "edge-1")->host, "host-b");
    EXPECT_FALSE(first.Heartbeat(db, Now(), refusal)); // and its heartbeat is refused
    EXPECT_EQ(PollerTable::Find(db, "edge-1")->host, "host-b");
}

TEST_F(EnginePollersTest, TheDaemonRefusesToStartUnderALiveNameWithTheConfigurationExitCode) {
    ASSERT_TRUE(SaveSettings(ProgramVariant::Service));
    {
        std::FILE* f = std::fopen((scope.appDir() + "/conf/SysInit.ini").c_str(), "a");
        ASSERT_NE(f, nullptr);
        std::fputs("[Poller]\r\nName=edge-taken\r\n", f);
        std::fclose(f);
    }
    db.Execute("insert into poller (name,host,pid,version,started_at,heartbeat_at) values "
               "(\"edge-taken\",\"other-host\",77,\"1.0\",NOW(),NOW())");
    const std::string err = scope.appDir() + "/stderr.txt";
    const std::string daemon = "env -u NOTIFY_SOCKET VELMORA_APP_DIR=" + scope.appDir() + " " +
                               test::BinaryDir() + "/service/VelmoraProService </dev/null >/dev/null";
    const std::string cmd = "timeout 60 " + daemon + " 2>" + err;
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 78);
    const std::string text = "Another poller named edge-taken is running on other-host (pid 77); "
                             "set [Poller] Name= to a name of its own.";
    EXPECT_NE(test::ReadFile(err).find(text), std::string::npos) << test::ReadFile(err);
    std::string logs; // the daemon's log is named after the real date, not the test's clock
    for (const auto& f : std::filesystem::directory_iterator(scope.appDir() + "/log")) {
        logs += test::ReadFile(f.path().string());
    }
    EXPECT_EQ(test::CountLines(logs, text), 1);
    EXPECT_EQ(PollerTable::Find(db, "edge-taken")->host, "other-host");
    // With the other poller's heartbeat 30 s old the same daemon starts and takes the row.
    Age("edge-taken", 40);
    const std::string pidFile = scope.appDir() + "/daemon.pid";
    ASSERT_EQ(std::system((daemon + " 2>/dev/null & echo $! >" + pidFile).c_str()), 0);
    const pid_t pid = std::atoi(test::ReadFile(pidFile).c_str());
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<PollerRow> row;
    while (std::chrono::steady_clock::now() < deadline) {
        row = PollerTable::Find(db, "edge-taken");
        if (row && row->pid == pid) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pid, pid);
    EXPECT_TRUE(row->alive);
    // A clean stop removes the row.
    ::kill(pid, SIGTERM);
    const auto stopBy = std::chrono::steady_clock::now() + 20s;
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < stopBy) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(PollerTable::Find(db, "edge-taken"));
}

TEST_F(EnginePollersTest, ClaimsOfOneMinuteByTwoConnectionsAtOnceAreWonExactlyOnce) {
    std::vector<long long> ids;
    for (long long id = 1; id <= 400; ++id) {
        ids.push_back(id);
    }
    ZUVOzedovUzivara other;
    other.Open(test::TestServerParams("velmoradb"));
    const long long minute = 29'500'000;
    for (int round = 0; round < 5; ++round) {
        std::set<long long> wonA, wonB;
        // Overlapping shares (each the whole list, in opposite orders), claimed at once.
        std::vector<long long> reversed(ids.rbegin(), ids.rend());
        std::thread t([&] { wonB = RunClaims::Claim(other, "poller-b", minute + round, reversed); });
        wonA = RunClaims::Claim(db, "poller-a", minute + round, ids);
        t.join();
        EXPECT_EQ(wonA.size() + wonB.size(), ids.size()) << round;
        for (const long long id : wonA) {
            EXPECT_EQ(wonB.count(id), 0u) << id;
        }
        // Claiming the same minute again changes nothing; an earlier minute is never taken.
        EXPECT_EQ(RunClaims::Claim(other, "poller-b", minute + round, ids), wonB);
        EXPECT_TRUE(RunClaims::Claim(other, "poller-c", minute + round - 1, ids).empty());
    }
    EXPECT_EQ(Value("select count(*) as n from service_claim"), 400);
    EXPECT_EQ(Value("select min(run_minute) as n from service_claim"), minute + 4);
    // A poller whose clock was set back still runs what it holds; the others' rows stay theirs.
    const std::set<long long> heldByA = RunClaims::Claim(db, "poller-a", minute + 4, ids);
    EXPECT_EQ(RunClaims::Claim(db, "poller-a", minute + 1, ids), heldByA);
    EXPECT_TRUE(RunClaims::Claim(other, "poller-b", minute + 1, std::vector<long long>(heldByA.begin(), heldByA.end())).empty());
    EXPECT_EQ(RunClaims::Claim(other, "poller-b", minute + 2, ids).size(), ids.size());
}

TEST_F(EnginePollersTest, TwoEnginesShareTheServicesAndRunEachOnceAMinute) {
    const long long first = AddServices(60, 100);
    PollerUnderTest& a = Start("poller-a"); // alone at its start-up tick: runs all 60 at 10:00
    EXPECT_EQ(a.ran.size(), 60u);
    PollerUnderTest& b = Start("poller-b"); // 10:00 again: every run claimed by a already
    EXPECT_TRUE(b.ran.empty());
    std::vector<long long> firstShare;
    for (int minute = 1; minute <= 3; ++minute) {
        a.ran.clear();
        b.ran.clear();
        TickAll(10, minute);
        std::set<long long> all(a.ran.begin(), a.ran.end());
        for (const long long id : b.ran) {
            EXPECT_TRUE(all.insert(id).second) << "run twice: " << id;
        }
        EXPECT_EQ(all.size(), 60u);
        EXPECT_GE(a.ran.size(), 18u);
        EXPECT_GE(b.ran.size(), 18u);
        // The same services stay with the same poller while the membership holds.
        std::sort(a.ran.begin(), a.ran.end());
        if (minute == 1) {
            firstShare = a.ran;
        }
        EXPECT_EQ(a.ran, firstShare);
    }
    // Each service: one stored run per minute, 10:00 to 10:03; its counter says 4.
    EXPECT_EQ(Value("select count(*) as n from access_history"), 240);
    EXPECT_EQ(Value("select count(*) as n from (select service_id from access_history group by "
                    "service_id,access_datetime having count(*)>1) d"),
              0);
    EXPECT_EQ(Value("select count(*) as n from service where current_no_of_cons_alarm<>4 and id>=" +
                    std::to_string(first)),
              0);
    // The heartbeat says how many services each ran in its last minute.
    a.engine->TimerHeartbeatTimer();
    b.engine->TimerHeartbeatTimer();
    EXPECT_EQ(PollerTable::Find(db, "poller-a")->services, static_cast<long long>(a.ran.size()));
    EXPECT_EQ(PollerTable::Find(db, "poller-b")->services, static_cast<long long>(b.ran.size()));
    EXPECT_EQ(test::CountLines(scope.LogText(), "ERR9"), 0) << scope.LogText();
}

TEST_F(EnginePollersTest, ADeadPollersServicesMoveWithTheirAlarmSeries) {
    db.Execute("insert into alarm_method (type,enable,ip,port) values (\"SysLog\",1,\"127.0.0.1\",514)");
    AddServices(40, 3); // the alarm at the third failure in a row, then at every third
    PollerUnderTest& a = Start("poller-a"); // 10:00: failure 1 of every service, all on a
    PollerUnderTest& b = Start("poller-b");
    a.ran.clear();
    TickAll(10, 1); // failure 2, shared
    const std::set<long long> onA(a.ran.begin(), a.ran.end());
    ASSERT_FALSE(onA.empty());
    EXPECT_TRUE(outbox.PerService().empty());

    // a stops answering (its process gone, its row left): while its heartbeat is fresh its
    // services wait; once it is 30 s old b runs them from its next tick on.
    a.engine.reset();
    b.ran.clear();
    TickAll(10, 2);
    for (const long long id : b.ran) {
        EXPECT_EQ(onA.count(id), 0u) << id;
    }
    Age("poller-a", 35);
    b.ran.clear();
    TickAll(10, 3);
    EXPECT_EQ(b.ran.size(), 40u);
    // a's services went on with their count: failure 3 of them now, one alarm each (and b's
    // own services had theirs at 10:02). No service alarmed twice.
    const auto alarms = outbox.PerService();
    EXPECT_EQ(alarms.size(), 40u);
    for (const auto& [id, n] : alarms) {
        EXPECT_EQ(n, 1) << id;
    }
    for (const long long id : onA) {
        EXPECT_EQ(Value("select current_no_of_cons_alarm as n from service where id=" + std::to_string(id)), 3)
            << id;
    }
    TickAll(10, 4); // failure 4 (or 5): no alarm
    for (const auto& [id, n] : outbox.PerService()) {
        EXPECT_EQ(n, 1) << id;
    }
    EXPECT_EQ(Value("select count(*) as n from (select service_id from access_history group by "
                    "service_id,access_datetime having count(*)>1) d"),
              0);
}

TEST_F(EnginePollersTest, OnlyTheFirstLivePollerByNameKeepsHouse) {
    int purgesA = 0, purgesB = 0;
    PollerUnderTest& b = Start("poller-b", [&] { ++purgesB; });
    PollerUnderTest& a = Start("poller-a", [&] { ++purgesA; });
    a.engine->TimerHouseKeepTimer();
    b.engine->TimerHouseKeepTimer();
    EXPECT_EQ(purgesA, 1);
    EXPECT_EQ(purgesB, 0);
    // a stops cleanly: its row goes at once and b keeps house from the next hour on.
    a.engine->Shutdown(10s);
    EXPECT_FALSE(PollerTable::Find(db, "poller-a"));
    b.engine->TimerHouseKeepTimer();
    EXPECT_EQ(purgesB, 1);
}

TEST_F(EnginePollersTest, WhileTheServerIsAwayEachPollerRunsItsLastKnownShareAndNothingIsStoredTwice) {
    AddServices(30, 100);
    PollerUnderTest& a = Start("poller-a");
    PollerUnderTest& b = Start("poller-b");
    a.ran.clear();
    TickAll(10, 1); // both know the membership now
    std::set<long long> onA(a.ran.begin(), a.ran.end());
    ASSERT_FALSE(onA.empty());
    ASSERT_LT(onA.size(), 30u);

    test::MariaDbCommand("stop");
    a.ran.clear();
    b.ran.clear();
    TickAll(10, 2); // from the caches, unclaimed: each its own share, spooled
    EXPECT_EQ(std::set<long long>(a.ran.begin(), a.ran.end()), onA);
    std::set<long long> all(a.ran.begin(), a.ran.end());
    for (const long long id : b.ran) {
        EXPECT_TRUE(all.insert(id).second) << "run twice: " << id;
    }
    EXPECT_EQ(all.size(), 30u);
    test::MariaDbCommand("start");
    for (auto& p : pollers) {
        ASSERT_TRUE(test::PumpUntilLive(p->engine->Writer())) << p->name;
    }
    TickAll(10, 3);
    // One stored run per service and minute, 10:00 to 10:03, and the counters went on.
    EXPECT_EQ(Value("select count(*) as n from access_history"), 120);
    EXPECT_EQ(Value("select count(*) as n from (select service_id from access_history group by "
                    "service_id,access_datetime having count(*)>1) d"),
              0);
    EXPECT_EQ(Value("select count(*) as n from service where current_no_of_cons_alarm<>4"), 0);
}

TEST_F(EnginePollersTest, AnEngineStoppedByTheUserLeavesItsShareToTheOthers) {
    AddServices(20, 100);
    PollerUnderTest& a = Start("poller-a");
    PollerUnderTest& b = Start("poller-b");
    // The console's "Stop": the minute tick off and the hour grid disarmed.
    a.engine->gateArmed = false;
    a.engine->SetSchedulingActive(false);
    a.engine->TimerHeartbeatTimer();
    EXPECT_FALSE(PollerTable::Find(db, "poller-a"));
    b.ran.clear();
    TickAll(10, 1);
    EXPECT_EQ(b.ran.size(), 20u);
    // "Start": registered again at the next heartbeat, and the share is split once more.
    a.engine->gateArmed = true;
    a.engine->SetSchedulingActive(true);
    a.engine->TimerHeartbeatTimer();
    ASSERT_TRUE(PollerTable::Find(db, "poller-a"));
    EXPECT_TRUE(PollerTable::Find(db, "poller-a")->alive);
    a.ran.clear();
    b.ran.clear();
    TickAll(10, 2);
    EXPECT_FALSE(a.ran.empty());
    EXPECT_EQ(a.ran.size() + b.ran.size(), 20u);
}
