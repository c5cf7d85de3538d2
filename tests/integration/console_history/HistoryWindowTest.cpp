// The history window against the private MariaDB server on the offscreen platform: paging
// of the lists and charts, the export files byte for byte, failures that keep the window
// open, the opener, and screenshots of every tab.
#include "ConsoleHistoryTest.h"

#include "console/FormOpeners.h"
#include "console/TFormChartings.h"
#include "store/HistoryDaily.h"

#include <QAction>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QValueAxis>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include <filesystem>

using namespace velmora;
using namespace velmora::test;

namespace {

// Fixture for the history window tests on top of ConsoleDbTest: its helpers seed access and alarm
// rows in bulk, find buttons and actions by object name and save screenshots into ScreenshotDir.
class HistoryWindowTest : public ConsoleDbTest {
protected:
    // `count` access rows of one service, the newest first at 2008-03-10 00:00:00 and one
    // second apart, each with its number (1 = newest) as its response time.
    void AddAccessRows(long long serviceId, int count, const char* status = "Passed") {
        // Row i is stamped i seconds before this instant, so row 1 reads 2008-03-09 23:59:59 and
        // row 2500 reads 2008-03-09 23:18:20; a second call reuses the same stamps.
        const QDateTime newest(QDate(2008, 3, 10), QTime(0, 0), Qt::UTC);
        std::string sql;
        for (int i = 1; i <= count; ++i) {
            // The insert head goes in only while the statement is still empty, and a comma goes
            // before every later tuple, so all rows travel in one multi-row insert; with count 0
            // the string stays empty.
            sql += sql.empty() ? "insert into access_history (access_datetime,service_id,response_time,"
                                 "service_status) values "
                               : ",";
            // The response time carries i, so the list's column 5 numbers the rows from 1 at the
            // newest; the status is pasted between double quotes as given.
            sql += "(\"" + newest.addSecs(-i).toString("yyyy-MM-dd HH:mm:ss").toStdString() + "\"," +
                   std::to_string(serviceId) + "," + std::to_string(i) + ",\"" + status + "\")";
        }
        Database().Execute(sql);
    }

    // Each pass adds one Passed access row with response time 5 and one Failed alarm row at the
    // same time, so a service seeded with count 7 weighs 7 in both the access and the error
    // charts.
    void AddGroupRows(long long serviceId, int count, const std::string& time) {
        ZUVOzedovUzivara& db = Database();
        for (int i = 0; i < count; ++i) {
            // One statement per row, unlike AddAccessRows, with the time passed through db.Quote.
            db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status) "
                       "values (" + db.Quote(time) + "," + std::to_string(serviceId) + ",5,\"Passed\")");
            db.Execute("insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) values (" +
                       db.Quote(time) + "," + std::to_string(serviceId) + ",\"down\",\"Failed\")");
        }
    }

    // The lookup check is non-fatal: a missing button records a failure naming it, and the null
    // pointer is still handed back to the caller.
    static QPushButton* Button(TFormChartings& f, const char* name) {
        QPushButton* b = f.findChild<QPushButton*>(name);
        EXPECT_NE(b, nullptr) << name;
        return b;
    }

    // ASSERT_NE in a void helper returns only from this helper, so a missing action skips the
    // trigger while the calling test goes on to its own checks.
    static void Trigger(TFormChartings& f, const char* action) {
        QAction* a = f.findChild<QAction*>(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }

    // Pending events are processed first so layout and painting have caught up before the widget
    // is grabbed; a failed save fails the test.
    static void Screenshot(QWidget& w, const std::string& name) {
        QApplication::processEvents();
        ASSERT_TRUE(w.grab().save(QString::fromStdString(ScreenshotDir() + "/" + name)));
    }
};

// Eleven types, one per chart group: the chart tests give service i the type kTypes[i - 1], so
// "URL" belongs to the oldest group and "SNTP" to the eleventh.
const char* const kTypes[] = {"URL", "Ping", "SMTP", "POP3", "IMAP", "FTP",
                              "TCP", "UDP", "DNS", "NNTP", "SNTP"};

// 2500 successful runs make three pages of 1000, 1000 and 500 rows, and Next and Previous switch
// on and off at the ends.
TEST_F(HistoryWindowTest, AccessHistoryPagesByThousandRows) {
    const long long id = AddService("TCP", "10.0.0.1", 80);
    AddAccessRows(id, 2500);
    // The failed rows reuse the stamps of runs 1 to 40; the last page still holding exactly 500
    // rows shows that they are left out.
    AddAccessRows(id, 40, "Failed");  // not successful runs: neither listed nor counted

    TFormChartings f(nullptr);
    f.show();
    ASSERT_TRUE(f.LoadCurrentTab());
    f.SetNext();
    QTreeWidget* list = f.List(0);
    QPushButton* next = Button(f, "TntButtonNext");
    QPushButton* previous = Button(f, "TntButtonPrevious");
    // The first page holds runs 1 to 1000, newest first.
    ASSERT_EQ(list->topLevelItemCount(), 1000);
    EXPECT_EQ(list->topLevelItem(0)->text(5), "1");
    EXPECT_EQ(list->topLevelItem(999)->text(5), "1000");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "2008-03-09 23:59:59");
    // Column 0 stays empty on access rows; the data start at column 1.
    EXPECT_EQ(list->topLevelItem(0)->text(0), "");
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(previous->isEnabled());

    // Two clicks move the offset from 0 to 1000 to 2000, and the third page holds the remaining
    // runs 2001 to 2500.
    next->click();
    next->click();
    ASSERT_EQ(list->topLevelItemCount(), 500);
    EXPECT_EQ(list->topLevelItem(0)->text(5), "2001");
    EXPECT_EQ(list->topLevelItem(499)->text(5), "2500");
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
    // pageEnd is offset plus the page size even on the short last page: 2000 + 1000 = 3000, though
    // the runs end at 2500.
    EXPECT_EQ(f.Page(0).offset, 2000);
    EXPECT_EQ(f.Page(0).pageEnd, 3000);

    // Offsets survive a change of tab.
    f.SetCurrentTab(history::kErrorHistory);
    f.SetCurrentTab(history::kAccessHistory);
    EXPECT_EQ(list->topLevelItem(0)->text(5), "2001");

    // Previous steps the offset back by one page, from 2000 to 1000, so the top row is run 1001.
    previous->click();
    ASSERT_EQ(list->topLevelItemCount(), 1000);
    EXPECT_EQ(list->topLevelItem(0)->text(5), "1001");
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
}

