// Three daemons as pollers on the three-node database cluster (tests/servers/galera.sh), each
// connected to a node of its own, with 600 TCP services due every minute and 20 of them
// failing, each failure alarmed by syslog to rsyslogd:
// - a node killed: the poller on it goes on through the next node of its list within a
//   minute; no result is lost or stored twice, no alarm sent twice;
// - a node paused (a poller whose only server it is, cut off): that poller checks its share
//   from its cache and spools it while the others take the share over; after the node comes
//   back every service still has one result per minute.
#include "PollerFleet.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

constexpr int kServices = 600;
constexpr int kFailing = 20;
constexpr int kSettle = 8;

std::string NodeLabel(int node) { return "127.0.0.1:" + std::to_string(ServerPort("galera", "PORT" + std::to_string(node))); }

std::string StateDirectory() {
    const char* state = std::getenv("VELMORA_TEST_STATE");
    return state ? state : BinaryDir() + "/test-servers";
}

bool Galera(const std::string& command, int node) {
    const std::string cmd = "bash " + SourceDir() + "/tests/servers/galera.sh " + command + " " + StateDirectory() +
                            " " + std::to_string(node) + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// wsrep_ready of a node by the command-line client ("" when it does not answer).
std::string WsrepReady(int node) {
    const std::string cmd = "mariadb --no-defaults -h127.0.0.1 -P" +
                            std::to_string(ServerPort("galera", "PORT" + std::to_string(node))) +
                            " -uroot --connect-timeout=2 -N -B -e \"show status like 'wsrep_ready'\" 2>/dev/null";
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) {
            out += buf;
        }
        ::pclose(f);
    }
    return out.find("ON") != std::string::npos ? "ON" : out.empty() ? "" : "OFF";
}

bool WaitReady(int node, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (WsrepReady(node) == "ON") {
            return true;
        }
        std::this_thread::sleep_for(1s);
    }
    return false;
}

// Leaves the cluster whole for the tests after this one, whatever happened: the paused node
// resumed, the killed node started again.
class ClusterRepair {
public:
    ~ClusterRepair() {
        Galera("resume", 3);
        Galera("start-node", 1);
        for (int node : {1, 2, 3}) {
            if (!WaitReady(node, 120s)) {
                Galera("stop-node", node);
                Galera("start-node", node);
            }
        }
    }
};

