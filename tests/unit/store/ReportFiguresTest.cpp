// The pure parts of the availability report: joining day summaries, the alarm step, the
// percentile and the texts.
#include "store/ReportFigures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace velmora::report;

namespace {

// A run: its time and whether it passed ('P'), failed ('F') or ran in maintenance ('M',
// passed, or 'm', failed).
struct Sample {
    std::string time;
    char kind;
    long long ms = 10;
};

// What the server's day summary holds for these runs (in time order).
Stretch FromRuns(const std::vector<Sample>& runs) {
    Stretch s;
    std::string streakStart;
    long long streak = 0;
    for (const Sample& r : runs) {
        if (r.kind == 'M' || r.kind == 'm') {
            ++s.maintenance;
            continue;
        }
        ++s.runs;
        if (r.kind == 'P') {
            ++s.passed;
            s.responseSum += r.ms;
            ++s.responses[HistogramBucket(r.ms)];
            if (s.passed == 1) {
                s.firstPass = r.time;
                s.leadFailures = streak;
                s.leadStart = streak ? streakStart : "";
            } else if (streak > 0) {
                s.inner.push_back({streak, *TimeSeconds(r.time) - *TimeSeconds(streakStart)});
            }
            streak = 0;
        } else {
            if (streak++ == 0) streakStart = r.time;
        }
    }
    if (s.passed == 0) {
        s.leadFailures = streak;
        s.leadStart = streak ? streakStart : "";
    } else {
        s.trailFailures = streak;
        s.trailStart = streak ? streakStart : "";
    }
    return s;
}

// Runs one minute apart from 2026-11-02 10:00:00, one per letter of `pattern`.
std::vector<Sample> Minutely(const std::string& pattern) {
    std::vector<Sample> runs;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char t[64];
        std::snprintf(t, sizeof t, "2026-11-02 %02zu:%02zu:00", 10 + i / 60, i % 60);
        runs.push_back({t, pattern[i], static_cast<long long>(10 + i)});
    }
    return runs;
}

} // namespace

TEST(ReportFigures, JoiningPiecesGivesTheSummaryOfTheWhole) {
    for (const std::string pattern :
         {"PFFPFFFP", "FFFPPFF", "FFFF", "PPPP", "FMFPFmMFP", "MMM", "PFPFPF", "FFPMMFFFFPF", ""}) {
        const std::vector<Sample> runs = Minutely(pattern);
        const Stretch whole = FromRuns(runs);
        // Every split into two pieces, and the pieces one run each.
        for (size_t cut = 0; cut <= runs.size(); ++cut) {
            const Stretch joined = Join(FromRuns({runs.begin(), runs.begin() + cut}),
                                        FromRuns({runs.begin() + cut, runs.end()}));
            EXPECT_EQ(joined, whole) << pattern << " cut at " << cut;
        }
        Stretch oneByOne;
        for (const Sample& r : runs) oneByOne = Join(oneByOne, FromRuns({r}));
        EXPECT_EQ(oneByOne, whole) << pattern;
    }
}

