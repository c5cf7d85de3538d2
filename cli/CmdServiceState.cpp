// velmoractl remove ID, start ID, stop ID: what the console's service menu does to one
// service (delete it with its post fields and contacts; set its status).
#include "Arguments.h"
#include "Command.h"
#include "ServiceFlags.h"

#include "store/ServiceParents.h"
#include "store/ValueTables.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/Program.h"

#include <cstdio>

namespace velmora::cli {

namespace {

// The id of the only argument, and the open database; nullopt after a message (the exit
// code in *code).
std::optional<long long> OpenWithId(const char* command, const std::vector<std::string>& argsIn, int* code) {
    // --json is accepted (it is global) and changes nothing: these commands print nothing.
    Arguments args(argsIn);
    std::vector<std::string> positional;
    while (args.Next()) {
        if (args.IsOption()) args.Unknown();
        positional.push_back(args.Current());
    }
    if (positional.size() != 1) throw UsageError{std::string(command) + " needs exactly one service id"};
    const long long id = ServiceIdArgument(positional[0]);
    if ((*code = PrepareProgram(command, args.AppDir())) != kExitOk) return std::nullopt;
    Program().echoLogToStderr = true;
    if ((*code = OpenDatabase(command)) != kExitOk) return std::nullopt;
    ZUVOzedovUzivara& db = Database();
    if (db.Query("select id from service where id=" + std::to_string(id)).empty()) {
        std::fprintf(stderr, "velmoractl %s: no service with id %lld\n", command, id);
        *code = kExitFailed;
        return std::nullopt;
    }
    return id;
}

int SetStatus(const char* command, const char* word, const std::vector<std::string>& args) {
    int code = kExitOk;
    const auto id = OpenWithId(command, args, &code);
    if (!id) return code;
    ZUVOzedovUzivara& db = Database();
    try {
        db.Execute(std::string("update service set status=") + db.Quote(word) + " where id=" + std::to_string(*id));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmoractl %s: %s\n", command, e.what());
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

int RunStart(const std::vector<std::string>& args) { return SetStatus("start", kStatusStart, args); }
int RunStop(const std::vector<std::string>& args) { return SetStatus("stop", kStatusStop, args); }

int RunRemove(const std::vector<std::string>& args) {
    int code = kExitOk;
    const auto id = OpenWithId("remove", args, &code);
    if (!id) return code;
    ZUVOzedovUzivara& db = Database();
    const std::string sid = std::to_string(*id);
    try {
        db.Execute("delete from service_url_detail where service_id=" + sid);
        db.Execute("delete from service_contact_person where service_id=" + sid);
        db.Execute("delete from service where id=" + sid);
        DeleteServiceParents(*id, db);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmoractl remove: %s\n", e.what());
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace velmora::cli
