// The data module with a list of database servers, against a real three-node cluster: a
// server that cannot be reached and a node cut off from the others' majority are passed
// over for the next server of the list, on connect and in the middle of work.
#include "ClusterTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

using test::IsolatedNode;
using test::NodeLabel;
using test::NodeParams;

long long ServerPort(ZUVOzedovUzivara& db) { return db.Query("select @@port as p")[0].GetInt("p"); }

TEST(ClusterConnection, AServerOutOfReachIsPassedOverForTheNextOfTheList) {
    test::AppDirScope app;
    test::LoopbackListener closed;
    const int deadPort = closed.port();
    closed.Close();
    ConnectionParams p = NodeParams(2);
    p.host = "127.0.0.1:" + std::to_string(deadPort) + ", " + NodeLabel(2) + "," + NodeLabel(3);
    ZUVOzedovUzivara db;
    db.Open(p);
    EXPECT_EQ(ServerPort(db), NodeParams(2).port);
    // The list stays the connection's parameters, so a reconnect tries it all again.
    EXPECT_EQ(db.Params().host, p.host);
    EXPECT_EQ(test::CountLines(app.LogText(), "The database server in use is " + NodeLabel(2) + "."), 1);

    // No server of the list answers: one error naming each with its reason.
    ConnectionParams none = p;
    none.host = "127.0.0.1:" + std::to_string(deadPort) + ",127.0.0.1:" + std::to_string(deadPort);
    ZUVOzedovUzivara nowhere;
    try {
        nowhere.Open(none);
        FAIL() << "connected to a closed port";
    } catch (const DatabaseError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("127.0.0.1:" + std::to_string(deadPort) + ": "), std::string::npos) << text;
        EXPECT_NE(text.find("; 127.0.0.1:" + std::to_string(deadPort) + ": "), std::string::npos) << text;
        EXPECT_TRUE(IsConnectionError(e.code())) << e.code();
    }
}

TEST(ClusterConnection, ANodeOutsideTheMajorityHandsTheWorkToTheNextNode) {
    test::AppDirScope app;
    ConnectionParams p = NodeParams(1);
    p.host = NodeLabel(1) + "," + NodeLabel(2) + "," + NodeLabel(3);
    ZUVOzedovUzivara db;
    db.Open(p);
    ASSERT_EQ(ServerPort(db), NodeParams(1).port);
    db.Execute("create database if not exists cluster_test");
    db.Execute("create table if not exists cluster_test.t (id BIGINT NOT NULL PRIMARY KEY, v INTEGER NOT NULL) "
               "ENGINE=InnoDB");
    db.Execute("delete from cluster_test.t");
    db.Execute("insert into cluster_test.t (id, v) values (1, 1)");
    {
        IsolatedNode isolated;
        ASSERT_TRUE(isolated.isolated()) << "node 1 did not leave the majority";
        // The open connection's next statement meets the refusal (1047): the module moves to
        // the next node and runs it there, once.
        EXPECT_EQ(db.Execute("insert into cluster_test.t (id, v) values (2, 2)"), 1u);
        EXPECT_EQ(ServerPort(db), NodeParams(2).port);
        EXPECT_EQ(db.Query("select count(*) as n from cluster_test.t")[0].GetInt("n"), 2);
        // A new connection with the same list passes over node 1 at once.
        ZUVOzedovUzivara fresh;
        fresh.Open(p);
        EXPECT_EQ(ServerPort(fresh), NodeParams(2).port);
    }
    const std::string log = app.LogText();
    EXPECT_EQ(test::CountLines(log, "The database server in use is " + NodeLabel(1) + "."), 1) << log;
    EXPECT_GE(test::CountLines(log, "The database server in use is " + NodeLabel(2) + "."), 1) << log;
    // Node 1 is back in the majority with the row written meanwhile.
    ZUVOzedovUzivara back;
    back.Open(NodeParams(1));
    EXPECT_EQ(back.Query("select count(*) as n from cluster_test.t")[0].GetInt("n"), 2);
    back.Execute("drop database cluster_test");
}

} // namespace
} // namespace velmora
