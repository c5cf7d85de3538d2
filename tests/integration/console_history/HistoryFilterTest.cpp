// The history window's filters against the private MariaDB server: by the service's title and
// host, the error status and a range of days; the page position, the first and last page,
// the jump to a day, and the Title column. A screenshot of a filtered list at 1024 x 768.
#include "ConsoleHistoryTest.h"

#include "console/TFormChartings.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <set>

using namespace velmora;
using namespace velmora::test;

namespace {

class HistoryFilterTest : public ConsoleDbTest {
protected:
    long long Service(const std::string& title, const std::string& type, const std::string& ip) {
        ZUVOzedovUzivara& db = Database();
        db.Execute("insert into service (service, ip, port, title) values (" + db.Quote(type) + "," +
                   db.Quote(ip) + ",80," + db.Quote(title) + ")");
        return static_cast<long long>(db.LastInsertId());
    }
    // `count` runs of one service one minute apart, the newest at `newest`; every tenth one
    // failed (a row of the error history).
    void Runs(long long id, int count, const QDateTime& newest) {
        std::string access, alarms;
        for (int i = 0; i < count; ++i) {
            const std::string t = newest.addSecs(-60 * i).toString("yyyy-MM-dd HH:mm:ss").toStdString();
            access += std::string(access.empty() ? "" : ",") + "(\"" + t + "\"," + std::to_string(id) + "," +
                      std::to_string(i + 1) + ",\"Passed\")";
            if (i % 10 == 0) {
                alarms += std::string(alarms.empty() ? "" : ",") + "(\"" + t + "\"," + std::to_string(id) +
                          ",\"down\",\"" + (i % 20 == 0 ? "Failed" : "Passed") + "\")";
            }
        }
        Database().Execute("insert into access_history (access_datetime,service_id,response_time,service_status) "
                           "values " + access);
        Database().Execute("insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) values " +
                           alarms);
    }
    static QStringList Column(QTreeWidget* list, int column) {
        QStringList values;
        for (int i = 0; i < list->topLevelItemCount(); ++i) values << list->topLevelItem(i)->text(column);
        return values;
    }
    void SetFilter(TFormChartings& f, const QString& title, const QString& host, const QString& from,
                   const QString& to, const QString& status = {}) {
        f.findChild<QLineEdit*>("EditFilterTitle")->setText(title);
        f.findChild<QLineEdit*>("EditFilterHost")->setText(host);
        f.findChild<QLineEdit*>("EditFilterFrom")->setText(from);
        f.findChild<QLineEdit*>("EditFilterTo")->setText(to);
        f.findChild<QComboBox*>("ComboFilterStatus")->setCurrentText(status);
        f.findChild<QPushButton*>("ButtonFilter")->click();
    }
};

TEST_F(HistoryFilterTest, TitleHostStatusAndDaysNarrowTheListsWithTheirPosition) {
    const QDateTime newest(QDate(2008, 3, 10), QTime(12, 0), Qt::UTC);
    const long long core = Service("Core router", "TCP", "10.0.0.1");
    const long long shop = Service("Web shop", "URL", "shop.example/status");
    const long long backup = Service("Backup router", "TCP", "10.0.0.3");
    Runs(core, 1500, newest);              // 2008-03-09 11:01 .. 2008-03-10 12:00
    Runs(shop, 300, newest.addSecs(-30));  // 2008-03-10 07:00:30 .. 11:59:30
    Runs(backup, 200, newest.addSecs(-10));
    TFormChartings f(nullptr);
    f.show();
    ASSERT_TRUE(f.LoadCurrentTab());
    QTreeWidget* access = f.List(history::kAccessHistory);
    ASSERT_EQ(access->headerItem()->text(access->columnCount() - 1), "Title");
    EXPECT_EQ(f.PositionText(), "rows 1\u20131,000 of about 2,000");

    struct Case {
        const char* title;
        const char* host;
        const char* from;
        const char* to;
        std::set<QString> titles; // the titles the page may show
        int shown;
        const char* position;
    } cases[] = {
        {"router", "", "", "", {"Core router", "Backup router"}, 1000, "rows 1\u20131,000 of about 1,700"},
        {"", "shop", "", "", {"Web shop"}, 300, "rows 1\u2013300 of about 300"},
        {"ROUTER", "10.0.0.3", "", "", {"Backup router"}, 200, "rows 1\u2013200 of about 200"},
        {"core", "", "2008-03-09", "2008-03-09", {"Core router"}, 779, "rows 1\u2013779 of about 779"},
        {"nothing like it", "", "", "", {}, 0, "rows: none"},
        {"100%", "", "", "", {}, 0, "rows: none"},  // wildcards are taken literally
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + std::string("/") + c.host + "/" + c.from);
        SetFilter(f, c.title, c.host, c.from, c.to);
        EXPECT_EQ(access->topLevelItemCount(), c.shown);
        const QStringList titles = Column(access, access->columnCount() - 1);
        for (const QString& t : titles) EXPECT_TRUE(c.titles.count(t)) << t.toStdString();
        for (const QString& d : Column(access, 1)) {
            if (*c.from) {
                EXPECT_GE(d.toStdString(), std::string(c.from) + " 00:00:00");
            }
            if (*c.to) {
                EXPECT_LE(d.toStdString(), std::string(c.to) + " 23:59:59");
            }
        }
        EXPECT_EQ(f.PositionText().toStdString(), c.position);
    }
    // A day that is not a day is refused without a load.
    SetFilter(f, "", "", "2008-13-01", "");
    EXPECT_EQ(f.StatusText(), "Please enter the days as yyyy-MM-dd.");

