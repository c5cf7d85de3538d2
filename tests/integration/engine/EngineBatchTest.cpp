// The batched result mode and the writing thread against the real MariaDB server: for the
// same sequence of results (failures, recoveries, several results of one service before a
// write, the server stopped with a batch pending, a shut-down with a batch pending) the rows
// stored in batched mode and those written one by one from the writer's thread (as the
// service program does) are exactly those written one by one on the engine thread. The checks are scripted (their outcome and
// response time are set by the test) so two runs can be compared row by row.
#include "engine/MonitorEngine.h"
#include "engine/Schedule.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Which services are down; read by the checks on the pool's threads.
struct Outcomes {
    std::mutex m;
    std::set<long long> down;
    bool Down(long long id) {
        std::lock_guard lk(m);
        return down.count(id) != 0;
    }
};

// A check whose outcome is the script's, with a response time fixed by the clock and the id.
class ScriptedCheck : public CheckItem {
public:
    ScriptedCheck(CheckContext c, Outcomes& o) : CheckItem("TCP", std::move(c), "127.0.0.1", "7"), o_(o) {}
    void Execute() override {
        const LocalTime t = ToLocal(Now());
        response_time = t.minute * 100 + t.second + Context().id;
        if (o_.Down(Context().id)) {
            SetFailed();
            result_text = "[127.0.0.1:7 TCP Connection Error " + std::to_string(t.minute) + "]";
        } else {
            SetPassed();
            result_text = "[127.0.0.1:7 TCP Connection OK]";
        }
    }

private:
    Outcomes& o_;
};

CheckContext ContextOf(const ServiceRow& r) {
    CheckContext c;
    c.id = r.GetInt("id");
    c.no_of_cons_alarm = static_cast<int>(r.GetInt("no_of_cons_alarm"));
    c.current_no_of_cons_alarm = static_cast<int>(r.GetInt("current_no_of_cons_alarm"));
    c.keep_on_sending = static_cast<int>(r.GetInt("keep_on_sending"));
    c.service_status = r.Get("service_status");
    return c;
}

// One step of a sequence. Services are named by their index (0, 1, 2).
struct Step {
    enum Op { Tick, Checks, Stop, Start, Shutdown, Restart } op;
    int minute = 0;             // Tick, Checks: the minute of the clock (second 5 / 30)
    std::set<int> down;         // Tick, Checks: the services down for this step
    int service = 0, times = 0; // Checks
};

Step TickAt(int minute, std::set<int> down = {}) { return {Step::Tick, minute, std::move(down)}; }
Step ChecksAt(int minute, int service, int times, std::set<int> down = {}) {
    return {Step::Checks, minute, std::move(down), service, times};
}
Step Do(Step::Op op, int minute = 0) { return {op, minute, {}}; }

