// The history window's Report tab against the private MariaDB server on the offscreen
// platform: the report computed off the window's thread with its progress bar, the table and
// the chart, the exports, refused input, and a screenshot.
#include "ConsoleHistoryTest.h"

#include "console/TFormChartings.h"
#include "console/TReportTab.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QEventLoop>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

using namespace velmora;
using namespace velmora::test;

namespace {

class ReportTabTest : public ConsoleDbTest {
protected:
    void SetUp() override {
        ConsoleDbTest::SetUp();
        ZUVOzedovUzivara& db = Database();
        db.Execute("insert into service (id,service,ip,port,title,no_of_cons_alarm) values "
                   "(1,'TCP','web.example',80,'web',2),(2,'Ping','gw.example',0,'gateway',1),"
                   "(3,'TCP','idle.example',22,'idle',1)");
        // web: 3 passes, a streak of 2 failures (an alarm at N = 2) and a maintenance run;
        // gateway: 1 pass, 1 failure.
        db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status,"
                   "in_maintenance) values "
                   "('2026-09-01 10:00:00',1,10,'Passed','n'),('2026-09-01 10:01:00',1,0,'Failed','n'),"
                   "('2026-09-01 10:02:00',1,0,'Failed','n'),('2026-09-01 10:03:00',1,20,'Passed','n'),"
                   "('2026-09-01 10:04:00',1,30,'Passed','n'),('2026-09-01 10:05:00',1,0,'Failed','y'),"
                   "('2026-09-02 08:00:00',2,5,'Passed','n'),('2026-09-02 08:01:00',2,0,'Failed','n')");
    }

    // Runs the event loop until the tab's report is shown (at most a minute).
    static bool WaitFinished(TReportTab* tab) {
        QEventLoop loop;
        bool done = false;
        QObject::connect(tab, &TReportTab::Finished, &loop, [&] {
            done = true;
            loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        return done;
    }

    static TReportTab* ReportTab(TFormChartings& f) {
        auto* pages = f.findChild<QTabWidget*>("PageControl");
        EXPECT_NE(pages, nullptr);
        EXPECT_EQ(pages->tabText(pages->count() - 1), "Report");
        pages->setCurrentIndex(pages->count() - 1);
        return f.findChild<TReportTab*>("ReportTab");
    }
};

} // namespace

TEST_F(ReportTabTest, RunsOffTheWindowThreadAndShowsTableAndChart) {
    TFormChartings f(nullptr);
    f.show();
    TReportTab* tab = ReportTab(f);
    ASSERT_NE(tab, nullptr);
    // The history's own buttons have nothing to do on this tab.
    EXPECT_FALSE(f.findChild<QPushButton*>("TntButtonNext")->isEnabled());
    EXPECT_FALSE(f.findChild<QPushButton*>("TntButtonExport")->isEnabled());

    tab->SetPeriod(QDate(2026, 9, 1), QDate(2026, 9, 30));
    ASSERT_TRUE(tab->Run());
    // Run returns at once: the report is computed on its own thread while the progress
    // bar shows, and a second run is refused meanwhile.
    EXPECT_TRUE(tab->Running());
    EXPECT_TRUE(tab->Progress()->isVisible());
    EXPECT_FALSE(tab->Run());
    ASSERT_TRUE(WaitFinished(tab));
    EXPECT_FALSE(tab->Running());
    EXPECT_FALSE(tab->Progress()->isVisible());
    EXPECT_EQ(tab->StatusText(), "3 services, 2026-09-01 to 2026-09-30.");

    QTableWidget* table = tab->Table();
    ASSERT_EQ(table->rowCount(), 3);
    const auto cell = [&](int r, int c) { return table->item(r, c)->text().toStdString(); };
    // Id, Title, Runs, Passed, Failed, Maintenance runs, Availability %, Alarm series,
    // Longest outage (s), Mean response (ms), P95 response (ms)
    EXPECT_EQ((std::vector<std::string>{cell(0, 0), cell(0, 1), cell(0, 2), cell(0, 3), cell(0, 4), cell(0, 5),
                                        cell(0, 6), cell(0, 7), cell(0, 8), cell(0, 9), cell(0, 10)}),
              (std::vector<std::string>{"1", "web", "5", "3", "2", "1", "60.000", "1", "120", "20.0", "30"}));
    EXPECT_EQ(cell(1, 6), "50.000");
    EXPECT_EQ(cell(2, 6), "-"); // no runs: no availability

    // One bar per service that ran.
    const auto series = tab->Chart()->chart()->series();
    ASSERT_EQ(series.size(), 1);
    auto* bars = qobject_cast<QBarSeries*>(series.front());
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->barSets().front()->count(), 2);
    EXPECT_DOUBLE_EQ(bars->barSets().front()->at(0), 60.0);
    EXPECT_DOUBLE_EQ(bars->barSets().front()->at(1), 50.0);