    // The error list by status: only Failed rows of the routers.
    SetFilter(f, "router", "", "", "", "Failed");
    f.SetCurrentTab(history::kErrorHistory);
    QTreeWidget* errors = f.List(history::kErrorHistory);
    ASSERT_GT(errors->topLevelItemCount(), 0);
    EXPECT_EQ(errors->topLevelItemCount(), 75 + 10);
    for (const QString& s : Column(errors, 6)) EXPECT_EQ(s, "Failed");
    for (const QString& t : Column(errors, 7)) EXPECT_TRUE(t.endsWith("router")) << t.toStdString();

    // Screenshot of a filtered list at 1024 x 768.
    f.SetCurrentTab(history::kAccessHistory);
    SetFilter(f, "router", "", "2008-03-10", "2008-03-10");
    f.resize(1024, 768);
    QApplication::processEvents();
    ASSERT_TRUE(f.grab().save(QString::fromStdString(ScreenshotDir() + "/history-filtered-1024x768.png")));
}

TEST_F(HistoryFilterTest, FirstLastAndAJumpToADay) {
    const QDateTime newest(QDate(2008, 3, 10), QTime(12, 0), Qt::UTC);
    const long long core = Service("Core router", "TCP", "10.0.0.1");
    Runs(core, 2500, newest); // back to 2008-03-08 10:21
    TFormChartings f(nullptr);
    f.show();
    ASSERT_TRUE(f.LoadCurrentTab());
    QTreeWidget* access = f.List(history::kAccessHistory);
    auto* last = f.findChild<QPushButton*>("ButtonLast");
    auto* first = f.findChild<QPushButton*>("ButtonFirst");
    EXPECT_TRUE(last->isEnabled());
    EXPECT_FALSE(first->isEnabled());

    last->click();
    ASSERT_EQ(access->topLevelItemCount(), 1000);
    // The oldest page, newest first like every page: it ends with the oldest run.
    EXPECT_EQ(access->topLevelItem(999)->text(5), "2500");
    EXPECT_EQ(access->topLevelItem(0)->text(5), "1501");
    EXPECT_EQ(f.PositionText(), "rows 1,501\u20132,500 of about 2,500");
    EXPECT_FALSE(last->isEnabled());
    EXPECT_TRUE(first->isEnabled());
    // Previous from the last page goes on in order.
    f.findChild<QPushButton*>("TntButtonPrevious")->click();
    EXPECT_EQ(access->topLevelItem(0)->text(5), "501");

    first->click();
    EXPECT_EQ(access->topLevelItem(0)->text(5), "1");
    EXPECT_EQ(f.PositionText(), "rows 1\u20131,000 of about 2,500");

    // The jump starts with the newest run of that day; the rows of the later days come first.
    f.findChild<QLineEdit*>("EditJumpDate")->setText("2008-03-09");
    f.findChild<QPushButton*>("ButtonJump")->click();
    ASSERT_GT(access->topLevelItemCount(), 0);
    EXPECT_EQ(access->topLevelItem(0)->text(1), "2008-03-09 23:59:00");
    // 2008-03-10 00:00 .. 12:00 is 721 runs.
    EXPECT_EQ(f.PositionText(), "rows 722\u20131,721 of about 2,500");
    EXPECT_TRUE(f.findChild<QPushButton*>("TntButtonNext")->isEnabled());
}


