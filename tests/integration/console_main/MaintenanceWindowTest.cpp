// The "Maintenance" window and the main window's marks on the offscreen platform, against the
// private MariaDB server: windows added "from now for N hours", between two times and
// weekly, edited and ended; bad input shown in the window with nothing stored; the row icons
// and tooltips of services in maintenance and acknowledged; the row menu's "Acknowledge...".
// A screenshot of the window goes to <build>/screenshots/.
#include "console/Dialogs.h"
#include "console/TFormMaintenance.h"
#include "console/TFormMenu.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "store/MaintenanceStore.h"
#include "store/ServiceRecords.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;

namespace {

// Calls processEvents first so pending paints land in the grab, then saves the widget as a PNG
// under the build directory's screenshots folder. The ASSERT ends only this helper on failure, not
// the calling test.
void Shot(QWidget& w, const std::string& name) {
    const std::string dir = test::BinaryDir() + "/screenshots";
    std::filesystem::create_directories(dir);
    QApplication::processEvents();
    ASSERT_TRUE(w.grab().save(QString::fromStdString(dir + "/" + name + ".png")));
}

// Each test starts from a dropped and reopened program database, a stub systemctl, headless
// dialogs, a manual clock and three services. The tests address the services as ids 1, 2 and 3 in
// insert order.
class MaintenanceWindowTest : public ::testing::Test {
protected:
    // The program database is dropped before OpenAtStart so no rows from an earlier test remain.
    // Settings are changed before it is opened.
    void SetUp() override {
        test::OffscreenApp();
        ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
        scope = std::make_unique<test::AppDirScope>();
        test::UseTestServer();
        TInitSettings& s = InitSettings();
        s.AlarmMsgFilenamePath = s.LogDir;
        s.InitStart = false;
        test::DropProgramDatabase();
        ASSERT_TRUE(Database().OpenAtStart());
        // systemctl stands in for the service manager: every request is refused quietly.
        const std::string script = scope->appDir() + "/systemctl";
        test::WriteFile(script, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The last argument 1 overwrites any existing value. TearDown unsets the variable again.
        setenv("VELMORA_SYSTEMCTL", script.c_str(), 1);
        // In headless mode messages are recorded in ShownMessages rather than shown. ClearShown
        // makes the counts in each test start at zero.
        dialogs::SetHeadless(true);
        dialogs::ClearShown();
        // Every stored time below is checked against this instant: a 3-hour window from now runs
        // 10:02:30 to 13:02:30.
        clock.Set(FromLocal(2026, 3, 16, 10, 2, 30)); // a Monday
        // TearDown uninstalls this clock before the fixture's clock member is destroyed.
        SetClock(&clock);
        // Service 1 and 3 are Failed and service 2 is Passed, so only 1 and 3 can be acknowledged.
        db().Execute("insert into service (service,ip,port,title,schedule_by,schedule_hour,"
                     "schedule_minute,status,service_status) values "
                     "(\"TCP\",\"db1.example\",22,\"ssh db1\",\"Daily\",\"03\",\"07\",\"Start\",\"Failed\"),"
                     "(\"TCP\",\"db2.example\",22,\"ssh db2\",\"Daily\",\"03\",\"07\",\"Start\",\"Passed\"),"
                     "(\"TCP\",\"db3.example\",22,\"ssh db3\",\"Daily\",\"03\",\"07\",\"Start\",\"Failed\")");
    }
    // The main window goes first, while the database is still open and the clock still installed.
    // The app directory scope goes last.
    void TearDown() override {
        menu.reset();
        SetClock(nullptr);
        unsetenv("VELMORA_SYSTEMCTL");
        Database().Close();
        scope.reset();
    }
    static ZUVOzedovUzivara& db() { return Database(); }
    // The where text is appended verbatim; an empty string counts every row.
    long long Count(const std::string& where) {
        return db().Query("select count(*) as n from maintenance_window " + where)[0].GetInt("n");
    }

    // The database is already open from SetUp, so the window is told not to load settings or open
    // it again. buildCheck returns an empty item so no real checks are built. The init timer's
    // handler is called directly instead of waiting for it to fire.
    void StartMenu() {
        TFormMenu::Options o;
        o.loadSettings = false;
        o.openDatabase = false;
        o.databaseOpened = true;
        o.versionPageUrl = "none";
        o.trayAvailable = 0;
        o.hooks.buildCheck = [](const ServiceRow&) { return std::unique_ptr<CheckItem>(); };
        menu = std::make_unique<TFormMenu>(Database(), std::move(o));
        menu->show();
        menu->TimerInitTimer();
    }
    // Linear search of the top-level rows for one whose column 0 parses to the id; nullptr when
    // none matches.
    QTreeWidgetItem* Row(long long id) {
        QTreeWidget* list = menu->ServiceListView();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0).toLongLong() == id) {
                return list->topLevelItem(i);
            }
        }
        return nullptr;
    }

    std::unique_ptr<test::AppDirScope> scope;
    ManualClock clock;
    std::unique_ptr<TFormMenu> menu;
};

} // namespace