// Many rows of one second straddle the page ends: every row is shown exactly once over the
// pages, in a fixed order, and Next goes off on the last page without counting the history.
TEST_F(HistoryWindowTest, RowsOfOneSecondAcrossPagesAreEachShownOnceInAFixedOrder) {
    // Two listed services, plus a third whose service row is deleted once its history is stored.
    const long long a = AddService("TCP", "10.0.0.1", 80);
    const long long b = AddService("TCP", "10.0.0.2", 81);
    const long long gone = AddService("TCP", "10.0.0.9", 82);
    ZUVOzedovUzivara& db = Database();
    // 900 runs of each service at 00:00:00 stored interleaved, then 600 one second earlier;
    // the response time numbers the runs. The removed service's rows are never listed.
    std::string access = "insert into access_history (access_datetime,service_id,response_time,"
                         "service_status) values ";
    std::string alarms = "insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) values ";
    // Rows 1 to 1800 alternate between a (odd i) and b (even i) at 00:00:00, 900 each; rows 1801
    // to 2400, one second earlier, go to gone when i is a multiple of 3 (200 rows) and to a
    // otherwise (400 rows).
    for (int i = 1; i <= 2400; ++i) {
        const long long id = i <= 1800 ? (i % 2 ? a : b) : (i % 3 ? a : gone);
        const std::string time = i <= 1800 ? "\"2008-03-10 00:00:00\"" : "\"2008-03-09 23:59:59\"";
        // A comma goes before every tuple but the first; the std::string operand turns the + into
        // string concatenation.
        access += (i > 1 ? "," : "") + std::string("(") + time + "," + std::to_string(id) + "," +
                  std::to_string(i) + ",\"Passed\")";
        // The alarm message is "m" followed by i, so messages compare as text, not as numbers.
        alarms += (i > 1 ? "," : "") + std::string("(") + time + "," + std::to_string(id) + ",\"m" +
                  std::to_string(i) + "\",\"Failed\")";
    }
    db.Execute(access);
    db.Execute(alarms);
    // Deleting the service leaves its 200 history rows in the tables; the lists must drop them, so
    // each tab is expected to show 2200 rows.
    db.Execute("delete from service where id=" + std::to_string(gone));

    // Newest second first; rows of one second by service (higher id first), then by their
    // other values from the highest (response time as a number, message as text).
    struct Row {
        std::string time;
        long long id;
        int i;
    };
    // The expected rows are rebuilt with the same id and time rule as the inserts, leaving out the
    // deleted service.
    std::vector<Row> rows;
    for (int i = 1; i <= 2400; ++i) {
        const long long id = i <= 1800 ? (i % 2 ? a : b) : (i % 3 ? a : gone);
        if (id != gone) {
            rows.push_back({i <= 1800 ? "2008-03-10 00:00:00" : "2008-03-09 23:59:59", id, i});
        }
    }
    // Gives the IP text of a row's service with a trailing space, matching column 3 joined to
    // column 5 by a space below.
    const auto ip = [&](const Row& r) { return std::string(r.id == a ? "10.0.0.1 " : "10.0.0.2 "); };
    std::vector<std::string> wantAccess, wantAlarms;
    // Descending on time, service id and i: the newer second comes first, within a second the
    // higher id, then the higher response time as a number, e.g. 1799 before 1797 for service a.
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        return std::tie(y.time, y.id, y.i) < std::tie(x.time, x.id, x.i);
    });
    for (const Row& r : rows) {
        wantAccess.push_back(ip(r) + std::to_string(r.i));
    }
    // Same order, but the message is compared as text, so within one second and service "m999"
    // comes before "m1799" because '9' is above '1'.
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        return std::make_tuple(y.time, y.id, "m" + std::to_string(y.i)) <
               std::make_tuple(x.time, x.id, "m" + std::to_string(x.i));
    });
    for (const Row& r : rows) {
        wantAlarms.push_back("m" + std::to_string(r.i));
    }

    TFormChartings f(nullptr);
    f.show();
    QPushButton* next = Button(f, "TntButtonNext");
    // Each tab is loaded and then walked to its end with Next, collecting every shown row.
    for (const int tab : {history::kAccessHistory, history::kErrorHistory}) {
        f.SetCurrentTab(tab);
        ASSERT_TRUE(f.LoadCurrentTab());
        f.SetNext();
        QTreeWidget* list = f.List(tab);
        std::vector<std::string> shown;
        std::vector<int> pageSizes;
        // The page size is recorded before any reading; the loop stops on the page where Next is
        // disabled, so Next must go off exactly on the last page.
        for (;;) {
            pageSizes.push_back(list->topLevelItemCount());
            for (int r = 0; r < list->topLevelItemCount(); ++r) {
                const QTreeWidgetItem* item = list->topLevelItem(r);
                // Access rows are identified by IP and response time, error rows by their message;
                // each seeded row has its own i, so both are unique.
                shown.push_back(tab == history::kAccessHistory
                                    ? (item->text(3) + " " + item->text(5)).toStdString()
                                    : item->text(5).toStdString());
            }
            if (!next->isEnabled()) {
                break;
            }
            next->click();
        }
        const std::vector<std::string>& want = tab == history::kAccessHistory ? wantAccess : wantAlarms;
        // 2200 rows give pages of 1000, 1000 and 200.
        EXPECT_EQ(pageSizes, (std::vector<int>{1000, 1000, static_cast<int>(want.size()) - 2000}))
            << history::TabCaption(tab);
        EXPECT_EQ(shown, want) << history::TabCaption(tab);
    }
}

