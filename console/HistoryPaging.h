#pragma once
// The pages of the history window: which statement each tab runs, how far a page reaches
// and when Previous and Next apply. Pure logic, shared by the window and its benchmark.
#include <functional>
#include <string>
#include <string_view>
#include <vector>


namespace velmora::history {

// Tab indexes, in the window's order.
enum Tab {
    kAccessHistory = 0,
    kErrorHistory = 1,
    kHostAccessChart = 2,
    kServiceAccessChart = 3,
    kDateAccessChart = 4,
    kHostErrorChart = 5,
    kServiceErrorChart = 6,
    kDateErrorChart = 7,
    kTabCount = 8,
};

inline constexpr long long kListPageSize = 1000;
inline constexpr long long kChartPageSize = 10;

bool IsListTab(int tab);
bool IsChartTab(int tab);
// The tab's caption.
const char* TabCaption(int tab);
long long PageSize(int tab);

// The values a list is ordered by, of one row: its time, its service id, its other values
// in the list's order and its row id, which tells even rows of equal values apart.
using RowKey = std::vector<std::string>;
// The columns of those values, as the list statement returns them.
const std::vector<std::string>& KeyColumns(int tab);

// Where a list page starts.
enum class Anchor {
    First,   // the newest rows
    After,   // the rows after `anchorKey` in the list's order (Next)
    Before,  // the rows before `anchorKey` (Previous): read backwards, shown in the list's order
    Last,    // the oldest rows: read backwards, shown in the list's order
};

// The pages of one tab. Charts move by offset; lists by the row keys of the page shown, so
// a page far down the history is read from its place in the index instead of reading past
// every row before it. Their offset still counts the rows before the page, for the range the
// window shows.
struct PageState {
    long long offset = 0;
    long long pageEnd = kListPageSize;  // list tabs: offset + 1000
    long long total = 0;                // list tabs: rows known from the offset on, + offset
    bool furtherPage = false;           // chart tabs: the last load found another page
    Anchor anchor = Anchor::First;      // list tabs: where the page to load starts
    RowKey anchorKey;
    RowKey firstKey, lastKey;           // list tabs: the first and last row shown
    long long estimate = 0;             // list tabs: about how many rows the list holds
};

// Puts a text value into a statement as a quoted literal (the connection's Quote).
using Quoter = std::function<std::string(std::string_view)>;

// What the history lists are narrowed to; an empty field narrows nothing. The title and
// host are matched as parts of the service's title and address; the window resolves them to
// the services' ids once (a short read of the service table), and the history is then read
// by service id and time through the history's indexes.
struct HistoryFilter {
    std::string title;
    std::string host;
    std::string status;     // the error list's status word ("" every one)
    std::string from, to;   // days "yyyy-MM-dd", both included
    std::vector<long long> serviceIds; // the services the title and host match
    bool ByService() const { return !title.empty() || !host.empty(); }
    bool Active() const { return ByService() || !status.empty() || !from.empty() || !to.empty(); }
};
// The ids of the services whose title and address hold the filter's texts.
std::string FilterServicesStatement(const HistoryFilter& f, const Quoter& quote);
// About how many rows a list holds under the filter (column "n"), from the daily counts (the
// error list's status is not counted there: its estimate counts every status).
std::string EstimateStatement(int tab, const HistoryFilter& f, const Quoter& quote);
// The anchor of the page that starts at the end of `day` ("yyyy-MM-dd"): its first row is
// the newest of that day or, without one, of the days before.
RowKey DayEndKey(int tab, const std::string& day);
// "rows 1,001–2,000 of about 1.2 million" (", none" for an empty list).
std::string PositionText(long long first, long long last, long long estimate);
void NextPage(PageState& s, int tab);
void PreviousPage(PageState& s, int tab);
bool PreviousEnabled(const PageState& s);
bool NextEnabled(const PageState& s, int tab);


// The statement that loads a list page from the state's anchor. Pages from the first or after
// a row read one row more than the page shows: whether it is there decides Next. Pages before
// a row read exactly one page, oldest first (the caller turns them round).
std::string ListPageStatement(int tab, const PageState& s, const Quoter& quote,
                              const HistoryFilter& filter = {});
// Notes what a list load found: `rowsRead` rows read by ListPageStatement, of which the page
// shows the first 1000 (after turning round a page read before a row); `first` and `last` the
// keys of the first and last row shown. Returns false when a page read before a row came
// back short (rows above it were deleted): the state then asks for the first page instead.
bool ListPageLoaded(PageState& s, long long rowsRead, RowKey first, RowKey last);

// The statement that loads one page of the tab at an offset, LIMIT clause included. It reads
// one row (or group) more than the page shows: that row only tells whether a further page
// exists. A chart reads the daily counts (`fromDailyCounts`) or else the history itself;
// both give the same bars in the same order.
std::string PageStatement(int tab, long long offset, bool fromDailyCounts = true);
// The statement that counts every row of a list tab (column "totalRecord"); the window does
// without it (see PageStatement), the history benchmark shows what it costs.
std::string CountStatement(int tab);

// The value axis of a chart: whole-number ticks from 0 to `top` every `step` (1, 2, 5, 10,
// 20, 50, ...), at most 10 intervals, with room above the highest bar for its value mark.
struct WholeTicks {
    long long top = 1;
    long long step = 1;
};
WholeTicks ChartTicks(long long highest);
// The tooltip of one bar: the bar's label (host, service or day) and its count.
std::string BarToolTip(const std::string& label, long long value);

// The Port column's text: "---" for 0 or empty, else the port as stored.
std::string PortText(const std::string& port);

} // namespace velmora::history
