/*
 * Renders the engine's state in the Prometheus text format. The output holds per-service gauges
 * from a table of ServiceGauge rows, then engine counters, pool gauges, the tick lateness
 * histogram, database and spool gauges, build info and the process start time. MetricsTextBuilder
 * keeps each service's rendered lines by id, with the version they came from, so a scrape
 * re-renders only changed services and drops ids no longer listed. Label values pass through
 * AppendEscaped. Stored local times become epoch seconds through StoredTimeToEpoch, which
 * EpochCache calls once per minute within one build.
 */
#include "PrometheusText.h"

#include "foundation/CleanText.h"
#include "foundation/Clock.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace velmora {

namespace {

// The shortest text that reads back as `v`; whole numbers (timestamps, counts) without an
// exponent.
std::string Number(double v) {
    // Whole values inside ±1e15 fit a long long and print as integers: 1700000000.0 gives
    // "1700000000", while 0.25 goes through to_chars as "0.25".
    if (v > -1e15 && v < 1e15 && v == static_cast<double>(static_cast<long long>(v))) {
        return std::to_string(static_cast<long long>(v));
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// The HELP and TYPE lines come before a family's samples. The help text is written as given,
// without escaping.
void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// The number as Number() writes it, appended without a temporary.
void AppendNumber(std::string& out, double v) {
    // Makes the same choice as Number, so both give the same text for any value.
    char buf[64];
    const auto r = v > -1e15 && v < 1e15 && v == static_cast<double>(static_cast<long long>(v))
                       ? std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v))
                       : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

// `labels` comes without braces, and empty labels give a bare name.
void Sample(std::string& out, std::string_view name, std::string_view labels,
            const std::string& value) {
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    out += value;
    out += '\n';
}

// Text of printable ASCII only needs no cleaning (the common case, and the fast one).
bool PlainAscii(std::string_view text) {
    for (const char c : text) {
        // A byte at or above 0x80 is negative when char is signed and fails the first test; 0x7F
        // fails the second.
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

void AppendEscaped(std::string& out, std::string_view value) {
    std::string cleaned;
    if (!PlainAscii(value)) {
        // Any other text goes through CleanText first, and the escaping below works on its result.
        cleaned = CleanText(value, kNoCharLimit);
        value = cleaned;
    }
    // The fast path applies when nothing needs a backslash.
    if (value.find_first_of("\\\"\n") == std::string_view::npos) {
        out += value;
        return;
    }
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
}

void AppendLabel(std::string& out, std::string_view name, std::string_view value) {
    out += name;
    out += "=\"";
    AppendEscaped(out, value);
    out += '"';
}

std::string Label(std::string_view name, std::string_view value) {
    std::string s;
    AppendLabel(s, name, value);
    return s;
}

// Stored times to epoch seconds, with the local minute's conversion kept: the results of
// one minute share it, so a scrape converts each minute once.
class EpochCache {
public:
    // Accepts only the 19-character form "yyyy-MM-dd HH:mm:ss". The first 16 characters name the
    // minute and the last two give the seconds, 00 to 59. Two times in the same minute with
    // seconds 05 and 42 convert the minute once and give E+5 and E+42, where E is the minute's
    // epoch.
    std::optional<double> operator()(const std::string& text) {
        if (text.size() != 19) {
            return std::nullopt;
        }
        const std::string_view minute(text.data(), 16);
        // This may read non-digits, but the result is used only after the check below passes.
        const int seconds = (text[17] - '0') * 10 + (text[18] - '0');
        if (text[16] != ':' || text[17] < '0' || text[17] > '5' || text[18] < '0' ||
            text[18] > '9') {
            return std::nullopt;
        }
        // Only the latest minute is kept, so the cache helps when consecutive services share a
        // minute. A minute that failed to convert is remembered as invalid.
        if (minute != minute_) {
            double t = 0;
            minuteValid_ = StoredTimeToEpoch(std::string(minute) + ":00", t);
            minuteEpoch_ = t;
            minute_ = std::string(minute);
        }
        if (!minuteValid_) {
            return std::nullopt;
        }
        return minuteEpoch_ + seconds;
    }

private:
    std::string minute_;
    bool minuteValid_ = false;
    double minuteEpoch_ = 0;
};

// One per-service gauge: its name, help and the value of a service (none: no sample).
// A feature with a value per service adds a row here.
struct ServiceGauge {
    const char* name;
    const char* help;
    // Returns nullopt when the service gets no sample line for this gauge.
    std::optional<double> (*value)(const ServiceStatus&, EpochCache&);
};

const std::vector<ServiceGauge>& ServiceGauges() {
    static const std::vector<ServiceGauge> gauges = {
        {"velmora_service_up", "1 when the service's last check passed, 0 when it failed.",
         [](const ServiceStatus& s, EpochCache&) -> std::optional<double> {
             // Any other status, including an empty one, gives no sample.
             if (s.status == "Passed") {
                 return 1;
             }
             if (s.status == "Failed") {
                 return 0;
             }
             return std::nullopt;
         }},
        {"velmora_service_response_time_seconds",
         "Response time of the service's last check stored by this engine.",
         [](const ServiceStatus& s, EpochCache&) -> std::optional<double> {
             // With no stored response time there is no sample; 1250 ms gives 1.25.
             if (!s.responseMs) {
                 return std::nullopt;
             }
             return static_cast<double>(*s.responseMs) / 1000.0;
         }},
        {"velmora_service_consecutive_failures", "Consecutive failed checks of the service.",
         [](const ServiceStatus& s, EpochCache&) -> std::optional<double> { return s.consecutiveFailures; }},
        {"velmora_service_in_maintenance", "1 while the service is inside a maintenance window.",
         [](const ServiceStatus& s, EpochCache&) -> std::optional<double> { return s.inMaintenance ? 1 : 0; }},
        {"velmora_service_acknowledged", "1 while the service's failure is acknowledged.",
         [](const ServiceStatus& s, EpochCache&) -> std::optional<double> { return s.acknowledged ? 1 : 0; }},
        {"velmora_service_last_result_timestamp_seconds",
         "Time of the service's last stored result.",
         [](const ServiceStatus& s, EpochCache& epoch) { return epoch(s.lastAccess); }},
    };
    return gauges;
}

// std::map iterates in key order, so the samples come in the same order on every scrape.
void LabeledCounter(std::string& out, const char* name, const char* label, const char* help,
                    const std::map<std::string, uint64_t>& values) {
    Family(out, name, "counter", help);
    for (const auto& [key, n] : values) {
        Sample(out, name, Label(label, key), std::to_string(n));
    }
}

} // namespace

std::string EscapeLabelValue(std::string_view value) {
    std::string out;
    AppendEscaped(out, value);
    return out;
}

// sscanf returns 7 when any character follows the seconds, so trailing text is refused. The ranges
// allow a leap second of 60 and day 31 in any month.
bool StoredTimeToEpoch(std::string_view text, double& seconds) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    const std::string t(text);
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) !=
            6 ||
        y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) {
        return false;
    }
    seconds = static_cast<double>(
        std::chrono::duration_cast<std::chrono::seconds>(
            FromLocal(y, mo, d, h, mi, s).time_since_epoch())
            .count());
    return true;
}