// Next reads after the last row shown and Previous before the first: each page shows exactly
// the rows of the page read by offset, in its order, also where a page ends inside a run of
// rows of one second that are equal in every value, and all the way back to the first page.
TEST_F(HistoryWindowTest, KeyPagesShowTheRowsOfOffsetPagesBothWays) {
    // b is a URL service with port 0; gone is removed after its rows are stored.
    const long long a = AddService("TCP", "10.0.0.1", 80);
    const long long b = AddService("URL", "10.0.0.2", 0);
    const long long gone = AddService("TCP", "10.0.0.9", 82);
    ZUVOzedovUzivara& db = Database();
    // Runs of 45 rows of one second, stored oldest run first, each row's values repeated
    // within its run (response time and message alternate).
    const QDateTime newest(QDate(2008, 3, 10), QTime(0, 0), Qt::UTC);
    std::string access, alarms;
    // Of 4000 rows, the 572 whose i is a multiple of 7 belong to gone, which leaves 3428 listed:
    // pages of 1000, 1000, 1000 and 428, hence the four pages expected below.
    const int rows = 4000;
    for (int i = 0; i < rows; ++i) {
        // Integer division puts 45 consecutive rows in each second, stored oldest first: i = 0
        // lands 88 seconds back, at 2008-03-09 23:58:32, and i = 3955 to 3999 land at 2008-03-10
        // 00:00:00.
        const std::string time =
            "\"" + newest.addSecs(-(rows - 1 - i) / 45).toString("yyyy-MM-dd HH:mm:ss").toStdString() + "\"";
        // Rows i and i + 6 share service and parity, so within one second they are equal in every
        // value; for example, i = 2 and i = 8 are both service a, response time 0, message
        // "refused", at 23:58:32.
        const long long id = i % 7 == 0 ? gone : (i % 3 ? a : b);
        // The response time alternates 0 and 1 and the message alternates "refused" and "down", so
        // there are few distinct values and page ends fall inside runs of equal rows.
        access += std::string(i ? "," : "") + "(" + time + "," + std::to_string(id) + "," +
                  std::to_string(i % 2) + ",\"Passed\")";
        alarms += std::string(i ? "," : "") + "(" + time + "," + std::to_string(id) + "," +
                  (i % 2 ? "\"down\"" : "\"refused\"") + ",\"Failed\")";
    }
    db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status) values " +
               access);
    db.Execute("insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) values " + alarms);
    // The deleted service's rows stay in the tables and must be absent from every page.
    db.Execute("delete from service where id=" + std::to_string(gone));

    TFormChartings f(nullptr);
    f.show();
    QPushButton* next = Button(f, "TntButtonNext");
    QPushButton* previous = Button(f, "TntButtonPrevious");
    for (const int tab : {history::kAccessHistory, history::kErrorHistory}) {
        SCOPED_TRACE(history::TabCaption(tab));
        f.SetCurrentTab(tab);
        // Refresh loads the tab just made current before the walk begins.
        f.findChild<QPushButton*>("TntButtonRefresh")->click();
        QTreeWidget* list = f.List(tab);
        // The page as read by offset, in the window's columns, and the keys of its ends.
        const auto check = [&](const std::string& step) {
            SCOPED_TRACE(step);
            const history::PageState& page = f.Page(tab);
            // Next must be on exactly when this statement yields more than kListPageSize rows, so
            // a result longer than one page marks that a later page exists.
            const DbResult want = db.Query(history::PageStatement(tab, page.offset));
            // Only the first kListPageSize rows of the result are compared, and an empty page
            // fails the check.
            const int shown = static_cast<int>(std::min<size_t>(want.size(), history::kListPageSize));
            ASSERT_EQ(list->topLevelItemCount(), shown);
            ASSERT_GT(shown, 0);
            for (int r = 0; r < shown; ++r) {
                const DbRow& w = want[r];
                const QTreeWidgetItem* item = list->topLevelItem(r);
                // Names the result column shown in list column c + 1; the empty name at column 4
                // leaves the port column uncompared.
                const std::vector<std::string> cols =
                    tab == history::kAccessHistory
                        ? std::vector<std::string>{"access_datetime", "service", "ip", "", "response_time"}
                        : std::vector<std::string>{"alarm_datetime", "service", "ip", "", "msg", "service_status"};
                for (size_t c = 0; c < cols.size(); ++c) {
                    if (!cols[c].empty()) {
                        ASSERT_EQ(item->text(static_cast<int>(c) + 1).toStdString(), w.Get(cols[c])) << r;
                    }
                }
            }
            // Builds a row key from the tab's key columns, in the order KeyColumns gives them.
            const auto key = [&](const DbRow& r) {
                history::RowKey k;
                for (const std::string& c : history::KeyColumns(tab)) {
                    k.push_back(r.Get(c));
                }
                return k;
            };
            EXPECT_EQ(page.firstKey, key(want[0]));
            EXPECT_EQ(page.lastKey, key(want[shown - 1]));
            // pageEnd is always offset plus the page size, also on the short last page.
            EXPECT_EQ(page.pageEnd, page.offset + history::kListPageSize);
            EXPECT_EQ(next->isEnabled(), want.size() > static_cast<size_t>(history::kListPageSize));
            // Previous is on whenever the page does not start at offset 0.
            EXPECT_EQ(previous->isEnabled(), page.offset > 0);
        };
        check("first page");
        int pages = 1;
        // Next is followed to the end and Previous all the way back, and each page is checked
        // against the offset read.
        while (next->isEnabled()) {
            next->click();
            ++pages;
            check("Next to page " + std::to_string(pages));
        }
        // 3428 rows make four pages.
        EXPECT_EQ(pages, 4);
        while (previous->isEnabled()) {
            previous->click();
            --pages;
            check("Previous to page " + std::to_string(pages));
        }
        EXPECT_EQ(pages, 1);
        EXPECT_EQ(f.Page(tab).offset, 0);
        // Refresh reads the page shown again.
        next->click();
        next->click();
        previous->click();
        const std::string firstShown = list->topLevelItem(0)->text(1).toStdString();
        f.findChild<QPushButton*>("TntButtonRefresh")->click();
        check("Refresh of page 2");
        EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), firstShown);
    }
}

