#pragma once
// The pure parts of the availability report: the summary of a stretch of runs (one day, or
// several days joined), how summaries join, the response-time histogram with its percentile,
// the first alarm step of a service, and the texts the report is printed as. No database
// here: the server reduces the history to day summaries, these functions join them.
//
// Failure streaks are read over the runs outside maintenance, in time order; a maintenance
// run neither ends nor extends a streak. A streak's outage runs from its first failed run
// to the first passed run after it, clipped to the report's period.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::report {

// Seconds of a "yyyy-MM-dd HH:mm:ss" text, counted as if the text were UTC (differences
// between two such texts are then plain seconds); nothing for any other text.
std::optional<long long> TimeSeconds(const std::string& text);
// Whether `text` is a calendar date written "yyyy-MM-dd" (years 1000 to 9999).
bool IsReportDate(const std::string& text);
// The date after `date` ("yyyy-MM-dd", which must be a report date).
std::string NextDate(const std::string& date);

// A failure streak that began and ended inside one stretch of runs.
struct Streak {
    long long failures = 0;
    long long outage = 0; // seconds from its first failure to the pass that ended it
    bool operator==(const Streak&) const = default;
};

// Response times of passed runs: value -> number of runs. Values from 1000 ms on are kept
// to three significant digits (1234 -> 1230, 45678 -> 45600), below that exactly.
using Histogram = std::map<long long, long long>;
long long HistogramBucket(long long responseMs);
// "value:count;value:count" as the server writes it; pairs that do not parse are skipped.
Histogram ParseHistogram(const std::string& text);
std::string HistogramText(const Histogram& h);
// The nearest-rank percentile (0 < p <= 100): the smallest value v such that at least p % of
// the counted runs are at or below v. Nothing for an empty histogram.
std::optional<long long> Percentile(const Histogram& h, double p);

// "failures:outage;failures:outage" of the inner streaks, as the server writes them.
std::vector<Streak> ParseStreaks(const std::string& text);
std::string StreaksText(const std::vector<Streak>& streaks);

// The figures of one stretch of consecutive runs of one service.
struct Stretch {
    long long runs = 0;        // outside maintenance
    long long passed = 0;      // outside maintenance
    long long maintenance = 0; // runs inside a maintenance window
    long long responseSum = 0; // of the passed runs outside maintenance (ms)
    Histogram responses;
    // Failures before the first pass (all failures when nothing passed), and the time of the
    // first of them.
    long long leadFailures = 0;
    std::string leadStart;
    std::string firstPass;       // time of the first passed run; "" when none passed
    long long trailFailures = 0; // failures after the last pass (0 when nothing passed)
    std::string trailStart;
    std::vector<Streak> inner;   // streaks between two passes
    bool operator==(const Stretch&) const = default;
};

// The stretch of `a` followed by `b` (b's runs all later than a's).
Stretch Join(const Stretch& a, const Stretch& b);

// The failure at which a service's first alarm of a streak is due: N when the repetition
// setting K is 0 or 1, else the first count that is a multiple of both N and K (K above 10
// counts as 10). Nothing when N is 0 or below: no alarm is ever due.
std::optional<long long> FirstAlarmStep(long long n, long long k);

// One line of the report.
struct Figures {
    long long serviceId = 0;
    std::string title;
    long long runs = 0;
    long long passed = 0;
    long long failed = 0;
    long long maintenanceRuns = 0;
    std::optional<long long> availabilityMilli; // passed / runs in thousandths of a percent
    long long alarmSeries = 0;
    long long longestOutage = 0; // seconds
    std::optional<long long> meanResponseTenths; // tenths of a millisecond
    std::optional<long long> p95Response;        // ms
};

// What the report needs about a service beside its runs.
struct ServiceInfo {
    long long id = 0;
    std::string title;
    long long n = 0; // no_of_cons_alarm
    long long k = 1; // keep_on_sending
};

// The figures of a service over a period from its joined stretch. `carried` is the number
// of failures (outside maintenance) of the streak still running when the period began;
// such a streak's outage counts from `periodStart`. A streak still running at the end counts
// until `openEnd` (the period's end, or now when that is earlier). A streak counts as an
// alarm series in the period when its first alarm step falls inside the period.
Figures Finish(const ServiceInfo& service, const Stretch& s, long long carried,
               const std::string& periodStart, const std::string& openEnd);

// 99.931 from 99931; "" for nothing.
std::string MilliText(const std::optional<long long>& milli);
// 12.5 from 125; "" for nothing.
std::string TenthsText(const std::optional<long long>& tenths);

// The report as JSON: an array of one object per service with the keys service_id, title,
// runs, passed, failed, maintenance_runs, availability_percent, alarm_series,
// longest_outage_s, mean_response_ms, p95_response_ms (null where there is no value).
std::string JsonText(const std::vector<Figures>& rows);
// The column captions of the table and the values of one row as the table shows them.
const std::vector<std::string>& Captions();
std::vector<std::string> RowValues(const Figures& f);
// The report as an aligned text table (one header line, one line per service).
std::string TableText(const std::vector<Figures>& rows);

} // namespace velmora::report
