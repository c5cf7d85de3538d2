#pragma once
// The JSON answers of the read-only API: the list of services, one service, and the last
// entries of a service's history.
#include "engine/EngineMetrics.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One row of access_history as the API shows it.
struct HistoryEntry {
    std::string time;   // "yyyy-MM-dd HH:mm:ss"
    std::string status; // "Passed" / "Failed"
    long long responseMs = 0;
};

// `text` as a JSON string with its quotes: quote, backslash and control characters escaped,
// invalid UTF-8 replaced.
std::string JsonString(std::string_view text);

std::string ServiceJson(const ServiceStatus& s);
std::string ServicesJson(const std::vector<ServiceStatus>& services);
std::string HistoryJson(long long id, const std::vector<HistoryEntry>& entries);
std::string ErrorJson(std::string_view message);

} // namespace velmora
