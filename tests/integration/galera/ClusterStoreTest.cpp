// The store's statements on a real three-node cluster: the schema made under the cluster's
// rule that every table has a primary key, by two programs on two nodes at once; a
// transaction that loses to one committed first on another node is tried again and stored;
// the outage probe waits for a node that is back in the majority.
#include "ClusterTestSupport.h"

#include "store/ConflictRetry.h"
#include "store/HistoryDaily.h"
#include "store/ResultWriter.h"
#include "store/Schema.h"

#include "foundation/InitSettings.h"
#include "foundation/Program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <latch>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::NodeParams;

long long Scalar(ZUVOzedovUzivara& db, const std::string& sql) { return db.Query(sql)[0].GetInt("n", -1); }

class ClusterStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(test::ServerPort("galera", "PORT1"), 0) << "the galera fixture did not start";
        InitDatabaseClient();
        admin.Open(NodeParams(1));
        admin.Execute("drop database if exists velmoradb");
        // The program's settings point at node 1.
        TInitSettings& s = InitSettings();
        s.Host = "127.0.0.1";
        s.Port = std::to_string(NodeParams(1).port);
        s.DBUsername = "root";
        s.DBPassword = "";
    }
    void TearDown() override { admin.Execute("drop database if exists velmoradb"); }

    test::AppDirScope scope;
    ZUVOzedovUzivara admin;
};

// Nodes 1 and 2 require a primary key of every table; a program on each makes the schema at
// the same moment. Both succeed and node 3 has every table, keyed, with the version row.
TEST_F(ClusterStoreTest, TwoProgramsOnTwoNodesMakeTheSchemaUnderTheRuleOfPrimaryKeys) {
    std::string saved[3];
    ZUVOzedovUzivara nodes[3];
    for (int n = 0; n < 3; ++n) {
        nodes[n].Open(NodeParams(n + 1));
        saved[n] = nodes[n].Query("select @@GLOBAL.wsrep_mode as m")[0].Get("m");
        nodes[n].Execute("set global wsrep_mode='REQUIRED_PRIMARY_KEY'");
    }
    admin.Execute("create database velmoradb");
    // Each program's connection; node 2 may take a moment to have the new database.
    ZUVOzedovUzivara programDb[2];
    for (int i = 0; i < 2; ++i) {
        test::OpenSynced(programDb[i], i + 1, "velmoradb");
    }
    std::latch go(2);
    bool ok[2] = {false, false};
    std::string failure[2];
    std::thread programs[2];
    for (int i = 0; i < 2; ++i) {
        programs[i] = std::thread([&, i] {
            go.arrive_and_wait();
            try {
                programDb[i].CreateSchema(i == 0);
                ok[i] = true;
            } catch (const std::exception& e) {
                failure[i] = e.what();
            }
        });
    }
    for (auto& t : programs) {
        t.join();
    }
    for (int n = 0; n < 3; ++n) {
        nodes[n].Execute("set global wsrep_mode='" + nodes[n].Escape(saved[n]) + "'");
    }
    EXPECT_TRUE(ok[0] && ok[1]) << failure[0] << " / " << failure[1] << "\n" << scope.LogText();
    ZUVOzedovUzivara third;
    test::OpenSynced(third, 3, "velmoradb");
    EXPECT_GE(Scalar(third, "select count(*) as n from information_schema.tables where table_schema='velmoradb'"), 19);
    EXPECT_EQ(Scalar(third, "select count(*) as n from information_schema.tables t where t.table_schema='velmoradb' "
                            "and (t.engine<>'InnoDB' or not exists (select 1 from information_schema.table_constraints c "
                            "where c.table_schema=t.table_schema and c.table_name=t.table_name and "
                            "c.constraint_type='PRIMARY KEY'))"),
              0);
    EXPECT_EQ(Scalar(third, "select count(*) as n from scheduling"), 24);
    EXPECT_EQ(Scalar(third, "select max(version) as n from schema_version where component='tables'"),
              schema::kSchemaVersion);
    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "ERR0010"), 0) << log;
}

