#pragma once
// The main window against the suite's MariaDB server on an offscreen screen of 1024 x 768
// (the smallest screen the console is made for), with no daemon to pause and every dialog
// answered by the test.
#include "console/Dialogs.h"
#include "console/TFormMenu.h"

#include "foundation/InitSettings.h"
#include "store/ServiceRecords.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace velmora::test {

class ConsoleWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One screen of 1024 x 768 for the whole test program (its first test decides).
        const std::string config = (std::filesystem::temp_directory_path() / "velmora-screen-1024.json").string();
        WriteFile(config, R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false,)"
                          R"( "screens": [{"name": "Screen1024", "x": 0, "y": 0, "width": 1024,)"
                          R"( "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
        OffscreenApp();
        ASSERT_GT(ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
        scope = std::make_unique<AppDirScope>();
        UseTestServer();
        InitSettings().InitStart = false;
        DropProgramDatabase();
        ASSERT_TRUE(Database().OpenAtStart());
        // No daemon to pause: systemctl stands in, answering nothing to is-active.
        const std::string script = scope->appDir() + "/systemctl";
        WriteFile(script, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        setenv("VELMORA_SYSTEMCTL", script.c_str(), 1);
        dialogs::SetHeadless(true);
        dialogs::ClearShown();
    }
    void TearDown() override {
        MariaDbCommand("resume"); // whatever a test did to the server
        menu.reset();
        unsetenv("VELMORA_SYSTEMCTL");
        Database().Close();
        scope.reset();
    }

    static TFormMenu::Options Opts() {
        TFormMenu::Options o;
        o.loadSettings = false;
        o.openDatabase = false;
        o.databaseOpened = true;
        o.versionPageUrl = "none";
        o.trayAvailable = 0;
        return o;
    }

    // Creates the window and runs its engine start at once (instead of 3 s later).
    void Start() {
        menu = std::make_unique<TFormMenu>(Database(), Opts());
        menu->show();
        menu->TimerInitTimer();
    }

    long long AddService(const std::string& title, const std::string& type, const std::string& ip,
                         const std::string& port) {
        ServiceRow r;
        r.Set("title", title);
        r.Set("service", type);
        r.Set("ip", ip);
        r.Set("port", port);
        r.Set("schedule_by", "Daily");
        r.Set("schedule_hour", "03");
        r.Set("schedule_minute", "07");
        r.Set("status", "Start");
        r.Set("no_of_cons_alarm", "3");
        std::string error;
        EXPECT_TRUE(InsertServiceRow(r, &error)) << error;
        return Database().Query("select max(id) as id from service")[0].GetInt("id");
    }

    // Runs the event loop until `done` or `limit`.
    static bool RunUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limit.count()) {
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Saves a picture of the window under <build>/screenshots/.
    static void Shot(QWidget& w, const std::string& name) {
        const std::string dir = BinaryDir() + "/screenshots";
        std::filesystem::create_directories(dir);
        QApplication::processEvents();
        ASSERT_TRUE(w.grab().save(QString::fromStdString(dir + "/" + name + ".png")));
    }

    std::unique_ptr<AppDirScope> scope;
    std::unique_ptr<TFormMenu> menu;
};

} // namespace velmora::test
