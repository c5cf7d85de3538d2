/*
 * Exercises the global settings behind InitSettings: LoadSettings reads the file at SettingsPath
 * for one ProgramVariant and corrects out-of-range values, and SaveSettings writes that variant's
 * keys back into the existing text. Each test opens an AppDirScope first, so SettingsPath and the
 * log directory point at a fresh directory and the settings start at their defaults; the file is
 * then written by hand, loaded, and checked through the fields, the saved text or the log.
 */
#include "foundation/InitSettings.h"
#include "foundation/SystemLog.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/stat.h>

using namespace velmora;
using velmora::test::AppDirScope;
using velmora::test::ReadFile;
using velmora::test::WriteFile;

namespace {

// One table row: the file text, the variant to load it as, a predicate on the loaded settings, and
// a label printed when the predicate fails.
struct CorrectionCase {
    const char* ini;            // file text
    ProgramVariant variant;
    std::function<bool(const TInitSettings&)> expect;
    const char* what;
};

} // namespace

TEST(Settings, CorrectionsAfterReading) {
    // The rows show that a negative size is replaced by its default while 0 is kept, that
    // BatchResults is honoured only for the Service variant, that isDebug is true for any nonzero
    // number and false for text, and that the Service variant ignores WindowWidth.
    const CorrectionCase cases[] = {
        {"[System]\nWindowWidth=-5\n", ProgramVariant::Console,
         [](const TInitSettings& s) { return s.WindowWidth == 1024; }, "WindowWidth -5 -> 1024"},
        {"[System]\nWindowWidth=0\n", ProgramVariant::Console,
         [](const TInitSettings& s) { return s.WindowWidth == 0; }, "WindowWidth 0 stays"},
        {"[System]\nWindowHeight=-1\nShowLogItem=-1\n", ProgramVariant::Console,
         [](const TInitSettings& s) { return s.WindowHeight == 768 && s.ShowLogItem == 100; },
         "WindowHeight/ShowLogItem negative"},
        {"[System Log]\nHouseKeepDay=0\n[Alarm Msg File Backup]\nHouseKeepDay=0\n"
         "[Alarm Msg DB Backup]\nHouseKeepDay=-2\n",
         ProgramVariant::Service,
         [](const TInitSettings& s) {
             // Only the system log's HouseKeepDay of 0 becomes 7; the alarm backup sections keep 0
             // and even -2 as read.
             return s.SystemLogHouseKeepDay == 7 && s.AlarmMsgFileHouseKeepDay == 0 &&
                    s.AlarmMsgDBHouseKeepDay == -2;
         },
         "HouseKeepDay corrected only for the system log"},
        {"[Alarming]\nNoConcurrentAlarm=lots\nNoQueuingAlarm=0\nQueningSecond=-10\n",
         ProgramVariant::Service,
         [](const TInitSettings& s) {
             // "lots" is no number and gives 500, while 0 for NoQueuingAlarm and -10 for
             // QueningSecond are replaced by 1000 and 600.
             return s.NoConcurrentAlarm == 500 && s.NoQueuingAlarm == 1000 &&
                    s.QueningSecond == 600;
         },
         "Alarming keys"},
        {"", ProgramVariant::Service, [](const TInitSettings& s) { return !s.BatchResults; },
         "BatchResults off by default"},
        {"[Alarming]\nBatchResults=1\n", ProgramVariant::Service,
         [](const TInitSettings& s) { return s.BatchResults; }, "BatchResults for the daemon"},
        {"[Alarming]\nBatchResults=1\n", ProgramVariant::Console,
         [](const TInitSettings& s) { return !s.BatchResults; }, "the console never batches"},
        {"[system]\nisdebug=2\n", ProgramVariant::Service,
         [](const TInitSettings& s) { return s.isDebug; }, "isDebug 2 is true, names any case"},
        {"[System]\nisDebug=yes\n", ProgramVariant::Service,
         [](const TInitSettings& s) { return !s.isDebug; }, "isDebug not a number is false"},
        {"[SYSTEM]\nRUNASWINSERVICE=1\n", ProgramVariant::Console,
         [](const TInitSettings& s) { return s.RunAsWinService; }, "capitalised key"},
        {"[System]\nWindowWidth=10\n", ProgramVariant::Service,
         [](const TInitSettings& s) { return s.WindowWidth == 1024; },
         "service variant ignores console keys"},
        {"garbage\n\x01\x02\xff\n[Database\nHost=x\n=y\n[Database]\nHost = db.example \nPort=3307\n",
         ProgramVariant::Service,
         [](const TInitSettings& s) { return s.Host == "db.example" && s.Port == "3307"; },
         "garbage lines ignored"},
    };
    for (const auto& c : cases) {
        AppDirScope app;
        // Because a file exists, even an empty one, FirstRun must stay false for every row.
        WriteFile(InitSettings().SettingsPath, c.ini);
        LoadSettings(c.variant);
        EXPECT_TRUE(c.expect(InitSettings())) << c.what;
        EXPECT_FALSE(InitSettings().FirstRun) << c.what;
    }
}

