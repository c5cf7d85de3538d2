#include "HistoryPaging.h"

#include <algorithm>
#include <charconv>

namespace velmora::history {

namespace {

// The host part of a service's address: the text after the last "http://" up to the first "/".
constexpr const char* kHostOfIp =
    "SUBSTRING_INDEX(SUBSTRING_INDEX(s.ip, \"http://\", -1),\"/\",1)";

// Each chart groups the history and lists the groups with the most recent activity first
// (MAX of the group's times), which servers with ONLY_FULL_GROUP_BY accept as well. The host
// and service charts count per service first, from an index of the history alone, and then
// add up the few per-service counts by host or check type: the same totals and times as
// joining every history row to its service, without reading the rows.
std::string ChartStatement(int tab) {
    const std::string host = kHostOfIp;
    const std::string passedPerService =
        "(SELECT service_id, COUNT(*) AS n, MAX(access_datetime) AS last FROM access_history "
        "WHERE service_status=\"Passed\" GROUP BY service_id) g JOIN service s ON g.service_id=s.id";
    const std::string alarmsPerService =
        "(SELECT service_id, COUNT(*) AS n, MAX(alarm_datetime) AS last FROM alarm_msg_history "
        "GROUP BY service_id) g JOIN service s ON g.service_id=s.id";
    switch (tab) {
    case kHostAccessChart:
        // Grouped by the host of each service, computed in a derived table: a server with
        // ONLY_FULL_GROUP_BY does not match a repeated expression in GROUP BY to the select list.
        return "SELECT ip, CAST(SUM(n) AS SIGNED) AS total FROM (SELECT " + host +
               " as ip, g.n, g.last FROM " + passedPerService +
               ") hosts GROUP BY ip ORDER BY MAX(last) DESC";
    case kServiceAccessChart:
        return "SELECT s.service, CAST(SUM(g.n) AS SIGNED) AS total FROM " + passedPerService +
               " GROUP BY s.service ORDER BY MAX(g.last) DESC";
    case kDateAccessChart:
        return "SELECT DATE_FORMAT(access_datetime,\"%Y-%m-%d\") AS access_datetime, COUNT(*) AS total "
               "FROM access_history WHERE service_status=\"Passed\" GROUP BY "
               "DATE_FORMAT(access_datetime,\"%Y-%m-%d\") ORDER BY access_datetime DESC";
    case kHostErrorChart:
        return "SELECT " + host + " as ip, CAST(SUM(g.n) AS SIGNED) AS total FROM " +
               alarmsPerService + " GROUP BY s.ip ORDER BY MAX(g.last) DESC";
    case kServiceErrorChart:
        return "SELECT s.service, CAST(SUM(g.n) AS SIGNED) AS total FROM " + alarmsPerService +
               " GROUP BY s.service ORDER BY MAX(g.last) DESC";
    case kDateErrorChart:
        return "SELECT DATE_FORMAT(alarm_datetime,\"%Y-%m-%d\") AS alarm_datetime, COUNT(*) AS total "
               "FROM alarm_msg_history GROUP BY DATE_FORMAT(alarm_datetime,\"%Y-%m-%d\") ORDER BY "
               "alarm_datetime DESC";
    default:
        return {};
    }
}

} // namespace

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

std::string PageStatement(int tab, long long offset) {
    // A list page reads one row beyond the page: whether it is there decides Next, with no
    // count of the whole history on every load. The history table leads the join through an
    // index that holds all its columns in the order shown (created by the schema upgrade), so
    // the server walks it from the newest row and stops after the page instead of sorting the
    // whole table. Rows of one second are ordered by their other columns: a fixed order, so
    // neighbouring pages never share or lose a row (only identical rows may change places).
    // A chart page likewise reads one group beyond its ten, instead of running the statement
    // a second time for the next page.
    const long long fetch = PageSize(tab) + 1;
    const std::string limit = " LIMIT " + std::to_string(offset) + "," + std::to_string(fetch);
    if (tab == kAccessHistory) {
        return "SELECT s.service, s.ip, s.port, ah.* FROM access_history ah FORCE INDEX "
               "(idx_access_history_status_datetime) STRAIGHT_JOIN service s ON ah.service_id=s.id WHERE ah.service_status=\"Passed\" ORDER BY "
               "ah.access_datetime DESC, ah.service_id DESC, ah.response_time DESC" +
               limit;
    }
    if (tab == kErrorHistory) {
        // Every time is at or after the zero date (the column's default, and never NULL): the
        // condition keeps every row and makes the time index the server's way through the table.
        return "SELECT amh.*,s.ip,s.port,s.service FROM alarm_msg_history amh FORCE INDEX "
               "(idx_alarm_msg_history_datetime_row) STRAIGHT_JOIN service s ON amh.service_id=s.id "
               "WHERE amh.alarm_datetime>=\"0000-00-00 00:00:00\" ORDER BY amh.alarm_datetime DESC, "
               "amh.service_id DESC, amh.msg DESC, amh.service_status DESC" +
               limit;
    }
    return ChartStatement(tab) + limit;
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