// Two connections on two nodes change one row; the one that commits second meets the
// cluster's refusal (1213) at COMMIT and its transaction, tried again, is stored.
TEST_F(ClusterStoreTest, ATransactionThatLostOnAnotherNodeIsTriedAgainAndStored) {
    admin.Execute("create database velmoradb");
    admin.Execute("create table velmoradb.t (id INTEGER NOT NULL PRIMARY KEY, v INTEGER NOT NULL) ENGINE=InnoDB");
    admin.Execute("insert into velmoradb.t values (1, 0)");
    ZUVOzedovUzivara one, two;
    one.SetReconnect(false);
    one.Open(NodeParams(1, "velmoradb"));
    test::OpenSynced(two, 2, "velmoradb");
    int tries = 0;
    unsigned firstError = 0;
    ConflictRetry::Run([&] {
        ++tries;
        one.Execute("start transaction");
        try {
            one.Execute("update t set v=" + std::to_string(100 + tries) + " where id=1");
            if (tries == 1) {
                two.Execute("update t set v=7 where id=1"); // committed first, on node 2
            }
            one.Execute("commit");
        } catch (const DatabaseError& e) {
            firstError = firstError ? firstError : e.code();
            try {
                one.Execute("rollback");
            } catch (const DatabaseError&) {
            }
            throw;
        }
    });
    EXPECT_EQ(firstError, 1213u);
    EXPECT_EQ(tries, 2);
    ZUVOzedovUzivara third;
    test::OpenSynced(third, 3, "velmoradb");
    EXPECT_EQ(Scalar(third, "select v as n from t where id=1"), 102);
}

// A result stored on node 1 while node 2 changes the same service row: the cluster aborts the
// result's transaction (1213); the writer tries it again and stores it, without an outage.
// (A trigger holds the transaction open long enough for the other node's change to meet it.)
TEST_F(ClusterStoreTest, AResultWhoseTransactionLostToAnotherNodeIsStoredByTheRetry) {
    Program().variant = ProgramVariant::Service;
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    db.Execute("insert into service (id, service, ip, port) values (1, \"TCP\", \"h\", 1)");
    db.Execute("create trigger velmora_test_slow before insert on access_history for each row "
               "begin if new.service_id=1 then do sleep(2); end if; end");
    test::TempDir spool;
    long long id = 500;
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "one by one");
        ResultWriter w(db, spool.path(), "own.spool");
        w.SetBatched(batched);
        std::thread other([] {
            std::this_thread::sleep_for(700ms);
            ZUVOzedovUzivara two;
            test::OpenSynced(two, 2, "velmoradb");
            two.Execute("update service set current_no_of_cons_alarm=99 where id=1");
        });
        ResultRecord r;
        r.resultId = ++id;
        r.serviceId = 1;
        r.time = batched ? "2026-03-01 10:01:00" : "2026-03-01 10:00:00";
        r.counter = batched ? 2 : 1;
        r.status = "Failed";
        w.Store(r);
        w.Flush();
        other.join();
        EXPECT_FALSE(w.InOutage());
        EXPECT_EQ(w.Pending(), 0u);
        EXPECT_EQ(Scalar(db, "select count(*) as n from access_history where result_id=" + std::to_string(id)), 1);
        EXPECT_EQ(Scalar(db, "select current_no_of_cons_alarm as n from service where id=1"), r.counter);
    }
    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "cannot store results now"), 0) << log;
}

