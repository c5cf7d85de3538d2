#pragma once
// The engine's state in the Prometheus text exposition format (version 0.0.4): one gauge
// family per service value with the labels id, title, type and host, and the engine's
// counters, gauges and the tick lateness histogram.
#include "engine/EngineMetrics.h"

#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

namespace velmora {

struct ProcessInfo {
    std::string version;
    double startTime = 0; // seconds since the epoch
};

// A label value as the format wants it: backslash, double quote and line feed escaped; any
// invalid UTF-8 replaced.
std::string EscapeLabelValue(std::string_view value);

// "yyyy-MM-dd HH:mm:ss" local time as seconds since the epoch; false for an empty or zero
// time ("0000-00-00 00:00:00") or any other text.
bool StoredTimeToEpoch(std::string_view text, double& seconds);

std::string BuildMetricsText(const std::vector<ServiceStatus>& services,
                             const EngineMetrics::Counters& counters, const ProcessInfo& info);

// The same text, keeping each service's sample lines from one build to the next: only the
// services whose version changed are written again. Not thread-safe.
class MetricsTextBuilder {
public:
    std::string Build(const std::vector<ServiceStatus>& services,
                      const EngineMetrics::Counters& counters, const ProcessInfo& info);

private:
    struct Lines {
        uint64_t version = 0;
        std::vector<std::string> samples; // one per service gauge, "" when absent
    };
    std::unordered_map<long long, Lines> lines_;
};

// This process's start, from /proc (seconds since the epoch; 0 when unknown).
double ProcessStartTime();

} // namespace velmora
