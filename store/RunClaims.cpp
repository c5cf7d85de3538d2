#include "RunClaims.h"

#include "ZUVOzedovUzivara.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace velmora {

bool IsWriteConflict(unsigned code) {
    return code == 1213 /* deadlock, certification conflict */ || code == 1205 /* lock wait */;
}

const char* RunClaims::CreateStatement() {
    return "CREATE TABLE IF NOT EXISTS velmoradb.service_claim (service_id INTEGER NOT NULL,"
           "run_minute BIGINT NOT NULL,poller VARCHAR(64) NOT NULL,PRIMARY KEY (service_id))"
           " ENGINE=InnoDB CHARACTER SET UTF8;";
}

std::string RunClaims::ClaimStatement(ZUVOzedovUzivara& db, const std::string& poller,
                                      long long runMinute, const std::vector<long long>& ids) {
    if (ids.empty()) {
        return "";
    }
    const std::string tail = "," + std::to_string(runMinute) + "," + db.Quote(poller) + ")";
    std::string sql = "insert into service_claim (service_id,run_minute,poller) values ";
    sql.reserve(sql.size() + ids.size() * (tail.size() + 12));
    for (size_t i = 0; i < ids.size(); ++i) {
        sql += (i ? ",(" : "(") + std::to_string(ids[i]) + tail;
    }
    // Another poller's row is taken only from an earlier minute; a row this poller holds
    // already is its own for any minute (its clock may have been set back). The poller is
    // assigned first and still compares with the minute the row held; the minute then
    // follows whoever holds the row now.
    sql += " on duplicate key update "
           "poller=if(values(run_minute)>run_minute or poller=values(poller),values(poller),poller),"
           "run_minute=if(poller=values(poller),values(run_minute),run_minute)";
    return sql;
}

std::set<long long> RunClaims::Claim(ZUVOzedovUzivara& db, const std::string& poller,
                                     long long runMinute, std::vector<long long> ids) {
    std::set<long long> won;
    if (ids.empty()) {
        return won;
    }
    // Rows locked in one order by every poller: two claims of overlapping shares wait for each
    // other instead of deadlocking.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const std::string claim = ClaimStatement(db, poller, runMinute, ids);
    for (int attempt = 1;; ++attempt) {
        try {
            db.Execute(claim);
            break;
        } catch (const DatabaseError& e) {
            if (!IsWriteConflict(e.code())) {
                throw;
            }
            if (attempt >= kAttempts) {
                break; // what was won by the others stays theirs; the read below says which
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
        }
    }
    const std::set<long long> wanted(ids.begin(), ids.end());
    for (const DbRow& r : db.Query("select service_id from service_claim where run_minute=" +
                                   std::to_string(runMinute) + " and poller=" + db.Quote(poller))) {
        const long long id = r.GetInt("service_id");
        if (wanted.count(id) != 0) {
            won.insert(id);
        }
    }
    return won;
}

} // namespace velmora