// The writer's server is a node cut off from the majority: it answers "select 1" yet takes no
// statement on data. The outage probe does not take it for back until it is in the majority
// again; then the spooled result is stored once.
TEST_F(ClusterStoreTest, TheOutageProbeWaitsForTheNodeToBeBackInTheMajority) {
    Program().variant = ProgramVariant::Service;
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    db.Execute("insert into service (id, service, ip, port) values (1, \"TCP\", \"h\", 1)");
    test::TempDir spool;
    ResultWriter w(db, spool.path(), "own.spool");
    w.SetProbeInterval(100ms);
    ResultRecord r;
    r.resultId = 900;
    r.serviceId = 1;
    r.time = "2026-03-01 11:00:00";
    r.counter = 0;
    r.status = "Passed";
    {
        test::IsolatedNode isolated;
        ASSERT_TRUE(isolated.isolated());
        w.Store(r);
        EXPECT_TRUE(w.InOutage());
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < end) {
            w.Pump();
            ASSERT_FALSE(w.Live()) << "the probe took a node outside the majority for a server back";
            std::this_thread::sleep_for(50ms);
        }
    }
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!w.Live() && std::chrono::steady_clock::now() < end) {
        w.Pump();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(w.Live());
    EXPECT_EQ(Scalar(db, "select count(*) as n from access_history where result_id=900"), 1);
}

// Writers on nodes 1 and 2 store runs in small transactions (their row ids interleave) while
// readers on nodes 1 and 3 fold them into the daily counts: afterwards every service's daily
// count equals its rows, nothing counted twice or missed.
TEST_F(ClusterStoreTest, DailyCountsFoldedOnTwoNodesWhileTwoNodesWriteMatchTheRows) {
    Program().variant = ProgramVariant::Service;
    {
        ZUVOzedovUzivara db;
        ASSERT_TRUE(db.OpenAtStart());
    }
    std::atomic<int> writing{2};
    std::atomic<bool> failed{false};
    std::string failure;
    const auto writer = [&](int node, int service) {
        try {
            ZUVOzedovUzivara db;
            test::OpenSynced(db, node, "velmoradb");
            for (int t = 0; t < 40; ++t) {
                ConflictRetry::Run([&] {
                    db.Execute("start transaction");
                    for (int k = 0; k < 5; ++k) {
                        db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status) "
                                   "values (\"2026-03-0" + std::to_string(1 + (t + k) % 3) + " 10:00:00\"," +
                                   std::to_string(service) + ",1,\"" + (k == 4 ? "Failed" : "Passed") + "\")");
                    }
                    db.Execute("commit");
                });
                std::this_thread::sleep_for(10ms);
            }
        } catch (const std::exception& e) {
            failed = true;
            failure = e.what();
        }
        --writing;
    };
    const auto reader = [&](int node) {
        try {
            ZUVOzedovUzivara db;
            test::OpenSynced(db, node, "velmoradb");
            while (writing > 0) {
                HistoryDailyCounts::Update(db, HistoryDailyCounts::Access()); // false: another fold went first
                std::this_thread::sleep_for(20ms);
            }
        } catch (const std::exception& e) {
            failed = true;
            failure = e.what();
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(writer, 1, 1);
    threads.emplace_back(writer, 2, 2);
    threads.emplace_back(reader, 1);
    threads.emplace_back(reader, 3);
    for (auto& t : threads) {
        t.join();
    }
    ASSERT_FALSE(failed) << failure;
    ZUVOzedovUzivara db;
    test::OpenSynced(db, 1, "velmoradb");
    ASSERT_TRUE(HistoryDailyCounts::Update(db, HistoryDailyCounts::Access()));
    const auto pairs = [&](const std::string& sql) {
        std::vector<std::string> out;
        for (const DbRow& r : db.Query(sql)) {
            out.push_back(r.At(0) + "|" + r.At(1) + "|" + r.At(2));
        }
        return out;
    };
    const auto counted = pairs("select service_id, day, total from access_history_daily order by service_id, day");
    const auto rows = pairs("select service_id, date_format(access_datetime,'%Y-%m-%d') as d, count(*) from "
                            "access_history where service_status='Passed' group by service_id, d order by service_id, d");
    EXPECT_EQ(counted, rows);
    EXPECT_EQ(Scalar(db, "select cast(sum(total) as signed) as n from access_history_daily"), 2 * 40 * 4);
    // The nodes gave out interleaving ids: the rows of node 2's writer are not all above or
    // below node 1's.
    EXPECT_GT(Scalar(db, "select count(*) as n from access_history a where service_id=2 and id < "
                         "(select max(id) from access_history where service_id=1)"),
              0);
}

} // namespace
} // namespace velmora
