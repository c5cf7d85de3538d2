/*
 * Keeps maintenance windows in maintenance_window and service acknowledgements in the service
 * table, all through plain SQL on ZUVOzedovUzivara. A window is either one-off, with start and end
 * times, or weekly, with days, a start clock and a duration, and its scope ties it to a service id
 * or a host. Assignments writes both kinds through one column list, and LoadMaintenanceWindows
 * reads them back into MaintenanceWindow. Ending a window sets ended_at once instead of deleting
 * the row.
 */
#include "MaintenanceStore.h"

#include "ZUVOzedovUzivara.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace velmora {

namespace {

// The table has columns for both kinds of window; the kind not in use stays NULL.
constexpr const char* kWindowTable =
    "create table if not exists velmoradb.maintenance_window ("
    "id INTEGER NOT NULL AUTO_INCREMENT,"
    "scope VARCHAR(10) NOT NULL DEFAULT \"service\","
    "service_id INTEGER NULL,"
    "host VARCHAR(500) NULL,"
    "starts_at DATETIME NULL,"
    "ends_at DATETIME NULL,"
    "weekly_days VARCHAR(27) NULL,"
    "weekly_start VARCHAR(5) NULL,"
    "weekly_duration_min INTEGER NULL,"
    "reason VARCHAR(255) NULL,"
    "created_by VARCHAR(50) NOT NULL DEFAULT \"\","
    "created_at DATETIME NULL,"
    "ended_at DATETIME NULL,"
    "PRIMARY KEY (id)) ENGINE=InnoDB CHARACTER SET UTF8;";

// A DATETIME column as text, "" for NULL.
std::string TimeOf(const DbRow& r, const char* column) {
    return r.IsNull(column) ? std::string() : r.Get(column);
}

// An empty text is stored as NULL, the counterpart of TimeOf reading NULL back as "".
std::string OrNull(ZUVOzedovUzivara& db, const std::string& text) {
    return text.empty() ? std::string("NULL") : db.Quote(text);
}

} // namespace

void AddMaintenanceSchema(ZUVOzedovUzivara& db) {
    // Only a missing table is created; an existing one is left as it is.
    if (!db.TableExists("maintenance_window")) {
        db.ExecuteDdl(kWindowTable, "maintenance_window", ZUVOzedovUzivara::DdlTable);
    }
    // The run's mark (access_history.in_maintenance) is added with the history's later columns.
}

std::vector<MaintenanceWindow> LoadMaintenanceWindows(ZUVOzedovUzivara& db,
                                                      const std::string& nowText, bool all) {
    std::string sql = "select * from maintenance_window";
    // Without `all`, a window is kept when it has not ended by now and is either weekly or one-off
    // with its end still ahead. A one-off window that ended at 10:00 is dropped at 11:00, a weekly
    // one stays whatever its dates, and one not started yet is kept.
    if (!all) {
        const std::string now = db.Quote(nowText);
        sql += " where (ended_at is null or ended_at>" + now +
               ") and (weekly_days is not null or ends_at>" + now + ")";
    }
    sql += " order by id";
    std::vector<MaintenanceWindow> out;
    for (const DbRow& r : db.Query(sql)) {
        MaintenanceWindow w;
        w.id = r.GetInt("id");
        w.scope = r.Get("scope");
        w.serviceId = r.GetInt("service_id");
        w.host = r.Get("host");
        w.startsAt = TimeOf(r, "starts_at");
        w.endsAt = TimeOf(r, "ends_at");
        // Weekly fields are read only for a weekly row; text that does not parse gives 0.
        if (!r.IsNull("weekly_days")) {
            w.weekdays = ParseWeekdays(r.Get("weekly_days")).value_or(0);
            w.startMinute = ParseClockMinutes(r.Get("weekly_start")).value_or(0);
            w.durationMinutes = static_cast<int>(r.GetInt("weekly_duration_min"));
        }
        w.reason = r.Get("reason");
        w.createdBy = r.Get("created_by");
        w.createdAt = TimeOf(r, "created_at");
        w.endedAt = TimeOf(r, "ended_at");
        out.push_back(std::move(w));
    }
    return out;
}

