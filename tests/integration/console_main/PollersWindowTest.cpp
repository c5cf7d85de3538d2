// The "Pollers" window on the offscreen platform against the private MariaDB server: the
// rows as the server judges them, a server out of reach shown in the window, and the
// Options menu's entry opening it; the console's own engine listed as "<host>-console".
// A screenshot of the window goes to <build>/screenshots/.
#include "console/Dialogs.h"
#include "console/TFormMenu.h"
#include "console/TFormPollers.h"

#include "foundation/InitSettings.h"
#include "foundation/PollerName.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace velmora;

namespace {

// Same setup as the maintenance tests, with no manual clock. The two pollers' times come from the
// server's NOW().
class PollersWindowTest : public ::testing::Test {
protected:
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
        const std::string script = scope->appDir() + "/systemctl";
        test::WriteFile(script, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        setenv("VELMORA_SYSTEMCTL", script.c_str(), 1);
        dialogs::SetHeadless(true);
        dialogs::ClearShown();
        // edge-2's heartbeat is 45 seconds old and edge-1's is current, which the window shows as
        // "no" and "yes", giving "1 of 2 alive".
        Database().Execute(
            "insert into poller (name,host,pid,version,started_at,heartbeat_at,services) values "
            "('edge-1','edge-1.example',10,'1.0',NOW(),NOW(),120),"
            "('edge-2','edge-2.example',20,'1.0',NOW(),NOW() - INTERVAL 45 SECOND,80)");
    }
    void TearDown() override {
        menu.reset();
        unsetenv("VELMORA_SYSTEMCTL");
        Database().Close();
        scope.reset();
    }
    // Missing cells give an empty string, so the list can still be indexed by column.
    static QStringList RowTexts(QTableWidget* grid, int row) {
        QStringList out;
        for (int c = 0; c < grid->columnCount(); ++c) {
            out << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
        }
        return out;
    }

    std::unique_ptr<test::AppDirScope> scope;
    std::unique_ptr<TFormMenu> menu;
};

} // namespace

TEST_F(PollersWindowTest, ShowsThePollersAndWhatTheServerCannotAnswer) {
    // The form is built from connection parameters to velmoradb rather than from the shared
    // Database().
    TFormPollers form(test::TestServerParams("velmoradb"));
    form.show();
    form.Refresh();
    QTableWidget* grid = form.GridPollers;
    ASSERT_EQ(grid->rowCount(), 2);
    const QStringList first = RowTexts(grid, 0);
    EXPECT_EQ(first[0], "edge-1");
    EXPECT_EQ(first[1], "edge-1.example");
    EXPECT_EQ(first[2].size(), 19); // yyyy-MM-dd HH:mm:ss
    EXPECT_EQ(first[3], "yes");
    EXPECT_EQ(first[4], "120");
    EXPECT_EQ(RowTexts(grid, 1)[3], "no");
    EXPECT_EQ(form.LabelStatus->text(), "1 of 2 alive");
    // After show and Refresh, the form keeps refreshing itself every 10 seconds.
    EXPECT_TRUE(form.TimerRefresh.isActive());
    EXPECT_EQ(form.TimerRefresh.interval(), 10000);
    {
        const std::string dir = test::BinaryDir() + "/screenshots";
        std::filesystem::create_directories(dir);
        QApplication::processEvents();
        EXPECT_TRUE(form.grab().save(QString::fromStdString(dir + "/pollers.png")));
    }
    // A poller gone and Refresh: the list follows.
    Database().Execute("delete from poller where name='edge-2'");
    form.ButtonRefresh->click();
    EXPECT_EQ(grid->rowCount(), 1);

    // A server that refuses the connection: said below the table, the window stays usable.
    ConnectionParams away = test::TestServerParams("velmoradb");
    // The listener's port is taken and then closed before the form connects, so nothing listens
    // there and the connection is refused.
    test::LoopbackListener l;
    away.port = static_cast<unsigned>(l.port());
    l.Close();
    TFormPollers unreachable(away);
    unreachable.Refresh();
    EXPECT_TRUE(unreachable.LabelStatus->text().startsWith("The pollers cannot be read: "))
        << unreachable.LabelStatus->text().toStdString();
    EXPECT_TRUE(unreachable.ButtonRefresh->isEnabled());
}

TEST_F(PollersWindowTest, TheOptionsMenuOpensItAndTheConsolesEngineIsListed) {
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
    QMenu* options = nullptr;
    for (QAction* a : menu->menuBar()->actions()) {
        if (a->text() == "&Options") options = a->menu();
    }
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(options->actions().contains(menu->ActionPollers));
    QStringList names;
    // Once the window is up and filled: its names, then Close.
    std::function<void()> look = [&] {
        auto* form = qobject_cast<TFormPollers*>(QApplication::activeModalWidget());
        if (form == nullptr || form->GridPollers->rowCount() == 0) {
            QTimer::singleShot(10, look);
            return;
        }
        for (int r = 0; r < form->GridPollers->rowCount(); ++r) {
            names << form->GridPollers->item(r, 0)->text();
        }
        form->ButtonClose->click();
    };
    QTimer::singleShot(0, look);
    menu->ActionPollers->trigger();
    const QString console = QString::fromStdString(PollerName(true));
    EXPECT_TRUE(console.endsWith("-console"));
    // The names are collected in grid order and compared with a sorted list, so the grid must list
    // the pollers sorted by name.
    QStringList expected = {"edge-1", "edge-2", console};
    expected.sort();
    EXPECT_EQ(names, expected) << names.join(",").toStdString();
}