// How the engine's writer stores results.
enum class Mode { OneByOne, Threaded, Batched };

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Every stored row without its result id (unique per run), by time and service (the checks
// of one tick end in any order), a service's results in their order.
struct Stored {
    std::vector<std::string> service, access, alarms;
    long long distinctIds = 0, historyRows = 0;
    bool operator==(const Stored& o) const {
        return service == o.service && access == o.access && alarms == o.alarms;
    }
};

class EngineBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
        test::App();
        test::UseTestServer();
    }
    void TearDown() override {
        test::MariaDbCommand("start");
        engine.reset();
        SetClock(nullptr);
        InitSettings().BatchResults = false;
    }

    void StartEngine() {
        EngineHooks hooks;
        hooks.buildCheck = [this](const ServiceRow& row) -> std::unique_ptr<CheckItem> {
            return std::make_unique<ScriptedCheck>(ContextOf(row), outcomes);
        };
        engine = std::make_unique<MonitorEngine>(db, hooks);
        engine->Writer().SetThreaded(mode == Mode::Threaded);
        engine->Writer().SetProbeInterval(100ms);
        // Batches are written at the steps' own points (a tick, the limit, the close), not
        // at whatever moment the timer would find while the test waits.
        engine->TimerBatch.setInterval(3600000);
        engine->TimerInitTimer();
        ASSERT_TRUE(engine->Pool()->Drain(20s));
    }

    bool WaitUntilLive() { return test::PumpUntilLive(engine->Writer()); }

    void SetDown(const std::set<int>& down) {
        std::lock_guard lk(outcomes.m);
        outcomes.down.clear();
        for (int i : down) {
            outcomes.down.insert(ids[static_cast<size_t>(i)]);
        }
    }

    // A fresh database with three services due every minute, and the engine started in the
    // mode given (its start-up tick at 10:00 stores the first results).
    void Fresh(Mode m) {
        mode = m;
        const bool batched = m == Mode::Batched;
        InitSettings().BatchResults = batched;
        engine.reset();
        std::filesystem::remove_all(InitSettings().AppDir + "/spool");
        test::DropProgramDatabase();
        ASSERT_TRUE(db.OpenAtStart());
        ids.clear();
        for (int i = 0; i < 3; ++i) {
            db.Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,"
                       "status,no_of_cons_alarm,keep_on_sending) values (\"TCP\",\"127.0.0.1\","
                       "7,\"s" + std::to_string(i) + "\",\"Minutely\",\"01\",\"Start\",2,0)");
            ids.push_back(static_cast<long long>(db.LastInsertId()));
        }
        SetDown({});
        clock.Set(FromLocal(2026, 3, 16, 10, 0, 5));
        SetClock(&clock);
        StartEngine();
        ASSERT_EQ(engine->Writer().Batched(), batched);
    }

    // Runs the steps in the mode given and returns what is stored.
    Stored Run(const Case& c, Mode m) {
        Fresh(m);
        bool stopped = false;
        for (const Step& s : c.steps) {
            switch (s.op) {
            case Step::Tick:
                SetDown(s.down);
                clock.Set(FromLocal(2026, 3, 16, 10, s.minute, 5));
                engine->TimerServiceTimer();
                EXPECT_TRUE(engine->Pool()->Drain(20s));
                break;
            case Step::Checks:
                SetDown(s.down);
                clock.Set(FromLocal(2026, 3, 16, 10, s.minute, 30));
                // Checks queued from the engine's cache, which each result updates: the
                // results go on with the alarm count without waiting for a write.
                for (int k = 0; k < s.times; ++k) {
                    const auto row = engine->Cache().Find(ids[static_cast<size_t>(s.service)]);
                    if (!row) {
                        ADD_FAILURE() << "service " << s.service << " not in the cache";
                        break;
                    }
                    engine->StartCheck(*row, true);
                    EXPECT_TRUE(engine->Pool()->Drain(20s));
                }
                break;
            case Step::Stop:
                test::MariaDbCommand("stop");
                stopped = true;
                break;
            case Step::Start:
                test::MariaDbCommand("start");
                stopped = false;
                EXPECT_TRUE(WaitUntilLive());
                break;
            case Step::Shutdown:
                EXPECT_TRUE(engine->Shutdown(20s));
                engine.reset();
                break;
            case Step::Restart:
                if (stopped) {
                    test::MariaDbCommand("start");
                    stopped = false;
                }
                // The next run starts at the minute given; its start-up tick runs then.
                SetDown(s.down);
                clock.Set(FromLocal(2026, 3, 16, 10, s.minute, 5));
                StartEngine();
                EXPECT_TRUE(WaitUntilLive());
                break;
            }
        }
        engine.reset();
        return Dump();
    }

    Stored Dump() {
        Stored out;
        const auto rows = [this](const std::string& sql, std::vector<std::string>& into) {
            for (const DbRow& r : db.Query(sql)) {
                into.push_back(r.Get("r"));
            }
        };
        rows("select concat_ws('|',id,current_no_of_cons_alarm,last_access,service_status) as r "
             "from service order by id",
             out.service);
        rows("select concat_ws('|',service_id,access_datetime,response_time,service_status) as r "
             "from access_history order by access_datetime,service_id,result_id",
             out.access);
        rows("select concat_ws('|',service_id,alarm_datetime,msg,service_status) as r "
             "from alarm_msg_history order by alarm_datetime,service_id,result_id",
             out.alarms);
        out.historyRows = Count("select count(*) as n from access_history");
        out.distinctIds = Count("select count(distinct result_id) as n from access_history");
        return out;
    }
    long long Count(const std::string& sql) { return db.Query(sql)[0].GetInt("n"); }

    test::AppDirScope scope;
    ZUVOzedovUzivara db;
    ManualClock clock;
    Outcomes outcomes;
    std::vector<long long> ids;
    std::unique_ptr<MonitorEngine> engine;
    Mode mode = Mode::OneByOne;
};

