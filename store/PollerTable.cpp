/*
 * Reads and writes rows of the `poller` table through SQL text built for the database handle,
 * passing every name and host through db.Quote. Aliveness is computed by the server inside the
 * select, by comparing heartbeat_at with NOW() minus kPollerAliveSeconds, so no client clock is
 * consulted. A poller claims a name with Insert, or with TakeOver while the row still names a
 * given former host and pid. It then keeps the name with Beat and gives it up with Remove, both of
 * which touch the row only while its name, host and pid all match the caller's.
 */
#include "PollerTable.h"

#include "ZUVOzedovUzivara.h"

namespace velmora {

namespace {

// Both DATETIME columns come back as "yyyy-MM-dd HH:mm:ss" text. alive uses the server's NOW() and
// the same interval as LiveNames, so List, Find and LiveNames agree on who is alive.
const std::string kColumns =
    "name,host,pid,version,DATE_FORMAT(started_at,\"%Y-%m-%d %H:%i:%s\") as started_at,"
    "DATE_FORMAT(heartbeat_at,\"%Y-%m-%d %H:%i:%s\") as heartbeat_at,services,"
    "(heartbeat_at >= NOW() - INTERVAL " + std::to_string(kPollerAliveSeconds) +
    " SECOND) as alive";

PollerRow RowOf(const DbRow& r) {
    PollerRow p;
    p.name = r.Get("name");
    p.host = r.Get("host");
    p.pid = r.GetInt("pid");
    p.version = r.Get("version");
    p.startedAt = r.Get("started_at");
    p.heartbeatAt = r.Get("heartbeat_at");
    p.alive = r.GetInt("alive") == 1;
    p.services = r.GetInt("services");
    return p;
}

// Matches a row only while it still names this exact host and pid, so an update or delete from a
// poller whose row was taken over changes nothing.
std::string Owner(ZUVOzedovUzivara& db, const std::string& name, const std::string& host,
                  long long pid) {
    return "name=" + db.Quote(name) + " and host=" + db.Quote(host) +
           " and pid=" + std::to_string(pid);
}

} // namespace

const char* PollerTable::CreateStatement() {
    return "CREATE TABLE IF NOT EXISTS velmoradb.poller (name VARCHAR(64) NOT NULL,"
           "host VARCHAR(255),pid INTEGER,version VARCHAR(32),started_at DATETIME,"
           "heartbeat_at DATETIME,services INTEGER NOT NULL DEFAULT 0,PRIMARY KEY (name))"
           " ENGINE=InnoDB CHARACTER SET UTF8;";
}

std::vector<PollerRow> PollerTable::List(ZUVOzedovUzivara& db) {
    std::vector<PollerRow> out;
    for (const DbRow& r : db.Query("select " + kColumns + " from poller order by name")) {
        out.push_back(RowOf(r));
    }
    return out;
}

std::optional<PollerRow> PollerTable::Find(ZUVOzedovUzivara& db, const std::string& name) {
    const DbResult r = db.Query("select " + kColumns + " from poller where name=" + db.Quote(name));
    if (r.empty()) {
        return std::nullopt;
    }
    return RowOf(r[0]);
}

std::vector<std::string> PollerTable::LiveNames(ZUVOzedovUzivara& db) {
    std::vector<std::string> names;
    for (const DbRow& r :
         db.Query("select name from poller where heartbeat_at >= NOW() - INTERVAL " +
                  std::to_string(kPollerAliveSeconds) + " SECOND order by name")) {
        names.push_back(r.Get("name"));
    }
    return names;
}

// Both times come from the server's NOW(), and the services count starts at 0.
void PollerTable::Insert(ZUVOzedovUzivara& db, const PollerRow& row) {
    db.Execute("insert into poller (name,host,pid,version,started_at,heartbeat_at,services) values (" +
               db.Quote(row.name) + "," + db.Quote(row.host) + "," + std::to_string(row.pid) + "," +
               db.Quote(row.version) + ",NOW(),NOW(),0)");
}

// Works as a compare-and-set: the update succeeds only while the row still names formerHost and
// formerPid. If two pollers take over the same row, only the first changes it and the other gets
// false.
bool PollerTable::TakeOver(ZUVOzedovUzivara& db, const PollerRow& row,
                           const std::string& formerHost, long long formerPid) {
    return db.Execute("update poller set host=" + db.Quote(row.host) +
                      ",pid=" + std::to_string(row.pid) + ",version=" + db.Quote(row.version) +
                      ",started_at=NOW(),heartbeat_at=NOW(),services=0 where " +
                      Owner(db, row.name, formerHost, formerPid)) > 0;
}

bool PollerTable::Beat(ZUVOzedovUzivara& db, const std::string& name, const std::string& host,
                       long long pid, long long services) {
    if (db.Execute("update poller set heartbeat_at=NOW(),services=" + std::to_string(services) +
                   " where " + Owner(db, name, host, pid)) > 0) {
        return true;
    }
    // Nothing changed: either the row holds these values already (a second beat within the
    // same second) or it is gone or another poller's.
    return !db.Query("select name from poller where " + Owner(db, name, host, pid)).empty();
}

void PollerTable::Remove(ZUVOzedovUzivara& db, const std::string& name, const std::string& host,
                         long long pid) {
    db.Execute("delete from poller where " + Owner(db, name, host, pid));
}

} // namespace velmora