TEST(ReportFigures, FirstAlarmStepFollowsTheRepetitionRule) {
    struct Case {
        long long n, k;
        std::optional<long long> step;
    } cases[] = {{3, 0, 3}, {3, 1, 3}, {3, 2, 6}, {1, 2, 2}, {4, 6, 12}, {2, 25, 10},
                 {5, 5, 5}, {0, 1, std::nullopt}, {-1, 0, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(FirstAlarmStep(c.n, c.k), c.step) << c.n << "," << c.k;
    }
}

TEST(ReportFigures, FinishCountsStreaksOutagesAndTheCarriedStreak) {
    const std::string start = "2026-11-02 00:00:00", end = "2026-11-03 00:00:00";
    struct Case {
        const char* pattern;
        long long carried, n, k;
        long long alarms, outage;
    } cases[] = {
        // Streaks of 2 and 3 between passes; N = 3 alarms for the second only. The longest
        // outage is from 10:04 to the pass at 10:07.
        {"PFFPFFFP", 0, 3, 1, 1, 180},
        // A streak carried in with 2 failures reaches N = 3 at the first failure of the day:
        // one series, counted from midnight to the pass at 10:01.
        {"FPPP", 2, 3, 1, 1, 10 * 3600 + 60},
        // Carried 3 already reached N before the period: no series here, the outage still counts.
        {"FPPP", 3, 3, 1, 0, 10 * 3600 + 60},
        // A carried streak ended by the first run.
        {"PPP", 5, 3, 1, 0, 10 * 3600},
        // Still failing at the end: the outage runs to the period's end.
        {"PPFFF", 0, 3, 0, 1, 14 * 3600 - 2 * 60},
        // N = 3, K = 2: the first alarm is at 6 failures, which 5 do not reach.
        {"PFFFFFP", 0, 3, 2, 0, 300},
        {"PFFFFFFP", 0, 3, 2, 1, 360},
        // N = 0 never alarms; nothing passed at all.
        {"FFFF", 0, 0, 1, 0, 14 * 3600},
        // Maintenance runs neither end nor extend a streak.
        {"PFFMMFP", 0, 3, 1, 1, 300},
        {"MMMM", 0, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const Stretch s = FromRuns(Minutely(c.pattern));
        const Figures f = Finish({7, "web", c.n, c.k}, s, c.carried, start, end);
        EXPECT_EQ(f.alarmSeries, c.alarms) << c.pattern << " carried " << c.carried;
        EXPECT_EQ(f.longestOutage, c.outage) << c.pattern << " carried " << c.carried;
        EXPECT_EQ(f.runs + f.maintenanceRuns, static_cast<long long>(std::string(c.pattern).size()));
        EXPECT_EQ(f.failed, f.runs - f.passed);
    }
}

TEST(ReportFigures, AvailabilityMeanAndPercentile) {
    // 20 passes of 10..29 ms and 3 failures: 20/23 = 86.956521..% -> 86.957.
    const Figures f = Finish({1, "t", 3, 1}, FromRuns(Minutely("PPPPPPPPPPFFFPPPPPPPPPP")), 0,
                             "2026-11-02 00:00:00", "2026-11-03 00:00:00");
    EXPECT_EQ(f.availabilityMilli, 86957);
    EXPECT_EQ(MilliText(f.availabilityMilli), "86.957");
    // (10+...+19 + 23+...+32) / 20 = 420 / 20
    EXPECT_EQ(TenthsText(f.meanResponseTenths), "21.0");
    // Nearest rank: the 19th of 20 sorted values.
    EXPECT_EQ(f.p95Response, 31);

    Histogram h;
    for (int v = 1; v <= 100; ++v) h[v] = 1;
    EXPECT_EQ(Percentile(h, 95), 95);
    EXPECT_EQ(Percentile({{40, 1}}, 95), 40);
    EXPECT_EQ(Percentile({}, 95), std::nullopt);
    EXPECT_EQ(Percentile({{10, 94}, {500, 6}}, 95), 500);
    EXPECT_EQ(Percentile({{10, 95}, {500, 5}}, 95), 10);

    for (const auto& [ms, bucket] : std::vector<std::pair<long long, long long>>{
             {0, 0}, {999, 999}, {1000, 1000}, {1234, 1230}, {45678, 45600}, {100999, 100000}, {-3, -3}}) {
        EXPECT_EQ(HistogramBucket(ms), bucket) << ms;
    }
    EXPECT_EQ(ParseHistogram(HistogramText({{5, 2}, {1230, 7}})), (Histogram{{5, 2}, {1230, 7}}));
    EXPECT_EQ(ParseHistogram("5:2;x:1;;7"), (Histogram{{5, 2}}));

    const Figures none = Finish({2, "idle", 3, 1}, Stretch{}, 0, "2026-11-02 00:00:00", "2026-11-03 00:00:00");
    EXPECT_EQ(none.availabilityMilli, std::nullopt);
    EXPECT_EQ(none.meanResponseTenths, std::nullopt);
    EXPECT_EQ(none.p95Response, std::nullopt);
}

TEST(ReportFigures, DatesAndTimes) {
    for (const char* good : {"2026-11-30", "2024-02-29", "1000-01-01", "9999-12-31"}) {
        EXPECT_TRUE(IsReportDate(good)) << good;
    }
    for (const char* bad : {"2026-02-29", "2026-11-31", "2026-13-01", "2026-1-01", "20261101", "2026/11/01",
                            "2026-11-01x", "", "0999-12-31", "2026-11-01 00:00:00"}) {
        EXPECT_FALSE(IsReportDate(bad)) << bad;
    }
    EXPECT_EQ(NextDate("2026-12-31"), "2027-01-01");
    EXPECT_EQ(NextDate("2024-02-28"), "2024-02-29");
    EXPECT_EQ(NextDate("2026-02-28"), "2026-03-01");
    EXPECT_EQ(*TimeSeconds("2026-11-03 00:00:00") - *TimeSeconds("2026-11-02 23:59:30"), 30);
    EXPECT_EQ(TimeSeconds("2026-11-02 24:00:00"), std::nullopt);
}

TEST(ReportFigures, Texts) {
    EXPECT_EQ(MilliText(100000), "100.000");
    EXPECT_EQ(MilliText(5), "0.005");
    EXPECT_EQ(MilliText(std::nullopt), "");
    EXPECT_EQ(TenthsText(125), "12.5");

    Figures a;
    a.serviceId = 3;
    a.title = "web \"front\"";
    a.runs = 1440;
    a.passed = 1439;
    a.failed = 1;
    a.maintenanceRuns = 60;
    a.availabilityMilli = 99931;
    a.alarmSeries = 1;
    a.longestOutage = 120;
    a.meanResponseTenths = 425;
    a.p95Response = 80;
    Figures b;
    b.serviceId = 4;
    b.title = "idle";
    EXPECT_EQ(JsonText({a, b}),
              "[\n {\"service_id\": 3, \"title\": \"web \\\"front\\\"\", \"runs\": 1440, \"passed\": 1439, "
              "\"failed\": 1, \"maintenance_runs\": 60, \"availability_percent\": 99.931, \"alarm_series\": 1, "
              "\"longest_outage_s\": 120, \"mean_response_ms\": 42.5, \"p95_response_ms\": 80},\n"
              " {\"service_id\": 4, \"title\": \"idle\", \"runs\": 0, \"passed\": 0, \"failed\": 0, "
              "\"maintenance_runs\": 0, \"availability_percent\": null, \"alarm_series\": 0, "
              "\"longest_outage_s\": 0, \"mean_response_ms\": null, \"p95_response_ms\": null}\n]\n");
    EXPECT_EQ(JsonText({}), "[]\n");
    const std::string table = TableText({a, b});
    EXPECT_NE(table.find("99.931"), std::string::npos);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
}
