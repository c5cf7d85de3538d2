// The engine's counters: what a result, a delivery and the cache's rows do to the state the
// endpoint shows.
#include "engine/EngineMetrics.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

ServiceStatus Row(long long id, std::string lastAccess, int counter = 0) {
    ServiceStatus s;
    s.id = id;
    s.title = "s" + std::to_string(id);
    s.status = "Passed";
    s.lastAccess = std::move(lastAccess);
    s.consecutiveFailures = counter;
    return s;
}

} // namespace

TEST(EngineMetrics, ResultsSurviveARereadOnlyWhileTheyAreTheLastAccess) {
    EngineMetrics m;
    m.PublishServices({Row(2, "2026-03-16 10:00:05"), Row(1, "2026-03-16 10:00:05")});
    m.Result(1, 1, "Failed", "2026-03-16 10:01:05", 250, "[a:1 down]");
    m.Result(2, 0, "Passed", "2026-03-16 10:01:05", 40, "[b:2 ok]");
    m.Result(9, 0, "Passed", "2026-03-16 10:01:05", 40, "[new service]"); // not listed yet
    auto s1 = m.Service(1);
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->status, "Failed");
    EXPECT_EQ(s1->consecutiveFailures, 1);
    EXPECT_EQ(s1->responseMs, 250);
    EXPECT_EQ(s1->resultText, "[a:1 down]");
    EXPECT_FALSE(m.Service(9));

    // The reread: service 1 still at that result, service 2 stored since by someone else
    // (its old response time would be wrong now), service 9 now listed.
    m.PublishServices({Row(1, "2026-03-16 10:01:05", 1), Row(2, "2026-03-16 10:02:00"),
                       Row(9, "2026-03-16 10:01:05")});
    EXPECT_EQ(m.Service(1)->responseMs, 250);
    EXPECT_FALSE(m.Service(2)->responseMs);
    EXPECT_FALSE(m.Service(2)->resultText);
    EXPECT_EQ(m.Service(9)->resultText, "[new service]");
    const auto list = m.Services();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].id, 1); // id order
    EXPECT_EQ(list, m.Services()); // unchanged: the same copy
    m.Result(2, 0, "Passed", "2026-03-16 10:03:00", 41, "[b:2 ok]");
    EXPECT_NE(list, m.Services());
    EXPECT_FALSE((*list)[1].responseMs); // an earlier copy stays as it was
}

TEST(EngineMetrics, DeliveriesCountByKindAndMethod) {
    EngineMetrics m;
    m.DeliveryQueued(1, false);
    m.DeliveryQueued(2, true);
    m.DeliveryQueued(3, true);
    m.DeliveryQueued(4, false);
    m.DeliveryDone(1, "SysLog", true);
    m.DeliveryDone(2, "SysLog", true);
    m.DeliveryDone(3, "Email", false);
    m.DeliveryDone(4, "Email", false);
    m.DeliveryDone(5, "SNMP", true); // queued before the counters existed: an alarm
    const auto c = m.CountersNow();
    EXPECT_EQ(c.alarmsSent, (std::map<std::string, uint64_t>{{"SNMP", 1}, {"SysLog", 1}}));
    EXPECT_EQ(c.recoveriesSent, (std::map<std::string, uint64_t>{{"SysLog", 1}}));
    EXPECT_EQ(c.alarmsFailed, (std::map<std::string, uint64_t>{{"Email", 2}}));
}

TEST(EngineMetrics, TickLatenessNeedsAPhaseFirst) {
    EngineMetrics m;
    m.TickFired(std::chrono::milliseconds(60000)); // the first tick only sets the phase
    EXPECT_EQ(m.CountersNow().latenessCount, 0u);
    m.TickFired(std::chrono::milliseconds(60000)); // at once: early, counted as 0
    m.TickFired(std::chrono::milliseconds(0));
    auto c = m.CountersNow();
    EXPECT_EQ(c.latenessCount, 2u);
    EXPECT_EQ(c.latenessBuckets[0], 2u);
    m.TickArmed(); // switched off and on: no lateness across the pause
    m.TickFired(std::chrono::milliseconds(60000));
    EXPECT_EQ(m.CountersNow().latenessCount, 2u);
}
