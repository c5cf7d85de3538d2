// velmoractl services [--type TYPE] [--host TEXT] [--failed] [--json]: the services with the
// columns of the console's service list, all of them or those that match every filter given.
#include "Arguments.h"
#include "Command.h"
#include "TableText.h"

#include "store/ServiceParents.h"
#include "store/ServiceRecords.h"
#include "store/ValueTables.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/CleanText.h"
#include "foundation/InitSettings.h"
#include "foundation/Program.h"
#include "foundation/RedactUrl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace velmora::cli {

namespace {

// Builds one row per entry, in the order of the eight headers. The IP column goes through
// RedactServiceAddress with the service type. The result is flattened by OneLineRecord so that
// each service stays on one line.
void PrintServiceTable(const std::vector<ServiceListEntry>& list) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& e : list) {
        // One line per service; an address is shown without the credentials it may hold.
        rows.push_back({e.title, e.service, RedactServiceAddress(e.service, e.ip), e.port, e.schedule, e.conError,
                        e.lastAccess, OneLineRecord(e.result)});
    }
    PrintTable({"Title", "Service", "IP", "Port", "Schedule", "Con Error", "Last Access", "Result"}, rows);
}

// Writes the JSON array by hand, one object per line. Every object after the first is preceded by
// a comma. The parents are bare numbers joined by ", ": parents 3 and 7 print as "parents": [3,
// 7]. A service missing from the map gets [].
void PrintJson(const std::vector<ServiceListEntry>& list, const ParentMap& parents) {
    std::printf("[");
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        std::string parentList;
        if (const auto it = parents.find(e.id); it != parents.end()) {
            for (const long long p : it->second) {
                parentList += (parentList.empty() ? "" : ", ") + std::to_string(p);
            }
        }
        std::printf("%s\n  {\"id\": %lld, \"title\": %s, \"service\": %s, \"ip\": %s, \"port\": %s, "
                    "\"schedule\": %s, \"con_error\": %s, \"last_access\": %s, \"result\": %s, "
                    "\"status\": %s, \"parents\": [%s]}",
                    i ? "," : "", e.id, JsonText(e.title).c_str(), JsonText(e.service).c_str(),
                    JsonText(RedactServiceAddress(e.service, e.ip)).c_str(), JsonText(e.port).c_str(),
                    JsonText(e.schedule).c_str(),
                    JsonText(e.conError).c_str(), JsonText(e.lastAccess).c_str(),
                    JsonText(e.result).c_str(), JsonText(e.status).c_str(), parentList.c_str());
    }
    // An empty list prints "[]". Otherwise the closing bracket goes on its own line after the last
    // object.
    std::printf("%s]\n", list.empty() ? "" : "\n");
}

} // namespace

// Options are parsed first. The full service list is then loaded and filtered in memory, so the
// filters never reach the SQL.
int RunServices(const std::vector<std::string>& argsIn) {
    Arguments args(argsIn);
    bool failed = false;
    std::string type, host;
    while (args.Next()) {
        if (args.Is("--failed")) {
            args.NoValue();
            failed = true;
        } else if (args.Is("--type")) {
            type = args.Value();
        } else if (args.Is("--host")) {
            host = args.Value();
        } else {
            args.Unknown();
        }
    }
    const bool json = args.Json();
    // The type is checked before the program is prepared, so an unknown --type fails as a usage
    // error with nothing opened. A CheckTypeCode result of 0 counts as unknown.
    if (!type.empty() && CheckTypeCode(type) == 0) {
        throw UsageError{"unknown service type \"" + type + "\""};
    }
    if (const int rc = PrepareProgram("services", args.AppDir())) return rc;
    Program().echoLogToStderr = true;
    if (const int rc = OpenDatabase("services")) return rc;
    ZUVOzedovUzivara& db = Database();
    std::vector<ServiceListEntry> list = ServiceList(db);
    // --host matches a part of the IP column, ignoring case (hosts are stored in lower case).
    const auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    // A service is dropped when any given filter misses, so all filters must match. The type is
    // compared exactly, with case. The host is a substring match after lowering both sides: --host
    // MAIL keeps an ip of "mx.mail.example". --failed keeps only a result equal to "Failed".
    std::erase_if(list, [&](const ServiceListEntry& e) {
        return (!type.empty() && e.service != type) || (!host.empty() && lower(e.ip).find(lower(host)) == std::string::npos) ||
               (failed && e.result != "Failed");
    });
    // Parents are loaded only for JSON output, because the table has no parents column.
    if (json) {
        ParentMap parents;
        // Any std::exception from LoadParentMap is swallowed. The map stays empty, so every object
        // prints "parents": [].
        try {
            parents = LoadParentMap(db);
        } catch (const std::exception&) {
            // A database from before dependencies: no service has a parent.
        }
        PrintJson(list, parents);
    } else {
        PrintServiceTable(list);
    }
    return kExitOk;
}

} // namespace velmora::cli