    QApplication::processEvents();
    ASSERT_TRUE(f.grab().save(QString::fromStdString(ScreenshotDir() + "/history_report_tab.png")));
}

TEST_F(ReportTabTest, ExportsCsvHtmlAndPdf) {
    TFormChartings f(nullptr);
    f.show();
    TReportTab* tab = ReportTab(f);
    ASSERT_NE(tab, nullptr);
    // Nothing to export before a report ran.
    EXPECT_FALSE(tab->ExportTo(TReportTab::Export::Csv));
    tab->SetScope(1, "1");
    tab->SetPeriod(QDate(2026, 9, 1), QDate(2026, 9, 1));
    ASSERT_TRUE(tab->Run());
    ASSERT_TRUE(WaitFinished(tab));
    ASSERT_EQ(tab->Rows().size(), 1u);

    TempDir dir;
    const auto read = [](const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    dialogs::QueueFileName(QString::fromStdString(dir.path() + "/report"));
    ASSERT_TRUE(tab->ExportTo(TReportTab::Export::Csv));
    EXPECT_EQ(read(dir.path() + "/report.csv"),
              "Id,Title,Runs,Passed,Failed,\"Maintenance runs\",\"Availability %\",\"Alarm series\","
              "\"Longest outage (s)\",\"Mean response (ms)\",\"P95 response (ms)\"\r\n"
              "1,web,5,3,2,1,60.000,1,120,20.0,30\r\n");

    dialogs::QueueFileName(QString::fromStdString(dir.path() + "/report.html"));
    ASSERT_TRUE(tab->ExportTo(TReportTab::Export::Html));
    const std::string html = read(dir.path() + "/report.html");
    EXPECT_NE(html.find("<title>Availability report 2026-09-01 to 2026-09-01</title>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>60.000</td>"), std::string::npos);

    dialogs::QueueFileName(QString::fromStdString(dir.path() + "/report"));
    ASSERT_TRUE(tab->ExportTo(TReportTab::Export::Pdf));
    const std::string pdf = read(dir.path() + "/report.pdf");
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_EQ(tab->StatusText(), "Export data completed successfully.");
}

TEST_F(ReportTabTest, RefusesWrongInputWithoutRunning) {
    TFormChartings f(nullptr);
    f.show();
    TReportTab* tab = ReportTab(f);
    ASSERT_NE(tab, nullptr);
    struct {
        int scope;
        const char* value;
        QDate from, to;
        const char* status;
    } cases[] = {
        {0, "", QDate(2026, 9, 2), QDate(2026, 9, 1), "The period ends before it starts."},
        {1, "web", QDate(2026, 9, 1), QDate(2026, 9, 2), "A service id is a positive number."},
        {2, " ", QDate(2026, 9, 1), QDate(2026, 9, 2), "Enter the host of the services."},
    };
    for (const auto& c : cases) {
        tab->SetScope(c.scope, c.value);
        tab->SetPeriod(c.from, c.to);
        EXPECT_FALSE(tab->Run()) << c.status;
        EXPECT_FALSE(tab->Running());
        EXPECT_EQ(tab->StatusText(), c.status);
    }
    // An id no service has runs, and says so.
    tab->SetScope(1, "99");
    tab->SetPeriod(QDate(2026, 9, 1), QDate(2026, 9, 2));
    ASSERT_TRUE(tab->Run());
    ASSERT_TRUE(WaitFinished(tab));
    EXPECT_EQ(tab->StatusText(), "No service matches.");
    EXPECT_EQ(tab->Table()->rowCount(), 0);
}