TEST_F(EngineBatchTest, BatchedAndThreadedWritesStoreTheSameRowsAsOneByOne) {
    const Case cases[] = {
        {"failures and recoveries",
         {TickAt(1), TickAt(2, {1}), TickAt(3, {1, 2}), TickAt(4, {1}), TickAt(5), TickAt(6, {0})}},
        {"several results of one service in one batch",
         {TickAt(1, {1}), ChecksAt(1, 1, 3, {1}), ChecksAt(1, 1, 1), ChecksAt(1, 0, 2, {0}),
          TickAt(2), ChecksAt(2, 2, 4, {2}), ChecksAt(2, 0, 3, {0}), ChecksAt(2, 0, 1)}},
        {"the server stopped with a batch pending",
         {TickAt(1, {1}), ChecksAt(1, 0, 2, {0}), Do(Step::Stop), TickAt(2, {1}),
          TickAt(3, {1, 0}), Do(Step::Start), TickAt(4)}},
        {"a shut-down with a batch pending",
         {TickAt(1, {1}), ChecksAt(1, 1, 2, {1}), ChecksAt(1, 2, 1, {2}), Do(Step::Shutdown)}},
        {"a shut-down with a batch pending while the server is stopped",
         {TickAt(1, {2}), ChecksAt(1, 2, 2, {2}), Do(Step::Stop), Do(Step::Shutdown),
          Do(Step::Restart, 2), TickAt(3, {2})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stored one = Run(c, Mode::OneByOne);
        for (const Mode m : {Mode::Threaded, Mode::Batched}) {
            SCOPED_TRACE(m == Mode::Batched ? "batched" : "threaded");
            const Stored other = Run(c, m);
            EXPECT_EQ(other.service, one.service);
            EXPECT_EQ(other.access, one.access);
            EXPECT_EQ(other.alarms, one.alarms);
            EXPECT_EQ(other.distinctIds, other.historyRows);
        }
        // The sequences do reach what they are meant to: failures and their message rows.
        EXPECT_GE(one.access.size(), 9u);
        EXPECT_FALSE(one.alarms.empty());
    }
}

TEST_F(EngineBatchTest, APendingBatchIsWrittenByItsTimer) {
    Fresh(Mode::Batched);
    engine->Writer().Flush(); // the start-up tick's results
    engine->TimerBatch.setInterval(100);
    const long long before = Count("select count(*) as n from access_history");
    SetDown({0});
    clock.Set(FromLocal(2026, 3, 16, 10, 1, 30));
    engine->RunServiceNow(ids[0]);
    ASSERT_TRUE(engine->Pool()->Drain(20s));
    ASSERT_EQ(engine->Writer().BatchSize(), 1u);
    EXPECT_EQ(Count("select count(*) as n from access_history"), before);
    // The timer hands the batch to the writing thread, which stores it while the engine
    // thread goes on.
    ASSERT_TRUE(test::RunUntil([&] { return engine->Writer().BatchSize() == 0; }, 2s));
    ASSERT_TRUE(test::RunUntil(
        [&] { return Count("select count(*) as n from access_history") == before + 1; }, 2s));
    EXPECT_EQ(Count("select count(*) as n from alarm_msg_history"), 1);
}

TEST_F(EngineBatchTest, AGroupOfRecordsIsStoredAsTheRecordsOneByOne) {
    // Records handed straight to the writer: quoting, long messages, a result sent twice,
    // and a record the server refuses (its response time does not fit the column), which
    // must not cost the others of its batch.
    const auto rec = [](long long id, int service, const std::string& time, int counter,
                        const std::string& status, long long response, std::string message) {
        ResultRecord r;
        r.resultId = id;
        r.serviceId = service;
        r.time = "2026-03-16 " + time;
        r.counter = counter;
        r.status = status;
        r.responseTime = response;
        r.alarmMessage = !message.empty();
        r.message = std::move(message);
        return r;
    };
    std::string longText;
    for (int i = 0; i < 300; ++i) {
        longText += "\xc3\xa9"; // two bytes a character: the cut must fall between them
    }
    const struct {
        const char* name;
        std::vector<ResultRecord> records;
    } cases[] = {
        {"quotes, backslashes and a long message",
         {rec(11, 1, "10:05:00", 1, "Failed", 5, "it's \"down\" \\ again; drop table x"),
          rec(12, 2, "10:05:01", 0, "Passed", 7, ""),
          rec(13, 1, "10:05:02", 2, "Failed", 9, longText)}},
        {"a result sent twice",
         {rec(21, 3, "10:06:00", 1, "Failed", 3, "gone"), rec(21, 3, "10:06:00", 1, "Failed", 3, "gone"),
          rec(22, 3, "10:06:30", 0, "Passed", 4, "")}},
        {"a record the server refuses among others",
         {rec(31, 1, "10:07:00", 0, "Passed", 1, ""), rec(32, 2, "10:07:00", 1, "Failed", 1LL << 40, "x"),
          rec(33, 3, "10:07:00", 0, "Passed", 2, ""), rec(34, 2, "10:07:30", 0, "Passed", 6, "")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stored result[3];
        for (const Mode m : {Mode::OneByOne, Mode::Threaded, Mode::Batched}) {
            Fresh(m);
            engine->Writer().Flush(); // the start-up tick's results, left out of the figures
            db.Execute("delete from access_history");
            db.Execute("delete from alarm_msg_history");
            for (const ResultRecord& r : c.records) {
                engine->Writer().Store(r);
            }
            engine->Writer().Flush();
            EXPECT_TRUE(engine->Writer().Live());
            result[static_cast<int>(m)] = Dump();
        }
        for (const int i : {1, 2}) {
            SCOPED_TRACE(i == 2 ? "batched" : "threaded");
            EXPECT_EQ(result[i].service, result[0].service);
            EXPECT_EQ(result[i].access, result[0].access);
            EXPECT_EQ(result[i].alarms, result[0].alarms);
            EXPECT_EQ(result[i].historyRows, result[i].distinctIds);
        }
        EXPECT_GE(result[0].historyRows, 2);
    }
}

} // namespace

namespace {

// A tick with more services due than it hands over at once: the rest follow from the event
// loop, each service runs once, and a tick that comes before the last slice finishes the
// one before it first.
TEST_F(EngineBatchTest, ATickOfManyServicesRunsEachOnceAcrossItsSlices) {
    Fresh(Mode::Threaded);
    const size_t many = 2 * MonitorEngine::kTickSlice + 234;
    std::string sql;
    for (size_t i = 3; i < many; ++i) {
        sql += sql.empty() ? "insert into service (service,ip,port,title,schedule_by,"
                             "schedule_minute,status,no_of_cons_alarm) values "
                           : ",";
        sql += "(\"TCP\",\"127.0.0.1\",7,\"m" + std::to_string(i) +
               "\",\"Minutely\",\"01\",\"Start\",2)";
    }
    db.Execute(sql);
    clock.Set(FromLocal(2026, 3, 16, 10, 1, 5));
    engine->TimerServiceTimer();
    clock.Set(FromLocal(2026, 3, 16, 10, 2, 5));
    engine->TimerServiceTimer(); // before the first tick's last slice
    // Both ticks' results (each stored with the time it was handled: the clock has moved on
    // to the second minute for most of them), every service twice.
    const auto twice = [&] {
        return Count("select count(*) as n from (select service_id from access_history "
                     "where access_datetime>='2026-03-16 10:01:00' group by service_id "
                     "having count(*)=2) t");
    };
    ASSERT_TRUE(test::RunUntil(
        [&] {
            engine->Writer().Flush();
            return twice() == static_cast<long long>(many);
        },
        60s));
    ASSERT_TRUE(engine->Pool()->Drain(20s));
    engine->Writer().Flush();
    EXPECT_EQ(twice(), static_cast<long long>(many));
    EXPECT_EQ(Count("select count(*) as n from access_history where access_datetime>="
                    "'2026-03-16 10:01:00'"),
              2 * static_cast<long long>(many));
}

} // namespace
