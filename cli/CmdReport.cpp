// velmoractl report [--service ID | --host HOST] --from DATE --to DATE [--json]: the
// availability of one service, the services of a host, or all services over whole days.
#include "Arguments.h"
#include "Command.h"
#include "ServiceFlags.h"

#include "store/AvailabilityReport.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/Program.h"

#include <cstdio>

namespace velmora::cli {

namespace {

// Returns the text unchanged when report::IsReportDate accepts it. Otherwise it throws a
// UsageError naming the option, before any database is opened. Because every accepted date has the
// fixed YYYY-MM-DD form, the period check in RunReport can compare the strings directly.
std::string DateOption(const char* option, const std::string& value) {
    if (!report::IsReportDate(value)) {
        throw UsageError{std::string(option) + " is a date written YYYY-MM-DD, not \"" + value + "\""};
    }
    return value;
}

} // namespace

// All options are parsed and checked before the program is prepared or the database opened, so a
// bad command line touches nothing. Any scope kind other than All is taken as an earlier --service
// or --host. A second scope option, or the same one given twice, is therefore refused.
int RunReport(const std::vector<std::string>& argsIn) {
    Arguments args(argsIn);
    ReportScope scope;
    std::string from, to;
    while (args.Next()) {
        if (args.Is("--service") || args.Is("--host")) {
            if (scope.kind != ReportScope::Kind::All) {
                throw UsageError{"give at most one of --service and --host"};
            }
            const bool service = args.Is("--service");
            const std::string v = args.Value();
            if (service) {
                scope.kind = ReportScope::Kind::Service;
                scope.serviceId = ServiceIdArgument(v);
            } else {
                if (v.empty()) throw UsageError{"--host needs a host name"};
                scope.kind = ReportScope::Kind::Host;
                scope.host = v;
            }
        } else if (args.Is("--from")) {
            from = DateOption("--from", args.Value());
        } else if (args.Is("--to")) {
            to = DateOption("--to", args.Value());
        } else {
            args.Unknown();
        }
    }
    if (from.empty() || to.empty()) throw UsageError{"report needs --from DATE and --to DATE"};
    // Both dates have the same fixed width, so string order is day order: "2026-11-30" <
    // "2026-12-01". Equal dates pass, giving a period of one day.
    if (to < from) throw UsageError{"the period ends (" + to + ") before it starts (" + from + ")"};

    // PrepareProgram must run first, because OpenDatabase reads the settings it loads. Log echo to
    // standard error is turned on between the two calls.
    if (const int rc = PrepareProgram("report", args.AppDir())) return rc;
    Program().echoLogToStderr = true;
    if (const int rc = OpenDatabase("report")) return rc;
    ZUVOzedovUzivara& db = Database();
    try {
        // A --service or --host scope that AvailabilityReport::Services finds empty ends with
        // kExitUsage and a message. The All scope is computed even when there are no services.
        if (scope.kind != ReportScope::Kind::All && AvailabilityReport::Services(db, scope).empty()) {
            if (scope.kind == ReportScope::Kind::Service) {
                std::fprintf(stderr, "velmoractl report: no service with id %lld\n", scope.serviceId);
            } else {
                std::fprintf(stderr, "velmoractl report: no service on host \"%s\"\n", scope.host.c_str());
            }
            return kExitUsage;
        }
        const std::vector<report::Figures> rows = AvailabilityReport::Compute(db, scope, from, to);
        // --json picks report::JsonText, otherwise report::TableText. Either way the whole report
        // is written to standard output in one call.
        std::fputs(args.Json() ? report::JsonText(rows).c_str() : report::TableText(rows).c_str(), stdout);
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "velmoractl report: %s\n", e.what());
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace velmora::cli
