// Two daemons as pollers of one database on the private MariaDB server: 600 TCP services due
// every minute are shared between them, each run once a minute; when one is killed the other
// takes its services over, and when it comes back the work is shared again.
#include "PollerFleet.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>

namespace velmora::test {
namespace {

constexpr int kServices = 600;
// Seconds after the end of a minute when its results are all stored: the last tick of the
// minute starts before its end and a TCP check of a loopback port takes milliseconds.
constexpr int kSettle = 8;

// Starts the daemons early in a minute, so that each one's tick (3 s after its start, then
// every 60 s) falls well inside the minutes that follow: the minute a result is stored under
// is then the minute its run was claimed for. Returns the minute of the start.
long long StartInsideAMinute(const std::vector<PollerDaemon*>& daemons) {
    if (SecondOfMinute() > 30) {
        SleepUntil(MinuteNow() + 1, 2);
    }
    for (PollerDaemon* d : daemons) {
        d->Start();
    }
    return MinuteNow();
}

TEST(Pollers, TwoPollersShareTheServicesAndTakeThemOverFromEachOther) {
    ASSERT_GT(ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
    AppDirScope scope;
    AcceptingPorts listeners(4);
    const ConnectionParams params = TestServerParams("velmoradb");
    ServicePlan plan;
    plan.passing = kServices;
    plan.accepting = listeners.ports();
    const PlannedServices services = PrepareServices(params, plan);
    ASSERT_EQ(services.all.size(), static_cast<size_t>(kServices));
    RunLedger ledger(params, services.all, {"poller-a", "poller-b"});

    PollerDaemon a("poller-a", "127.0.0.1", params.port);
    PollerDaemon b("poller-b", "127.0.0.1", params.port);
    const long long first = StartInsideAMinute({&a, &b}) + 1;

    // Both alive: every service once in the first whole minute, the work shared.
    ledger.WaitUntil(first + 1, kSettle);
    ASSERT_TRUE(a.Running()) << a.Err();
    ASSERT_TRUE(b.Running()) << b.Err();
    const MinuteRuns shared = ledger.Tally(first);
    EXPECT_EQ(shared.once, kServices) << shared.Describe();
    for (const char* p : {"poller-a", "poller-b"}) {
        EXPECT_GE(shared.Share(p, kServices), 0.30) << p << " " << shared.Describe();
        EXPECT_LE(shared.Share(p, kServices), 0.70) << p << " " << shared.Describe();
    }
    const std::set<long long> ofA = ledger.ClaimedBy(first, "poller-a");

    // kill -9 of poller-a: its heartbeat stops, it is dead 30 s later, and from the second
    // minute after the kill poller-b runs every service.
    a.Kill();
    const auto killedAt = std::chrono::system_clock::now();
    const long long kill = MinuteNow();
    const long long takeover = kill + 2;
    const auto untilTakeoverEnds = std::chrono::seconds((takeover + 1) * 60 + kSettle - std::time(nullptr));
    EXPECT_TRUE(ledger.WaitFor([&] { return ledger.ClaimedNow(takeover, "poller-b") == kServices; },
                               untilTakeoverEnds))
        << ledger.Tally(takeover).Describe();

    const auto handOver = std::chrono::system_clock::now();
    // Back after its crash (its own row, its pid gone): within two minutes the work is shared
    // again, and the minute it comes back in was claimed already, so it runs nothing twice.
    a.Start();
    const long long restart = MinuteNow();
    std::cout << "poller-a killed at " << MinuteText(kill) << "; poller-b claimed all " << kServices << " services for "
              << MinuteText(takeover) << " (seen " << std::chrono::duration_cast<std::chrono::seconds>(handOver - killedAt).count()
              << " s after the kill)" << std::endl;
    ledger.WaitUntil(restart + 2, kSettle);
    long long sharedAgain = restart + 1;
    if (ledger.Tally(sharedAgain).Share("poller-a", kServices) < 0.30) {
        ledger.WaitUntil(restart + 3, kSettle);
        sharedAgain = restart + 2;
    }
    EXPECT_TRUE(a.Running()) << a.Err();
    EXPECT_TRUE(b.Running()) << b.Err();
    std::cout << "shared again in " << MinuteText(sharedAgain) << ": " << ledger.Tally(sharedAgain).Describe() << std::endl;

    // No minute stored twice anywhere; a service without a result in the kill minute and the
    // one after it was one of poller-a's.
    for (long long m = first; m <= sharedAgain; ++m) {
        const MinuteRuns runs = ledger.Tally(m);
        SCOPED_TRACE(runs.Describe());
        EXPECT_TRUE(runs.twice.empty());
        if (m == kill || m == kill + 1) {
            for (long long id : runs.missing) {
                EXPECT_TRUE(ofA.count(id)) << "service " << id << " of poller-b was not run";
            }
        } else {
            EXPECT_TRUE(runs.missing.empty());
            EXPECT_EQ(runs.once, kServices);
        }
    }
    const MinuteRuns alone = ledger.Tally(takeover);
    EXPECT_EQ(alone.Claimed("poller-b"), kServices) << alone.Describe();
    EXPECT_EQ(alone.StoredBy("poller-b"), kServices) << alone.Describe();
    const MinuteRuns back = ledger.Tally(sharedAgain);
    for (const char* p : {"poller-a", "poller-b"}) {
        EXPECT_GE(back.Share(p, kServices), 0.30) << p << " " << back.Describe();
        EXPECT_LE(back.Share(p, kServices), 0.70) << p << " " << back.Describe();
    }
    EXPECT_EQ(a.Stop(), 0) << a.Err();
    EXPECT_EQ(b.Stop(), 0) << b.Err();
}

} // namespace
} // namespace velmora::test
