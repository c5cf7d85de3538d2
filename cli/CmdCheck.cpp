// velmoractl check: build one check from the given values (or a stored service) and run it
// once, printing its outcome.
#include "Command.h"
#include "ServiceFlags.h"

#include "checks/CheckBuilders.h"
#include "checks/CheckRuleFields.h"
#include "foundation/IniFile.h"
#include "foundation/InitSettings.h"
#include "foundation/Program.h"
#include "foundation/RedactUrl.h"
#include "store/ServiceRecords.h"
#include "store/ZUVOzedovUzivara.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

namespace {

// What a new service proposes for the columns a check reads.
void SetNewServiceDefaults(ServiceRow& row) {
    // The column values a new row starts with; RunCheck then writes service, ip, port and the
    // --set values over them, so these only matter for columns the command line leaves out.
    const std::pair<const char*, const char*> defaults[] = {
        {"port", "0"}, {"timeout", "5000"}, {"read_timeout", "5000"}, {"buffer_size", "8192"},
        {"url_method", "Get"}, {"url_max_redirect", "10"}, {"url_content_type", "text/html"},
        {"url_user_agent", "Mozilla/3.0"}, {"url_accept", "text/html, */*"}, {"proxy_port", "0"},
        {"ssl_enable", "n"}, {"ssl_method", "0"}, {"ssl_mode", "0"}, {"ssl_verify_depth", "0"},
        {"ssl_peer", "n"}, {"ssl_once", "n"}, {"ssl_fail", "n"},
        {"snmp_version", "2c"}, {"snmp_community", "public"},
    };
    // Each pair is written in order, so a key listed twice would keep its later value; none of
    // these keys repeat.
    for (const auto& [k, v] : defaults) {
        row.Set(k, v);
    }
}

// Any column of the service table may be given for a check (nothing is stored).
void CheckColumnAllowed(const std::string& column) {
    // The column name must match one of the service table's names exactly as written, since
    // std::string comparison is case-sensitive: "port" passes, "Port" does not.
    for (const std::string& c : ServiceRow::ColumnNames()) {
        if (c == column) return;
    }
    // A name that is not a column ends the command as a usage error, quoting the name as given.
    throw UsageError{"\"" + column + "\" is not a column of the service table"};
}

} // namespace