std::string BuildMetricsText(const std::vector<ServiceStatus>& services,
                             const EngineMetrics::Counters& c, const ProcessInfo& info) {
    MetricsTextBuilder builder;
    return builder.Build(services, c, info);
}

std::string MetricsTextBuilder::Build(const std::vector<ServiceStatus>& services,
                                      const EngineMetrics::Counters& c, const ProcessInfo& info) {
    const std::vector<ServiceGauge>& gauges = ServiceGauges();
    // Each changed service's samples, its labels escaped once for all its gauges.
    std::vector<const Lines*> ordered;
    ordered.reserve(services.size());
    EpochCache epoch;
    std::string labels;
    // The starting size is a reserve estimate that leaves room for the engine families written
    // after the gauges.
    size_t bytes = 4096;
    for (const ServiceStatus& s : services) {
        Lines& l = lines_[s.id];
        // A service's lines are rebuilt when it has none yet or its version differs. Version 0 is
        // always rebuilt.
        if (l.samples.empty() || l.version != s.version || s.version == 0) {
            labels.clear();
            // For id 3 and title "Web" the prefix starts {id="3",title="Web", and it ends with "}
            // " so that each line is name, labels, then value.
            labels += "{id=\"";
            labels += std::to_string(s.id);
            labels += "\",";
            AppendLabel(labels, "title", s.title);
            labels += ',';
            AppendLabel(labels, "type", s.type);
            labels += ',';
            AppendLabel(labels, "host", s.host);
            labels += "} ";
            // Every gauge gets a slot, even an empty one, so index g matches gauges[g] for every
            // service.
            l.samples.assign(gauges.size(), std::string());
            for (size_t g = 0; g < gauges.size(); ++g) {
                if (const auto v = gauges[g].value(s, epoch)) {
                    std::string& line = l.samples[g];
                    line += gauges[g].name;
                    line += labels;
                    AppendNumber(line, *v);
                    line += '\n';
                }
            }
            l.version = s.version;
        }
        for (const std::string& line : l.samples) {
            bytes += line.size();
        }
        ordered.push_back(&l);
    }
    // More entries than services means some ids have vanished. Moving the kept entries into a new
    // map invalidates the pointers in `ordered`, so those pointers are collected again.
    if (lines_.size() > services.size()) {
        // Services gone since the last build.
        std::unordered_map<long long, Lines> kept;
        kept.reserve(services.size());
        for (const ServiceStatus& s : services) {
            kept.emplace(s.id, std::move(lines_[s.id]));
        }
        lines_ = std::move(kept);
        ordered.clear();
        for (const ServiceStatus& s : services) {
            ordered.push_back(&lines_[s.id]);
        }
    }
    std::string out;
    out.reserve(bytes);
    // The output is grouped by gauge: one HELP/TYPE pair, then each service's line for that gauge
    // in the order of `services`. An empty slot adds nothing.
    for (size_t g = 0; g < gauges.size(); ++g) {
        Family(out, gauges[g].name, "gauge", gauges[g].help);
        for (const Lines* l : ordered) {
            out += l->samples[g];
        }
    }

    // Every configured type has its counter from the start, so a rate works from 0.
    std::map<std::string, uint64_t> checks = c.checksByType;
    for (const ServiceStatus& s : services) {
        checks.emplace(s.type, 0);
    }
    LabeledCounter(out, "velmora_checks_total", "type", "Checks run, by check type.", checks);
    Family(out, "velmora_checks_given_up_total", "counter",
           "Checks the pool gave up without running them (queue full or waited too long).");
    Sample(out, "velmora_checks_given_up_total", "", std::to_string(c.checksGivenUp));
    LabeledCounter(out, "velmora_alarms_sent_total", "method", "Alarm deliveries sent, by method.",
                   c.alarmsSent);
    LabeledCounter(out, "velmora_alarms_failed_total", "method",
                   "Deliveries of alarms and recovery messages that failed, by method.",
                   c.alarmsFailed);
    LabeledCounter(out, "velmora_recoveries_sent_total", "method",
                   "Recovery message deliveries sent, by method.", c.recoveriesSent);
    Family(out, "velmora_pool_running", "gauge", "Work items executing in the pool.");
    Sample(out, "velmora_pool_running", "", std::to_string(c.poolRunning));
    Family(out, "velmora_pool_queued", "gauge", "Work items waiting in the pool.");
    Sample(out, "velmora_pool_queued", "", std::to_string(c.poolQueued));

    Family(out, "velmora_tick_lateness_seconds", "histogram",
           "How much later than its period the minute tick ran.");
    // The buckets are made cumulative: per-bucket counts 2, 1, 0 are written as 2, 3, 3. +Inf
    // takes the total count.
    uint64_t cumulative = 0;
    for (size_t i = 0; i < EngineMetrics::kLatenessBounds.size(); ++i) {
        cumulative += c.latenessBuckets[i];
        Sample(out, "velmora_tick_lateness_seconds_bucket",
               Label("le", Number(EngineMetrics::kLatenessBounds[i])), std::to_string(cumulative));
    }
    Sample(out, "velmora_tick_lateness_seconds_bucket", "le=\"+Inf\"",
           std::to_string(c.latenessCount));
    Sample(out, "velmora_tick_lateness_seconds_sum", "", Number(c.latenessSum));
    Sample(out, "velmora_tick_lateness_seconds_count", "", std::to_string(c.latenessCount));

    Family(out, "velmora_database_up", "gauge",
           "1 while the database answers, 0 while results go to the spool.");
    Sample(out, "velmora_database_up", "", c.databaseUp ? "1" : "0");
    Family(out, "velmora_spool_records", "gauge", "Results waiting in the spool to be stored.");
    Sample(out, "velmora_spool_records", "", std::to_string(c.spoolRecords));
    Family(out, "velmora_build_info", "gauge", "The program's version.");
    Sample(out, "velmora_build_info", Label("version", info.version), "1");
    Family(out, "process_start_time_seconds", "gauge",
           "Start time of the process since the epoch in seconds.");
    Sample(out, "process_start_time_seconds", "", Number(info.startTime));
    return out;
}

// Returns 0 when /proc cannot be read or has no btime.
double ProcessStartTime() {
    // Field 22 of /proc/self/stat is the start in clock ticks after boot; btime in
    // /proc/stat is the boot in seconds since the epoch.
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The command name in field 2 is in parentheses and may contain spaces or ')'. Searching for
    // the last ')' finds its end, and field 3 starts two characters later.
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    unsigned long long ticks = 0;
    // Counting starts at 3 for the first token after the name, so i reaches 22 on the start time.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) {
            ticks = std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    std::ifstream boot("/proc/stat");
    for (std::string key; boot >> key;) {
        if (key == "btime") {
            unsigned long long btime = 0;
            boot >> btime;
            const long hz = sysconf(_SC_CLK_TCK);
            // For example, btime 1000 with 250 ticks at 100 per second gives 1002.5. If sysconf
            // fails, 100 ticks per second is assumed.
            return static_cast<double>(btime) +
                   static_cast<double>(ticks) / static_cast<double>(hz > 0 ? hz : 100);
        }
    }
    return 0;
}

} // namespace velmora
