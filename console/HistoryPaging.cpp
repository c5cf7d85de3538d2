#include "HistoryPaging.h"

#include <algorithm>
#include <charconv>

namespace velmora::history {

namespace {

// The host part of a service's address: the text after the last "http://" up to the first "/".
constexpr const char* kHostOfIp =
    "SUBSTRING_INDEX(SUBSTRING_INDEX(s.ip, \"http://\", -1),\"/\",1)";

// Each chart groups the history; the host and service charts list the groups with the most
// rows first (then the most recent activity, MAX of the group's times, then the label), the
// date charts the newest days first. Servers with ONLY_FULL_GROUP_BY accept these as well. The host and service charts count per service first and
// then add up the few per-service counts by host or check type: the same totals and times as
// joining every history row to its service. `perService` and `perDay` are the counts (n) and
// latest times (last) per service and per day, from the daily counts or the history itself.
std::string ChartStatement(int tab, bool fromDailyCounts) {
    const std::string host = kHostOfIp;
    const bool access = tab <= kDateAccessChart;
    std::string perService, perDay;
    if (fromDailyCounts) {
        const std::string daily = access ? "access_history_daily" : "alarm_msg_history_daily";
        perService = "(SELECT service_id, SUM(total) AS n, MAX(last_time) AS last FROM " + daily +
                     " GROUP BY service_id) g JOIN service s ON g.service_id=s.id";
        perDay = "SELECT day AS " + std::string(access ? "access_datetime" : "alarm_datetime") +
                 ", CAST(SUM(total) AS SIGNED) AS total FROM " + daily + " GROUP BY day ORDER BY day DESC";
    } else if (access) {
        perService = "(SELECT service_id, COUNT(*) AS n, MAX(access_datetime) AS last FROM access_history "
                     "WHERE service_status=\"Passed\" GROUP BY service_id) g JOIN service s ON g.service_id=s.id";
        perDay = "SELECT DATE_FORMAT(access_datetime,\"%Y-%m-%d\") AS access_datetime, COUNT(*) AS total "
                 "FROM access_history WHERE service_status=\"Passed\" GROUP BY "
                 "DATE_FORMAT(access_datetime,\"%Y-%m-%d\") ORDER BY access_datetime DESC";
    } else {
        perService = "(SELECT service_id, COUNT(*) AS n, MAX(alarm_datetime) AS last FROM alarm_msg_history "
                     "GROUP BY service_id) g JOIN service s ON g.service_id=s.id";
        perDay = "SELECT DATE_FORMAT(alarm_datetime,\"%Y-%m-%d\") AS alarm_datetime, COUNT(*) AS total "
                 "FROM alarm_msg_history GROUP BY DATE_FORMAT(alarm_datetime,\"%Y-%m-%d\") ORDER BY "
                 "alarm_datetime DESC";
    }
    switch (tab) {
    case kHostAccessChart:
        // Grouped by the host of each service, computed in a derived table: a server with
        // ONLY_FULL_GROUP_BY does not match a repeated expression in GROUP BY to the select list.
        return "SELECT ip, CAST(SUM(n) AS SIGNED) AS total FROM (SELECT " + host +
               " as ip, g.n, g.last FROM " + perService + ") hosts GROUP BY ip ORDER BY total DESC, MAX(last) DESC, ip";
    case kServiceAccessChart:
    case kServiceErrorChart:
        return "SELECT s.service, CAST(SUM(g.n) AS SIGNED) AS total FROM " + perService +
               " GROUP BY s.service ORDER BY total DESC, MAX(g.last) DESC, s.service";
    case kHostErrorChart:
        return "SELECT " + host + " as ip, CAST(SUM(g.n) AS SIGNED) AS total FROM " + perService +
               " GROUP BY s.ip ORDER BY total DESC, MAX(g.last) DESC, s.ip";
    case kDateAccessChart:
    case kDateErrorChart:
        return perDay;
    default:
        return {};
    }
}

// The list statements up to their WHERE conditions, and the columns of their order. The
// history table leads the join through an index that holds every column the list shows, in
// the order shown (created by the schema upgrade; the row id, the table's primary key, ends
// every entry), so the server walks it from the page's first row and stops after the page
// instead of sorting the whole table. The lists name those columns rather than taking the
// whole row: columns added to the history later (result ids, marks) are not in the index,
// and reading them would cost a read of the table for every entry walked, also for each
// entry a filter passes over.
constexpr const char* kAccessColumns = "SELECT s.service, s.ip, s.port, s.title, ah.access_datetime, "
                                       "ah.service_id, ah.response_time, ah.service_status, ah.id";
constexpr const char* kAlarmColumns = "SELECT amh.alarm_datetime, amh.service_id, amh.msg, amh.service_status, "
                                      "amh.id, s.ip, s.port, s.service, s.title";

// With a filter by service, the history is read through its service index (each service's
// rows, sorted by time) as long as the services are few; many services are read along the
// time index as without a filter, each row's service checked there.
constexpr size_t kFewServices = 200;

std::string ListSelect(int tab, const HistoryFilter& f) {
    if (f.ByService() && f.serviceIds.size() <= kFewServices) {
        if (tab == kAccessHistory) {
            return std::string(kAccessColumns) + " FROM access_history ah FORCE INDEX "
                   "(idx_access_history_service_id) STRAIGHT_JOIN service s ON ah.service_id=s.id "
                   "WHERE ah.service_status=\"Passed\"";
        }
        return std::string(kAlarmColumns) + " FROM alarm_msg_history amh FORCE INDEX "
               "(idx_alarm_msg_history_service_datetime) STRAIGHT_JOIN service s ON amh.service_id=s.id "
               "WHERE amh.alarm_datetime>=\"0000-00-00 00:00:00\"";
    }
    if (tab == kAccessHistory) {
        return std::string(kAccessColumns) + " FROM access_history ah FORCE INDEX "
               "(idx_access_history_status_datetime) STRAIGHT_JOIN service s ON ah.service_id=s.id "
               "WHERE ah.service_status=\"Passed\"";
    }
    return std::string(kAlarmColumns) + " FROM alarm_msg_history amh FORCE INDEX "
           "(idx_alarm_msg_history_datetime_row) STRAIGHT_JOIN service s ON amh.service_id=s.id "
           "WHERE amh.alarm_datetime>=\"0000-00-00 00:00:00\"";
}

std::string IdList(const std::vector<long long>& ids) {
    std::string list;
    for (const long long id : ids) {
        list += (list.empty() ? "" : ",") + std::to_string(id);
    }
    return list;
}

// The filter's conditions on a list statement.
std::string FilterConditions(int tab, const HistoryFilter& f, const Quoter& quote) {
    const std::string t = tab == kAccessHistory ? "ah." : "amh.";
    const std::string time = t + (tab == kAccessHistory ? "access_datetime" : "alarm_datetime");
    std::string c;
    if (f.ByService()) {
        c += f.serviceIds.empty() ? " AND 1=0" : " AND " + t + "service_id IN (" + IdList(f.serviceIds) + ")";
    }
    if (!f.from.empty()) {
        c += " AND " + time + ">=" + quote(f.from + " 00:00:00");
    }
    if (!f.to.empty()) {
        c += " AND " + time + "<=" + quote(f.to + " 23:59:59");
    }
    if (tab == kErrorHistory && !f.status.empty()) {
        c += " AND amh.service_status=" + quote(f.status);
    }
    return c;
}

// A text as a LIKE pattern that matches it anywhere, its own wildcards taken literally.
std::string Contains(const std::string& text) {
    std::string p = "%";
    for (const char ch : text) {
        if (ch == '%' || ch == '_' || ch == '\\') {
            p += '\\';
        }
        p += ch;
    }
    return p + "%";
}

std::string ListSelect(int tab) { return ListSelect(tab, HistoryFilter{}); }

const std::vector<std::string>& OrderColumns(int tab) {
    static const std::vector<std::string> access = {"ah.access_datetime", "ah.service_id", "ah.response_time",
                                                    "ah.id"};
    static const std::vector<std::string> alarms = {"amh.alarm_datetime", "amh.service_id", "amh.msg",
                                                    "amh.service_status", "amh.id"};
    return tab == kAccessHistory ? access : alarms;
}

std::string OrderBy(int tab, const char* direction) {
    std::string s = " ORDER BY ";
    for (const std::string& c : OrderColumns(tab)) {
        s += (&c == &OrderColumns(tab).front() ? "" : ", ") + c + " " + direction;
    }
    return s;
}

// Rows whose key comes after `key` in the list's order (`op` "<": the list runs from the
// highest key) or before it (">"), compared column by column. The first column's bound
// stands alone as well, so the server starts its walk through the index there.
std::string KeyCondition(int tab, const RowKey& key, const char* op, const Quoter& quote) {
    const std::vector<std::string>& cols = OrderColumns(tab);
    std::string cond;
    for (size_t i = cols.size(); i-- > 0;) {
        const std::string v = quote(key[i]);
        cond = cond.empty() ? cols[i] + op + v
                            : "(" + cols[i] + op + v + " OR (" + cols[i] + "=" + v + " AND " + cond + "))";
    }
    return " AND " + cols[0] + op + "=" + quote(key[0]) + " AND " + cond;
}

} // namespace

const std::vector<std::string>& KeyColumns(int tab) {
    static const std::vector<std::string> access = {"access_datetime", "service_id", "response_time", "id"};
    static const std::vector<std::string> alarms = {"alarm_datetime", "service_id", "msg", "service_status", "id"};
    return tab == kAccessHistory ? access : alarms;
}

std::string ListPageStatement(int tab, const PageState& s, const Quoter& quote, const HistoryFilter& filter) {
    const std::string select = ListSelect(tab, filter) + FilterConditions(tab, filter, quote);
    if (s.anchor == Anchor::Last) {
        return select + OrderBy(tab, "ASC") + " LIMIT " + std::to_string(kListPageSize);
    }
    const bool keyed = s.anchor != Anchor::First && s.anchorKey.size() == OrderColumns(tab).size();
    if (keyed && s.anchor == Anchor::Before) {
        return select + KeyCondition(tab, s.anchorKey, ">", quote) + OrderBy(tab, "ASC") + " LIMIT " +
               std::to_string(kListPageSize);
    }
    return select + (keyed ? KeyCondition(tab, s.anchorKey, "<", quote) : std::string()) +
           OrderBy(tab, "DESC") + " LIMIT " + std::to_string(kListPageSize + 1);
}

std::string FilterServicesStatement(const HistoryFilter& f, const Quoter& quote) {
    std::string sql = "SELECT id FROM service WHERE 1=1";
    if (!f.title.empty()) {
        sql += " AND title LIKE " + quote(Contains(f.title));
    }
    if (!f.host.empty()) {
        sql += " AND ip LIKE " + quote(Contains(f.host));
    }
    return sql + " ORDER BY id";
}

std::string EstimateStatement(int tab, const HistoryFilter& f, const Quoter& quote) {
    std::string sql = std::string("SELECT CAST(COALESCE(SUM(total),0) AS SIGNED) AS n FROM ") +
                      (tab == kAccessHistory ? "access_history_daily" : "alarm_msg_history_daily") +
                      " WHERE 1=1";
    if (f.ByService()) {
        sql += f.serviceIds.empty() ? " AND 1=0" : " AND service_id IN (" + IdList(f.serviceIds) + ")";
    }
    if (!f.from.empty()) {
        sql += " AND day>=" + quote(f.from);
    }
    if (!f.to.empty()) {
        sql += " AND day<=" + quote(f.to);
    }
    return sql;
}

RowKey DayEndKey(int tab, const std::string& day) {
    // Every row of the day and before comes before a key at the day's last second whose
    // other columns are above any row's: the page after it starts with the day's newest row.
    const std::string end = day + " 23:59:59";
    const std::string high = "99999999999999999999";
    if (tab == kAccessHistory) {
        return {end, high, high, high};
    }
    return {end, high, "", "", high};
}

namespace {

std::string Grouped(long long n) {
    const std::string digits = std::to_string(n < 0 ? 0 : n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(digits[i]);
    }
    return out;
}

} // namespace

std::string PositionText(long long first, long long last, long long estimate) {
    if (last < first || last <= 0) {
        return "rows: none";
    }
    std::string text = "rows ";
    text.append(Grouped(first)).append("\u2013").append(Grouped(last)).append(" of about ");
    if (estimate >= 1000000) {
        const long long tenths = (estimate + 50000) / 100000;
        text.append(std::to_string(tenths / 10));
        if (tenths % 10 != 0) {
            text.push_back('.');
            text.append(std::to_string(tenths % 10));
        }
        text.append(" million");
    } else {
        text.append(Grouped(std::max(estimate, last)));
    }
    return text;
}

bool ListPageLoaded(PageState& s, long long rowsRead, RowKey first, RowKey last) {
    if (s.anchor == Anchor::Last) {
        // The oldest page: its place is counted from the estimate.
        s.offset = std::max<long long>(0, s.estimate - rowsRead);
        s.pageEnd = s.offset + kListPageSize;
        s.total = s.offset + rowsRead;
        s.firstKey = std::move(first);
        s.lastKey = std::move(last);
        return true;
    }
    if (s.anchor == Anchor::Before && rowsRead < kListPageSize) {
        s.anchor = Anchor::First;
        s.anchorKey.clear();
        s.offset = 0;
        s.pageEnd = kListPageSize;
        return false;
    }
    if (s.anchor == Anchor::First) {
        s.offset = 0;
        s.pageEnd = kListPageSize;
    }
    // A page read before a row has that row's page after it.
    s.total = s.offset + (s.anchor == Anchor::Before ? kListPageSize + 1 : rowsRead);
    s.firstKey = std::move(first);
    s.lastKey = std::move(last);
    return true;
}

bool IsListTab(int tab) { return tab == kAccessHistory || tab == kErrorHistory; }
bool IsChartTab(int tab) { return tab >= kHostAccessChart && tab < kTabCount; }

const char* TabCaption(int tab) {
    static const char* const captions[kTabCount] = {
        "Access History",   "Error History",       "Host Access Chart", "Service Access Chart",
        "Date Access Chart", "Host Error Chart",    "Service Error Chart", "Date Error Chart",
    };
    return tab >= 0 && tab < kTabCount ? captions[tab] : "";
}

long long PageSize(int tab) { return IsListTab(tab) ? kListPageSize : kChartPageSize; }

std::string PageStatement(int tab, long long offset, bool fromDailyCounts) {
    // Rows of one second are ordered by their other columns and last by their row id: a fixed
    // order, so neighbouring pages never share or lose a row. A chart page likewise reads one
    // group beyond its ten, instead of running the statement a second time for the next page.
    const std::string limit = " LIMIT " + std::to_string(offset) + "," + std::to_string(PageSize(tab) + 1);
    if (IsListTab(tab)) {
        return ListSelect(tab) + OrderBy(tab, "DESC") + limit;
    }
    return ChartStatement(tab, fromDailyCounts) + limit;
}

std::string CountStatement(int tab) {
    if (tab == kAccessHistory) {
        return "SELECT count(*) AS totalRecord FROM access_history ah JOIN service s ON "
               "ah.service_id=s.id WHERE ah.service_status=\"Passed\"";
    }
    if (tab == kErrorHistory) {
        return "SELECT count(*) AS totalRecord FROM alarm_msg_history amh JOIN service s ON "
               "amh.service_id=s.id";
    }
    return {};
}

void NextPage(PageState& s, int tab) {
    s.offset += PageSize(tab);
    if (IsListTab(tab)) {
        s.pageEnd += kListPageSize;
        s.anchor = Anchor::After;
        s.anchorKey = s.lastKey;
    }
}

void PreviousPage(PageState& s, int tab) {
    if (s.offset <= 0) {
        return;
    }
    s.offset -= PageSize(tab);
    if (s.offset < 0) {
        s.offset = 0;
    }
    if (IsListTab(tab)) {
        s.pageEnd = s.offset + kListPageSize;
        // Back on the first page, or from a page that showed nothing (its rows were deleted
        // meanwhile): the newest rows.
        const bool first = s.offset == 0 || s.firstKey.empty();
        s.anchor = first ? Anchor::First : Anchor::Before;
        s.anchorKey = first ? RowKey() : s.firstKey;
        if (first) {
            s.offset = 0;
            s.pageEnd = kListPageSize;
        }
    }
}

bool PreviousEnabled(const PageState& s) { return s.offset > 0; }

bool NextEnabled(const PageState& s, int tab) {
    if (IsListTab(tab)) {
        return s.total > s.offset + kListPageSize;
    }
    return s.furtherPage;
}

WholeTicks ChartTicks(long long highest) {
    highest = std::max(highest, 0LL);
    // Room for the value marks above the bars: about 15 %, at least one.
    const long long wanted = std::max(1LL, highest + std::max(1LL, highest * 15 / 100));
    WholeTicks t;
    for (long long magnitude = 1;; magnitude *= 10) {
        for (long long f : {1LL, 2LL, 5LL}) {
            const long long step = f * magnitude;
            const long long intervals = (wanted + step - 1) / step;
            if (intervals <= 10) {
                t.step = step;
                t.top = intervals * step;
                return t;
            }
        }
    }
}

std::string BarToolTip(const std::string& label, long long value) {
    return label + ": " + std::to_string(value);
}

std::string PortText(const std::string& port) {
    if (port.empty()) {
        return "---";
    }
    long long v = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), v);
    if (ec == std::errc() && end == port.data() + port.size() && v == 0) {
        return "---";
    }
    return port;
}

} // namespace velmora::history
