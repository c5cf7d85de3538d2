// The rules that keep alarms few and clear: dependencies between services, the flood limit with
// its summary, escalation to a second group, and the outage length of a recovery message.
#include "engine/DependencyGate.h"
#include "engine/EscalationRule.h"
#include "engine/FloodLimiter.h"
#include "engine/OutageLength.h"
#include "store/ResultRecord.h"
#include "store/ServiceParents.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

TEST(ServiceParents, CyclesAreFoundThroughAnyPath) {
    // Keys are children and values their parents, so the edges run 2 to 1, 3 to 2 and 5 to 4;
    // proposed parents close a cycle when a walk up from any of them reaches the child, as 3 to 2
    // to 1 does for child 1.
    const ParentMap graph = {{2, {1}}, {3, {2}}, {5, {4}}};
    struct Case {
        long long child;
        std::vector<long long> parents;
        bool cycle;
    } cases[] = {
        {1, {1}, true},     // its own parent
        {1, {2}, true},     // 2 depends on 1
        {1, {3}, true},     // 3 -> 2 -> 1
        {1, {4, 3}, true},  // one parent of several closes it
        {1, {4}, false},
        {4, {3, 2}, false}, // several parents, no way back
        {3, {5}, false},
        {2, {}, false},     // removing the parents
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParentsMakeCycle(graph, c.child, c.parents), c.cycle) << c.child;
    }
}

TEST(ServiceParents, StoredCyclesAreBrokenWithoutLosingOtherEdges) {
    // The ring 1 to 2 to 3 to 1, plus a service hanging off it and one that is its own parent; the
    // expectations match accepting 1 and 2 and refusing 3, whose edge back to 1 closes the ring,
    // while 4 keeps its edge into the ring.
    const ParentMap kept = WithoutCycles({{1, {2}}, {2, {3}}, {3, {1}}, {4, {1}}, {5, {5}}});
    EXPECT_EQ(kept.at(1), std::vector<long long>{2});
    EXPECT_EQ(kept.at(2), std::vector<long long>{3});
    EXPECT_EQ(kept.count(3), 0u); // 3 -> 1 closed the ring
    EXPECT_EQ(kept.at(4), std::vector<long long>{1});
    EXPECT_EQ(kept.count(5), 0u);
}

TEST(DependencyGate, FailingParentIsTheFirstWhoseLatestResultFailed) {
    DependencyGate gate;
    gate.SetParents({{10, {1, 2}}});
    std::map<long long, std::string> status = {{1, "Passed"}, {2, "Failed"}};
    // The lookup reads the map by reference, so each change below alters the next answer; only the
    // exact text Failed counts as failing.
    const auto of = [&](long long id) { return status[id]; };
    EXPECT_EQ(gate.FailingParent(10, of), 2);
    EXPECT_EQ(gate.FailingParent(1, of), std::nullopt); // no parents
    status[2] = "Passed";
    EXPECT_EQ(gate.FailingParent(10, of), std::nullopt);
    status[1] = "Failed";
    status[2] = "Failed";
    // With both failing, the first parent in the stored order is named.
    EXPECT_EQ(gate.FailingParent(10, of), 1);
    status[1] = "Unknown";
    status[2] = "Unknown";
    EXPECT_EQ(gate.FailingParent(10, of), std::nullopt);
}

TEST(DependencyGate, ChildrenWaitForParentsDueInTheSameTickChainsIncluded) {
    DependencyGate gate;
    gate.SetParents({{2, {1}}, {3, {2}}, {4, {1, 9}}, {5, {7}}});
    // BeginTick takes the ids due now and returns children still held from the tick before, none
    // yet here.
    EXPECT_TRUE(gate.BeginTick({1, 2, 3, 4, 5}).empty());
    EXPECT_FALSE(gate.MustWait(1));
    // Waiting follows the chain: 3 waits on 2, which waits on 1, and 4 waits on 1 although its
    // other parent 9 is not due.
    EXPECT_TRUE(gate.MustWait(2));
    EXPECT_TRUE(gate.MustWait(3));
    EXPECT_TRUE(gate.MustWait(4));
    EXPECT_FALSE(gate.MustWait(5)); // its parent is not due in this tick
    gate.Hold(2);
    gate.Hold(3);
    gate.Hold(4);
    // Finishing 1 frees 2 and 4; 3 stays held until its own parent 2 finishes.
    EXPECT_EQ(gate.Finished(1), (std::vector<long long>{2, 4}));
    EXPECT_TRUE(gate.Finished(1).empty()); // once
    EXPECT_EQ(gate.Finished(2), (std::vector<long long>{3}));
    EXPECT_EQ(gate.HeldCount(), 0u);

    // A parent whose result never came: its children start with the next tick.
    gate.BeginTick({1, 2});
    gate.Hold(2);
    // A child still held when the next tick begins is returned by BeginTick instead.
    EXPECT_EQ(gate.BeginTick({}), (std::vector<long long>{2}));
    EXPECT_FALSE(gate.MustWait(2));
}

