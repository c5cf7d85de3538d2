#pragma once
// The three nodes of the test cluster (tests/servers/galera.sh) for the tests of the data
// module on it: their connection parameters, whether a node is in the majority, and a node
// cut off from the others for a while.
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace velmora::test {

inline ConnectionParams NodeParams(int node, const std::string& database = "mysql") {
    ConnectionParams p;
    p.host = "127.0.0.1";
    p.port = static_cast<unsigned>(ServerPort("galera", "PORT" + std::to_string(node)));
    p.user = "root";
    p.database = database;
    return p;
}

// Opens `db` on the node with `database` as the default database, waiting up to 10 s for the
// node to have it (made on another node a moment ago). Its reads and changes then wait until
// the node has applied what the others committed before them.
inline void OpenSynced(ZUVOzedovUzivara& db, int node, const std::string& database) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        try {
            db.Open(NodeParams(node, database));
            break;
        } catch (const DatabaseError& e) {
            if (std::chrono::steady_clock::now() > end) {
                throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    db.Execute("set session wsrep_sync_wait=15");
}

inline std::string NodeLabel(int node) { return "127.0.0.1:" + std::to_string(NodeParams(node).port); }

// "ON", "OFF" (outside the majority) or "unreachable".
inline std::string WsrepReady(int node) {
    ZUVOzedovUzivara admin;
    admin.SetReconnect(false);
    // The bare connection: this module itself refuses a node outside the majority.
    try {
        admin.Open(NodeParams(node));
    } catch (const DatabaseError& e) {
        return e.code() == 1047 ? "OFF" : "unreachable";
    }
    return admin.Query("show status like 'wsrep_ready'")[0].At(1);
}

inline bool WaitForReady(int node, const std::string& ready, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (WsrepReady(node) == ready) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

// Cuts node 1 off from the other two (they keep the majority) for the life of the object.
class IsolatedNode {
public:
    IsolatedNode() {
        Set("1");
        isolated_ = WaitForReady(1, "OFF", std::chrono::seconds(60));
    }
    ~IsolatedNode() {
        Set("0");
        EXPECT_TRUE(WaitForReady(1, "ON", std::chrono::seconds(120))) << "node 1 did not rejoin the cluster";
    }
    IsolatedNode(const IsolatedNode&) = delete;
    IsolatedNode& operator=(const IsolatedNode&) = delete;
    bool isolated() const { return isolated_; }

private:
    // By the command-line client: this module refuses a node outside the majority at connect.
    static void Set(const char* value) {
        const std::string cmd = "mariadb --no-defaults -h127.0.0.1 -P" + std::to_string(NodeParams(1).port) +
                                " -uroot -e \"SET GLOBAL wsrep_provider_options='gmcast.isolate=" + value + "'\"";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    bool isolated_ = false;
};

} // namespace velmora::test
