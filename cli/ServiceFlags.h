#pragma once
// The flags of velmoractl add and update: the service's type, host, port, title, schedule,
// status and any other column, applied to a service row and checked with the new-service
// wizard's rules before anything is written.
#include "store/ServiceRow.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

struct ServiceFlags {
    std::optional<std::string> type, host, port, title, status;
    // Schedule: method ("Minutely", "Hourly", "Daily") with the hour and minute as given.
    std::optional<std::string> scheduleBy;
    std::string scheduleHour, scheduleMinute;
    std::vector<std::pair<std::string, std::string>> sets;  // --set COLUMN=VALUE, in order
    bool json = false;
};

// Reads the flags; anything else in `args` is a UsageError. `positional` gets the words
// that are not flags (update's ID).
ServiceFlags ParseServiceFlags(const std::vector<std::string>& args, std::vector<std::string>& positional);

// The flags applied to the row (type first, so a new type's defaults are kept only where the
// flags say nothing), host normalised for URL, schedule in the stored form.
void ApplyServiceFlags(const ServiceFlags& flags, ServiceRow& row);

// The wizard's checks on the row: type, required fields, port range, schedule, title
// length. Throws UsageError with the message of the first problem.
void ValidateServiceRow(const ServiceRow& row);

// The service id in an argument ("42"); a UsageError when it is not a positive number.
long long ServiceIdArgument(const std::string& text);

} // namespace velmora::cli
