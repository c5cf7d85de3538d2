// velmoractl ack ID --comment TEXT | ack ID --clear: takes ownership of a failing service
// (its repeated alarms stop; its recovery message names the acknowledgement), or gives it up.
#include "Arguments.h"
#include "Command.h"
#include "ServiceFlags.h"

#include "store/MaintenanceStore.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/Clock.h"
#include "foundation/Program.h"

#include <cstdio>

namespace velmora::cli {

int RunAck(const std::vector<std::string>& argsIn) {
    Arguments args(argsIn);
    std::optional<std::string> comment;
    bool clear = false;
    std::vector<std::string> positional;
    while (args.Next()) {
        if (args.Is("--comment")) {
            comment = args.Value();
        } else if (args.Is("--clear")) {
            args.NoValue();
            clear = true;
        } else if (args.IsOption()) {
            args.Unknown();
        } else {
            positional.push_back(args.Current());
        }
    }
    // All usage checks run before PrepareProgram, so a bad command line fails without touching the
    // database.
    if (positional.size() != 1) throw UsageError{"ack needs exactly one service id"};
    const long long id = ServiceIdArgument(positional[0]);
    // Equal only when both or neither are given: --comment together with --clear is refused, and
    // so is a command with neither.
    if (clear == comment.has_value()) throw UsageError{"give either --comment TEXT or --clear"};
    if (comment) {
        // A comment of only spaces, tabs or line breaks counts as empty; the limit below is on the
        // string's size in bytes.
        const auto blank = comment->find_first_not_of(" \t\r\n") == std::string::npos;
        if (blank) throw UsageError{"--comment must not be empty: say what is being done about the failure"};
        if (comment->size() > 255) throw UsageError{"--comment is at most 255 characters"};
    }

    if (const int rc = PrepareProgram("ack", args.AppDir())) return rc;
    Program().echoLogToStderr = true;
    if (const int rc = OpenDatabase("ack", true)) return rc;
    ZUVOzedovUzivara& db = Database();
    // The id is a parsed number, so it is written into the query as digits.
    const DbResult row = db.Query("select service_status, ack_by from service where id=" + std::to_string(id));
    if (row.empty()) {
        std::fprintf(stderr, "velmoractl ack: no service with id %lld\n", id);
        return kExitFailed;
    }
    // Clearing needs only that the service exists; its status is not looked at.
    if (clear) {
        ClearAcknowledgement(db, id);
        return kExitOk;
    }
    const std::string status = row[0].Get("service_status");
    // Only a service whose last result is "Failed" can be acknowledged; any other status ends with
    // kExitFailed and names the status in the message.
    if (status != "Failed") {
        std::fprintf(stderr,
                     "velmoractl ack: service %lld is not failing (its last result: %s); only a failing "
                     "service can be acknowledged\n",
                     id, status.c_str());
        return kExitFailed;
    }
    AcknowledgeService(db, id, OperatorName(), *comment, FormatDateTime(Now()));
    return kExitOk;
}

} // namespace velmora::cli
