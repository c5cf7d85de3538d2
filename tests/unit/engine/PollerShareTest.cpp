// The share rule of the pollers, the decision on a name found in the poller table, and the
// poller's name from the settings.
#include "engine/PollerRegistry.h"
#include "engine/PollerShare.h"
#include "foundation/PollerName.h"
#include "store/RunClaims.h"
#include "store/ZUVOzedovUzivara.h"

#include <gtest/gtest.h>

#include <map>

using namespace velmora;

namespace {

// Every share here is built with the first live name as self, so live must not be empty. The
// owners do not depend on which poller computes them, as the first test checks.
std::map<long long, std::string> Owners(const std::vector<std::string>& live, long long count) {
    const PollerShare share(live, live.front());
    std::map<long long, std::string> out;
    for (long long id = 1; id <= count; ++id) {
        out[id] = share.Owner(id);
    }
    return out;
}

} // namespace

TEST(PollerShareTest, EveryPollerComputesTheSameOwnerAndOwnsItsShareOnly) {
    const std::vector<std::string> live = {"poller-c", "poller-a", "poller-b"};
    // b is given the names in another order and must still agree on every owner.
    const PollerShare a(live, "poller-a"), b({"poller-b", "poller-c", "poller-a"}, "poller-b"),
        c(live, "poller-c");
    for (long long id = 1; id <= 3000; ++id) {
        ASSERT_EQ(a.Owner(id), b.Owner(id));
        ASSERT_EQ(a.Owner(id), c.Owner(id));
        // Exactly one of the three runs it.
        ASSERT_EQ(int(a.Mine(id)) + int(b.Mine(id)) + int(c.Mine(id)), 1) << id;
    }
}

// Owners of ids 1 to 5000 are compared across three memberships: two pollers, three pollers, and
// three with alpha gone.
TEST(PollerShareTest, AMembershipChangeMovesOnlyTheChangedPollersServices) {
    const long long n = 5000;
    const auto two = Owners({"alpha", "beta"}, n);
    const auto three = Owners({"alpha", "beta", "gamma"}, n);
    const auto alphaGone = Owners({"beta", "gamma"}, n);
    int toGamma = 0;
    for (long long id = 1; id <= n; ++id) {
        // gamma arrives: a service either stays or moves to gamma.
        if (three.at(id) != two.at(id)) {
            ASSERT_EQ(three.at(id), "gamma") << id;
            ++toGamma;
        }
        // alpha leaves: only alpha's services move.
        if (three.at(id) != "alpha") {
            ASSERT_EQ(alphaGone.at(id), three.at(id)) << id;
        }
    }
    // Gamma must take between 1250 and 2500 of the 5000 ids, which lies around its fair third of
    // about 1667.
    EXPECT_GT(toGamma, n / 4);
    EXPECT_LT(toGamma, n / 2);
}

TEST(PollerShareTest, ServicesSpreadEvenlyOverTwoAndThreePollers) {
    struct Case {
        std::vector<std::string> live;
        long long first, count; // a block of consecutive ids, as the database gives them
    };
    // With 600 ids over two pollers the fair share is 300, so each must own between 225 and 375.
    // The cases also cover a block of high ids and two names where one is the prefix of the other.
    const Case cases[] = {
        {{"host1", "host2"}, 1, 600},
        {{"host1", "host2"}, 100000, 200},
        {{"node-a", "node-b", "node-c"}, 1, 600},
        {{"web01", "web01-console"}, 1, 1000},
    };
    for (const Case& c : cases) {
        std::map<std::string, int> count;
        const PollerShare share(c.live, c.live.front());
        for (long long id = c.first; id < c.first + c.count; ++id) {
            ++count[share.Owner(id)];
        }
        const double fair = double(c.count) / double(c.live.size());
        for (const std::string& name : c.live) {
            EXPECT_GT(count[name], fair * 0.75) << name << " of " << c.count;
            EXPECT_LT(count[name], fair * 1.25) << name << " of " << c.count;
        }
    }
}