// There are two modes. With --id, a stored service is loaded from the opened database and run
// unchanged. Otherwise --type and --host describe a new row filled with defaults, and no database
// is opened. Both modes share the type lookup, the build, one run and the printing. The exit code
// follows whether the check passed.
int RunCheck(const std::vector<std::string>& argsIn) {
    Arguments args(argsIn);
    // The have* flags record which options appeared, so that --id can refuse to be mixed with
    // them. The strings cannot tell "given" from "absent", because port already starts at "0".
    bool haveType = false, haveHost = false, havePort = false, haveId = false, passwordFromStdin = false;
    std::string type, host, port = "0", id;
    std::vector<std::pair<std::string, std::string>> sets, fields;
    while (args.Next()) {
        if (args.Is("--type")) {
            type = args.Value();
            haveType = true;
        } else if (args.Is("--host")) {
            host = args.Value();
            haveHost = true;
        } else if (args.Is("--port")) {
            port = args.Value();
            if (!ParseInteger(port)) throw UsageError{"--port needs a whole number, got \"" + port + "\""};
            // The row keeps the decimal text of the parsed number rather than the raw argument.
            port = std::to_string(*ParseInteger(port));
            havePort = true;
        } else if (TakeColumnOption(args, sets, passwordFromStdin, CheckColumnAllowed)) {
        } else if (args.Is("--field")) {
            // Each --field is split into a name and a value and kept in order. These pairs become
            // the row's urlDetails, not table columns.
            fields.push_back(SplitAssignment("--field", args.Value()));
        } else if (args.Is("--id")) {
            id = args.Value();
            haveId = true;
        } else {
            args.Unknown();
        }
    }
    const bool json = args.Json();

    ServiceRow row;
    if (haveId) {
        // Mixing is refused before PrepareProgram, so a bad command line opens nothing.
        if (haveType || haveHost || havePort || !sets.empty() || !fields.empty() || passwordFromStdin) {
            throw UsageError{"--id runs the stored service as it is: no --type, --host, --port, --set, "
                             "--set-from-file, --password-stdin or --field"};
        }
        const auto number = ParseInteger(id);
        // Service ids start at 1. Zero, negative numbers and non-numbers all get the same usage
        // error.
        if (!number || *number < 1) throw UsageError{"--id needs a service id, got \"" + id + "\""};
        if (const int rc = PrepareProgram("check", args.AppDir())) return rc;
        Program().echoLogToStderr = true;
        if (const int rc = OpenDatabase("check")) return rc;
        ZUVOzedovUzivara& db = Database();
        std::optional<ServiceRow> stored = LoadServiceRow(*number, db);
        if (!stored) {
            std::fprintf(stderr, "velmoractl check: there is no service with id %lld\n", *number);
            // An unknown id is a failed run, not a usage error, because the command line itself
            // was well formed.
            return kExitFailed;
        }
        row = std::move(*stored);
        // In this mode the check type comes from the stored row's "service" column, not from
        // --type.
        type = row.Get("service");
    } else {
        if (!haveType || !haveHost) {
            throw UsageError{"--type and --host are required (or --id)"};
        }
        // The password read from stdin is added to the --set pairs under the "password" column, so
        // it reaches the row together with them.
        if (passwordFromStdin) ApplyPasswordFromStdin(sets, "password");
        // A check of given values needs no database; an application directory named on the
        // command line is still checked and used for the settings and the system log.
        if (args.AppDir()) {
            if (const int rc = PrepareProgram("check", args.AppDir())) return rc;
        }
    }
    const CheckType* known = FindCheckType(type);
    // The user never typed this type name, so the message names the service instead of listing the
    // valid types.
    if (!known && haveId) {
        std::fprintf(stderr, "velmoractl check: service %s has the type \"%s\", which has no check\n", id.c_str(),
                     type.c_str());
        return kExitUsage;
    }
    if (!known) {
        std::string names;
        // The names are joined with ", " only after the first one. For types a and b this gives
        // "a", "b" (each in quotes).
        for (const CheckType& t : CheckTypes()) names += std::string(names.empty() ? "" : ", ") + "\"" + t.name + "\"";
        throw UsageError{"unknown check type \"" + type + "\" (one of " + names + ")"};
    }
    // A known type without a build function stops here with the usage exit code, before any row is
    // built.
    if (!known->build) {
        std::fprintf(stderr, "velmoractl check: the check type \"%s\" is not available in this build\n", type.c_str());
        return kExitUsage;
    }
    if (!haveId) {
        // The order matters. Defaults come first, then type, host and --port, and the --set values
        // last. So "--port 80 --set port=443" runs against 443.
        SetNewServiceDefaults(row);
        row.Set("service", type);
        row.Set("ip", host);
        row.Set("port", port);
        for (auto& [k, v] : sets) row.Set(k, v);
        row.urlDetails = std::move(fields);
        // Only rows built from the command line are validated; a stored row runs as it is. The
        // first problem found becomes the usage message.
        if (const auto problem = CheckRuleFields::FirstProblem(row)) throw UsageError{problem->message};
    }

    std::unique_ptr<CheckItem> check;
    try {
        // Exactly the probe a scheduled run makes (an FTP check changes to "/", ...). Nothing
        // is stored: the outcome is only printed.
        check = BuildCheck(row, "Product");
    } catch (const CheckBuildError& e) {
        std::fprintf(stderr, "velmoractl check: %s\n", e.what());
        return kExitFailed;
    }
    if (!check) {
        std::fprintf(stderr, "velmoractl check: the check type \"%s\" is not available in this build\n", type.c_str());
        return kExitUsage;
    }
    // This one run fills passed, status, result_text and response_time, which the output below
    // reads.
    check->Run();
    // An error raised during the run is also printed to stderr. The outcome is still printed, and
    // the exit code still follows passed.
    if (check->poolOutcome == PoolOutcome::RaisedError) {
        std::fprintf(stderr, "velmoractl check: %s\n", check->poolMessage.c_str());
    }
    if (json) {
        // Only the JSON form shows the host, and it passes through RedactUrl before printing.
        std::printf("{\"type\": %s, \"host\": %s, \"port\": %s, \"passed\": %s, \"status\": %s, "
                    "\"result_text\": %s, \"response_time_ms\": %lld}\n",
                    JsonText(check->ServiceType()).c_str(), JsonText(RedactUrl(check->Host())).c_str(),
                    JsonText(check->Port()).c_str(), check->passed ? "true" : "false",
                    JsonText(check->status).c_str(), JsonText(check->result_text).c_str(),
                    check->response_time);
    } else {
        std::printf("%s\nstatus: %s\nresponse_time_ms: %lld\n", check->result_text.c_str(), check->status.c_str(),
                    check->response_time);
    }
    return check->passed ? kExitOk : kExitFailed;
}

} // namespace velmora::cli
