/*
 * Builds and runs the SQL that stores, finds and lists rows of the service table, on the
 * ZUVOzedovUzivara handle the caller passes. A new row, or an ImportRecord turned into one by
 * ImportedServiceRow, goes through ServiceInsertStatement. That statement always writes the
 * first-release columns and adds a later column only when the row carries it and LeftOff does not
 * drop it; Insert adds logging around it. Reads go the other way: query results become
 * ServiceRows, and ServiceList reduces each one to the display strings of a ServiceListEntry.
 * Which columns count as first-release or later comes from ServiceRow::ColumnNames, cached once in
 * function-local statics.
 */
#include "ServiceRecords.h"

#include "Schema.h"
#include "ValueTables.h"

#include "foundation/IniFile.h"
#include "foundation/Messages.h"
#include "foundation/SystemLog.h"

#include <algorithm>
#include <cctype>

namespace velmora {

std::string NormaliseHost(const std::string& text) {
    std::string s = text;
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* scheme : {"http://", "https://"}) {
        const size_t p = s.find(scheme);
        if (p != std::string::npos) {
            s.erase(p, std::char_traits<char>::length(scheme));
        }
    }
    return s;
}

bool IsUniqueValue(const std::string& table, const std::string& column, const std::string& value,
                   long long excludedId, ZUVOzedovUzivara& db) {
    std::string sql = "Select count(*) as numOfRecord from " + table;
    // A column condition is added only when both column and value are given, and excludedId then
    // narrows it further; e.g. table service, column title, value Web and id 7 count rows with
    // title equal to the quoted Web and id other than 7.
    if (!column.empty() && !value.empty()) {
        sql += " where " + column + "=" + db.Quote(value);
        if (excludedId != 0) {
            sql += " and id<>" + std::to_string(excludedId);
        }
    } else if (column.empty() && value.empty() && excludedId != 0) {
        sql += " where id<>" + std::to_string(excludedId);
    }
    const DbResult r = db.Query(sql);
    // An empty result counts as unique, as does a count of 0.
    return r.empty() || r[0].GetInt("numOfRecord") <= 0;
}

long long FindId(const std::string& table, const std::string& column, const std::string& value,
                 ZUVOzedovUzivara& db) {
    // When several rows match, the id of the first row the query returns is used; no match gives
    // 0.
    const DbResult r = db.Query("Select id from " + table + " where " + column + "=" + db.Quote(value));
    return r.empty() ? 0 : r[0].GetInt("id");
}

long long MaxId(const std::string& table, ZUVOzedovUzivara& db) {
    const DbResult r = db.Query("Select MAX(id) as id from " + table);
    return r.empty() ? 0 : r[0].GetInt("id");
}

bool IsNumericServiceColumn(const std::string& column) {
    // Decides by searching the column's schema definition for " INTEGER" or " BIGINT", leading
    // space included, so a column whose definition names neither is treated as text and quoted in
    // inserts.
    const std::string def = schema::ServiceColumnDefinition(column);
    return def.find(" INTEGER") != std::string::npos || def.find(" BIGINT") != std::string::npos;
}

