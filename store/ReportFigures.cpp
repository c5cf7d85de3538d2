/*
 * Computes per-service report figures from run counts, response-time histograms and failure
 * streaks, and renders them as JSON or as an aligned text table. Histograms and streak lists
 * travel as "a:b;c:d" text, read by ParsePairs and written back by HistogramText and StreaksText.
 * Join merges two consecutive Stretches of runs, keeping the failures before the first pass and
 * after the last pass open so that a streak crossing the boundary is counted once. Finish then
 * closes those open ends against the period's start and end, the failures carried in from before,
 * and the step from FirstAlarmStep. Percentages and means are kept as scaled integers
 * (thousandths, tenths) and turned into decimal text only by Fixed.
 */
#include "ReportFigures.h"

#include "foundation/JsonEscape.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace velmora::report {

namespace {

// Reads `count` digits starting at `from`; *value is written only when all of them are digits and
// inside the string.
bool Digits(const std::string& s, size_t from, size_t count, int* value) {
    int v = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') {
            return false;
        }
        v = v * 10 + (s[i] - '0');
    }
    *value = v;
    return true;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : days[m - 1];
}

// Looks only at the first ten characters, so a longer text such as a full time passes;
// IsReportDate and TimeSeconds add their own length checks. Years below 1000 are refused.
bool ParseDate(const std::string& s, int* y, int* m, int* d) {
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, y) ||
        !Digits(s, 5, 2, m) || !Digits(s, 8, 2, d)) {
        return false;
    }
    return *y >= 1000 && *m >= 1 && *m <= 12 && *d >= 1 && *d <= DaysInMonth(*y, *m);
}

// The whole text must be one integer. from_chars takes a leading minus but no plus, spaces or
// trailing characters, and empty text is refused.
std::optional<long long> ParseNumber(const std::string& s) {
    long long v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) {
        return std::nullopt;
    }
    return v;
}

// "a:b;c:d" -> pairs; pairs that do not parse are skipped.
std::vector<std::pair<long long, long long>> ParsePairs(const std::string& text) {
    std::vector<std::pair<long long, long long>> out;
    size_t from = 0;
    // Items without a colon, with a bad number on either side, or empty (two semicolons in a row)
    // are dropped: "5:2;x:1;;7:3" gives (5,2) and (7,3).
    while (from < text.size()) {
        size_t end = text.find(';', from);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string item = text.substr(from, end - from);
        const size_t colon = item.find(':');
        if (colon != std::string::npos) {
            const auto a = ParseNumber(item.substr(0, colon));
            const auto b = ParseNumber(item.substr(colon + 1));
            if (a && b) {
                out.emplace_back(*a, *b);
            }
        }
        from = end + 1;
    }
    return out;
}

std::string JsonString(const std::string& text) { return "\"" + JsonEscape(text) + "\""; }

// Works on the magnitude as unsigned, so the most negative value negates without overflow. scale
// must be 10^decimals, so the remainder has at most `decimals` digits and is zero-padded on the
// left. Example: 1005 at scale 1000 gives "1.005", and -5 at scale 10 gives "-0.5".
std::string Fixed(long long value, int scale, int decimals) {
    const bool negative = value < 0;
    const unsigned long long v = negative ? -static_cast<unsigned long long>(value) : value;
    std::string frac = std::to_string(v % scale);
    frac.insert(0, static_cast<size_t>(decimals) - frac.size(), '0');
    return (negative ? "-" : "") + std::to_string(v / scale) + "." + frac;
}

// a / b rounded half up, for a >= 0 and b > 0.
long long RoundedRatio(long long a, long long b) { return (2 * a + b) / (2 * b); }

} // namespace