TEST(DependencyGate, WithoutParentsNothingWaitsAndEveryDecisionIsThePlainOne) {
    DependencyGate gate;
    gate.BeginTick({1, 2, 3});
    EXPECT_FALSE(gate.MustWait(2));
    // OnFailure takes the service, whether the repetition rule calls an alarm due, the keep value,
    // the failures before this run, the threshold and the failing parent; with no parents the send
    // just follows the due flag, as OnRecovery does.
    EXPECT_TRUE(gate.OnFailure(2, true, 1, 0, 1, std::nullopt).send);
    EXPECT_FALSE(gate.OnFailure(2, false, 1, 1, 1, std::nullopt).send);
    EXPECT_TRUE(gate.OnRecovery(2, true));
    EXPECT_FALSE(gate.OnRecovery(2, false));
}

// Sequences of one child's runs: 'p' failure while a parent fails, 'f' failure with no failing
// parent, 'r' a pass. `due` is what the repetition rule says for each run; the expected sends.
TEST(DependencyGate, SeriesDecisions) {
    struct Run {
        char kind;
        bool due;
        bool send;
    };
    // Traced: a held-back failure sends nothing and owes no recovery unless an alarm went out
    // before the parent failed; with keep 1 a held-back due alarm is dropped and the next due
    // failure alarms; with keep 0 a held-back due alarm is sent once at the next unheld failure,
    // due or not.
    struct Case {
        const char* name;
        int keep;
        int threshold;
        std::vector<Run> runs;
    } cases[] = {
        {"suppressed then recovers: no recovery", 1, 1, {{'p', true, false}, {'p', true, false}, {'r', true, false}}},
        {"alarmed before the parent failed: recovery sent", 1, 1,
         {{'f', true, true}, {'p', true, false}, {'r', true, true}}},
        {"parent recovers, next due failure alarms", 1, 1,
         {{'p', true, false}, {'f', true, true}, {'r', true, true}}},
        {"parent recovers, waits for the rule's next failure", 1, 3,
         {{'p', false, false}, {'p', false, false}, {'p', true, false}, {'f', false, false},
          {'f', false, false}, {'f', true, true}}},
        {"first time only: the owed alarm goes at the next failure", 0, 2,
         {{'p', false, false}, {'p', true, false}, {'f', false, true}, {'f', false, false}}},
        {"no alarm due at all: nothing owed", 0, 5, {{'p', false, false}, {'f', false, false}, {'r', false, false}}},
    };
    for (const Case& c : cases) {
        DependencyGate gate;
        gate.SetParents({{7, {1}}});
        // Failures before the current run in this series, raised after each failure and reset by a
        // pass.
        int count = 0;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            const Run& r = c.runs[i];
            if (r.kind == 'r') {
                EXPECT_EQ(gate.OnRecovery(7, r.due), r.send) << c.name << " run " << i;
                count = 0;
                continue;
            }
            // A 'p' run names parent 1 as failing, which the decision must echo back as
            // suppressedBy.
            const auto parent = r.kind == 'p' ? std::optional<long long>(1) : std::nullopt;
            const auto d = gate.OnFailure(7, r.due, c.keep, count, c.threshold, parent);
            EXPECT_EQ(d.send, r.send) << c.name << " run " << i;
            EXPECT_EQ(d.suppressedBy, parent) << c.name << " run " << i;
            ++count;
        }
    }
}

TEST(DependencyGate, ASeriesUnderWayAtStartCountsAsAlarmedOncePastTheThreshold) {
    DependencyGate gate;
    gate.SetParents({{7, {1}}, {8, {1}}});
    gate.OnFailure(7, false, 1, 3, 3, 1LL); // the engine restarted after failure 3
    // Count 3 already reached threshold 3 before the gate saw the series, so an alarm counts as
    // sent and the recovery goes out; for service 8, count 1 is below 3 and no recovery follows.
    EXPECT_TRUE(gate.OnRecovery(7, true));
    gate.OnFailure(8, false, 1, 1, 3, 1LL);
    EXPECT_FALSE(gate.OnRecovery(8, true));
}