// Eleven groups per chart: ten bars on the first page, newest first, and the eleventh alone on the
// second.
TEST_F(HistoryWindowTest, ChartsShowTenBarsAPageAndTurnNextOnForAnEleventh) {
    // Eleven groups in every chart: service i has its own host, type and day, with i runs
    // and i alarm messages.
    for (int i = 1; i <= 11; ++i) {
        // Two-digit numbering gives hosts h01 to h11 and days 2008-03-01 to 2008-03-11.
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        // Service i gets its own type, host and day with i rows in each history, so the bar values
        // run from 1 to 11.
        const long long id = AddService(kTypes[i - 1], "h" + n + "/status", 80);
        AddGroupRows(id, i, "2008-03-" + n + " 12:00:00");
    }
    TFormChartings f(nullptr);
    f.show();
    QPushButton* next = Button(f, "TntButtonNext");
    QPushButton* previous = Button(f, "TntButtonPrevious");
    // For each chart tab: the label of the newest group, the label of the oldest and the colour of
    // the bars.
    struct Expect {
        int tab;
        const char* newest;
        const char* oldest;
        QColor colour;
    } expects[] = {
        {history::kHostAccessChart, "h11", "h01", QColor(166, 202, 240)},
        {history::kServiceAccessChart, "SNTP", "URL", QColor(255, 0, 0)},
        {history::kDateAccessChart, "2008-03-11", "2008-03-01", QColor(255, 0, 255)},
        {history::kHostErrorChart, "h11", "h01", QColor(166, 202, 240)},
        {history::kServiceErrorChart, "SNTP", "URL", QColor(255, 0, 0)},
        {history::kDateErrorChart, "2008-03-11", "2008-03-01", QColor(255, 0, 255)},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.tab);
        f.SetCurrentTab(e.tab);
        // The first page holds groups 11 down to 2, so its values run from 11 first to 2 last.
        ASSERT_EQ(f.ChartLabels(e.tab).size(), 10);
        EXPECT_EQ(f.ChartLabels(e.tab).front(), e.newest);
        EXPECT_EQ(f.ChartValues(e.tab).front(), 11);
        EXPECT_EQ(f.ChartValues(e.tab).back(), 2);
        EXPECT_TRUE(next->isEnabled());
        EXPECT_FALSE(previous->isEnabled());
        // The chart has one bar series with its labels shown and one bar set of ten bars in the
        // tab's colour.
        const auto series = f.Chart(e.tab)->chart()->series();
        ASSERT_EQ(series.size(), 1);
        auto* bars = qobject_cast<QBarSeries*>(series.front());
        ASSERT_NE(bars, nullptr);
        EXPECT_TRUE(bars->isLabelsVisible());
        ASSERT_EQ(bars->barSets().size(), 1);
        EXPECT_EQ(bars->barSets().front()->color(), e.colour);
        EXPECT_EQ(bars->barSets().front()->count(), 10);
        Screenshot(f, "history_tab" + std::to_string(e.tab) + ".png");

        // The second page holds only group 1, with one row.
        next->click();
        ASSERT_EQ(f.ChartLabels(e.tab).size(), 1);
        EXPECT_EQ(f.ChartLabels(e.tab).front(), e.oldest);
        EXPECT_EQ(f.ChartValues(e.tab).front(), 1);
        EXPECT_FALSE(next->isEnabled());
        EXPECT_TRUE(previous->isEnabled());
    }

    // With the oldest group gone exactly ten remain: one page, Next off. (Deleted by day as
    // the housekeeping does, with the charts' counts of those days.)
    Database().Execute("delete from access_history where access_datetime<\"2008-03-02\"");
    Database().Execute("delete from alarm_msg_history where alarm_datetime<\"2008-03-02\"");
    HistoryDailyCounts::ForgetDaysBefore(Database(), "2008-03-02");
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.tab);
        f.SetCurrentTab(e.tab);
        // Previous returns to the first page, which now holds every remaining group: ten bars,
        // with Next and Previous both off.
        previous->click();
        EXPECT_EQ(f.ChartLabels(e.tab).size(), 10);
        EXPECT_FALSE(next->isEnabled());
        EXPECT_FALSE(previous->isEnabled());
    }

    // Both lists with data, for the screenshots.
    for (int tab : {history::kAccessHistory, history::kErrorHistory}) {
        f.SetCurrentTab(tab);
        // The lists hold the rows of groups 2 to 11: 2 + 3 + ... + 11 = 65.
        EXPECT_EQ(f.List(tab)->topLevelItemCount(), 65);
        Screenshot(f, "history_tab" + std::to_string(tab) + ".png");
    }
}

// Long error messages: the message column takes the spare width, every cell tells its whole
// text as tooltip, and the window fits a 1024-pixel screen.
TEST_F(HistoryWindowTest, LongMessagesGetTheSpareWidthAndTooltips) {
    // Host names long enough to need the spare width.
    const long long mail = AddService("SMTP", "mail.corvane-internal.example.org", 25);
    const long long web = AddService("URL", "intranet.example.org/portal/status/health", 443);
    const std::string longMsg =
        "[mail.corvane-internal.example.org:25 ERR10003 Invalid Host/IP: the name server did "
        "not answer within 10 seconds; the relay is unreachable from this monitor]";
    const std::string urlMsg =
        "[intranet.example.org/portal/status/health:443 ERR20004 HTTP/1.1 503 Service "
        "Unavailable: the portal reports maintenance until 06:00]";
    ZUVOzedovUzivara& db = Database();
    // Twelve failed alarms, mail on even i and web on odd i, six each, on day 1 + i % 9 at minute
    // 10 + i, so every stamp differs.
    for (int i = 0; i < 12; ++i) {
        const long long id = i % 2 ? web : mail;
        db.Execute("insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) values (\"2008-03-0" +
                   std::to_string(1 + i % 9) + " 10:" + std::to_string(10 + i) + ":00\"," + std::to_string(id) + "," +
                   db.Quote(i % 2 ? urlMsg : longMsg) + ",\"Failed\")");
    }
    TFormChartings f(nullptr);
    f.show();
    // The window opens no wider than 1024 pixels.
    EXPECT_LE(f.width(), 1024);
    f.SetCurrentTab(history::kErrorHistory);
    QTreeWidget* list = f.List(history::kErrorHistory);
    ASSERT_EQ(list->topLevelItemCount(), 12);
    QApplication::processEvents();
    // The message column of the error list.
    const int message = 5;
    // Every other column from 1 on must be narrower than the message column; column 0 is left out.
    for (int c = 1; c < list->columnCount(); ++c) {
        if (c != message) {
            EXPECT_GT(list->columnWidth(message), list->columnWidth(c)) << c;
        }
    }
    EXPECT_GE(list->columnWidth(message), list->viewport()->width() / 3);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        // Every cell from column 1 on carries its own text as tooltip, so long messages can be
        // read in full.
        for (int c = 1; c < list->columnCount(); ++c) {
            EXPECT_EQ(item->toolTip(c), item->text(c)) << i << "," << c;
        }
        EXPECT_TRUE(item->toolTip(message) == QString::fromStdString(longMsg) ||
                    item->toolTip(message) == QString::fromStdString(urlMsg));
    }
    Screenshot(f, "history_long_messages.png");

    // The host chart's bars tell their whole host and count; the value axis counts in whole
    // numbers (two runs: ticks 0, 1, 2, 3 and nothing in between).
    f.SetCurrentTab(history::kHostErrorChart);
    // Two hosts give two bars; each host had six alarms, which the first bar's tooltip shows after
    // its label.
    ASSERT_EQ(f.ChartLabels(history::kHostErrorChart).size(), 2);
    EXPECT_EQ(f.BarToolTip(history::kHostErrorChart, 0).toStdString(),
              f.ChartLabels(history::kHostErrorChart)[0].toStdString() + ": 6");
    // Index 2 lies past the last bar, so its tooltip is empty.
    EXPECT_TRUE(f.BarToolTip(history::kHostErrorChart, 2).isEmpty());
    // The vertical axis uses dynamic ticks one apart from 0; with a top bar of 6 its maximum is
    // expected at 7.
    auto* axis = qobject_cast<QValueAxis*>(f.Chart(history::kHostErrorChart)->chart()->axes(Qt::Vertical).front());
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(axis->tickInterval(), 1.0);
    EXPECT_EQ(axis->min(), 0.0);
    EXPECT_EQ(axis->max(), 7.0);
    Screenshot(f, "history_host_error_chart_long_hosts.png");
}