// Returns seconds since the Unix epoch: the calendar day is counted with std::chrono and the clock
// time is added, with no time zone applied. The difference of two results is therefore the plain
// calendar span between the two texts.
std::optional<long long> TimeSeconds(const std::string& text) {
    int y, mo, d, h, mi, s;
    if (text.size() != 19 || !ParseDate(text, &y, &mo, &d) || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || !Digits(text, 11, 2, &h) || !Digits(text, 14, 2, &mi) ||
        !Digits(text, 17, 2, &s) || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const sys_days day = year{y} / month{static_cast<unsigned>(mo)} / static_cast<unsigned>(d);
    return static_cast<long long>(day.time_since_epoch().count()) * 86400 + h * 3600 + mi * 60 + s;
}

bool IsReportDate(const std::string& text) {
    int y, m, d;
    return text.size() == 10 && ParseDate(text, &y, &m, &d);
}

// Expects a date that IsReportDate accepts. A day past the month's end rolls into the 1st of the
// next month, and past December into January of the next year, with leap years respected.
std::string NextDate(const std::string& date) {
    int y = 0, m = 0, d = 0;
    ParseDate(date, &y, &m, &d);
    if (++d > DaysInMonth(y, m)) {
        d = 1;
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

// Values below 1000 ms are kept exact; larger ones are truncated to three significant digits. step
// grows tenfold for each digit past the third, so 1234 becomes 1230 and 56789 becomes 56700.
long long HistogramBucket(long long ms) {
    if (ms < 1000) {
        return ms;
    }
    long long step = 1;
    for (long long v = ms; v >= 1000; v /= 10) {
        step *= 10;
    }
    return ms - ms % step;
}

// Pairs with the same value are summed into one bucket, and pairs that do not parse are dropped.
Histogram ParseHistogram(const std::string& text) {
    Histogram h;
    for (const auto& [value, count] : ParsePairs(text)) {
        h[value] += count;
    }
    return h;
}

std::string HistogramText(const Histogram& h) {
    std::string out;
    for (const auto& [value, count] : h) {
        out += (out.empty() ? "" : ";") + std::to_string(value) + ":" + std::to_string(count);
    }
    return out;
}

// Walks the buckets in ascending value order until the running count reaches the rank. Example:
// {100:10, 200:10} at p 95 gives rank 19, which is reached in the 200 bucket, so the result is
// 200. An empty histogram or a non-positive total gives nothing.
std::optional<long long> Percentile(const Histogram& h, double p) {
    long long total = 0;
    for (const auto& [value, count] : h) {
        total += count;
    }
    if (total <= 0) {
        return std::nullopt;
    }
    // Nearest rank: ceil(p/100 * n), at least 1; the small margin keeps 95 * 20 / 100 at 19.
    const long long rank =
        std::max(1LL, static_cast<long long>(std::ceil(p * static_cast<double>(total) / 100.0 - 1e-9)));
    long long seen = 0;
    for (const auto& [value, count] : h) {
        seen += count;
        if (seen >= rank) {
            return value;
        }
    }
    // Fallback when the running count never reaches the rank: the largest value.
    return h.rbegin()->first;
}

std::vector<Streak> ParseStreaks(const std::string& text) {
    std::vector<Streak> out;
    for (const auto& [failures, outage] : ParsePairs(text)) {
        out.push_back({failures, outage});
    }
    return out;
}

std::string StreaksText(const std::vector<Streak>& streaks) {
    std::string out;
    for (const Streak& s : streaks) {
        out += (out.empty() ? "" : ";") + std::to_string(s.failures) + ":" + std::to_string(s.outage);
    }
    return out;
}

// a is the earlier stretch and b the one right after it. Counts and histograms are summed, and the
// streaks are rejoined so that failures at a's end and b's start count as one streak. A stretch
// with no pass is treated as holding all its failures in leadFailures, which is why the cases turn
// on passed.
Stretch Join(const Stretch& a, const Stretch& b) {
    Stretch r;
    r.runs = a.runs + b.runs;
    r.passed = a.passed + b.passed;
    r.maintenance = a.maintenance + b.maintenance;
    r.responseSum = a.responseSum + b.responseSum;
    r.responses = a.responses;
    for (const auto& [value, count] : b.responses) {
        r.responses[value] += count;
    }
    const bool aPass = a.passed > 0, bPass = b.passed > 0;
    if (!aPass) {
        // a is failures only: they lead into b.
        r.leadFailures = a.leadFailures + b.leadFailures;
        r.leadStart = a.leadFailures > 0 ? a.leadStart : b.leadStart;
        r.firstPass = b.firstPass;
        r.trailFailures = b.trailFailures;
        r.trailStart = b.trailStart;
        r.inner = b.inner;
        return r;
    }
    r.leadFailures = a.leadFailures;
    r.leadStart = a.leadStart;
    r.firstPass = a.firstPass;
    r.inner = a.inner;
    if (!bPass) {
        // b is failures only: they extend a's trailing streak.
        r.trailFailures = a.trailFailures + b.leadFailures;
        r.trailStart = a.trailFailures > 0 ? a.trailStart : b.leadStart;
        return r;
    }
    // a's trailing streak and b's leading one are one streak, ended by b's first pass.
    const long long joined = a.trailFailures + b.leadFailures;
    if (joined > 0) {
        const std::string& start = a.trailFailures > 0 ? a.trailStart : b.leadStart;
        const auto from = TimeSeconds(start), to = TimeSeconds(b.firstPass);
        // The outage runs from the streak's first failure to b's first pass; it is 0 when negative
        // or when either time does not parse.
        r.inner.push_back({joined, from && to ? std::max(0LL, *to - *from) : 0});
    }
    r.inner.insert(r.inner.end(), b.inner.begin(), b.inner.end());
    r.trailFailures = b.trailFailures;
    r.trailStart = b.trailStart;
    return r;
}

// Returns the least common multiple of n and k, with k capped at 10 and any k of 1 or less giving
// n. It is computed as n / gcd * k, dividing first. Example: n 4 and k 6 give gcd 2 and 4 / 2 * 6
// = 12. n of 0 gives nothing, and Finish then counts no alarm series.
std::optional<long long> FirstAlarmStep(long long n, long long k) {
    if (n <= 0) {
        return std::nullopt;
    }
    k = std::min(k, 10LL);
    if (k <= 1) {
        return n;
    }
    // The least common multiple of N and K (at least N).
    long long a = n, b = k;
    while (b != 0) {
        const long long t = a % b;
        a = b;
        b = t;
    }
    return n / a * k;
}

// carried is the number of failures in a row just before periodStart, and openEnd closes streaks
// still running at the end of the period. Availability is in thousandths of a percent: 2 of 3
// passed gives (200000*2 + 3) / 6 = 66667, printed as 66.667.
Figures Finish(const ServiceInfo& service, const Stretch& s, long long carried,
               const std::string& periodStart, const std::string& openEnd) {
    Figures f;
    f.serviceId = service.id;
    f.title = service.title;
    f.runs = s.runs;
    f.passed = s.passed;
    f.failed = s.runs - s.passed;
    f.maintenanceRuns = s.maintenance;
    if (s.runs > 0) {
        f.availabilityMilli = RoundedRatio(s.passed * 100000, s.runs);
    }
    if (s.passed > 0) {
        // RoundedRatio needs a non-negative numerator, so a negative sum is rounded on its
        // magnitude and negated. Example: 1001 ms over 3 passes gives (10010*2 + 3) / 6 = 3337
        // tenths, printed as 333.7 ms.
        f.meanResponseTenths = s.responseSum >= 0 ? RoundedRatio(s.responseSum * 10, s.passed)
                                                  : -RoundedRatio(-s.responseSum * 10, s.passed);
        f.p95Response = Percentile(s.responses, 95);
    }
    const std::optional<long long> step = FirstAlarmStep(service.n, service.k);
    const auto begin = TimeSeconds(periodStart), end = TimeSeconds(openEnd);
    const auto span = [](std::optional<long long> from, std::optional<long long> to) {
        return from && to ? std::max(0LL, *to - *from) : 0LL;
    };
    // The streak the period opens with (carried over from before it, or its own first failures).
    const long long leading = carried + s.leadFailures;
    if (leading > 0) {
        const auto from = carried > 0 ? begin : TimeSeconds(s.leadStart);
        const auto to = s.passed > 0 ? TimeSeconds(s.firstPass) : end;
        f.longestOutage = std::max(f.longestOutage, span(from, to));
        // The leading streak counts only when the step is crossed inside the period. With step 3,
        // 2 carried and 4 more counts (2 < 3 <= 6); with 5 carried it does not.
        if (step && carried < *step && *step <= leading) {
            ++f.alarmSeries;
        }
    }
    for (const Streak& st : s.inner) {
        f.longestOutage = std::max(f.longestOutage, st.outage);
        if (step && st.failures >= *step) {
            ++f.alarmSeries;
        }
    }
    // With no pass at all, every failure sits in the leading streak handled above, so a trailing
    // streak is taken only after a pass. It counts as an alarm series once it has reached the
    // step, even though it is still open at openEnd.
    if (s.passed > 0 && s.trailFailures > 0) {
        f.longestOutage = std::max(f.longestOutage, span(TimeSeconds(s.trailStart), end));
        if (step && s.trailFailures >= *step) {
            ++f.alarmSeries;
        }
    }
    return f;
}

std::string MilliText(const std::optional<long long>& milli) {
    return milli ? Fixed(*milli, 1000, 3) : std::string();
}

std::string TenthsText(const std::optional<long long>& tenths) {
    return tenths ? Fixed(*tenths, 10, 1) : std::string();
}

// Missing figures become JSON null, and an empty list prints "[]" and a line end.
std::string JsonText(const std::vector<Figures>& rows) {
    const auto orNull = [](const std::string& v) { return v.empty() ? std::string("null") : v; };
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const Figures& f = rows[i];
        out += std::string(i ? ",\n " : "\n ") + "{\"service_id\": " + std::to_string(f.serviceId) +
               ", \"title\": " + JsonString(f.title) + ", \"runs\": " + std::to_string(f.runs) +
               ", \"passed\": " + std::to_string(f.passed) + ", \"failed\": " + std::to_string(f.failed) +
               ", \"maintenance_runs\": " + std::to_string(f.maintenanceRuns) +
               ", \"availability_percent\": " + orNull(MilliText(f.availabilityMilli)) +
               ", \"alarm_series\": " + std::to_string(f.alarmSeries) +
               ", \"longest_outage_s\": " + std::to_string(f.longestOutage) +
               ", \"mean_response_ms\": " + orNull(TenthsText(f.meanResponseTenths)) +
               ", \"p95_response_ms\": " +
               (f.p95Response ? std::to_string(*f.p95Response) : std::string("null")) + "}";
    }
    return out + (rows.empty() ? "]\n" : "\n]\n");
}

// Must list the columns in RowValues' order; TableText also sizes its width vector by this list.
const std::vector<std::string>& Captions() {
    static const std::vector<std::string> captions = {
        "Id", "Title", "Runs", "Passed", "Failed", "Maintenance runs", "Availability %",
        "Alarm series", "Longest outage (s)", "Mean response (ms)", "P95 response (ms)"};
    return captions;
}

std::vector<std::string> RowValues(const Figures& f) {
    return {std::to_string(f.serviceId),
            f.title,
            std::to_string(f.runs),
            std::to_string(f.passed),
            std::to_string(f.failed),
            std::to_string(f.maintenanceRuns),
            f.availabilityMilli ? MilliText(f.availabilityMilli) : "-",
            std::to_string(f.alarmSeries),
            std::to_string(f.longestOutage),
            f.meanResponseTenths ? TenthsText(f.meanResponseTenths) : "-",
            f.p95Response ? std::to_string(*f.p95Response) : "-"};
}

// Each column is as wide as its widest cell, captions included, with two spaces between columns,
// and trailing spaces are trimmed from every line.
std::string TableText(const std::vector<Figures>& rows) {
    std::vector<std::vector<std::string>> cells = {Captions()};
    for (const Figures& f : rows) {
        cells.push_back(RowValues(f));
    }
    std::vector<size_t> width(Captions().size(), 0);
    for (const auto& line : cells) {
        for (size_t c = 0; c < line.size(); ++c) {
            width[c] = std::max(width[c], line[c].size());
        }
    }
    std::string out;
    for (const auto& line : cells) {
        std::string text;
        for (size_t c = 0; c < line.size(); ++c) {
            // The title is aligned left, the figures right.
            const std::string pad(width[c] - line[c].size(), ' ');
            text += (c ? "  " : "") + (c == 1 ? line[c] + pad : pad + line[c]);
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        out += text + "\n";
    }
    return out;
}

} // namespace velmora::report