namespace {
std::string Assignments(ZUVOzedovUzivara& db, const MaintenanceWindow& w) {
    // service_id is written only for scope "service" and host only for scope "host"; any other
    // scope leaves both NULL. The kind not in use is written as NULL, so changing a window from
    // one-off to weekly clears its old times.
    const bool weekly = w.Weekly();
    return "scope=" + db.Quote(w.scope) + ",service_id=" +
           (w.scope == "service" ? std::to_string(w.serviceId) : std::string("NULL")) +
           ",host=" + (w.scope == "host" ? db.Quote(w.host) : std::string("NULL")) +
           ",starts_at=" + (weekly ? "NULL" : OrNull(db, w.startsAt)) +
           ",ends_at=" + (weekly ? "NULL" : OrNull(db, w.endsAt)) +
           ",weekly_days=" + (weekly ? db.Quote(WeekdaysText(w.weekdays)) : "NULL") +
           ",weekly_start=" + (weekly ? db.Quote(ClockText(w.startMinute)) : "NULL") +
           ",weekly_duration_min=" + (weekly ? std::to_string(w.durationMinutes) : "NULL") +
           ",reason=" + db.Quote(w.reason);
}
} // namespace

long long AddMaintenanceWindow(ZUVOzedovUzivara& db, const MaintenanceWindow& w) {
    // created_by and created_at are set only here, so an update keeps them. The returned id is the
    // AUTO_INCREMENT id of the new row.
    db.Execute("insert into maintenance_window set " + Assignments(db, w) +
               ",created_by=" + db.Quote(w.createdBy) + ",created_at=" +
               OrNull(db, w.createdAt));
    return static_cast<long long>(db.LastInsertId());
}

void UpdateMaintenanceWindow(ZUVOzedovUzivara& db, const MaintenanceWindow& w) {
    // ended_at is not among the assignments, so an update neither reopens nor ends a window.
    db.Execute("update maintenance_window set " + Assignments(db, w) +
               " where id=" + std::to_string(w.id));
}

EndWindowResult EndMaintenanceWindow(ZUVOzedovUzivara& db, long long id,
                                     const std::string& nowText) {
    const DbResult r =
        db.Query("select ended_at from maintenance_window where id=" + std::to_string(id));
    // An unknown id or an already ended window changes nothing, and the first end time stays.
    if (r.empty()) {
        return EndWindowResult::Unknown;
    }
    if (!r[0].IsNull("ended_at")) {
        return EndWindowResult::AlreadyEnded;
    }
    db.Execute("update maintenance_window set ended_at=" + db.Quote(nowText) +
               " where id=" + std::to_string(id));
    return EndWindowResult::Ended;
}

std::string AcknowledgedSuffix(const std::string& by, const std::string& comment) {
    return " (acknowledged by " + by + ": " + comment + ")";
}

void AcknowledgeService(ZUVOzedovUzivara& db, long long id, const std::string& by,
                        const std::string& comment, const std::string& nowText) {
    db.Execute("update service set ack_by=" + db.Quote(by) + ",ack_comment=" +
               db.Quote(comment) + ",ack_at=" + db.Quote(nowText) +
               " where id=" + std::to_string(id));
}

void ClearAcknowledgement(ZUVOzedovUzivara& db, long long id) {
    db.Execute(std::string("update service set ") + kClearAckAssignments +
               " where id=" + std::to_string(id));
}

std::string OperatorName() {
    // getpwuid returns shared storage, so the name is copied into the string at once. Without a
    // password entry the USER variable is used, and "unknown" when that is unset too.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) {
        return pw->pw_name;
    }
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "unknown";
}

} // namespace velmora
