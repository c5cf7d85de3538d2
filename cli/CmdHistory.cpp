// velmoractl history ID [--last N] [--json]: the latest scheduled runs of one service (time,
// status, response time) and the latest alarm messages about it, newest first.
#include "Command.h"
#include "ServiceFlags.h"

#include "store/ServiceRules.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/Program.h"

#include <cstdio>

namespace velmora::cli {

// The command checks that the service exists, then reads its newest runs and alarm messages, each
// capped at --last rows (10 by default). It prints them as one JSON object or as two text
// sections.
int RunHistory(const std::vector<std::string>& argsIn) {
    Arguments args(argsIn);
    long long last = 10;
    std::vector<std::string> positional;
    while (args.Next()) {
        if (args.Is("--last")) {
            const std::string v = args.Value();
            // --last must be a whole number from 1 to 100000, and it becomes the LIMIT of both
            // history queries.
            if (!ParseWholeNumber(v, &last) || last < 1 || last > 100000) {
                throw UsageError{"--last is a number from 1 to 100000, not \"" + v + "\""};
            }
        } else if (args.IsOption()) {
            args.Unknown();
        } else {
            // Arguments that are not options are collected here; exactly one, the service id, is
            // required.
            positional.push_back(args.Current());
        }
    }
    const bool json = args.Json();
    if (positional.size() != 1) throw UsageError{"history needs exactly one service id"};
    const long long id = ServiceIdArgument(positional[0]);

    if (const int rc = PrepareProgram("history", args.AppDir())) return rc;
    Program().echoLogToStderr = true;
    if (const int rc = OpenDatabase("history")) return rc;
    ZUVOzedovUzivara& db = Database();
    // Both numbers are written with std::to_string, so the query text holds only their decimal
    // digits. For example, id 42 with --last 5 gives "service_id=42 ... limit 5".
    const std::string sid = std::to_string(id), limit = std::to_string(last);
    DbResult service = db.Query("select title, service from service where id=" + sid);
    // An unknown id fails before either history query runs.
    if (service.empty()) {
        std::fprintf(stderr, "velmoractl history: no service with id %lld\n", id);
        return kExitFailed;
    }
    // The database formats the time as "YYYY-MM-DD HH:MM:SS" text, and descending order puts the
    // newest run first.
    const DbResult runs = db.Query(
        "select date_format(access_datetime, '%Y-%m-%d %H:%i:%s') as at, service_status, response_time "
        "from access_history where service_id=" + sid + " order by access_datetime desc limit " + limit);
    const DbResult alarms = db.Query(
        "select date_format(alarm_datetime, '%Y-%m-%d %H:%i:%s') as at, service_status, msg "
        "from alarm_msg_history where service_id=" + sid + " order by alarm_datetime desc limit " + limit);
    if (json) {
        std::printf("{\"id\": %lld, \"title\": %s, \"service\": %s,\n \"runs\": [", id,
                    JsonText(service[0].Get("title")).c_str(), JsonText(service[0].Get("service")).c_str());
        for (size_t i = 0; i < runs.size(); ++i) {
            // A comma goes before every element except the first, and each element starts on its
            // own line.
            std::printf("%s\n  {\"time\": %s, \"status\": %s, \"response_time_ms\": %lld}", i ? "," : "",
                        JsonText(runs[i].Get("at")).c_str(), JsonText(runs[i].Get("service_status")).c_str(),
                        runs[i].GetInt("response_time"));
        }
        // The closing bracket gets its own indented line only after a non-empty list, so an empty
        // list prints as [].
        std::printf("%s],\n \"alarms\": [", runs.empty() ? "" : "\n ");
        for (size_t i = 0; i < alarms.size(); ++i) {
            std::printf("%s\n  {\"time\": %s, \"status\": %s, \"message\": %s}", i ? "," : "",
                        JsonText(alarms[i].Get("at")).c_str(), JsonText(alarms[i].Get("service_status")).c_str(),
                        JsonText(alarms[i].Get("msg")).c_str());
        }
        std::printf("%s]}\n", alarms.empty() ? "" : "\n ");
        return kExitOk;
    }
    std::printf("%lld  %s  (%s)\n\nruns:\n", id, service[0].Get("title").c_str(), service[0].Get("service").c_str());
    if (runs.empty()) std::printf("  none\n");
    for (const DbRow& r : runs) {
        // The status is padded to 7 characters so the response times line up.
        std::printf("  %s  %-7s %lld ms\n", r.Get("at").c_str(), r.Get("service_status").c_str(),
                    r.GetInt("response_time"));
    }
    std::printf("\nalarm messages:\n");
    if (alarms.empty()) std::printf("  none\n");
    for (const DbRow& r : alarms) {
        std::printf("  %s  %-7s %s\n", r.Get("at").c_str(), r.Get("service_status").c_str(), r.Get("msg").c_str());
    }
    return kExitOk;
}

} // namespace velmora::cli