TEST_F(MaintenanceWindowTest, AddEditAndEndWindowsAndRefuseBadInput) {
    TFormMaintenance form(db());
    form.show();
    // From now for 3 hours, for service 1.
    form.ComboScope->setCurrentIndex(0);
    form.EditTarget->setText("1");
    form.RadioForHours->setChecked(true);
    form.SpinHours->setValue(3);
    form.EditReason->setText("kernel update");
    form.ButtonAdd->click();
    // An empty message is how the form signals that the window was accepted.
    EXPECT_EQ(form.LabelMessage->text(), "");
    const DbResult first = db().Query("select scope, service_id, starts_at, ends_at, reason, created_by "
                                      "from maintenance_window");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].Get("starts_at"), "2026-03-16 10:02:30");
    EXPECT_EQ(first[0].Get("ends_at"), "2026-03-16 13:02:30");
    EXPECT_EQ(first[0].Get("reason"), "kernel update");
    // created_by is filled from the operator name, not typed in the form.
    EXPECT_EQ(first[0].Get("created_by"), OperatorName());

    // Bad input: shown in the window, nothing stored.
    struct Bad {
        std::function<void()> set;
        QString message;
    } bad[] = {
        {[&] { form.EditTarget->setText("99"); }, "No service with id 99."},
        {[&] { form.EditTarget->setText("abc"); }, "Enter the id of the service."},
        {[&] {
             form.EditTarget->setText("1");
             form.RadioFromTo->setChecked(true);
             // The end is 21:00 on the same day as a 22:00 start, so it is an hour before it.
             form.EditFrom->setDateTime(QDateTime(QDate(2026, 3, 20), QTime(22, 0)));
             form.EditTo->setDateTime(QDateTime(QDate(2026, 3, 20), QTime(21, 0)));
         },
         "The window ends before it starts."},
        {[&] {
             form.ComboScope->setCurrentIndex(1);
             form.EditTarget->setText("");
         },
         "Enter the host."},
        {[&] {
             form.ComboScope->setCurrentIndex(2);
             form.RadioWeekly->setChecked(true);
         },
         "A weekly window needs at least one day."},
    };
    for (const Bad& b : bad) {
        b.set();
        form.ButtonAdd->click();
        EXPECT_EQ(form.LabelMessage->text(), b.message);
    }
    // None of the five refused inputs reached the table.
    EXPECT_EQ(Count(""), 1);

    // Weekly for every service: Sunday 23:30 for 4 hours, into Monday.
    form.CheckDays[6]->setChecked(true);
    form.EditAt->setTime(QTime(23, 30));
    // 23:30 plus 4 hours runs past midnight to 03:30 on Monday.
    form.SpinDurationHours->setValue(4);
    form.EditReason->setText("backups");
    form.ButtonAdd->click();
    EXPECT_EQ(form.LabelMessage->text(), "");
    // A host window between two times.
    form.ComboScope->setCurrentIndex(1);
    form.EditTarget->setText("db3.example");
    form.RadioFromTo->setChecked(true);
    form.EditFrom->setDateTime(QDateTime(QDate(2026, 3, 20), QTime(22, 0)));
    form.EditTo->setDateTime(QDateTime(QDate(2026, 3, 21), QTime(2, 0)));
    form.EditReason->setText("rack move");
    form.ButtonAdd->click();
    // The rows follow the order the windows were added. Column 5 shows the weekly rule, column 2
    // the target and column 4 the end to the minute.
    ASSERT_EQ(form.TreeWindows->topLevelItemCount(), 3);
    EXPECT_EQ(form.TreeWindows->topLevelItem(1)->text(5), "sun 23:30 4h");
    EXPECT_EQ(form.TreeWindows->topLevelItem(2)->text(2), "db3.example");
    EXPECT_EQ(form.TreeWindows->topLevelItem(2)->text(4), "2026-03-21 02:00");
    Shot(form, "maintenance_window");

    // Edit: the selected window loads into the editor; Save stores the change.
    form.TreeWindows->topLevelItem(2)->setSelected(true);
    EXPECT_EQ(form.EditTarget->text(), "db3.example");
    EXPECT_TRUE(form.RadioFromTo->isChecked());
    form.EditReason->setText("rack move, row 4");
    form.ButtonSave->click();
    // id 3 is the third window added, the host window just edited.
    EXPECT_EQ(db().Query("select reason from maintenance_window where id=3")[0].Get("reason"), "rack move, row 4");

    // End: gone from the list, kept with its end time, shown again with the ended ones.
    form.TreeWindows->topLevelItem(0)->setSelected(true);
    form.ButtonEnd->click();
    EXPECT_EQ(db().Query("select ended_at from maintenance_window where id=1")[0].Get("ended_at"),
              "2026-03-16 10:02:30");
    EXPECT_EQ(form.TreeWindows->topLevelItemCount(), 2);
    form.CheckShowEnded->setChecked(true);
    EXPECT_EQ(form.TreeWindows->topLevelItemCount(), 3);
    EXPECT_EQ(form.TreeWindows->topLevelItem(0)->text(8), "2026-03-16 10:02");
    EXPECT_TRUE(form.Changed());
}

