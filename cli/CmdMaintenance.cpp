// velmoractl maintenance add|list|end: planned maintenance windows, in which the checks of
// the services concerned run and are stored but send no alarm and no recovery message.
#include "Arguments.h"
#include "Command.h"
#include "ServiceFlags.h"

#include "store/MaintenanceStore.h"
#include "store/ServiceRules.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/Clock.h"
#include "foundation/Program.h"

#include <cstdio>

namespace velmora::cli {

namespace {

// The window described by the options of `maintenance add`, checked before the database is
// opened; every problem is a UsageError.
struct AddRequest {
    // The window is filled field by field as the options are read. Which fields are set depends on
    // the scope and on the one-off or weekly form.
    MaintenanceWindow window;
    // This flag tells Add to confirm, once the database is open, that the service id exists.
    bool serviceGiven = false;
};

AddRequest ParseAdd(Arguments& args, const std::string& nowText) {
    AddRequest req;
    std::optional<std::string> from, to, forText, weekly, at, duration;
    // Every scope option counts, repeats included, so "--host a --host b" is refused just like
    // "--host a --all".
    int scopes = 0;
    while (args.Next()) {
        if (args.Is("--service")) {
            req.window.scope = "service";
            req.window.serviceId = ServiceIdArgument(args.Value());
            req.serviceGiven = true;
            ++scopes;
        } else if (args.Is("--host")) {
            req.window.scope = "host";
            req.window.host = args.Value();
            if (req.window.host.empty()) throw UsageError{"--host needs a host name"};
            ++scopes;
        } else if (args.Is("--all")) {
            // --all takes no value.
            args.NoValue();
            req.window.scope = "all";
            ++scopes;
        } else if (args.Is("--from")) {
            from = args.Value();
        } else if (args.Is("--to")) {
            to = args.Value();
        } else if (args.Is("--for")) {
            forText = args.Value();
        } else if (args.Is("--weekly")) {
            weekly = args.Value();
        } else if (args.Is("--at")) {
            at = args.Value();
        } else if (args.Is("--duration")) {
            duration = args.Value();
        } else if (args.Is("--reason")) {
            req.window.reason = args.Value();
            // The limit is checked with std::string::size before anything is opened.
            if (req.window.reason.size() > 255) throw UsageError{"--reason is at most 255 characters"};
        } else {
            args.Unknown();
        }
    }
    if (scopes != 1) throw UsageError{"name exactly one of --service ID, --host HOST or --all"};
    // Any one of --weekly, --at or --duration selects the weekly form, and all three are then
    // required.
    const bool weeklyForm = weekly || at || duration;
    if (weeklyForm) {
        if (from || to || forText) {
            throw UsageError{"a weekly window takes --weekly, --at and --duration, not --from, --to or --for"};
        }
        // With value_or(""), a missing option goes through the same parser and gets the same
        // message as a malformed one.
        const auto days = ParseWeekdays(weekly.value_or(""));
        if (!days) {
            throw UsageError{"a weekly window needs --weekly with at least one day (mon, tue, wed, thu, fri, "
                             "sat, sun, separated by commas), not \"" + weekly.value_or("") + "\""};
        }
        const auto start = ParseClockMinutes(at.value_or(""));
        if (!start) throw UsageError{"--at is a time of day HH:MM, not \"" + at.value_or("") + "\""};
        const auto minutes = ParseDurationMinutes(duration.value_or(""));
        // A weekly length may not exceed kMinutesPerWeek, the 7d named in the message.
        if (!minutes || *minutes > kMinutesPerWeek) {
            throw UsageError{"--duration is a length such as 90m, 4h or 2d, at most 7d, not \"" +
                             duration.value_or("") + "\""};
        }
        req.window.weekdays = *days;
        req.window.startMinute = *start;
        req.window.durationMinutes = *minutes;
        return req;
    }
    // The one-off form needs exactly one way to give its end.
    if (to && forText) throw UsageError{"give --to or --for, not both"};
    if (!to && !forText) throw UsageError{"give the window's end with --to \"YYYY-MM-DD HH:MM\" or --for 2h"};
    // Without --from, the window starts at the time Add captured.
    std::string start = nowText;
    if (from) {
        const auto t = ParseWindowTime(*from);
        if (!t) throw UsageError{"--from is a date and time \"YYYY-MM-DD HH:MM\", not \"" + *from + "\""};
        start = *t;
    }
    std::string end;
    if (to) {
        const auto t = ParseWindowTime(*to);
        if (!t) throw UsageError{"--to is a date and time \"YYYY-MM-DD HH:MM\", not \"" + *to + "\""};
        end = *t;
    } else {
        const auto minutes = ParseDurationMinutes(*forText);
        if (!minutes) throw UsageError{"--for is a length such as 90m, 4h or 2d, not \"" + *forText + "\""};
        // A --for length is turned into minutes and added to the start, whether the start came
        // from --from or from now.
        end = AddMinutes(start, *minutes);
    }
    // This compares the texts, which matches time order only because both sides use the same
    // fixed-width date-and-time layout. The messages show the first 16 characters, down to the
    // minute.
    if (end <= start) {
        throw UsageError{"the window's end (" + end.substr(0, 16) + ") is not after its start (" +
                         start.substr(0, 16) + ")"};
    }
    req.window.startsAt = start;
    req.window.endsAt = end;
    return req;
}

// These are the shared steps for every subcommand: prepare the program, echo the log to stderr,
// then open the database.
int Open(const char* command, const Arguments& args) {
    if (const int rc = PrepareProgram(command, args.AppDir())) return rc;
    Program().echoLogToStderr = true;
    return OpenDatabase(command, true);
}

int Add(Arguments& args) {
    // The time is captured once and used both as the default start and as createdAt, so the two
    // match.
    const std::string now = FormatDateTime(Now());
    // Parsing happens before the database is opened, so a usage error touches nothing.
    AddRequest req = ParseAdd(args, now);
    if (const int rc = Open("maintenance", args)) return rc;
    ZUVOzedovUzivara& db = Database();
    // A window for a service that does not exist is refused with the usage exit code, before
    // anything is written.
    if (req.serviceGiven &&
        db.Query("select id from service where id=" + std::to_string(req.window.serviceId)).empty()) {
        std::fprintf(stderr, "velmoractl maintenance: no service with id %lld; nothing written\n",
                     req.window.serviceId);
        return kExitUsage;
    }
    req.window.createdBy = OperatorName();
    req.window.createdAt = now;
    // The new window's id is printed alone, or as {"id": N} in JSON.
    const long long id = AddMaintenanceWindow(db, req.window);
    if (args.Json()) {
        std::printf("{\"id\": %lld}\n", id);
    } else {
        std::printf("%lld\n", id);
    }
    return kExitOk;
}

// This gives the service id or the host name, and is empty for the "all" scope.
std::string Target(const MaintenanceWindow& w) {
    if (w.scope == "service") return std::to_string(w.serviceId);
    if (w.scope == "host") return w.host;
    return "";
}

int List(Arguments& args) {
    bool all = false;
    while (args.Next()) {
        if (args.Is("--all")) {
            args.NoValue();
            all = true;
        } else {
            args.Unknown();
        }
    }
    if (const int rc = Open("maintenance", args)) return rc;
    // The --all flag is passed on together with the current time, and the loader uses both to
    // choose the windows.
    const std::vector<MaintenanceWindow> windows =
        LoadMaintenanceWindows(Database(), FormatDateTime(Now()), all);
    if (args.Json()) {
        std::printf("[");
        for (size_t i = 0; i < windows.size(); ++i) {
            const MaintenanceWindow& w = windows[i];
            // Fields that do not apply are printed as null. service_id and host depend on the
            // scope, from/to are null for weekly windows, weekly is null for one-off windows, and
            // ended_at is null while a window is open.
            std::printf("%s\n {\"id\": %lld, \"scope\": %s, \"service_id\": %s, \"host\": %s, \"from\": %s, "
                        "\"to\": %s, \"weekly\": %s, \"reason\": %s, \"created_by\": %s, \"created_at\": %s, "
                        "\"ended_at\": %s}",
                        i ? "," : "", w.id, JsonText(w.scope).c_str(),
                        w.scope == "service" ? std::to_string(w.serviceId).c_str() : "null",
                        w.scope == "host" ? JsonText(w.host).c_str() : "null",
                        w.Weekly() ? "null" : JsonText(w.startsAt).c_str(),
                        w.Weekly() ? "null" : JsonText(w.endsAt).c_str(),
                        w.Weekly() ? JsonText(WeeklyRuleText(w)).c_str() : "null", JsonText(w.reason).c_str(),
                        JsonText(w.createdBy).c_str(), JsonText(w.createdAt).c_str(),
                        w.endedAt.empty() ? "null" : JsonText(w.endedAt).c_str());
        }
        std::printf("%s]\n", windows.empty() ? "" : "\n");
        return kExitOk;
    }
    if (windows.empty()) {
        std::printf("no maintenance windows\n");
        return kExitOk;
    }
    std::printf("%-5s %-8s %-20s %-17s %-17s %-18s %-10s %s\n", "ID", "SCOPE", "SERVICE/HOST", "FROM", "TO",
                "WEEKLY", "BY", "REASON");
    for (const MaintenanceWindow& w : windows) {
        // An ended window keeps its row, and its reason gets the end time to the minute.
        const std::string reason = w.endedAt.empty() ? w.reason : w.reason + " [ended " + w.endedAt.substr(0, 16) + "]";
        std::printf("%-5lld %-8s %-20s %-17s %-17s %-18s %-10s %s\n", w.id, w.scope.c_str(), Target(w).c_str(),
                    w.startsAt.substr(0, 16).c_str(), w.endsAt.substr(0, 16).c_str(), WeeklyRuleText(w).c_str(),
                    w.createdBy.c_str(), reason.c_str());
    }
    return kExitOk;
}

int End(Arguments& args) {
    std::vector<std::string> positional;
    while (args.Next()) {
        if (args.IsOption()) args.Unknown();
        positional.push_back(args.Current());
    }
    if (positional.size() != 1) throw UsageError{"maintenance end needs exactly one window id"};
    long long id = 0;
    // A window id must be a whole number of at least 1.
    if (!ParseWholeNumber(positional[0], &id) || id < 1) {
        throw UsageError{"a window id is a positive number, not \"" + positional[0] + "\""};
    }
    if (const int rc = Open("maintenance", args)) return rc;
    // An unknown window or one that is already ended returns the usage exit code without writing
    // anything. Only Ended exits with success.
    switch (EndMaintenanceWindow(Database(), id, FormatDateTime(Now()))) {
    case EndWindowResult::Unknown:
        std::fprintf(stderr, "velmoractl maintenance: no maintenance window with id %lld; nothing written\n", id);
        return kExitUsage;
    case EndWindowResult::AlreadyEnded:
        std::fprintf(stderr, "velmoractl maintenance: window %lld has been ended already; nothing written\n", id);
        return kExitUsage;
    case EndWindowResult::Ended:
        break;
    }
    return kExitOk;
}

} // namespace

int RunMaintenance(const std::vector<std::string>& argsIn) {
    // The first argument picks the subcommand; anything else, including no argument, is a usage
    // error.
    if (argsIn.empty() || (argsIn[0] != "add" && argsIn[0] != "list" && argsIn[0] != "end")) {
        throw UsageError{"maintenance needs add, list or end"};
    }
    // The subcommand parses only the words after its name.
    Arguments args(std::vector<std::string>(argsIn.begin() + 1, argsIn.end()));
    if (argsIn[0] == "add") return Add(args);
    if (argsIn[0] == "list") return List(args);
    return End(args);
}

} // namespace velmora::cli