namespace {

// The columns of the first releases; those after them came with later features.
constexpr size_t kFirstReleaseColumns = 95;

// The 93 columns of a new service: all of the first releases but id and service_status, in
// table order.
const std::vector<std::string>& InsertColumns() {
    // Built once on first call from the first 95 names in table order, which end at ssl_fail;
    // last_access stays in the list and ServiceInsertStatement writes it as now().
    static const std::vector<std::string> cols = [] {
        std::vector<std::string> c;
        const auto& names = ServiceRow::ColumnNames();
        for (size_t i = 0; i < kFirstReleaseColumns && i < names.size(); ++i) {
            if (names[i] != "id" && names[i] != "service_status") {
                c.push_back(names[i]);
            }
        }
        return c;
    }();
    return cols;
}

// The later columns. A new service writes those its row carries; the others (an imported
// service's, say) keep their defaults, so the statement of a row without them is the same
// as before they existed.
const std::vector<std::string>& LaterColumns() {
    // Everything after the 95th name, alarm_webhook through response_limit_ms; the std::min keeps
    // the start inside the list if it is shorter than 95.
    static const std::vector<std::string> cols(
        ServiceRow::ColumnNames().begin() +
            static_cast<long>(std::min(kFirstReleaseColumns, ServiceRow::ColumnNames().size())),
        ServiceRow::ColumnNames().end());
    return cols;
}

// The columns of the checks' later rules are written only when the row turns them on: a
// service without them is inserted exactly as before, and the column's default ("off")
// fills them.
bool LeftOff(const std::string& column, const std::string& value) {
    // A number that is 0 or not a whole number counts as off, so "0", "" and "abc" are left out.
    // content_match is off only when empty. The two yes/no columns are on only when their text
    // starts with y or Y, so "n" is left out and "Yes" is written. Every other later column is
    // never left off.
    if (column == "cert_warn_days" || column == "response_limit_ms") {
        const auto v = ParseInteger(value);
        return !v || *v == 0;
    }
    if (column == "content_match") {
        return value.empty();
    }
    if (column == "content_match_regex" || column == "content_match_absent") {
        return value.empty() || (value[0] != 'y' && value[0] != 'Y');
    }
    return false;
}

// Falls back to def when ParseInteger gives nothing, e.g. IntOr("x", 1) is 1.
long long IntOr(const std::string& text, long long def) {
    const auto v = ParseInteger(text);
    return v ? *v : def;
}

// Pads only one-digit values: 7 gives "07" and 12 stays "12"; its callers clamp to 0 or above
// first.
std::string TwoDigits(long long v) {
    const std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// An hour or minute field: a whole number limited to [0, max], else "00".
std::string ClockField(const std::string& text, long long max) {
    // Out-of-range numbers are clamped, not refused: with max 23, "25" gives "23", "-3" gives "00"
    // and "7" gives "07"; text that is not a whole number gives "00".
    const auto v = ParseInteger(text);
    if (!v) {
        return "00";
    }
    return TwoDigits(std::clamp<long long>(*v, 0, max));
}

// Only DatabaseError is caught. The failure message and the database's text go to the system log,
// the text also goes into *error when error is not null, and the function returns false; other
// exceptions reach the caller.
bool Insert(const ServiceRow& row, std::string_view failure, std::string* error, ZUVOzedovUzivara& db) {
    try {
        db.Execute(ServiceInsertStatement(row, db));
        return true;
    } catch (const DatabaseError& e) {
        WriteSystemLog(msg::WithError(failure, e.what()), LogError);
        if (error) {
            *error = e.what();
        }
        return false;
    }
}

} // namespace

// Builds the name and value lists in step so each name lines up with its value. The first pass
// writes every first-release column even when the row lacks it (Get gives "" and IntOr turns that
// into 0). The second pass adds later columns, always with a leading comma, because the first pass
// has already written names.
std::string ServiceInsertStatement(const ServiceRow& row, const ZUVOzedovUzivara& db) {
    std::string names;
    std::string values;
    for (const std::string& c : InsertColumns()) {
        names += (names.empty() ? "" : ",") + c;
        values += values.empty() ? "" : ",";
        // last_access is never taken from the row; the server's now() is written instead.
        if (c == "last_access") {
            values += "now()";
        } else if (IsNumericServiceColumn(c)) {
            // Numeric columns are written bare, and text that is not a whole number becomes 0, so
            // a port of "abc" is stored as 0.
            values += std::to_string(IntOr(row.Get(c), 0));
        } else {
            values += db.Quote(row.Get(c));
        }
    }
    // A row from ImportedServiceRow carries none of these, so none is written; a row from
    // NewServiceRow carries all of them, so each is written unless LeftOff drops it.
    for (const std::string& c : LaterColumns()) {
        if (!row.Has(c) || LeftOff(c, row.Get(c))) {
            continue;
        }
        names += "," + c;
        values += "," + (IsNumericServiceColumn(c) ? std::to_string(IntOr(row.Get(c), 0)) : db.Quote(row.Get(c)));
    }
    return "insert into service (" + names + ") values (" + values + ")";
}

// Starts from every insert column set to "0" or "" and then overwrites from the record, so no
// value in the statement depends on a column the row lacks.
ServiceRow ImportedServiceRow(const ImportRecord& f) {
    ServiceRow row;
    for (const std::string& c : InsertColumns()) {
        row.Set(c, IsNumericServiceColumn(c) ? "0" : "");
    }
    const char* method = ScheduleMethodFromCode(f[0]);
    const bool daily = std::string_view(method) == kScheduleDaily;
    const std::string& type = CheckTypeName(IntOr(f[4], 0));

    row.Set("service", type);
    row.Set("status", kStatusStart);
    row.Set("ip", f[5]);
    row.Set("port", std::to_string(IntOr(f[6], 0)));
    row.Set("title", f[3]);
    row.Set("schedule_by", method);
    // The hour is kept only for a daily schedule; other methods store "00". Example: a daily
    // record with hour "9" and minute "70" gives schedule_hour "09" and schedule_minute "59".
    row.Set("schedule_hour", daily ? ClockField(f[1], 23) : "00");
    row.Set("schedule_minute", ClockField(f[2], 59));
    // A threshold that is not a number becomes 1; a keep-on-sending value that is not a number
    // becomes 0.
    row.Set("no_of_cons_alarm", std::to_string(IntOr(f[7], 1)));
    row.Set("keep_on_sending", std::to_string(IntOr(f[8], 0)));
    row.Set("timeout", "5000");
    row.Set("read_timeout", "5000");
    row.Set("url_method", "Get");
    row.Set("url_max_redirect", "10");
    row.Set("url_content_type", "text/html");
    row.Set("url_user_agent", "Mozilla/3.0");
    row.Set("url_accept", "text/html, */*");
    // Only the first-release alarm and SSL flags are set to kNo; the webhook flags are later
    // columns and stay out of the row, so the insert leaves them to their defaults.
    for (const char* flag : {"alarm_email", "alarm_smpp", "alarm_httpsms", "alarm_syslog", "alarm_snmp",
                             "alarm_snpp", "recovery_alarm_email", "recovery_alarm_smpp",
                             "recovery_alarm_httpsms", "recovery_alarm_syslog", "recovery_alarm_snmp",
                             "recovery_alarm_snpp", "ssl_enable", "ssl_peer", "ssl_once", "ssl_fail"}) {
        row.Set(flag, kNo);
    }
    row.Set("alarm_syslog_facility", "Kernel");
    row.Set("alarm_syslog_severity", "Emergency");
    row.Set("alarm_snmp_version", "1");
    row.Set("alarm_snmp_trap_community", "public");

    // Only the free-space type reads extra A as a size. Every type still stores the clamped value,
    // so for the other types it is 0 clamped into [kFreeSpaceMin, kFreeSpaceMax].
    long long freeSpace = 0;
    // The extras mean different things by type: extra A is the database name for MySQL; for WMI
    // Process, A is the namespace and B the process name; for WMI Share Folder, B is the share
    // list. SNTP gets a buffer size of 8192 instead, and other types ignore both extras.
    if (type == "MySQL") {
        row.Set("database_name", f[9]);
    } else if (type == "WMI Process") {
        // The namespace is stored as typed (root\CIMV2); the statement's escaping keeps
        // its backslashes.
        row.Set("wmi_namespace", f[9]);
        row.Set("wmi_process_name", f[10]);
    } else if (type == "WMI HD Freespace") {
        freeSpace = IntOr(f[9], 0);
    } else if (type == "WMI Share Folder") {
        row.Set("wmi_process_name", f[10]);
    } else if (type == "SNTP") {
        row.Set("buffer_size", "8192");
    }
    row.Set("wmi_freespace", std::to_string(std::clamp<long long>(freeSpace, kFreeSpaceMin, kFreeSpaceMax)));
    return row;
}

bool InsertImportedService(const ImportRecord& fields, std::string* error, ZUVOzedovUzivara& db) {
    return Insert(ImportedServiceRow(fields), msg::ERR00508, error, db);
}

long long InsertNewServiceRow(const ServiceRow& row, ZUVOzedovUzivara& db) {
    // Unlike InsertServiceRow, a DatabaseError from Execute reaches the caller; LastInsertId is
    // read right after, on the same handle.
    db.Execute(ServiceInsertStatement(row, db));
    return static_cast<long long>(db.LastInsertId());
}

bool InsertServiceRow(const ServiceRow& row, std::string* error, ZUVOzedovUzivara& db) {
    return Insert(row, msg::ERR00510, error, db);
}

std::vector<ServiceRow> QueryServiceRows(const std::string& sql, ZUVOzedovUzivara& db) {
    std::vector<ServiceRow> rows;
    // Each result row is converted with ToServiceRow; an empty result gives an empty vector.
    for (const DbRow& r : db.Query(sql)) {
        rows.push_back(r.ToServiceRow());
    }
    return rows;
}

std::optional<ServiceRow> LoadServiceRow(long long id, ZUVOzedovUzivara& db) {
    // Runs two queries: first the service row itself, then its service_url_detail pairs, appended
    // to urlDetails in the order the second query returns them; with no pairs, urlDetails stays
    // empty.
    const DbResult r = db.Query("select * from service where id=" + std::to_string(id));
    if (r.empty()) {
        return std::nullopt;
    }
    ServiceRow row = r[0].ToServiceRow();
    for (const DbRow& d : db.Query("select fieldname,fieldvalue from service_url_detail where service_id=" +
                                   std::to_string(id))) {
        row.urlDetails.emplace_back(d.Get("fieldname"), d.Get("fieldvalue"));
    }
    return row;
}

std::string ServiceListIp(const ServiceRow& row) {
    std::string ip = row.Get("ip");
    const size_t p = ip.rfind("http://");
    if (p != std::string::npos) {
        ip.erase(0, p + 7);
    }
    const std::string& type = row.Get("service");
    if (type == "WMI Process" || type == "WMI Share Folder") {
        return ip + " : " + row.Get("wmi_process_name");
    }
    if (type == "WMI HD Freespace") {
        // Example: a free-space row for host srv1 shows "srv1 : Freespace <= " followed by
        // FreeSpaceLabel of the stored size.
        return ip + " : Freespace <= " + FreeSpaceLabel(row.GetInt("wmi_freespace"));
    }
    return ip;
}

std::string ServiceListSchedule(const ServiceRow& row) {
    const std::string& by = row.Get("schedule_by");
    // Any schedule_by other than daily or hourly, including an empty one, is shown as a minutely
    // interval.
    if (by == kScheduleDaily) {
        return "Daily on " + row.Get("schedule_hour") + ":" + row.Get("schedule_minute");
    }
    if (by == kScheduleHourly) {
        return "Hourly on " + row.Get("schedule_minute") + " min";
    }
    return "every " + row.Get("schedule_minute") + " min";
}

std::vector<ServiceListEntry> ServiceList(ZUVOzedovUzivara& db) {
    std::vector<ServiceListEntry> list;
    // The server formats last_access so it arrives as text; the sort keeps all checks of one host
    // together.
    const DbResult r = db.Query(
        "select id, service, ip, wmi_freespace, wmi_process_name, port, service_status, "
        "DATE_FORMAT(last_access, '%Y-%m-%d %H:%i:%s') as last_access, schedule_by, schedule_hour, "
        "schedule_minute, current_no_of_cons_alarm, status, title from service "
        "order by ip, service, schedule_hour, schedule_minute");
    for (const DbRow& d : r) {
        const ServiceRow row = d.ToServiceRow();
        ServiceListEntry e;
        e.id = row.GetInt("id");
        e.title = row.Get("title");
        e.service = row.Get("service");
        e.ip = ServiceListIp(row);
        // A port of exactly "0" shows as "---"; any other text is shown as stored.
        e.port = row.Get("port") == "0" ? "---" : row.Get("port");
        e.schedule = ServiceListSchedule(row);
        e.conError = row.Get("current_no_of_cons_alarm");
        // A NULL last_access shows as an all-zero timestamp rather than the empty text Get would
        // give.
        e.lastAccess = d.IsNull("last_access") ? "0000-00-00 00:00:00" : row.Get("last_access");
        e.result = row.Get("service_status");
        e.status = row.Get("status");
        list.push_back(std::move(e));
    }
    return list;
}

} // namespace velmora