TEST(Settings, MissingFileGivesDefaultsAndFirstSaveCreatesPrivateFile) {
    AppDirScope app;
    LoadSettings(ProgramVariant::Console);
    const TInitSettings& s = InitSettings();
    EXPECT_TRUE(s.FirstRun);
    EXPECT_EQ(s.Host, "localhost");
    EXPECT_EQ(s.Port, "3306");
    EXPECT_EQ(s.AlarmMsgFilenamePath, s.LogDir);
    EXPECT_EQ(s.NoConcurrentAlarm, 500);
    // The first save creates the file with mode 0600 and CRLF lines, and leaves isDebug out of the
    // Console variant's keys.
    ASSERT_TRUE(SaveSettings(ProgramVariant::Console));
    struct stat st{};
    ASSERT_EQ(::stat(s.SettingsPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ReadFile(s.SettingsPath);
    EXPECT_NE(text.find("[System]\r\nInitStart=1\r\nWindowWidth=1024\r\n"), std::string::npos);
    EXPECT_NE(text.find("runAsWinService=0"), std::string::npos);
    EXPECT_EQ(text.find("isDebug"), std::string::npos);
}

TEST(Settings, SaveReplacesInPlaceAndKeepsForeignLines) {
    AppDirScope app;
    const std::string before = "; written by hand\r\n[SYSTEM]\r\nRUNASWINSERVICE=1\r\n"
                               "WindowWidth=800\r\nSomeOtherTool=keep me\r\n\r\n"
                               "[Database]\r\nHost=db1\r\n";
    WriteFile(InitSettings().SettingsPath, before);

    // The service program leaves the console's keys alone.
    LoadSettings(ProgramVariant::Service);
    // The change is never written, since the Service variant saves no console keys; its own
    // InitStart line is added at the end of the SYSTEM section, before the blank line.
    InitSettings().WindowWidth = 333;
    ASSERT_TRUE(SaveSettings(ProgramVariant::Service));
    std::string text = ReadFile(InitSettings().SettingsPath);
    EXPECT_NE(text.find("; written by hand\r\n[SYSTEM]\r\nRUNASWINSERVICE=1\r\nWindowWidth=800\r\n"
                        "SomeOtherTool=keep me\r\nInitStart=1\r\n\r\n[Database]\r\nHost=db1\r\n"),
              std::string::npos)
        << text;

    // The console replaces the capitalised key instead of adding a second one.
    InitSettings() = TInitSettings{};
    // After the reset, AppDir is restored and the directories checked again, so LoadSettings finds
    // the same file.
    InitSettings().AppDir = app.appDir();
    CheckLogDir();
    CheckConfDir();
    LoadSettings(ProgramVariant::Console);
    EXPECT_TRUE(InitSettings().RunAsWinService);
    InitSettings().RunAsWinService = false;
    ASSERT_TRUE(SaveSettings(ProgramVariant::Console));
    text = ReadFile(InitSettings().SettingsPath);
    // The capitalised line now reads 0, no lower-case duplicate exists, and the hand-written
    // comment and foreign key survive.
    EXPECT_NE(text.find("RUNASWINSERVICE=0\r\n"), std::string::npos);
    EXPECT_EQ(text.find("runAsWinService"), std::string::npos);
    EXPECT_NE(text.find("SomeOtherTool=keep me"), std::string::npos);
    EXPECT_NE(text.find("; written by hand"), std::string::npos);
}

TEST(Settings, LineBreakInAValueIsNotSavedAndInjectsNoKey) {
    AppDirScope app;
    WriteFile(InitSettings().SettingsPath, "[Database]\r\nHost=db1\r\nDBPassword=old\r\n");
    LoadSettings(ProgramVariant::Console);
    InitSettings().DBPassword = "new\r\n[Alarming]\r\nNoConcurrentAlarm=1";
    InitSettings().DBUsername = "monitor";
    // The whole save reports failure, yet every other key is still written, as DBUsername shows.
    EXPECT_FALSE(SaveSettings(ProgramVariant::Console));
    const std::string text = ReadFile(InitSettings().SettingsPath);
    EXPECT_NE(text.find("DBPassword=old\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DBUsername=monitor\r\n"), std::string::npos) << text; // the rest is saved
    EXPECT_EQ(text.find("NoConcurrentAlarm=1"), std::string::npos) << text;
    EXPECT_NE(app.LogText().find("ERR00203 : System init file not found. : A line break "
                                 "is not allowed in a setting; not saved: [Database] DBPassword"),
              std::string::npos)
        << app.LogText();
    // Reloading shows nothing was injected: the password is still old and NoConcurrentAlarm keeps
    // its default 500.
    LoadSettings(ProgramVariant::Console);
    EXPECT_EQ(InitSettings().DBPassword, "old");
    EXPECT_EQ(InitSettings().NoConcurrentAlarm, 500);
}

TEST(Settings, UnreadableFileWarnsKeepsDefaultsAndIsNotOverwritten) {
    AppDirScope app;
    // A directory where the file should be cannot be read by anyone, root included.
    std::filesystem::create_directory(InitSettings().SettingsPath);
    LoadSettings(ProgramVariant::Service);
    EXPECT_EQ(InitSettings().Host, "localhost");
    const std::string log = app.LogText();
    EXPECT_NE(log.find("[WARMING] ERR00203 : System init file not found. : "), std::string::npos)
        << log;
    // The failed read also refuses the save, so the directory at the file's path is left in place.
    EXPECT_FALSE(SaveSettings(ProgramVariant::Service));
    EXPECT_TRUE(std::filesystem::is_directory(InitSettings().SettingsPath));
}

TEST(Settings, EmptyLogPrefixIsRepairedAndSaved) {
    AppDirScope app;
    WriteFile(InitSettings().SettingsPath, "[System Log]\r\nFilename=\r\n");
    LoadSettings(ProgramVariant::Service);
    // Loading keeps the empty prefix; writing a log line repairs it to "system_", and the next
    // save stores that.
    EXPECT_EQ(InitSettings().SystemLogFilename, "");
    WriteSystemLog("hello", LogInfo);
    EXPECT_EQ(InitSettings().SystemLogFilename, "system_");
    EXPECT_NE(app.LogText().find("[INFO] hello"), std::string::npos);
    ASSERT_TRUE(SaveSettings(ProgramVariant::Service));
    EXPECT_NE(ReadFile(InitSettings().SettingsPath).find("[System Log]\r\nFilename=system_\r\n"),
              std::string::npos);
}

// Without a lookup failure the errno picks the message; with one, the lookup code and its text do;
// EACCES and a lookup code of 0 give an empty string.
TEST(Settings, NetworkProblemMapping) {
    EXPECT_EQ(NetworkProblem(EINPROGRESS, false, 0, ""), "ERR00304 : Network is in progress.");
    EXPECT_EQ(NetworkProblem(ENETDOWN, false, 0, ""), "ERR00303 : Network is down.");
    EXPECT_EQ(NetworkProblem(ENOSYS, false, 0, ""), "ERR00302 : Winsock is not initialised.");
    EXPECT_EQ(NetworkProblem(EACCES, false, 0, ""), "");
    EXPECT_EQ(NetworkProblem(0, true, EAI_NONAME, "no such host"),
              "ERR00305 : Network connection fail. : no such host");
    EXPECT_EQ(NetworkProblem(0, true, 0, ""), "");
}