TEST(FloodLimiter, HoldsBeyondTheLimitPerMethodAndRecipientAndMinute) {
    // A limit of 2 admits two alarms per method, recipient and minute; later ones that minute are
    // held, counted by type, with the first held text kept.
    FloodLimiter f(2);
    const AlarmParams p;
    EXPECT_TRUE(f.Admit("SysLog", "10.0.0.1", 1, "TCP", "a", p));
    EXPECT_TRUE(f.Admit("SysLog", "10.0.0.1", 1, "TCP", "b", p));
    EXPECT_FALSE(f.Admit("SysLog", "10.0.0.1", 1, "URL", "c", p));
    EXPECT_FALSE(f.Admit("SysLog", "10.0.0.1", 1, "TCP", "d", p));
    EXPECT_TRUE(f.Admit("SysLog", "10.0.0.2", 1, "TCP", "e", p)); // another recipient
    EXPECT_TRUE(f.Admit("SNMP", "10.0.0.1", 1, "TCP", "f", p));   // another method
    EXPECT_TRUE(f.Admit("SysLog", "10.0.0.1", 2, "TCP", "g", p)); // the next minute
    EXPECT_TRUE(f.TakeEnded(1).empty());                          // minute 1 still runs
    // Summaries come back only for minutes before the one given.
    const auto ended = f.TakeEnded(2);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].method, "SysLog");
    EXPECT_EQ(ended[0].recipient, "10.0.0.1");
    // Held were c of type URL and d of type TCP: 2 more, 1 TCP before 1 URL, first c.
    EXPECT_EQ(ended[0].text, "[Velmora Pro: 2 more alarms in this minute: 1 TCP, 1 URL; first: c]");
    EXPECT_TRUE(f.TakeEnded(2).empty()); // sent once
    EXPECT_TRUE(f.TakeEnded(std::nullopt).empty()); // minute 2 held nothing

    FloodLimiter off;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(off.Admit("SysLog", "h", 1, "TCP", "x", p));
    }
    EXPECT_TRUE(off.TakeEnded(std::nullopt).empty());
}

TEST(FloodLimiter, SummaryTextListsTypesByCount) {
    // Types are listed by falling count whatever the given order, TCP 120 before URL 17, with
    // equal counts by name, DNS before UDP.
    EXPECT_EQ(FloodLimiter::SummaryText(137, {{"URL", 17}, {"TCP", 120}}, "[h:80 HTTP Request Error]"),
              "[Velmora Pro: 137 more alarms in this minute: 120 TCP, 17 URL; first: [h:80 HTTP Request Error]]");
    EXPECT_EQ(FloodLimiter::SummaryText(4, {{"UDP", 2}, {"DNS", 2}}, "x"),
              "[Velmora Pro: 4 more alarms in this minute: 2 DNS, 2 UDP; first: x]");
}

TEST(FloodLimiter, RecipientKeysAreTheAddressesOfAnEmailAndTheOneRecipientElse) {
    // Only Email is split on semicolons, one key per address; the SMS number with a semicolon
    // stays one key.
    EXPECT_EQ(FloodLimiter::RecipientKeys("Email", "a@x;b@x"), (std::vector<std::string>{"a@x", "b@x"}));
    EXPECT_EQ(FloodLimiter::RecipientKeys("Email", "a@x"), (std::vector<std::string>{"a@x"}));
    EXPECT_EQ(FloodLimiter::RecipientKeys("SMS", "0123;4"), (std::vector<std::string>{"0123;4"}));
    EXPECT_EQ(FloodLimiter::RecipientKeys("SysLog", "10.0.0.1"), (std::vector<std::string>{"10.0.0.1"}));
    EXPECT_EQ(FloodLimiter::RecipientKeys("Webhook", "http://h/x"), (std::vector<std::string>{"http://h/x"}));
}

TEST(EscalationRule, SecondGroupAfterTheDelayForTheGroupsThatStandForTheService) {
    const TimePoint start = FromLocal(2026, 3, 16, 10, 0, 5);
    // Each group gives its id, the group to escalate to, the delay in minutes and its members; it
    // stands for the service only when every member is one of its contacts.
    const std::vector<EscalationGroup> groups = {
        {1, 9, 2, {11, 12}}, // both members are contacts: stands for the service
        {2, 8, 0, {11, 13}}, // 13 is not a contact
        {3, 0, 0, {11}},     // no second group
        {4, 9, 5, {12}},     // the same second group again, later
    };
    const std::vector<long long> contacts = {11, 12};
    // Group 1 escalates to 9 after 2 minutes, so 119 seconds is too soon; at 10 minutes group 4
    // also names 9, which is returned once.
    EXPECT_TRUE(EscalationRule::SecondGroups(groups, contacts, start, start + 119s).empty());
    EXPECT_EQ(EscalationRule::SecondGroups(groups, contacts, start, start + 120s), std::vector<long long>{9});
    EXPECT_EQ(EscalationRule::SecondGroups(groups, contacts, start, start + 10min), std::vector<long long>{9});
    // With only contact 11, group 1 lacks 12 and group 3 escalates nowhere.
    EXPECT_TRUE(EscalationRule::SecondGroups(groups, {11}, start, start + 10min).empty());
    EXPECT_TRUE(EscalationRule::SecondGroups({{5, 5, 0, {11}}}, {11}, start, start + 1min).empty()); // itself
}

