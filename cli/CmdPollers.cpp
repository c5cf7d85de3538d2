// velmoractl pollers [--json]: the pollers that share this database, with their last
// heartbeat, whether they are alive (a heartbeat in the last 30 s, by the server's clock) and
// how many services each ran in its last minute.
#include "Arguments.h"
#include "Command.h"
#include "TableText.h"

#include "store/PollerTable.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/InitSettings.h"
#include "foundation/Program.h"

#include <cstdio>

namespace velmora::cli {

namespace {

constexpr unsigned kNoSuchTable = 1146;

void PrintJson(const std::vector<PollerRow>& list) {
    std::printf("[");
    for (size_t i = 0; i < list.size(); ++i) {
        const PollerRow& p = list[i];
        std::printf("%s\n  {\"name\": %s, \"host\": %s, \"heartbeat_at\": %s, \"alive\": %s, "
                    "\"services\": %lld}",
                    i ? "," : "", JsonText(p.name).c_str(), JsonText(p.host).c_str(),
                    JsonText(p.heartbeatAt).c_str(), p.alive ? "true" : "false", p.services);
    }
    std::printf("%s]\n", list.empty() ? "" : "\n");
}

} // namespace

int RunPollers(const std::vector<std::string>& argsIn) {
    Arguments args(argsIn);
    while (args.Next()) {
        args.Unknown();
    }
    const bool json = args.Json();
    if (const int rc = PrepareProgram("pollers", args.AppDir())) return rc;
    Program().echoLogToStderr = true;
    if (const int rc = OpenDatabase("pollers")) return rc;
    std::vector<PollerRow> list;
    try {
        list = PollerTable::List(Database());
    } catch (const DatabaseError& e) {
        if (e.code() != kNoSuchTable) {
            throw;
        }
        // A database no poller of this version has started on yet: no pollers.
    }
    if (json) {
        PrintJson(list);
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows;
    for (const PollerRow& p : list) {
        rows.push_back({p.name, p.host, p.heartbeatAt, p.alive ? "yes" : "no",
                        std::to_string(p.services)});
    }
    PrintTable({"Name", "Host", "Last heartbeat", "Alive", "Services"}, rows);
    return kExitOk;
}

} // namespace velmora::cli