// Servers whose sql_mode has ONLY_FULL_GROUP_BY (the default of newer servers) give every
// chart the same bars as the others.
TEST_F(HistoryWindowTest, ChartsAreTheSameUnderOnlyFullGroupBy) {
    // Service i has i rows on 2008-03-0i and one on 2008-02-0i, so the host and service charts
    // show 4 groups and the date charts 8 days.
    for (int i = 1; i <= 4; ++i) {
        const std::string n = "0" + std::to_string(i);
        const long long id = AddService(kTypes[i - 1], "h" + n + "/status", 80);
        AddGroupRows(id, i, "2008-03-" + n + " 12:00:00");
        AddGroupRows(id, 1, "2008-02-" + n + " 08:00:00");
    }
    const int charts[] = {history::kHostAccessChart, history::kServiceAccessChart, history::kDateAccessChart,
                          history::kHostErrorChart, history::kServiceErrorChart, history::kDateErrorChart};
    // Opens a fresh window, visits every chart tab and records its labels and values, so each run
    // loads everything anew.
    auto load = [&](std::map<int, std::pair<QStringList, std::vector<long long>>>& out) {
        TFormChartings f(nullptr);
        f.show();
        for (int tab : charts) {
            f.SetCurrentTab(tab);
            out[tab] = {f.ChartLabels(tab), f.ChartValues(tab)};
        }
    };
    std::map<int, std::pair<QStringList, std::vector<long long>>> plain, strict;
    // The plain run comes first, with an empty sql_mode, as the reference.
    Database().Execute("SET SESSION sql_mode=''");
    load(plain);
    // The strict run, with the mode read back to prove it took effect on the session.
    Database().Execute("SET SESSION sql_mode='ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES'");
    ASSERT_NE(Database().Query("select @@SESSION.sql_mode as m")[0].Get("m").find("ONLY_FULL_GROUP_BY"),
              std::string::npos);
    // The mode is in force: a grouped statement naming an ungrouped column is refused.
    EXPECT_THROW(Database().Query("select service_id, access_datetime, count(*) from access_history group by service_id"),
                 std::exception);
    // The daily counts start over, so this load counts the whole history under the mode.
    HistoryDailyCounts::Reset(Database(), HistoryDailyCounts::Access());
    HistoryDailyCounts::Reset(Database(), HistoryDailyCounts::Alarms());
    load(strict);
    EXPECT_TRUE(dialogs::ShownMessages().empty()) << LastShown("error");
    // The charts came from the counts: both histories are counted up to their last row.
    EXPECT_EQ(Database().Query("select count(*) as n from history_daily_mark where (history=\"access_history\" "
                               "and counted_id=(select max(id) from access_history)) or (history="
                               "\"alarm_msg_history\" and counted_id=(select max(id) from alarm_msg_history))")[0]
                  .GetInt("n"),
              2);
    // Labels and values must match the plain run exactly, with 8 days in the date charts and 4
    // groups in the others.
    for (int tab : charts) {
        SCOPED_TRACE(tab);
        EXPECT_EQ(strict[tab].first, plain[tab].first);
        EXPECT_EQ(strict[tab].second, plain[tab].second);
        ASSERT_EQ(strict[tab].first.size(), tab == history::kDateAccessChart || tab == history::kDateErrorChart ? 8 : 4);
    }
    // The newest activity first: the group of 2008-03-04.
    EXPECT_EQ(strict[history::kHostAccessChart].first.front(), "h04");
    EXPECT_EQ(strict[history::kHostAccessChart].second.front(), 5);
    EXPECT_EQ(strict[history::kDateErrorChart].first.front(), "2008-03-04");
}