TEST(OutageLength, DownSuffixCountsWholeMinutesFromTheFirstFailedRun) {
    const TimePoint t0 = FromLocal(2026, 3, 16, 10, 0, 5);
    struct Case {
        std::chrono::seconds after;
        const char* text;
    } cases[] = {{0s, " (down 0 min)"}, {59s, " (down 0 min)"}, {60s, " (down 1 min)"},
                 {12min + 30s, " (down 12 min)"}, {-5s, " (down 0 min)"}, {26h, " (down 1560 min)"}};
    for (const Case& c : cases) {
        // Whole minutes rounded down: 12 min 30 s gives 12, a time before the start 0, 26 hours
        // 1560.
        EXPECT_EQ(OutageLength::DownSuffix(t0, t0 + c.after), c.text);
    }
    OutageLength o;
    // Failed takes the service, the run's time and the failures before it; a count of 0 starts the
    // series at that time.
    o.Failed(1, t0, 0);
    o.Failed(1, t0 + 1min, 1); // the series goes on: its start stays
    EXPECT_EQ(o.Start(1), t0);
    o.Passed(1);
    EXPECT_EQ(o.Start(1), std::nullopt);
    o.Failed(1, t0 + 5min, 2); // a series under way when the engine started: start unknown
    EXPECT_EQ(o.Start(1), std::nullopt);
}

TEST(ResultRecordSuppressed, TheParentTravelsThroughTheSpoolAndIntoTheHistoryRow) {
    ResultRecord r;
    r.resultId = 5;
    r.serviceId = 7;
    r.time = "2026-03-16 10:00:05";
    r.counter = 1;
    r.status = "Failed";
    const auto plain = [](std::string_view s) { return std::string(s); };
    // Without a suppressing parent the record and its statements keep their first form.
    EXPECT_EQ(ResultStatements(r, plain).back(),
              "insert into access_history (access_datetime,service_id,response_time,service_status,"
              "result_id,report_counted) values (\"2026-03-16 10:00:05\",7,0,\"Failed\",5,if(cast(\"2026-03-16 10:00:05\" as datetime)<curdate(),0,1))");
    EXPECT_EQ(EncodeResult(r).substr(0, 8), std::string("\x01\0\0\0\0\0\0\0", 8));
    r.suppressedBy = 3;
    // A round trip with a parent keeps every field, suppressedBy included.
    EXPECT_EQ(DecodeResult(EncodeResult(r)), r);
    // With a parent the insert gains suppressed_by; report_counted is 0 for a result dated before
    // today and 1 otherwise.
    EXPECT_EQ(ResultStatements(r, plain).back(),
              "insert into access_history (access_datetime,service_id,response_time,service_status,"
              "result_id,report_counted,suppressed_by) values (\"2026-03-16 10:00:05\",7,0,\"Failed\",5,"
              "if(cast(\"2026-03-16 10:00:05\" as datetime)<curdate(),0,1),3)");
    ResultRecord other = r;
    other.resultId = 6;
    other.serviceId = 8;
    other.suppressedBy = 0;
    // The batch adds the column once any record has a parent, writes NULL for a suppressedBy of 0,
    // and leaves an existing row unchanged on a duplicate key.
    EXPECT_EQ(BatchStatements({r, other}, plain).back(),
              "insert into access_history (access_datetime,service_id,response_time,service_status,"
              "result_id,report_counted,suppressed_by) values (\"2026-03-16 10:00:05\",7,0,\"Failed\",5,"
              "if(cast(\"2026-03-16 10:00:05\" as datetime)<curdate(),0,1),3),(\"2026-03-16 10:00:05\",8,0,\"Failed\",6,"
              "if(cast(\"2026-03-16 10:00:05\" as datetime)<curdate(),0,1),NULL) on duplicate key update result_id=result_id");
}

} // namespace