TEST(PollerShareTest, SelfAloneOrAbsentFromTheListAndTheHousekeeper) {
    // With no names read, the poller counts itself alone, owns every id, and does the
    // housekeeping.
    const PollerShare none({}, "solo");
    EXPECT_TRUE(none.Alone());
    EXPECT_TRUE(none.Mine(42));
    EXPECT_TRUE(none.Housekeeper());
    // Its own heartbeat not read back yet: it still counts itself.
    const PollerShare missing({"b", "c"}, "a");
    EXPECT_FALSE(missing.Alone());
    // A self missing from the list is added in, and the names come back sorted.
    EXPECT_EQ(missing.Names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(missing.Housekeeper());
    // A duplicated name counts once. Here "b" is not the housekeeper, while in the case above the
    // first of the sorted names, "a", was.
    EXPECT_FALSE(PollerShare({"a", "b", "b"}, "b").Housekeeper());
    EXPECT_EQ(PollerShare({"a", "b", "b"}, "b").Names().size(), 2u);
    // The hash is fixed: the same on every platform and in every release.
    EXPECT_EQ(PollerShare::Weight("a", 1), PollerShare::Weight("a", 1));
    EXPECT_NE(PollerShare::Weight("a", 1), PollerShare::Weight("a", 2));
    EXPECT_EQ(PollerShare::Weight("poller-a", 1), 0xda95c15dfeab320fULL);
}

TEST(PollerRegistryTest, DecisionOnTheRowFoundUnderTheName) {
    using D = PollerRegistry::Decision;
    // Processes 100 and 200 count as running. The deciding process is pid 100 on host "here".
    const auto running = [](long long pid) { return pid == 100 || pid == 200; };
    const auto row = [](std::string host, long long pid, bool alive) {
        PollerRow r;
        r.name = "p";
        r.host = std::move(host);
        r.pid = pid;
        r.alive = alive;
        return std::optional<PollerRow>(r);
    };
    struct Case {
        const char* what;
        std::optional<PollerRow> found;
        D expected;
    } cases[] = {
        {"no row", std::nullopt, D::Insert},
        {"live, other host", row("other", 100, true), D::Refuse},
        {"live, this host, process running", row("here", 200, true), D::Refuse},
        {"live, this host, process gone (crash)", row("here", 300, true), D::TakeOver},
        {"live, other host, pid not running here", row("other", 300, true), D::Refuse},
        {"this very process", row("here", 100, true), D::TakeOver},
        {"dead, other host", row("other", 100, false), D::TakeOver},
    };
    for (const Case& c : cases) {
        // Decide settles on Insert when no row is found. A live row from another host is refused
        // whatever its pid. A live row from this host is taken over when its pid is not running,
        // or when the pid is this process itself. A dead row is always taken over.
        EXPECT_EQ(PollerRegistry::Decide(c.found, "here", 100, running), c.expected) << c.what;
    }
    PollerRow other;
    other.name = "web01";
    other.host = "web01.example";
    other.pid = 4242;
    EXPECT_EQ(PollerRegistry::RefusalText(other),
              "Another poller named web01 is running on web01.example (pid 4242); set [Poller] "
              "Name= to a name of its own.");
}

TEST(PollerRegistryTest, ServicesOfTheLastMinute) {
    PollerRegistry r("p", "h", 1, "1");
    const TimePoint t0 = std::chrono::system_clock::from_time_t(1'800'000'000);
    // Nothing has been noted yet, so the count is zero.
    EXPECT_EQ(r.RunInLastMinute(t0), 0);
    r.NoteRun(t0, 40);
    EXPECT_EQ(r.RunInLastMinute(t0 + std::chrono::seconds(10)), 40);
    r.NoteRun(t0 + std::chrono::seconds(60), 25);
    // At t0 + 70 s, the 40 noted at t0 no longer show. At t0 + 121 s, the 25 noted at t0 + 60 s
    // are gone too.
    EXPECT_EQ(r.RunInLastMinute(t0 + std::chrono::seconds(70)), 25);
    EXPECT_EQ(r.RunInLastMinute(t0 + std::chrono::seconds(121)), 0);
}

TEST(PollerNameTest, FromTheSettingOrTheHostName) {
    // Leading and trailing spaces of the setting are trimmed, the host name stands in for an empty
    // setting, and the third argument appends "-console". With both texts empty the name is
    // "localhost".
    EXPECT_EQ(PollerNameFrom("", "web01", false), "web01");
    EXPECT_EQ(PollerNameFrom("", "web01", true), "web01-console");
    EXPECT_EQ(PollerNameFrom("  edge-1 ", "web01", false), "edge-1");
    EXPECT_EQ(PollerNameFrom("edge-1", "web01", true), "edge-1-console");
    EXPECT_EQ(PollerNameFrom("", "", false), "localhost");
    // Cut to the column's 64 bytes, never inside a character.
    const std::string longName = std::string(63, 'x') + "\xC3\xA9";
    EXPECT_EQ(PollerNameFrom(longName, "h", false), std::string(63, 'x'));
    EXPECT_EQ(PollerNameFrom(std::string(70, 'y'), "h", false).size(), 64u);
    EXPECT_FALSE(LocalHostName().empty());
}

TEST(RunClaimsTest, ClaimStatementNeverTakesAMinuteAnotherPollerHolds) {
    ZUVOzedovUzivara db; // no connection: the texts are escaped all the same
    // An empty id list yields no statement.
    EXPECT_EQ(RunClaims::ClaimStatement(db, "a", 5, {}), "");
    // The name is escaped inside double quotes, and every id gets a row for the same minute. On a
    // duplicate key, the poller column changes only for a later minute or the same poller, so
    // another poller's claim for the same minute is kept.
    EXPECT_EQ(RunClaims::ClaimStatement(db, "o\"b", 29000000, {3, 7}),
              "insert into service_claim (service_id,run_minute,poller) values "
              "(3,29000000,\"o\\\"b\"),(7,29000000,\"o\\\"b\") on duplicate key update "
              "poller=if(values(run_minute)>run_minute or poller=values(poller),values(poller),poller),"
              "run_minute=if(poller=values(poller),values(run_minute),run_minute)");
    // Epoch seconds are cut to whole minutes: 1,800,000,059 / 60 gives 30,000,000, and the 59
    // seconds are dropped.
    EXPECT_EQ(RunClaims::RunMinute(1'800'000'059), 30'000'000);
    EXPECT_TRUE(IsWriteConflict(1213));
    EXPECT_TRUE(IsWriteConflict(1205));
    EXPECT_FALSE(IsWriteConflict(1062));
}
