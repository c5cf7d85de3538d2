#pragma once
// The flags of velmoractl add and update: the service's type, host, port, title, schedule,
// status and any other column, applied to a service row and checked with the new-service
// wizard's rules before anything is written.
#include "Arguments.h"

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
    // --set COLUMN=VALUE and --set-from-file COLUMN=PATH (the file's contents) in order, then
    // the password read by --password-stdin.
    std::vector<std::pair<std::string, std::string>> sets;
    bool json = false;
    // --parent ID (repeatable; "none" for no parent): the services this one depends on.
    std::optional<std::vector<long long>> parents;
};

// Reads the flags; any other option is a UsageError. `positional` gets the words that are
// not flags (update's ID). --password-stdin reads the service's password column from
// standard input once every flag has been read.
ServiceFlags ParseServiceFlags(Arguments& args, std::vector<std::string>& positional);

// --set, --set-from-file and --password-stdin of a service row (add, update, check):
// `current` is one of the three; the column is checked with `allowed` (which throws a
// UsageError for a column that may not be written). Returns false for any other option.
// `passwordFromStdin` is set by --password-stdin; ApplyPasswordFromStdin then reads it.
bool TakeColumnOption(Arguments& args, std::vector<std::pair<std::string, std::string>>& sets,
                      bool& passwordFromStdin, void (*allowed)(const std::string& column));
// Reads the password for `column` from standard input into `sets`, unless `column` has been
// given by another option already (a UsageError then).
void ApplyPasswordFromStdin(std::vector<std::pair<std::string, std::string>>& sets, const std::string& column);

// The flags applied to the row (type first, so a new type's defaults are kept only where the
// flags say nothing), host normalised for URL, schedule in the stored form.
void ApplyServiceFlags(const ServiceFlags& flags, ServiceRow& row);

// The wizard's checks on the row: type, required fields, port range, schedule, title
// length. Throws UsageError with the message of the first problem.
void ValidateServiceRow(const ServiceRow& row);

// The service id in an argument ("42"); a UsageError when it is not a positive number.
long long ServiceIdArgument(const std::string& text);

} // namespace velmora::cli
