// "Options": the checks in their order and tabs, applying every key to SysInit.ini,
// registering and removing the systemd unit, "Default" and "Cancel".
#include "ConsoleSettingsTest.h"

#include "console/TFormSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class GeneralSettingsForm : public ::testing::Test {
protected:
    void SetUp() override {
        OffscreenApp();
        dialogs::SetHeadless(true);
        dialogs::ClearShown();
        // The service path lies under the test's own application directory, so the unit's
        // ExecStart line can be matched against it exactly.
        InitSettings().ServiceExePath = scope.appDir() + "/bin/VelmoraProService";
    }
    // Only the packaged-unit test sets this variable; unsetting it here keeps later tests writing
    // and removing their own unit.
    void TearDown() override { ::unsetenv("VELMORA_SYSTEMD_VENDOR_DIR"); }
    std::string Ini() { return ReadFile(scope.appDir() + "/conf/SysInit.ini"); }
    std::string Unit() { return units / "units/velmorapro.service"; }

    AppDirScope scope;
    StandInSystemd units;
    RecordingHost host;
};

} // namespace

TEST_F(GeneralSettingsForm, ChecksInOrderOnTheirTabsNothingStored) {
    TFormSettings form(&host);
    form.show();
    EXPECT_EQ(host.status.last(), QStringLiteral("Updating the settings."));
    auto* tabs = Child<QTabWidget>(form, "TntPageControl");
    auto set = [&](const char* name, const QString& v) { Child<QLineEdit>(form, name)->setText(v); };
    struct Case {
        const char* field;
        QString value;
        QString message;
        int tab;
    } cases[] = {
        {"TntEditMaxConcurrent", "", "Max Concurrent Alarms is invalid integer or empty.", 1},
        {"TntEditNoQueuing", "x", "No. of Queuing Alarms is invalid integer or empty.", 1},
        {"TntEditQueuingTime", "1.5", "Alarm Queuing Time is invalid integer or empty.", 1},
        {"TntEditHost", "", "Database Host field is empty.", 2},
        {"TntEditPort", "", "Database Port is invalid integer or empty.", 2},
        // Out of range: refused instead of being stored as another number.
        {"TntEditMaxConcurrent", "3000000000", "Max Concurrent Alarms is invalid integer or empty.", 1},
        {"TntEditPort", "70000", "Database Port is invalid integer or empty.", 2},
        {"TntEditPort", "-1", "Database Port is invalid integer or empty.", 2},
        {"TntEditFilePath", "", "Alarm Msg File Path field is empty.", 3},
    };
    for (const Case& c : cases) {
        // FormShow refills the fields from the settings, which nothing has changed, so the bad
        // value from the previous case is gone and only this case's field fails.
        form.FormShow();
        // Starting from the first tab lets the check below prove that a refusal switches to the
        // failing field's tab.
        tabs->setCurrentIndex(0);
        set(c.field, c.value);
        EXPECT_FALSE(form.TntButtonOKClick()) << c.field;
        // Each case expects exactly one message, so TakeMessages must leave nothing behind for the
        // next case.
        EXPECT_EQ(TakeMessages(), QStringList{"information: " + c.message});
        EXPECT_EQ(tabs->currentIndex(), c.tab) << c.field;
    }
    // The first failing check wins.
    form.FormShow();
    set("TntEditPort", "");
    set("TntEditNoQueuing", "");
    // Port (tab 2) and No. of Queuing (tab 1) are both empty, yet only the queuing message
    // appears, so the checks run in tab order and stop at the first failure.
    EXPECT_FALSE(form.TntButtonOKClick());
    EXPECT_EQ(TakeMessages(), QStringList{"information: No. of Queuing Alarms is invalid integer or empty."});
    EXPECT_FALSE(std::filesystem::exists(scope.appDir() + "/conf/SysInit.ini"));
    // Port was typed as "", "70000" and "-1" above, and it still holds its default, so no refused
    // value reaches the settings.
    EXPECT_EQ(InitSettings().Port, "3306");
}

