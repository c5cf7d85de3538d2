// The result writer against the real server: a lock held by another writer is waited out by
// trying the result's transaction again (then the result goes to the spool as one the server
// cannot take now), and a replay from the spool never stores a second result for a minute
// another poller stored meanwhile, nor an older state over a newer one.
#include "StoreDbTest.h"

#include "foundation/Clock.h"
#include "store/ResultJournal.h"
#include "store/ResultWriter.h"

#include <chrono>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

using namespace std::chrono_literals;

// Replays as the event loop would until the writer stores directly again; false after 30 s.
bool PumpUntilLive(ResultWriter& w) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        w.Pump(200);
        if (w.Live()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class ResultConflictTest : public StoreDbTest {
protected:
    void SetUp() override {
        StoreDbTest::SetUp();
        savedLockWait = admin.Query("select @@GLOBAL.innodb_lock_wait_timeout as n")[0].Get("n");
        ZUVOzedovUzivara db;
        CreateFresh(db);
        for (int i = 0; i < 3; ++i) {
            db.Execute("insert into service (service, ip, port, last_access) values "
                       "(\"TCP\", \"h\", 1, \"2026-03-01 09:00:00\")");
        }
    }
    void TearDown() override {
        admin.Execute("set global innodb_lock_wait_timeout=" + savedLockWait);
    }

    static ResultRecord Record(long long id, long long service, const std::string& time, int counter,
                               bool alarm) {
        ResultRecord r;
        r.resultId = id;
        r.serviceId = service;
        r.time = time;
        r.counter = counter;
        r.status = alarm ? "Failed" : "Passed";
        r.responseTime = 7;
        r.alarmMessage = alarm;
        r.message = alarm ? "down" : "";
        return r;
    }

    long long Count(ZUVOzedovUzivara& db, const std::string& sql) { return db.Query(sql)[0].GetInt("n", -1); }

    std::string savedLockWait;
    TempDir spool;
};

// A transaction of another program holds the service row. Released within the tries, the
// result is stored at once; held longer, it goes to the spool as one the server cannot store
// now and is stored once the row is free.
TEST_F(ResultConflictTest, ALockHeldByAnotherWriterIsWaitedOutOrTheResultSpooled) {
    admin.Execute("set global innodb_lock_wait_timeout=1"); // for the connections opened from now
    const struct {
        bool batched;
        std::chrono::milliseconds hold;
        bool storedAtOnce;
    } cases[] = {{false, 1600ms, true}, {true, 1600ms, true}, {false, 7000ms, false}, {true, 7000ms, false}};
    long long id = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.batched ? "batched" : "one by one") + ", held " +
                     std::to_string(c.hold.count()) + " ms");
        ZUVOzedovUzivara db;
        ASSERT_TRUE(db.OpenAtStart());
        ZUVOzedovUzivara holder;
        ASSERT_TRUE(holder.OpenAtStart());
        holder.Execute("start transaction");
        holder.Query("select id from service where id=1 for update");
        std::thread release([&] {
            std::this_thread::sleep_for(c.hold);
            holder.Execute("commit");
        });
        ResultWriter w(db, spool.path(), "own.spool");
        w.SetBatched(c.batched);
        w.SetProbeInterval(100ms);
        ++id;
        // A minute of its own (a replay leaves out a minute that has a run).
        w.Store(Record(id, 1, "2026-03-01 10:0" + std::to_string(id % 10) + ":00", 1, true));
        w.Flush();
        EXPECT_EQ(w.InOutage(), !c.storedAtOnce);
        EXPECT_EQ(w.Pending(), c.storedAtOnce ? 0u : 1u);
        release.join();
        EXPECT_TRUE(PumpUntilLive(w));
        EXPECT_EQ(Count(db, "select count(*) as n from access_history where result_id=" + std::to_string(id)), 1);
        EXPECT_EQ(Count(db, "select count(*) as n from alarm_msg_history where result_id=" + std::to_string(id)), 1);
    }
    const std::string log = scope.LogText();
    // Only the held rows went to the spool, as the server not storing now (not as lost).
    EXPECT_EQ(CountLines(log, "The database cannot store results now : Lock wait timeout exceeded"), 2) << log;
    EXPECT_EQ(CountLines(log, "ERR00101"), 1) << log; // the first start's missing database
}