TEST_F(HistoryFilterTest, ManyServicesPageThroughTheRowsTheyMatchInOrder) {
    // More services match than the service index serves: the page is chosen along the time
    // index. 260 "edge" services among "core" ones, every service a run a minute apart
    // in turn; one edge service is deleted (its history stays and is never shown).
    const QDateTime newest(QDate(2008, 3, 10), QTime(12, 0), Qt::UTC);
    std::vector<long long> edge, core;
    for (int i = 0; i < 260; ++i) {
        edge.push_back(Service("edge " + std::to_string(i), "TCP", "10.1.0." + std::to_string(i % 250)));
        core.push_back(Service("core " + std::to_string(i), "TCP", "10.2.0." + std::to_string(i % 250)));
    }
    std::string access, alarms;
    for (int i = 0; i < 2600; ++i) {
        const long long id = (i % 2 == 0 ? edge : core)[static_cast<size_t>(i / 2) % 260];
        const std::string t = newest.addSecs(-60 * (i / 4)).toString("yyyy-MM-dd HH:mm:ss").toStdString();
        access += std::string(access.empty() ? "" : ",") + "(\"" + t + "\"," + std::to_string(id) + "," +
                  std::to_string(i) + ",\"Passed\")";
        alarms += std::string(alarms.empty() ? "" : ",") + "(\"" + t + "\"," + std::to_string(id) + ",\"down " +
                  std::to_string(i) + "\",\"" + (i % 5 == 0 ? "Passed" : "Failed") + "\")";
    }
    Database().Execute("insert into access_history (access_datetime,service_id,response_time,service_status) values " +
                       access);
    Database().Execute("insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) values " + alarms);
    Database().Execute("delete from service where id=" + std::to_string(edge[7]));
    const auto expected = [](const std::string& sql) {
        QStringList out;
        for (const DbRow& r : Database().Query(sql)) out << QString::fromStdString(r.At(0));
        return out;
    };
    // The whole list of each tab under the filter, as the plain statements give it.
    const QStringList accessAll = expected(
        "select ah.response_time from access_history ah join service s on ah.service_id=s.id where "
        "s.title like 'edge%' and ah.service_status='Passed' order by ah.access_datetime desc, ah.service_id desc, "
        "ah.response_time desc, ah.id desc");
    const QStringList errorAll = expected(
        "select amh.msg from alarm_msg_history amh join service s on amh.service_id=s.id where s.title like "
        "'edge%' and amh.service_status='Failed' order by amh.alarm_datetime desc, amh.service_id desc, amh.msg "
        "desc, amh.service_status desc, amh.id desc");
    ASSERT_EQ(accessAll.size(), 1295);
    ASSERT_GT(errorAll.size(), 1000);

    TFormChartings f(nullptr);
    f.show();
    ASSERT_TRUE(f.LoadCurrentTab());
    SetFilter(f, "edge", "", "", "", "Failed");
    const struct {
        int tab, column;
        const QStringList& all;
    } tabs[] = {{history::kAccessHistory, 5, accessAll}, {history::kErrorHistory, 5, errorAll}};
    for (const auto& t : tabs) {
        SCOPED_TRACE(history::TabCaption(t.tab));
        f.SetCurrentTab(t.tab);
        QTreeWidget* list = f.List(t.tab);
        auto* next = f.findChild<QPushButton*>("TntButtonNext");
        auto* previous = f.findChild<QPushButton*>("TntButtonPrevious");
        const QStringList first = Column(list, t.column);
        EXPECT_EQ(first, t.all.mid(0, 1000));
        ASSERT_TRUE(next->isEnabled());
        next->click();
        EXPECT_EQ(Column(list, t.column), t.all.mid(1000));
        EXPECT_FALSE(next->isEnabled());
        previous->click();
        EXPECT_EQ(Column(list, t.column), first);
        f.findChild<QPushButton*>("ButtonLast")->click();
        EXPECT_EQ(Column(list, t.column), t.all.mid(t.all.size() - 1000));
    }
    EXPECT_TRUE(dialogs::ShownMessages().empty()) << LastShown("error");
}

TEST_F(HistoryFilterTest, RefreshAndRefusedDaysLeaveNoTextBehind) {
    const QDateTime newest(QDate(2008, 3, 10), QTime(12, 0), Qt::UTC);
    Runs(Service("Core router", "TCP", "10.0.0.1"), 50, newest);
    TFormChartings f(nullptr);
    f.show();
    ASSERT_TRUE(f.LoadCurrentTab());
    auto* refresh = f.findChild<QPushButton*>("TntButtonRefresh");
    ASSERT_NE(refresh, nullptr);
    // Finished: "Data refresh." lasts as long as the load.
    QString during;
    QTimer::singleShot(0, &f, [&] { during = f.StatusText(); });
    refresh->click();
    EXPECT_EQ(during, "Data refresh.");
    EXPECT_EQ(f.StatusText(), "");
    // Filtered, the refresh ends with the filter's note.
    SetFilter(f, "router", "", "", "");
    EXPECT_EQ(f.StatusText(), "The history is filtered.");
    refresh->click();
    EXPECT_EQ(f.StatusText(), "The history is filtered.");

    // A mistyped day is asked for again; entered right, the request goes.
    f.findChild<QLineEdit*>("EditJumpDate")->setText("2008-02-30");
    f.findChild<QPushButton*>("ButtonJump")->click();
    EXPECT_EQ(f.StatusText(), "Please enter the day as yyyy-MM-dd.");
    f.findChild<QLineEdit*>("EditJumpDate")->setText("2008-03-10");
    f.findChild<QPushButton*>("ButtonJump")->click();
    EXPECT_EQ(f.StatusText(), "");

    // Failed: the load's error is reported and "Data refresh." does not stay.
    SetFilter(f, "", "", "", "");
    Database().Execute("rename table access_history to access_history_away");
    refresh->click();
    Database().Execute("rename table access_history_away to access_history");
    EXPECT_NE(LastShown("error").find("ERR00501"), std::string::npos);
    EXPECT_EQ(f.StatusText(), "");
}

} // namespace
