/*
 * Turns the add and update flags into a ServiceFlags, writes them onto a ServiceRow and checks the
 * row before anything is stored. ParseServiceFlags walks the arguments and hands --set,
 * --set-from-file and --password-stdin to TakeColumnOption, which refuses columns through the
 * `allowed` callback. The password is read only after every flag has been consumed.
 * ApplyServiceFlags then sets the named columns, the --set pairs in order and the schedule in its
 * stored form. ValidateServiceRow throws a UsageError for the first problem it finds.
 */
#include "ServiceFlags.h"

#include "Command.h"
#include "SecretInput.h"

#include "checks/CheckRuleFields.h"
#include "store/ServiceRecords.h"
#include "store/ServiceRules.h"
#include "store/ValueTables.h"

#include <algorithm>
#include <cstdio>

namespace velmora::cli {

namespace {

// A linear search over the row's known column names.
bool IsColumn(const std::string& name) {
    const auto& c = ServiceRow::ColumnNames();
    return std::find(c.begin(), c.end(), name) != c.end();
}

// Columns the flags or the program own: --set may not write them.
bool IsReserved(const std::string& column) {
    // These columns are written through their own flags or by the monitor, so --set naming any of
    // them is refused.
    static const char* const reserved[] = {"id", "service", "ip", "port", "title", "status", "schedule_by",
                                           "schedule_hour", "schedule_minute", "service_status", "last_access",
                                           "current_no_of_cons_alarm"};
    return std::any_of(std::begin(reserved), std::end(reserved), [&](const char* r) { return column == r; });
}

// Pads a number from 0 to 99 to two digits ("7" becomes "07"); anything else, such as "x" or
// "120", is returned unchanged so the schedule check can name it.
std::string TwoDigits(const std::string& text) {
    long long v = 0;
    if (!ParseWholeNumber(text, &v) || v < 0 || v > 99) return text;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02lld", v);
    return buf;
}

// The check type names, separated by commas, for the unknown-type message.
std::string TypeList() {
    std::string out;
    for (const std::string& t : CheckTypeNames()) out += (out.empty() ? "" : ", ") + t;
    return out;
}

} // namespace

namespace {

// The `allowed` callback for service rows: an unknown column is reported before a reserved one.
void ServiceColumnAllowed(const std::string& column) {
    if (!IsColumn(column)) throw UsageError{"\"" + column + "\" is not a column of the service table"};
    if (IsReserved(column)) throw UsageError{"\"" + column + "\" is set by its own option or by the monitor"};
}

} // namespace

bool TakeColumnOption(Arguments& a, std::vector<std::pair<std::string, std::string>>& sets, bool& passwordFromStdin,
                      void (*allowed)(const std::string& column)) {
    // Kept so the catch below can prefix the option to messages that do not already start with it.
    const std::string option = a.Current();
    try {
        if (a.Is("--set") || a.Is("--set-from-file")) {
            // The column is checked before any file is opened, so a refused column never causes a
            // read.
            auto [column, value] = SplitAssignment(option, a.Value());
            allowed(column);
            // For --set-from-file the value is the path, and it is replaced by the file's
            // contents.
            if (a.Is("--set-from-file")) value = ValueFromFile(option, value);
            sets.emplace_back(column, std::move(value));
        } else if (a.Is("--password-stdin")) {
            a.NoValue();
            passwordFromStdin = true;
        } else {
            return false;
        }
    } catch (UsageError& e) {
        // rfind(option, 0) is a prefix test: ValueFromFile's messages already begin with the
        // option, and others gain it, so "bad" becomes "--set: bad".
        if (e.message.rfind(option, 0) != 0) e.message = option + ": " + e.message;
        throw;
    }
    return true;
}

// A password column already set by --set or --set-from-file is refused rather than overwritten.
// Standard input is read only at the end, after the loop.
void ApplyPasswordFromStdin(std::vector<std::pair<std::string, std::string>>& sets, const std::string& column) {
    for (const auto& [c, v] : sets) {
        if (c == column) throw UsageError{"--password-stdin: \"" + column + "\" is given by another option too"};
    }
    sets.emplace_back(column, PasswordFromStdin());
}

ServiceFlags ParseServiceFlags(Arguments& a, std::vector<std::string>& positional) {
    ServiceFlags f;
    bool passwordFromStdin = false;
    while (a.Next()) {
        if (a.Is("--type")) {
            f.type = a.Value();
        } else if (a.Is("--host")) {
            f.host = a.Value();
        } else if (a.Is("--port")) {
            f.port = a.Value();
        } else if (a.Is("--title")) {
            f.title = a.Value();
        } else if (a.Is("--status")) {
            const std::string s = a.Value();
            if (s == "start" || s == "Start") {
                f.status = kStatusStart;
            } else if (s == "stop" || s == "Stop") {
                f.status = kStatusStop;
            } else {
                throw UsageError{"--status is start or stop, not \"" + s + "\""};
            }
        } else if (a.Is("--every") || a.Is("--hourly") || a.Is("--daily")) {
            // A set scheduleBy means one of the three schedule options was already given,
            // including the same one twice.
            if (f.scheduleBy) throw UsageError{"give one of --every, --hourly and --daily"};
            const std::string v = a.Value();
            // Only --daily fills in the hour.
            f.scheduleHour.clear();
            if (a.Is("--every")) {
                f.scheduleBy = kScheduleMinutely;
                f.scheduleMinute = v;
            } else if (a.Is("--hourly")) {
                f.scheduleBy = kScheduleHourly;
                f.scheduleMinute = v;
            } else {
                // Splits at the first colon, so "9:5" gives hour "9" and minute "5";
                // ApplyServiceFlags pads both parts later.
                const size_t colon = v.find(':');
                if (colon == std::string::npos) throw UsageError{"--daily needs HH:MM, not \"" + v + "\""};
                f.scheduleBy = kScheduleDaily;
                f.scheduleHour = v.substr(0, colon);
                f.scheduleMinute = v.substr(colon + 1);
            }
        } else if (a.Is("--parent")) {
            const std::string v = a.Value();
            // The optional is engaged on the first --parent, so "--parent none" on its own gives
            // an empty list, which differs from giving no --parent at all.
            if (!f.parents) f.parents.emplace();
            if (v != "none") f.parents->push_back(ServiceIdArgument(v));
        } else if (TakeColumnOption(a, f.sets, passwordFromStdin, ServiceColumnAllowed)) {
        } else if (a.IsOption()) {
            a.Unknown();
        } else {
            positional.push_back(a.Current());
        }
    }
    // Read after the loop because --json may stand anywhere, including among the global options
    // that main appends at the end.
    f.json = a.Json();
    // Reading the password last lets the duplicate check see every --set, whatever their order on
    // the command line.
    if (passwordFromStdin) ApplyPasswordFromStdin(f.sets, "password");
    return f;
}

void ApplyServiceFlags(const ServiceFlags& f, ServiceRow& row) {
    // The --set pairs come after these and cannot clash with them, because IsReserved keeps these
    // columns out of --set.
    if (f.type) row.Set("service", *f.type);
    if (f.host) row.Set("ip", *f.host);
    if (f.port) row.Set("port", *f.port);
    if (f.title) row.Set("title", *f.title);
    if (f.status) row.Set("status", *f.status);
    for (const auto& [c, v] : f.sets) row.Set(c, v);
    // Reads the host from the row, so it is normalised even when only --type changed and the host
    // was already stored.
    if (row.Get("service") == "URL") row.Set("ip", NormaliseHost(row.Get("ip")));
    if (f.scheduleBy) {
        row.Set("schedule_by", *f.scheduleBy);
        // Stored as the wizard's lists write them: hour and minute in two digits, the step of
        // a minutely schedule as a plain number. Text that is no number stays for the check.
        const bool daily = *f.scheduleBy == kScheduleDaily, minutely = *f.scheduleBy == kScheduleMinutely;
        long long step = 0;
        // A schedule that is not daily stores the hour as "00".
        row.Set("schedule_hour", daily ? TwoDigits(f.scheduleHour) : "00");
        // For example, hourly "5" is stored as "05", minutely "05" parses to 5 and is stored as
        // "5", and minutely "x" is stored as given for ScheduleProblem to refuse.
        row.Set("schedule_minute", !minutely                                ? TwoDigits(f.scheduleMinute)
                                   : ParseWholeNumber(f.scheduleMinute, &step) ? std::to_string(step)
                                                                               : f.scheduleMinute);
    }
}

void ValidateServiceRow(const ServiceRow& row) {
    const std::string& type = row.Get("service");
    // A type code of 0 means the name is not a known check type.
    if (CheckTypeCode(type) == 0) {
        throw UsageError{"unknown service type \"" + type + "\" (one of " + TypeList() + ")"};
    }
    const std::string& by = row.Get("schedule_by");
    const std::string schedule = ScheduleProblem(by, row.Get("schedule_hour"), row.Get("schedule_minute"));
    if (!schedule.empty()) throw UsageError{schedule};
    // A port number beyond the range is named as such before the wizard's general message.
    long long portNumber = 0;
    // For example, port "70000" throws the port message here. A port that PortRangeProblem refuses
    // but that parses within 0 to 65535, or does not parse, is reported only after the field and
    // rule checks.
    const bool portBeyondRange =
        ParseWholeNumber(row.Get("port"), &portNumber) && (portNumber < 0 || portNumber > 65535);
    const std::string port = PortRangeProblem(row);
    if (portBeyondRange && !port.empty()) throw UsageError{port};
    if (const auto problem = FirstFieldProblem(row)) throw UsageError{problem->message};
    if (const auto problem = CheckRuleFields::FirstProblem(row)) throw UsageError{problem->message};
    if (!port.empty()) throw UsageError{port};
    // The title column holds 100 characters (UTF-8 continuation bytes do not count).
    const std::string& title = row.Get("title");
    const auto characters = std::count_if(title.begin(), title.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (characters > 100) throw UsageError{"the title is longer than 100 characters"};
}

long long ServiceIdArgument(const std::string& text) {
    long long id = 0;
    // Zero and negative numbers are refused, as well as text that is not a number.
    if (!ParseWholeNumber(text, &id) || id < 1) throw UsageError{"a service id is a positive number, not \"" + text + "\""};
    return id;
}

} // namespace velmora::cli