// Export fixture: before each test it adds two services, one with markup characters in its host
// and port 0, two failed alarms and one access row, then opens a window on the error tab.
class HistoryExportTest : public HistoryWindowTest {
protected:
    void SetUp() override {
        HistoryWindowTest::SetUp();
        ZUVOzedovUzivara& db = Database();
        // Port 0 is listed as "---"; the host holds &, < and > for the escaping checks.
        const long long shop = AddService("URL", "shop&co/<cart>", 0);
        const long long mail = AddService("TCP", "10.0.0.2", 25);
        // The messages carry double quotes, an ampersand, a single quote, a comma and angle
        // brackets.
        db.Execute("insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) values "
                   "(\"2008-03-02 10:00:00\"," + std::to_string(shop) + "," +
                   db.Quote("[shop&co/<cart>:0] ERR10001 : \"refused\" & gone") + ",\"Failed\"),"
                   "(\"2008-03-01 09:30:00\"," + std::to_string(mail) + "," +
                   db.Quote("[10.0.0.2:25] 'timeout', <none>") + ",\"Failed\")");
        db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status) values "
                   "(\"2008-03-02 11:00:00\"," + std::to_string(shop) + ",17,\"Passed\")");
        // owned keeps the window alive for the whole test; form is the pointer the tests use.
        owned = std::make_unique<TFormChartings>(nullptr);
        form = owned.get();
        form->show();
        form->SetCurrentTab(history::kErrorHistory);
    }
    // The window is destroyed before the base fixture's own TearDown runs.
    void TearDown() override {
        owned.reset();
        HistoryWindowTest::TearDown();
    }

    // Joins name under the test's temporary directory.
    std::string Path(const std::string& name) const { return out / name; }

    TempDir out;
    std::unique_ptr<TFormChartings> owned;
    TFormChartings* form = nullptr;
};

// Fixed head of the spreadsheet XML export, ending in CRLF, compared byte for byte below.
const std::string kExcelHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"  "
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"  xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"  "
    "xmlns:html=\"http://www.w3.org/TR/REC-html40\"><Worksheet ss:Name=\"Table1\"><Table>\r\n";

// Both rows are exported to the three whole-list formats and compared byte for byte, newest first
// as the list shows them.
TEST_F(HistoryExportTest, ExcelAndHtmlFilesOfTheWholePageByteForByte) {
    QTreeWidget* list = form->List(history::kErrorHistory);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // The URL service's port 0 is shown as "---", and the TCP service's 25 as is.
    EXPECT_EQ(list->topLevelItem(0)->text(4), "---");
    EXPECT_EQ(list->topLevelItem(1)->text(4), "25");

    // The name is queued without an extension and the file comes out as errors.xls, so the export
    // adds the extension.
    dialogs::QueueFileName(QString::fromStdString(Path("errors")));
    Trigger(*form, "MenuExportAllExcel");
    EXPECT_EQ(form->StatusText(), "Export data completed successfully.");
    // Cells escape &, <, > and " as entities, a single quote stays as it is, every line ends in
    // CRLF and each column is 100 wide.
    const std::string excel =
        kExcelHead +
        "<Column ss:Index=\"1\" ss:AutoFitWidth=\"0\" ss:Width=\"100\"/>"
        "<Column ss:Index=\"2\" ss:AutoFitWidth=\"0\" ss:Width=\"100\"/>"
        "<Column ss:Index=\"3\" ss:AutoFitWidth=\"0\" ss:Width=\"100\"/>"
        "<Column ss:Index=\"4\" ss:AutoFitWidth=\"0\" ss:Width=\"100\"/>"
        "<Column ss:Index=\"5\" ss:AutoFitWidth=\"0\" ss:Width=\"100\"/>"
        "<Column ss:Index=\"6\" ss:AutoFitWidth=\"0\" ss:Width=\"100\"/>\r\n"
        "<Row><Cell><Data ss:Type=\"String\">Date Time</Data></Cell><Cell><Data ss:Type=\"String\">Service</Data>"
        "</Cell><Cell><Data ss:Type=\"String\">IP</Data></Cell><Cell><Data ss:Type=\"String\">Port</Data></Cell>"
        "<Cell><Data ss:Type=\"String\">Error Msg</Data></Cell><Cell><Data ss:Type=\"String\">Status</Data>"
        "</Cell></Row>\r\n"
        "<Row><Cell><Data ss:Type=\"String\">2008-03-02 10:00:00</Data></Cell><Cell><Data ss:Type=\"String\">URL"
        "</Data></Cell><Cell><Data ss:Type=\"String\">shop&amp;co/&lt;cart&gt;</Data></Cell><Cell><Data "
        "ss:Type=\"String\">---</Data></Cell><Cell><Data ss:Type=\"String\">[shop&amp;co/&lt;cart&gt;:0] "
        "ERR10001 : &quot;refused&quot; &amp; gone</Data></Cell><Cell><Data ss:Type=\"String\">Failed</Data>"
        "</Cell></Row>\r\n"
        "<Row><Cell><Data ss:Type=\"String\">2008-03-01 09:30:00</Data></Cell><Cell><Data ss:Type=\"String\">TCP"
        "</Data></Cell><Cell><Data ss:Type=\"String\">10.0.0.2</Data></Cell><Cell><Data ss:Type=\"String\">25"
        "</Data></Cell><Cell><Data ss:Type=\"String\">[10.0.0.2:25] 'timeout', &lt;none&gt;</Data></Cell><Cell>"
        "<Data ss:Type=\"String\">Failed</Data></Cell></Row>\r\n"
        "</Table></Worksheet></Workbook>\r\n";
    EXPECT_EQ(ReadFile(Path("errors.xls")), excel);

    // A name that already ends in .html is kept as given, with no second extension.
    dialogs::QueueFileName(QString::fromStdString(Path("errors.html")));
    Trigger(*form, "MenuExportAllHTML");
    // The HTML rows alternate, starting with row_even on the first data row.
    const std::string html =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Velmora Pro - Error History</title>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" /><style type=\"text/css\"><!--"
        "body {font-family: Verdana, Arial, Helvetica, Verdana, sans-serif;text-align:left;color: #000000;"
        "margin: 0px;padding: 0px;font-size: 11px;voice-family: \"\\\"}\\\"\";voice-family: inherit;}"
        "table {width: \"100%\";border: \"0\";font-size: 11px;cellpadding: \"3\";cellspacing: \"1\";"
        "border: #000000 0px solid;}"
        ".tableheader {background-color: #333333; color: #FFFFFF;}"
        ".fieldheader {background-color: #A6A6A6;}"
        ".row_odd {background-color: #FFFFFF;}"
        ".row_even {background-color: #e5e5e5;}"
        ".txt_copyright {font-size:9px;color:#ff0000;font-weight:bold;}"
        "--></style></head><body>\r\n"
        "<table><tr class=\"fieldheader\"><td>Date Time</td><td>Service</td><td>IP</td><td>Port</td>"
        "<td>Error Msg</td><td>Status</td></tr>\r\n"
        "<tr class=row_even><td>2008-03-02 10:00:00</td><td>URL</td><td>shop&amp;co/&lt;cart&gt;</td>"
        "<td>---</td><td>[shop&amp;co/&lt;cart&gt;:0] ERR10001 : &quot;refused&quot; &amp; gone</td>"
        "<td>Failed</td></tr>\r\n"
        "<tr class=row_odd><td>2008-03-01 09:30:00</td><td>TCP</td><td>10.0.0.2</td><td>25</td>"
        "<td>[10.0.0.2:25] 'timeout', &lt;none&gt;</td><td>Failed</td></tr>\r\n"
        "</table>\r\n"
        "<br><hr align=\"center\" noshade=\"noshade\" size=\"1\" width=\"100%\" /><div align=\"right\">"
        "<span class=\"txt_copyright\">Velmora Pro - network service monitor</span></div></body></html>\r\n";
    EXPECT_EQ(ReadFile(Path("errors.html")), html);

    dialogs::QueueFileName(QString::fromStdString(Path("errors")));
    Trigger(*form, "MenuExportAllText");
    // The text export has no header line, escapes nothing and ends every field, the last one too,
    // with a tab before the CRLF.
    EXPECT_EQ(ReadFile(Path("errors.txt")),
              "2008-03-02 10:00:00\tURL\tshop&co/<cart>\t---\t[shop&co/<cart>:0] ERR10001 : \"refused\" & gone\t"
              "Failed\t\r\n"
              "2008-03-01 09:30:00\tTCP\t10.0.0.2\t25\t[10.0.0.2:25] 'timeout', <none>\tFailed\t\r\n");
    EXPECT_TRUE(dialogs::ShownMessages().empty());
}