// Spooled results of poller "me" replayed after poller "other" went on storing: per service a
// case.
//   1: "other" stored a run in the record's minute: the record is left out, its alarm row too.
//   2: the record's minute is free, but the service row holds a newer state: the runs are
//      stored, the state stays.
//   3: "me" stored a run in the minute before the outage: no reason, the record is stored with
//      its state (one poller may run a service twice in a minute: a check on demand).
// A live result is stored as it always was, a second one in a minute included; a writer
// without a poller name leaves nothing out.
TEST_F(ResultConflictTest, AReplayNeverStoresASecondResultForAMinuteNorOverwritesANewerState) {
    const long long start = 200000000000LL;
    ASSERT_NE(ResultIdSource::PollerBits("me"), ResultIdSource::PollerBits("other"));
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "one by one");
        ResultIdSource me(start + (batched ? 1000 : 0), "me"), other(start + (batched ? 1000 : 0), "other");
        ZUVOzedovUzivara db;
        ASSERT_TRUE(db.OpenAtStart());
        db.Execute("delete from access_history");
        db.Execute("delete from alarm_msg_history");
        db.Execute("update service set current_no_of_cons_alarm=0, service_status=\"Passed\", "
                   "last_access=\"2026-03-01 09:00:00\"");
        db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status,result_id) "
                   "values (\"2026-03-01 10:05:30\",1,3,\"Passed\"," + std::to_string(other.Next()) +
                   "),(\"2026-03-01 10:06:00\",2,3,\"Passed\"," + std::to_string(other.Next()) +
                   "),(\"2026-03-01 10:05:00\",3,3,\"Passed\"," + std::to_string(me.Next()) + ")");
        db.Execute("update service set last_access=\"2026-03-01 10:05:30\" where id=1");
        db.Execute("update service set last_access=\"2026-03-01 10:06:00\" where id=2");
        db.Execute("update service set last_access=\"2026-03-01 10:05:00\" where id=3");
        const std::string path = spool / "own.spool";
        {
            ResultJournal j(path);
            std::string error;
            ASSERT_TRUE(j.Open(error)) << error;
            for (const ResultRecord& r : {Record(me.Next(), 1, "2026-03-01 10:05:10", 4, true),
                                          Record(me.Next(), 2, "2026-03-01 10:04:10", 5, true),
                                          Record(me.Next(), 3, "2026-03-01 10:05:10", 6, true)}) {
                ASSERT_TRUE(j.Append(r, error)) << error;
            }
            ASSERT_TRUE(j.Sync(error)) << error;
        }
        {
            ResultWriter w(db, spool.path(), "own.spool");
            w.SetBatched(batched);
            w.SetPollerName("me");
            ASSERT_TRUE(PumpUntilLive(w));
            EXPECT_EQ(w.ReplayedTotal(), 3u); // each one's minute is in the database, one by another
            // A live result in a minute that has a run of another poller is stored.
            w.Store(Record(me.Next(), 1, "2026-03-01 10:05:40", 0, false));
            w.Flush();
        }
        const auto rows = [&](const char* table, long long service) {
            return Count(db, std::string("select count(*) as n from ") + table + " where service_id=" +
                                 std::to_string(service));
        };
        EXPECT_EQ(rows("access_history", 1), 2);
        EXPECT_EQ(rows("alarm_msg_history", 1), 0);
        EXPECT_EQ(rows("access_history", 2), 2);
        EXPECT_EQ(rows("alarm_msg_history", 2), 1);
        EXPECT_EQ(rows("access_history", 3), 2);
        EXPECT_EQ(rows("alarm_msg_history", 3), 1);
        const DbResult s = db.Query("select id, current_no_of_cons_alarm as c, last_access as t from service order by id");
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0].GetInt("c"), 0);
        EXPECT_EQ(s[0].Get("t"), "2026-03-01 10:05:40");
        EXPECT_EQ(s[1].GetInt("c"), 0);
        EXPECT_EQ(s[1].Get("t"), "2026-03-01 10:06:00");
        EXPECT_EQ(s[2].GetInt("c"), 6);
        EXPECT_EQ(s[2].Get("t"), "2026-03-01 10:05:10");
    }
    // Without a poller name the other poller's minute is no reason either.
    ResultIdSource other(start + 2000, "other");
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status,result_id) "
               "values (\"2026-03-01 11:00:30\",1,3,\"Passed\"," + std::to_string(other.Next()) + ")");
    {
        ResultJournal j(spool / "own.spool");
        std::string error;
        ASSERT_TRUE(j.Open(error)) << error;
        ASSERT_TRUE(j.Append(Record(77, 1, "2026-03-01 11:00:10", 1, true), error)) << error;
        ASSERT_TRUE(j.Sync(error)) << error;
    }
    ResultWriter w(db, spool.path(), "own.spool");
    ASSERT_TRUE(PumpUntilLive(w));
    EXPECT_EQ(Count(db, "select count(*) as n from access_history where result_id=77"), 1);
}

// A minute another poller has claimed is its to store, even while its result is still on
// its way: the replay leaves it out; a minute this poller claimed, or nobody did, is stored.
TEST_F(ResultConflictTest, AReplayLeavesOutAMinuteAnotherPollerHasClaimed) {
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    db.Execute("delete from access_history");
    db.Execute("delete from service_claim");
    const long long minute =
        std::chrono::duration_cast<std::chrono::seconds>(FromLocal(2026, 3, 1, 10, 7, 0).time_since_epoch()).count() /
        60;
    db.Execute("insert into service_claim (service_id,run_minute,poller) values (1," + std::to_string(minute) +
               ",\"other\"),(2," + std::to_string(minute) + ",\"me\"),(3," + std::to_string(minute - 1) +
               ",\"other\")");
    ResultIdSource me(300000000000LL, "me");
    {
        ResultJournal j(spool / "own.spool");
        std::string error;
        ASSERT_TRUE(j.Open(error)) << error;
        for (long long service : {1, 2, 3}) {
            ASSERT_TRUE(j.Append(Record(me.Next(), service, "2026-03-01 10:07:10", 0, false), error)) << error;
        }
        ASSERT_TRUE(j.Sync(error)) << error;
    }
    ResultWriter w(db, spool.path(), "own.spool");
    w.SetPollerName("me");
    ASSERT_TRUE(PumpUntilLive(w));
    for (const auto& [service, stored] : {std::pair{1, 0}, {2, 1}, {3, 1}}) {
        EXPECT_EQ(Count(db, "select count(*) as n from access_history where service_id=" + std::to_string(service)),
                  stored)
            << "service " << service;
    }
}

} // namespace