TEST(PollersOnACluster, ANodeKilledAndANodeCutOffLoseNoResultAndStoreNoneTwice) {
    for (int node : {1, 2, 3}) {
        ASSERT_GT(ServerPort("galera", "PORT" + std::to_string(node)), 0) << "the galera fixture did not start";
    }
    ASSERT_GT(ServerPort("syslogd"), 0) << "the syslogd fixture did not start";
    ClusterRepair repair;
    ASSERT_TRUE(WaitReady(1, 60s) && WaitReady(2, 60s) && WaitReady(3, 60s)) << "the cluster is not whole";
    AppDirScope scope;
    const std::string n1 = NodeLabel(1), n2 = NodeLabel(2), n3 = NodeLabel(3);

    AcceptingPorts listeners(4);
    ServicePlan plan;
    plan.passing = kServices - kFailing;
    plan.accepting = listeners.ports();
    plan.refusing = RefusingPorts(kFailing);
    plan.syslogPort = ServerPort("syslogd");
    // The test reads through node 2 (never stopped here), node 1 when it must.
    ConnectionParams params;
    params.host = n2 + "," + n1;
    params.user = "root";
    params.database = "velmoradb";
    const PlannedServices services = PrepareServices(params, plan);
    ASSERT_EQ(services.all.size(), static_cast<size_t>(kServices));
    ASSERT_EQ(services.failing.size(), static_cast<size_t>(kFailing));
    std::vector<long long> failingIds;
    for (const auto& [id, port] : services.failing) {
        failingIds.push_back(id);
    }
    RunLedger ledger(params, services.all, {"poller-a", "poller-b", "poller-c"});

    // Each poller starts on a node of its own; poller-c knows only node 3.
    const unsigned port = static_cast<unsigned>(ServerPort("galera", "PORT1"));
    PollerDaemon a("poller-a", n1 + "," + n2 + "," + n3, port);
    PollerDaemon b("poller-b", n2 + "," + n3 + "," + n1, port);
    PollerDaemon c("poller-c", n3, port);
    if (SecondOfMinute() > 30) {
        SleepUntil(MinuteNow() + 1, 2);
    }
    for (PollerDaemon* d : {&a, &b, &c}) {
        d->Start();
    }
    const long long first = MinuteNow() + 1;
    ledger.WaitUntil(first + 1, kSettle);
    for (PollerDaemon* d : {&a, &b, &c}) {
        ASSERT_TRUE(d->Running()) << d->name() << ": " << d->Err();
    }
    // Each connection of a daemon (the engine's, the result writer's) says which server it uses.
    EXPECT_GE(CountLines(a.LogText(), "The database server in use is " + n1 + "."), 1) << a.LogText();
    EXPECT_EQ(CountLines(a.LogText(), "The database server in use is "),
              CountLines(a.LogText(), "The database server in use is " + n1 + "."))
        << a.LogText();
    EXPECT_GE(CountLines(b.LogText(), "The database server in use is " + n2 + "."), 1) << b.LogText();
    EXPECT_EQ(CountLines(b.LogText(), "The database server in use is "),
              CountLines(b.LogText(), "The database server in use is " + n2 + "."))
        << b.LogText();
    {
        const MinuteRuns runs = ledger.Tally(first);
        EXPECT_EQ(runs.once, kServices) << runs.Describe();
        for (const char* p : {"poller-a", "poller-b", "poller-c"}) {
            EXPECT_GE(runs.Share(p, kServices), 0.15) << p << " " << runs.Describe();
        }
    }

    // Node 1 killed (kill -9 of its server): poller-a moves on to node 2 within a minute.
    ASSERT_TRUE(Galera("kill", 1));
    const auto killedAt = std::chrono::steady_clock::now();
    const long long kill = MinuteNow();
    const bool movedOn = ledger.WaitFor(
        [&] {
            const std::string log = a.LogText();
            return CountLines(log, "The database server in use is " + n2 + ".") +
                       CountLines(log, "The database server in use is " + n3 + ".") >
                   0;
        },
        75s);
    const auto moveSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - killedAt).count();
    EXPECT_TRUE(movedOn) << a.LogText();
    EXPECT_LE(moveSeconds, 60) << a.LogText();
    RecordProperty("poller_a_moved_on_after_seconds", static_cast<int>(moveSeconds));
    std::cout << "poller-a moved on to the next node " << moveSeconds << " s after node 1 was killed" << std::endl;
    // Node 1 back (incremental transfer); only then is node 3 paused, so two of three nodes
    // always form the majority.
    ASSERT_TRUE(Galera("start-node", 1)) << "node 1 did not rejoin";
    ledger.Sample();

    long long pause = MinuteNow() + 1;
    ledger.WaitUntil(pause, 2);
    // Everything before the pause: every service once a minute, the failures counted once
    // each and one alarm for each (threshold 1: every failure alarms).
    for (const std::string& m : ledger.CounterMismatches(failingIds)) {
        ADD_FAILURE() << m;
    }

    // Node 3 paused: poller-c is cut off from its only server.
    ASSERT_TRUE(Galera("pause", 3));
    // poller-c's share goes to the others from the tick after it is declared dead; node 3
    // comes back once both have claimed the minute after the pause for every service.
    const bool takenOver = ledger.WaitFor(
        [&] { return ledger.ClaimedNow(pause + 1, "poller-a") + ledger.ClaimedNow(pause + 1, "poller-b") == kServices; },
        std::chrono::seconds((pause + 2) * 60 - std::time(nullptr)));
    EXPECT_TRUE(takenOver) << ledger.Tally(pause + 1).Describe();
    ASSERT_TRUE(Galera("resume", 3));
    EXPECT_TRUE(WaitReady(3, 120s)) << "node 3 did not rejoin";
    const long long resumed = MinuteNow();
    // poller-c replays its spool: what it ran while another poller ran the same service in the
    // same minute is not stored again.
    ledger.WaitFor(
        [&] {
            for (long long m = pause; m <= resumed; ++m) {
                if (!ledger.Tally(m).missing.empty()) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(std::max<long long>(30, (resumed + 2) * 60 + kSettle - std::time(nullptr))));
    ledger.WaitUntil(MinuteNow() + 1, kSettle);
    const long long last = MinuteNow() - 1;
    for (PollerDaemon* d : {&a, &b, &c}) {
        EXPECT_TRUE(d->Running()) << d->name() << ": " << d->Err();
    }

    // The node killed: from the first whole minute to the pause, every service exactly once
    // (the kill minute included) and exactly one alarm a minute for each failing service.
    const auto alarms = AlarmsPerMinute(ServerValue("syslogd", "LOG"), services.failing);
    std::cout << "node 1 killed at " << MinuteText(kill) << ", node 3 paused at " << MinuteText(pause)
              << " and resumed at " << MinuteText(resumed) << "; minutes checked " << MinuteText(first) << " to "
              << MinuteText(last) << std::endl;
    for (long long m = first; m < pause; ++m) {
        const MinuteRuns runs = ledger.Tally(m);
        SCOPED_TRACE("node 1 killed at " + MinuteText(kill) + ", " + runs.Describe());
        EXPECT_EQ(runs.once, kServices);
        EXPECT_TRUE(runs.missing.empty());
        EXPECT_TRUE(runs.twice.empty());
        for (long long id : failingIds) {
            const auto s = alarms.find(id);
            const int sent = s == alarms.end() || !s->second.count(m) ? 0 : s->second.at(m);
            EXPECT_EQ(sent, 1) << "alarms of service " << id;
        }
    }
    // The node cut off: from the pause to the end, every service still exactly once a minute.
    for (long long m = pause; m <= last; ++m) {
        const MinuteRuns runs = ledger.Tally(m);
        SCOPED_TRACE("node 3 paused at " + MinuteText(pause) + ", resumed at " + MinuteText(resumed) + ", " +
                     runs.Describe());
        EXPECT_EQ(runs.once, kServices);
        EXPECT_TRUE(runs.missing.empty());
        EXPECT_TRUE(runs.twice.empty());
    }
    // What poller-c said about its time cut off, and the alarms sent twice meanwhile (poller-c
    // alarms from its cache while the others run its services too; not a fault of the hand-over).
    std::istringstream cLog(c.LogText());
    for (std::string line; std::getline(cLog, line);) {
        if (line.find("outage") != std::string::npos || line.find("spool") != std::string::npos) {
            std::cout << "poller-c: " << line << std::endl;
        }
    }
    int doubled = 0;
    for (const auto& [id, perMinute] : alarms) {
        for (const auto& [m, n] : perMinute) {
            doubled += m >= pause && m <= last && n > 1;
        }
    }
    std::cout << "alarms sent twice in a minute while node 3 was paused: " << doubled << std::endl;
    for (PollerDaemon* d : {&a, &b, &c}) {
        EXPECT_EQ(d->Stop(), 0) << d->name() << ": " << d->Err();
    }
}

} // namespace
} // namespace velmora::test