// CSV export of the selected rows only, then of the whole lists.
TEST_F(HistoryExportTest, CsvOfTheSelectionQuotesAndNothingWithoutASelection) {
    QTreeWidget* list = form->List(history::kErrorHistory);
    // No row selected: nothing is asked and nothing written; the queued name stays for the
    // next export.
    dialogs::QueueFileName(QString::fromStdString(Path("picked")));
    // With nothing selected, no file is written.
    Trigger(*form, "MenuExportCSV");
    EXPECT_FALSE(std::filesystem::exists(Path("picked.csv")));

    // Selecting the second row, the mail alarm, makes it the only row of the next selection
    // export.
    list->topLevelItem(1)->setSelected(true);
    Trigger(*form, "MenuExportCSV");
    // The date time and the message come quoted and the other fields bare, even the host with &
    // and <.
    EXPECT_EQ(ReadFile(Path("picked.csv")),
              "\"2008-03-01 09:30:00\",TCP,10.0.0.2,25,\"[10.0.0.2:25] 'timeout', <none>\",Failed\r\n");

    // The selected second row keeps its odd class in HTML.
    dialogs::QueueFileName(QString::fromStdString(Path("picked.html")));
    // The HTML class follows the row's place in the list, not its place among the selected rows,
    // so the second row stays row_odd.
    Trigger(*form, "MenuExportHTML");
    EXPECT_NE(ReadFile(Path("picked.html")).find("\r\n<tr class=row_odd><td>2008-03-01 09:30:00</td>"),
              std::string::npos);

    // "report.old" gets .csv appended because it does not end in .csv.
    dialogs::QueueFileName(QString::fromStdString(Path("report.old")));
    Trigger(*form, "MenuExportAllCSV");
    // A double quote inside a quoted field is doubled.
    EXPECT_EQ(ReadFile(Path("report.old.csv")),
              "\"2008-03-02 10:00:00\",URL,shop&co/<cart>,---,\"[shop&co/<cart>:0] ERR10001 : \"\"refused\"\" & "
              "gone\",Failed\r\n"
              "\"2008-03-01 09:30:00\",TCP,10.0.0.2,25,\"[10.0.0.2:25] 'timeout', <none>\",Failed\r\n");

    // The access list: port 0 as "---" in the file too.
    form->SetCurrentTab(history::kAccessHistory);
    dialogs::QueueFileName(QString::fromStdString(Path("report.csv")));
    Trigger(*form, "MenuExportAllCSV");
    // The access export has five fields: the response time 17 comes bare and port 0 again as
    // "---".
    EXPECT_EQ(ReadFile(Path("report.csv")), "\"2008-03-02 11:00:00\",URL,shop&co/<cart>,---,17\r\n");
    EXPECT_TRUE(dialogs::ShownMessages().empty());
}

// Clicking a header sorts by that column's text, and each further click reverses the order.
TEST_F(HistoryExportTest, HeaderClicksSortByTheColumnTextBothWaysAndExportsFollow) {
    QTreeWidget* list = form->List(history::kErrorHistory);
    // Emitting the signal directly stands for a click on the "Service" header; ascending puts TCP
    // before URL.
    list->header()->sectionClicked(2);  // "Service"
    EXPECT_EQ(list->topLevelItem(0)->text(2), "TCP");
    list->header()->sectionClicked(2);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "URL");
    list->header()->sectionClicked(2);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "TCP");
    // The order survives a reload, and the rows are exported in the order shown.
    form->findChild<QPushButton*>("TntButtonRefresh")->click();
    EXPECT_EQ(list->topLevelItem(0)->text(2), "TCP");
    dialogs::QueueFileName(QString::fromStdString(Path("sorted.txt")));
    Trigger(*form, "MenuExportAllText");
    // The first 24 bytes are the stamp, a tab, the type and a tab of the first row shown.
    EXPECT_EQ(ReadFile(Path("sorted.txt")).substr(0, 24), "2008-03-01 09:30:00\tTCP\t");
}

