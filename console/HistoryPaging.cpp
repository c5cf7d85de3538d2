#include "HistoryPaging.h"

#include <algorithm>
#include <charconv>

namespace velmora::history {

namespace {

// The host part of a service's address: the text after the last "http://" up to the first "/".
constexpr const char* kHostOfIp =
    "SUBSTRING_INDEX(SUBSTRING_INDEX(s.ip, \"http://\", -1),\"/\",1)";

// Each chart groups the history and lists the groups with the most recent activity first
// (MAX of the group's times; groups of equal times by their label), which servers with
// ONLY_FULL_GROUP_BY accept as well. The host and service charts count per service first and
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
               " as ip, g.n, g.last FROM " + perService + ") hosts GROUP BY ip ORDER BY MAX(last) DESC, ip";
    case kServiceAccessChart:
    case kServiceErrorChart:
        return "SELECT s.service, CAST(SUM(g.n) AS SIGNED) AS total FROM " + perService +
               " GROUP BY s.service ORDER BY MAX(g.last) DESC, s.service";
    case kHostErrorChart:
        return "SELECT " + host + " as ip, CAST(SUM(g.n) AS SIGNED) AS total FROM " + perService +
               " GROUP BY s.ip ORDER BY MAX(g.last) DESC, s.ip";
    case kDateAccessChart:
    case kDateErrorChart:
        return perDay;
    default:
        return {};
    }
}

// The list statements up to their WHERE conditions, and the columns of their order. The
// history table leads the join through an index that holds all its columns in the order
// shown (created by the schema upgrade; the row id, the table's primary key, ends every
// entry), so the server walks it from the page's first row and stops after the page instead
// of sorting the whole table.
const char* ListSelect(int tab) {
    if (tab == kAccessHistory) {
        return "SELECT s.service, s.ip, s.port, ah.* FROM access_history ah FORCE INDEX "
               "(idx_access_history_status_datetime) STRAIGHT_JOIN service s ON ah.service_id=s.id "
               "WHERE ah.service_status=\"Passed\"";
    }
    // Every time is at or after the zero date (the column's default, and never NULL): the
    // condition keeps every row and makes the time index the server's way through the table.
    return "SELECT amh.*,s.ip,s.port,s.service FROM alarm_msg_history amh FORCE INDEX "
           "(idx_alarm_msg_history_datetime_row) STRAIGHT_JOIN service s ON amh.service_id=s.id "
           "WHERE amh.alarm_datetime>=\"0000-00-00 00:00:00\"";
}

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

std::string ListPageStatement(int tab, const PageState& s, const Quoter& quote) {
    const bool keyed = s.anchor != Anchor::First && s.anchorKey.size() == OrderColumns(tab).size();
    if (keyed && s.anchor == Anchor::Before) {
        return ListSelect(tab) + KeyCondition(tab, s.anchorKey, ">", quote) + OrderBy(tab, "ASC") + " LIMIT " +
               std::to_string(kListPageSize);
    }
    return ListSelect(tab) + (keyed ? KeyCondition(tab, s.anchorKey, "<", quote) : std::string()) +
           OrderBy(tab, "DESC") + " LIMIT " + std::to_string(kListPageSize + 1);
}

bool ListPageLoaded(PageState& s, long long rowsRead, RowKey first, RowKey last) {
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