TEST_F(GeneralSettingsForm, ApplyWritesEveryKeyAndRegistersTheService) {
    TFormSettings form(&host);
    form.show();
    // Index 1 is expected to give InitStart false.
    Child<QComboBox>(form, "TntComboBoxInitStart")->setCurrentIndex(1);
    Child<QCheckBox>(form, "TntCheckBoxRunAsWinService")->setChecked(true);
    Child<QLineEdit>(form, "TntEditSysLogFilename")->setText("sys \"q\"_");
    // Index 29 must store 30 and index 249 must store 250, so the form stores the item's number,
    // not its index.
    Child<QComboBox>(form, "TntComboBoxSysLogHouseKeepDay")->setCurrentIndex(29);
    Child<QComboBox>(form, "TntComboBoxNumberOfLogs")->setCurrentIndex(249);
    // A negative count is accepted here, while 3000000000 is refused in the previous test.
    Child<QLineEdit>(form, "TntEditMaxConcurrent")->setText("-3");
    Child<QLineEdit>(form, "TntEditHost")->setText("db.example.test");
    // The non-ASCII letter and the backslash must reach both the settings and the ini unchanged.
    Child<QLineEdit>(form, "TntEditPassword")->setText("pä\\ss");
    Child<QCheckBox>(form, "TntCheckBoxFileEnable")->setChecked(false);
    Child<QLineEdit>(form, "TntEditFilePath")->setText("");
    // Unticking the file backup disables the file name field, and the empty path below is then not
    // checked.
    EXPECT_FALSE(Child<QLineEdit>(form, "TntEditFileName")->isEnabled());
    ASSERT_TRUE(form.TntButtonOKClick());   // an empty path is fine while the file backup is off
    EXPECT_EQ(Child<QStatusBar>(form, "TntStatusBar")->currentMessage(), QStringLiteral("Option settings saved."));
    EXPECT_EQ(host.status.last(), QStringLiteral("Option settings saved."));
    const TInitSettings& s = InitSettings();
    EXPECT_FALSE(s.InitStart);
    EXPECT_TRUE(s.RunAsWinService);
    EXPECT_EQ(s.SystemLogHouseKeepDay, 30);
    EXPECT_EQ(s.ShowLogItem, 250);
    EXPECT_EQ(s.NoConcurrentAlarm, -3);
    EXPECT_EQ(s.DBPassword, "pä\\ss");
    const std::string ini = Ini();
    // Searching for substrings keeps the test independent of key order and sections; the whole ini
    // is printed when a key is missing.
    for (const char* line : {"InitStart=0", "runAsWinService=1", "Host=db.example.test", "DBPassword=pä\\ss",
                             "HouseKeepDay=30", "ShowLogItem=250", "NoConcurrentAlarm=-3", "Filename=sys \"q\"_"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
    ASSERT_TRUE(std::filesystem::exists(Unit()));
    EXPECT_NE(ReadFile(Unit()).find("ExecStart=" + s.ServiceExePath), std::string::npos);

    // Ticked again: registered once; unticked: removed.
    form.FormShow();
    ASSERT_TRUE(form.TntButtonOKClick());
    EXPECT_EQ(ReadFile(units / "calls"), "daemon-reload\nenable velmorapro.service\n");
    // Unticking deletes the unit and records a disable call.
    Child<QCheckBox>(form, "TntCheckBoxRunAsWinService")->setChecked(false);
    ASSERT_TRUE(form.TntButtonOKClick());
    EXPECT_FALSE(std::filesystem::exists(Unit()));
    EXPECT_NE(ReadFile(units / "calls").find("disable velmorapro.service"), std::string::npos);
}

TEST_F(GeneralSettingsForm, ApplyLeavesThePackagesUnitAlone) {
    // The package installed the unit: neither ticking nor unticking the box writes a unit
    // over it or disables it.
    std::filesystem::create_directory(units / "vendor");
    // A unit in the vendor directory stands for one installed by a package; the form must treat it
    // as not its own.
    WriteFile(units / "vendor/velmorapro.service", "[Service]\nExecStart=/opt/velmorapro/bin/VelmoraProService\n");
    ::setenv("VELMORA_SYSTEMD_VENDOR_DIR", (units / "vendor").c_str(), 1);
    TFormSettings form(&host);
    form.show();
    // The values false, true, false cover both changes of the box. FormShow reloads the form after
    // each apply, and every apply still stores the flag.
    for (const bool ticked : {false, true, false}) {
        Child<QCheckBox>(form, "TntCheckBoxRunAsWinService")->setChecked(ticked);
        ASSERT_TRUE(form.TntButtonOKClick());
        EXPECT_EQ(InitSettings().RunAsWinService, ticked);
        form.FormShow();
    }
    EXPECT_FALSE(std::filesystem::exists(Unit()));
    // No calls file means no systemctl command ran at all; its content is printed if it exists.
    EXPECT_FALSE(std::filesystem::exists(units / "calls")) << ReadFile(units / "calls");
    EXPECT_TRUE(std::filesystem::exists(units / "vendor/velmorapro.service"));
}

TEST_F(GeneralSettingsForm, ChoiceWithoutSelectionRefusedBeforeAnythingIsApplied) {
    // Neither value has an entry in its combo box, so the form opens with no selection in either.
    InitSettings().ShowLogItem = 0;
    InitSettings().SystemLogHouseKeepDay = 1000;
    TFormSettings form(&host);
    form.show();
    EXPECT_EQ(Child<QComboBox>(form, "TntComboBoxNumberOfLogs")->currentIndex(), -1);
    Child<QLineEdit>(form, "TntEditHost")->setText("changed.test");
    EXPECT_FALSE(form.TntButtonOKClick());
    // House Keep Day is checked before Number of Logs, and the changed host is refused along with
    // it.
    EXPECT_EQ(TakeMessages(), QStringList{"information: System Log House Keep Day is invalid integer or empty."});
    // Picking a valid day moves the failure on to the number of logs.
    Child<QComboBox>(form, "TntComboBoxSysLogHouseKeepDay")->setCurrentIndex(6);
    EXPECT_FALSE(form.TntButtonOKClick());
    EXPECT_EQ(TakeMessages(), QStringList{"information: Number of Logs is invalid integer or empty."});
    EXPECT_EQ(Child<QTabWidget>(form, "TntPageControl")->currentIndex(), 0);
    EXPECT_EQ(InitSettings().Host, "localhost");
    // The day is still 1000 and not the value at index 6, and the host is unchanged, so nothing is
    // applied before all checks pass.
    EXPECT_EQ(InitSettings().SystemLogHouseKeepDay, 1000);
    EXPECT_FALSE(std::filesystem::exists(scope.appDir() + "/conf/SysInit.ini"));
}

TEST_F(GeneralSettingsForm, DefaultThenCancelChangesNothing) {
    InitSettings().Host = "keep.test";
    InitSettings().NoQueuingAlarm = 77;
    TFormSettings form(&host);
    form.show();
    auto* tabs = Child<QTabWidget>(form, "TntPageControl");
    const char* names[] = {"general", "concurrent", "database", "backup"};
    // Each tab is captured under its own name; the four names follow the tab order.
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        Shot(form, QStringLiteral("options_%1").arg(names[i]));
    }
    // Default only refills the fields with the default values, such as localhost and 1000; the
    // settings and file stay as they were until OK.
    Child<QPushButton>(form, "TntButtonDefault")->click();
    EXPECT_EQ(Child<QLineEdit>(form, "TntEditHost")->text(), QStringLiteral("localhost"));
    EXPECT_EQ(Child<QLineEdit>(form, "TntEditNoQueuing")->text(), QStringLiteral("1000"));
    EXPECT_EQ(Child<QComboBox>(form, "TntComboBoxNumberOfLogs")->currentText(), QStringLiteral("100"));
    EXPECT_FALSE(Child<QCheckBox>(form, "TntCheckBoxFileEnable")->isChecked());
    EXPECT_FALSE(Child<QComboBox>(form, "TntComboBoxDBHouseKeepDay")->isEnabled());
    EXPECT_EQ(Child<QStatusBar>(form, "TntStatusBar")->currentMessage(),
              QStringLiteral("Reset the settings to default. Please click OK to save the settings, or Cancel to "
                             "cancel the changes."));
    Child<QPushButton>(form, "TntButtonCancel")->click();
    EXPECT_EQ(host.status.last(), QStringLiteral("Updating option settings cancel."));
    // Cancel leaves the form marked as not applied, and the values Default put into the fields
    // never reach the settings.
    EXPECT_FALSE(form.Applied());
    EXPECT_EQ(InitSettings().Host, "keep.test");
    EXPECT_EQ(InitSettings().NoQueuingAlarm, 77);
    EXPECT_FALSE(std::filesystem::exists(scope.appDir() + "/conf/SysInit.ini"));
}

TEST_F(GeneralSettingsForm, PathButtonTakesTheChosenFilesDirectory) {
    TFormSettings form(&host);
    form.show();
    // Choosing a file in the dialog makes its directory the path, keeping the trailing slash.
    dialogs::QueueFileName("/srv/alarms/backup/AlarmMsg_2026-12-11.log");
    Child<QPushButton>(form, "TntButtonFilePath")->click();
    EXPECT_EQ(Child<QLineEdit>(form, "TntEditFilePath")->text(), QStringLiteral("/srv/alarms/backup/"));
    EXPECT_TRUE(Child<QPushButton>(form, "TntButtonOK")->isEnabled());
    // An empty answer stands for a cancelled dialog.
    dialogs::QueueFileName("");   // canceled: unchanged
    Child<QPushButton>(form, "TntButtonFilePath")->click();
    EXPECT_EQ(Child<QLineEdit>(form, "TntEditFilePath")->text(), QStringLiteral("/srv/alarms/backup/"));
    // The dialog starts in the log folder while the path shown is no folder here.
    EXPECT_EQ(dialogs::LastFileDialogStart(), QString::fromStdString(InitSettings().LogDir));
    // A folder chosen as such becomes the path.
    const std::string folder = scope.appDir() + "/backup";
    // This folder exists, so it is taken as the path itself and gets a trailing slash.
    std::filesystem::create_directories(folder);
    dialogs::QueueFileName(QString::fromStdString(folder));
    Child<QPushButton>(form, "TntButtonFilePath")->click();
    EXPECT_EQ(Child<QLineEdit>(form, "TntEditFilePath")->text(), QString::fromStdString(folder + "/"));
    dialogs::QueueFileName("");
    Child<QPushButton>(form, "TntButtonFilePath")->click();
    // Because the shown path is now an existing folder, the dialog opens there rather than in the
    // log folder.
    EXPECT_EQ(dialogs::LastFileDialogStart(), QString::fromStdString(folder + "/"));
    dialogs::QueueFileName("/srv/alarms/backup/AlarmMsg_2026-12-11.log");
    Child<QPushButton>(form, "TntButtonFilePath")->click();
    ASSERT_TRUE(form.TntButtonOKClick());
    EXPECT_EQ(InitSettings().AlarmMsgFilenamePath, "/srv/alarms/backup/");
}

TEST_F(GeneralSettingsForm, UnwritableFileIsNotReportedAsSaved) {
    // A directory at the ini's path makes writing the file fail, so OK must return false and log
    // ERR00203 instead of reporting success.
    std::filesystem::create_directories(scope.appDir() + "/conf/SysInit.ini");   // a directory: no file
    TFormSettings form(&host);
    form.show();
    EXPECT_FALSE(form.TntButtonOKClick());
    EXPECT_NE(Child<QStatusBar>(form, "TntStatusBar")->currentMessage(), QStringLiteral("Option settings saved."));
    EXPECT_NE(scope.LogText().find("ERR00203 : "), std::string::npos) << scope.LogText();
}