// Each whole-list export to a path in a missing directory shows exactly one error, logs it and
// leaves the window open.
TEST_F(HistoryExportTest, UnwritableFilesAreReportedAndTheWindowStays) {
    struct Case {
        const char* action;
        const char* message;
    } cases[] = {
        {"MenuExportAllCSV", "ERR00504 : Cannot export csv file. : "},
        {"MenuExportAllExcel", "ERR00509 : Cannot export excel file. : "},
        {"MenuExportAllText", "ERR00505 : Cannot export txt file. : "},
        {"MenuExportAllHTML", "ERR00506 : Cannot export html file. : "},
    };
    for (const Case& c : cases) {
        // Messages are cleared for each case, so exactly one message belongs to this export.
        dialogs::ClearShown();
        dialogs::QueueFileName("/nonexistent-velmora-dir/report");
        Trigger(*form, c.action);
        ASSERT_EQ(dialogs::ShownMessages().size(), 1u) << c.action;
        EXPECT_EQ(dialogs::ShownMessages().front().kind, "error");
        // rfind at position 0 tests that the text starts with the expected message; what follows
        // the final colon is not checked.
        EXPECT_EQ(dialogs::ShownMessages().front().text.toStdString().rfind(c.message, 0), 0u)
            << dialogs::ShownMessages().front().text.toStdString();
        // The same text also reaches the log captured by scope.
        EXPECT_NE(scope.LogText().find(c.message), std::string::npos);
        EXPECT_TRUE(form->isVisible());
    }
}

// The chart export button saves BMP by default, or PNG when the name asks for it, and reports a
// failed save.
TEST_F(HistoryExportTest, ChartSavedAsBitmapOrPngAndAFailedSaveKeepsTheWindow) {
    form->SetCurrentTab(history::kHostErrorChart);
    EXPECT_EQ(form->ExportButton()->text(), "Export Chart");
    EXPECT_EQ(form->ExportButton()->toolTip(), "Export the chart to BMP file...");
    // A name without an extension gives a .bmp file, whose first two bytes are "BM".
    dialogs::QueueFileName(QString::fromStdString(Path("chart")));
    form->ExportButton()->click();
    EXPECT_EQ(ReadFile(Path("chart.bmp")).substr(0, 2), "BM");
    // A .png name gives a PNG file; bytes 1 to 3 of the PNG signature read "PNG".
    dialogs::QueueFileName(QString::fromStdString(Path("chart.png")));
    form->ExportButton()->click();
    EXPECT_EQ(ReadFile(Path("chart.png")).substr(1, 3), "PNG");
    EXPECT_TRUE(dialogs::ShownMessages().empty());

    // A missing directory makes the save fail with ERR00502, which is both shown and logged.
    dialogs::QueueFileName("/nonexistent-velmora-dir/chart");
    form->ExportButton()->click();
    EXPECT_EQ(LastShown("error").rfind("ERR00502 : Cannot export charts. : ", 0), 0u) << LastShown("error");
    EXPECT_NE(scope.LogText().find("ERR00502 : Cannot export charts. : "), std::string::npos);
    EXPECT_TRUE(form->isVisible());

    // On a list tab the button returns to the list export's text and tooltip.
    form->SetCurrentTab(history::kErrorHistory);
    EXPECT_EQ(form->ExportButton()->text(), "Export to");
    EXPECT_EQ(form->ExportButton()->toolTip(), "Export the Error History to CSV/Text/HTML file...");
}

// Renaming the alarm table away makes every load that reads it fail; the window must report each
// failure and stay usable.
TEST_F(HistoryExportTest, AFailedLoadIsReportedAndTheWindowRecovers) {
    Database().Execute("rename table alarm_msg_history to alarm_msg_history_moved");
    // Switching away and back forces the error tab to load against the missing table.
    form->SetCurrentTab(history::kAccessHistory);
    form->SetCurrentTab(history::kErrorHistory);  // its list cannot load
    EXPECT_EQ(form->List(history::kErrorHistory)->topLevelItemCount(), 0);
    EXPECT_EQ(LastShown("error").rfind("ERR00501 : Cannot create charts. : ", 0), 0u) << LastShown("error");
    dialogs::ClearShown();
    // The date error chart fails the same way and leaves Next off.
    form->SetCurrentTab(history::kDateErrorChart);  // nor its charts
    EXPECT_EQ(LastShown("error").rfind("ERR00501 : Cannot create charts. : ", 0), 0u) << LastShown("error");
    EXPECT_FALSE(form->findChild<QPushButton*>("TntButtonNext")->isEnabled());
    // Each of the two failed loads leaves one line in the log.
    EXPECT_EQ(CountLines(scope.LogText(), "ERR00501 : Cannot create charts. : "), 2);
    EXPECT_TRUE(form->isVisible());

    // With the table back, Refresh loads the current chart without any message.
    Database().Execute("rename table alarm_msg_history_moved to alarm_msg_history");
    dialogs::ClearShown();
    form->findChild<QPushButton*>("TntButtonRefresh")->click();
    EXPECT_EQ(form->StatusText(), ""); // "Data refresh." lasted as long as the load
    // Two days, newest first, from the two seeded alarms.
    EXPECT_EQ(form->ChartLabels(history::kDateErrorChart), QStringList({"2008-03-02", "2008-03-01"}));
    EXPECT_TRUE(dialogs::ShownMessages().empty());
}

// The opener shows the window modally and already loaded; Cancel closes it and reports back to the
// host.
TEST_F(HistoryWindowTest, OpenerShowsTheWindowLoadedAndCancelHandsBackTheMainWindow) {
    AddAccessRows(AddService("TCP", "10.0.0.1", 80), 3);
    StubHost host;
    QWidget main;
    // -1 shows that the window was never inspected.
    int shownRows = -1;
    QString shownStatus;
    // The load runs off the window's thread: the window is looked at once it has ended.
    QTimer poll;
    // The timer fires while OpenHistoryCharts blocks, and finds the window as the active modal
    // widget.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* f = qobject_cast<TFormChartings*>(QApplication::activeModalWidget());
        // Nothing happens until the window is up and its load has ended.
        if (f == nullptr || f->Loading()) {
            return;
        }
        // The timer stops first, so the window is read and closed only once.
        poll.stop();
        shownRows = f->List(history::kAccessHistory)->topLevelItemCount();
        shownStatus = f->StatusText();
        // Cancel ends the modal window and lets OpenHistoryCharts return.
        f->findChild<QPushButton*>("TntButtonCancel")->click();
    });
    poll.start();
    OpenHistoryCharts(&host, &main);
    // All three seeded rows are listed.
    EXPECT_EQ(shownRows, 3);
    EXPECT_EQ(shownStatus, "It will show the first 1000 history and 10 charting records, please Next button "
                           "for next 1000 and 10 records");
    // After Cancel the host holds the closing status and one close, and its open count is still 0.
    EXPECT_EQ(host.status, "History & Charts has been closed.");
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(host.opened, 0);
}

} // namespace
