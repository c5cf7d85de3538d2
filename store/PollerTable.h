#pragma once
// The `poller` table: one row per running poller (a daemon or the console's engine) that
// shares the services of this database. A poller writes its heartbeat every 10 s with the
// server's clock; a row whose heartbeat is older than kPollerAliveSeconds (judged by the
// server, so the pollers' own clocks never matter) belongs to a poller that is gone.
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class ZUVOzedovUzivara;

inline constexpr int kPollerAliveSeconds = 30;

struct PollerRow {
    std::string name;
    std::string host;
    long long pid = 0;
    std::string version;
    std::string startedAt;   // "yyyy-MM-dd HH:mm:ss" (server time)
    std::string heartbeatAt; // "yyyy-MM-dd HH:mm:ss" (server time)
    bool alive = false;
    long long services = 0;  // services run in the last minute, as last reported
};

class PollerTable {
public:
    // The table statement (created when missing, at every program's start).
    static const char* CreateStatement();

    // Every row, ordered by name.
    static std::vector<PollerRow> List(ZUVOzedovUzivara& db);
    // The row of one name, if any.
    static std::optional<PollerRow> Find(ZUVOzedovUzivara& db, const std::string& name);
    // The names of the live pollers, ordered by name.
    static std::vector<std::string> LiveNames(ZUVOzedovUzivara& db);

    // A new row with the heartbeat of now. Throws DatabaseError (1062 when the name is
    // taken meanwhile).
    static void Insert(ZUVOzedovUzivara& db, const PollerRow& row);
    // The row of `row.name` taken over from the poller it names now (`formerHost`,
    // `formerPid`): true when this statement changed it.
    static bool TakeOver(ZUVOzedovUzivara& db, const PollerRow& row, const std::string& formerHost,
                         long long formerPid);
    // The heartbeat of now and the services of the last minute, written into this poller's
    // own row: false when the row is not there (or is another poller's now).
    static bool Beat(ZUVOzedovUzivara& db, const std::string& name, const std::string& host,
                     long long pid, long long services);
    // This poller's own row removed (a clean stop).
    static void Remove(ZUVOzedovUzivara& db, const std::string& name, const std::string& host,
                       long long pid);
};

} // namespace velmora
