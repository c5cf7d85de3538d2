// velmoractl add / update ID: one service from flags, checked with the new-service wizard's
// rules (the same messages) before anything is written.
#include "Command.h"
#include "ServiceFlags.h"

#include "store/ServiceParents.h"
#include "store/ServiceRecords.h"
#include "store/ServiceRules.h"
#include "store/ValueTables.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/Program.h"

#include <cstdio>

namespace velmora::cli {

namespace {

void PrintId(long long id, bool json) {
    if (json) {
        std::printf("{\"id\": %lld}\n", id);
    } else {
        std::printf("%lld\n", id);
    }
}

// The service's parents replaced; false with the reason (a refusal or a database error).
bool StoreParents(long long id, const std::vector<long long>& parents, std::string& error, ZUVOzedovUzivara& db) {
    try {
        return SaveServiceParents(id, parents, error, db);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

} // namespace

int RunAdd(const std::vector<std::string>& argsIn) {
    Arguments args(argsIn);
    std::vector<std::string> positional;
    const ServiceFlags flags = ParseServiceFlags(args, positional);
    if (!positional.empty()) throw UsageError{"unexpected argument \"" + positional.front() + "\""};
    if (!flags.type) throw UsageError{"--type is required"};
    ServiceRow row = NewServiceRow(*flags.type);
    // Without a schedule option the service runs every five minutes.
    row.Set("schedule_by", kScheduleMinutely);
    row.Set("schedule_hour", "00");
    row.Set("schedule_minute", "5");
    ApplyServiceFlags(flags, row);
    ValidateServiceRow(row);

    if (const int rc = PrepareProgram("add", args.AppDir())) return rc;
    Program().echoLogToStderr = true;
    if (const int rc = OpenDatabase("add", true)) return rc;
    ZUVOzedovUzivara& db = Database();
    std::string error;
    if (!InsertServiceRow(row, &error, db)) {
        std::fprintf(stderr, "velmoractl add: the service was not stored: %s\n", error.c_str());
        return kExitFailed;
    }
    const long long id = static_cast<long long>(db.LastInsertId());
    if (flags.parents && !flags.parents->empty()) {
        if (!StoreParents(id, *flags.parents, error, db)) {
            // The service is stored whole or not at all.
            try {
                db.Execute("delete from service where id=" + std::to_string(id));
            } catch (const std::exception&) {
            }
            std::fprintf(stderr, "velmoractl add: the service was not stored: %s\n", error.c_str());
            return kExitFailed;
        }
    }
    PrintId(id, flags.json);
    return kExitOk;
}

int RunUpdate(const std::vector<std::string>& argsIn) {
    Arguments args(argsIn);
    std::vector<std::string> positional;
    const ServiceFlags flags = ParseServiceFlags(args, positional);
    if (positional.size() != 1) throw UsageError{"update needs exactly one service id"};
    const long long id = ServiceIdArgument(positional[0]);
    if (flags.type && CheckTypeCode(*flags.type) == 0) {
        ServiceRow probe;
        probe.Set("service", *flags.type);
        ValidateServiceRow(probe);  // the unknown-type message, before the database is asked
    }

    if (const int rc = PrepareProgram("update", args.AppDir())) return rc;
    Program().echoLogToStderr = true;
    if (const int rc = OpenDatabase("update")) return rc;
    ZUVOzedovUzivara& db = Database();
    const std::optional<ServiceRow> stored = LoadServiceRow(id, db);
    if (!stored) {
        std::fprintf(stderr, "velmoractl update: no service with id %lld\n", id);
        return kExitFailed;
    }
    ServiceRow row = *stored;
    if (flags.type && *flags.type != row.Get("service")) {
        // A new type starts from its own port and the defaults its form fills; the title,
        // host, schedule, alarms and everything else stay.
        const ServiceRow plain = NewServiceRow(""), fresh = NewServiceRow(*flags.type);
        for (const auto& [c, v] : fresh.Columns()) {
            if (c == "port" || (c != "service" && v != plain.Get(c))) row.Set(c, v);
        }
    }
    ApplyServiceFlags(flags, row);
    ValidateServiceRow(row);

    // The parents first: a cycle refuses the whole update.
    if (flags.parents) {
        std::string error;
        if (!StoreParents(id, *flags.parents, error, db)) {
            std::fprintf(stderr, "velmoractl update: the service was not changed: %s\n", error.c_str());
            return kExitFailed;
        }
    }
    // Only the columns that changed are written; everything else stays as it is.
    std::string sql;
    for (const auto& [c, v] : row.Columns()) {
        if (c == "id" || v == stored->Get(c)) continue;
        sql += sql.empty() ? "update service set " : ",";
        if (IsNumericServiceColumn(c)) {
            long long n = 0;
            sql += c + "=" + std::to_string(ParseWholeNumber(v, &n) ? n : 0);
        } else {
            sql += c + "=" + db.Quote(v);
        }
    }
    if (!sql.empty()) {
        try {
            db.Execute(sql + " where id=" + std::to_string(id));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmoractl update: the service was not changed: %s\n", e.what());
            return kExitFailed;
        }
    }
    PrintId(id, flags.json);
    return kExitOk;
}

} // namespace velmora::cli