TEST_F(MaintenanceWindowTest, RowsShowMaintenanceAndAcknowledgementAndTheRowMenuAcknowledges) {
    // The host window for db2 runs 10:00 to 12:00, which covers the clock's 10:02:30, so service 2
    // is in maintenance.
    MaintenanceWindow w;
    w.scope = "host";
    w.host = "db2.example";
    w.startsAt = "2026-03-16 10:00:00";
    w.endsAt = "2026-03-16 12:00:00";
    w.reason = "kernel update";
    AddMaintenanceWindow(db(), w);
    AcknowledgeService(db(), 3, "bob", "replacing the disk", "2026-03-16 10:01:00");
    StartMenu();
    ASSERT_NE(Row(1), nullptr);
    // As the checks show, the mark is 0 for none, 1 for maintenance and 2 for acknowledged.
    const int markRole = Qt::UserRole + 2;
    EXPECT_EQ(Row(1)->data(1, markRole).toInt(), 0);
    EXPECT_EQ(Row(1)->toolTip(1), Row(1)->text(1)); // no mark: the whole title
    EXPECT_EQ(Row(2)->data(1, markRole).toInt(), 1);
    EXPECT_EQ(Row(2)->toolTip(1), "In maintenance until 2026-03-16 12:00: kernel update");
    EXPECT_EQ(Row(3)->data(1, markRole).toInt(), 2);
    EXPECT_EQ(Row(3)->toolTip(1), "Acknowledged by bob: replacing the disk");

    // The Options menu opens the window.
    QMenu* options = nullptr;
    for (QAction* a : menu->menuBar()->actions()) {
        if (a->text() == "&Options") options = a->menu();
    }
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->actions().contains(menu->ActionMaintenance));
    bool opened = false;
    // The zero-delay timer fires inside the modal loop that trigger starts. It checks that the one
    // host window is listed, then closes the dialog so trigger returns.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TFormMaintenance*>(QApplication::activeModalWidget());
        opened = form != nullptr && form->TreeWindows->topLevelItemCount() == 1;
        if (form != nullptr) form->ButtonClose->click();
    });
    menu->ActionMaintenance->trigger();
    EXPECT_TRUE(opened);

    // Acknowledge...: refused for a passing service, a comment is required, then stored.
    EXPECT_TRUE(menu->PopupMenuService->actions().contains(menu->MenuServiceAcknowledge));
    std::optional<QString> answer = QString("looking");
    // The prompt is replaced by whatever answer holds; nullopt stands for a canceled prompt.
    menu->askAckComment = [&](long long) { return answer; };
    menu->SelectService(2);
    menu->MenuServiceAcknowledge->trigger();
    ASSERT_EQ(dialogs::ShownMessages().size(), 1u);
    EXPECT_EQ(dialogs::ShownMessages()[0].text,
              "Service 2 is not failing; only a failing service can be acknowledged.");
    menu->SelectService(1);
    // A comment of spaces only is refused like an empty one.
    answer = QString("   ");
    menu->MenuServiceAcknowledge->trigger();
    ASSERT_EQ(dialogs::ShownMessages().size(), 2u);
    EXPECT_EQ(dialogs::ShownMessages()[1].text, "Please enter a comment: the acknowledgement needs one.");
    answer = std::nullopt; // canceled
    menu->MenuServiceAcknowledge->trigger();
    // A canceled prompt shows no message and stores no acknowledgement.
    EXPECT_EQ(db().Query("select ack_by from service where id=1")[0].Get("ack_by"), "");
    answer = QString("network team on it");
    menu->MenuServiceAcknowledge->trigger();
    EXPECT_EQ(db().Query("select ack_comment from service where id=1")[0].Get("ack_comment"), "network team on it");
    EXPECT_EQ(Row(1)->data(1, markRole).toInt(), 2);
    EXPECT_EQ(Row(1)->toolTip(1), QString::fromStdString("Acknowledged by " + OperatorName() +
                                                         ": network team on it"));
    Shot(*menu, "maintenance_marks");

    // The window over: the row shows its plain image again.
    clock.Set(FromLocal(2026, 3, 16, 12, 0, 30));
    menu->RefreshServiceMarks();
    EXPECT_EQ(Row(2)->data(1, markRole).toInt(), 0);
    EXPECT_EQ(Row(2)->toolTip(1), Row(2)->text(1));
}
