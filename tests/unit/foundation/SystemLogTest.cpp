/*
 * Tests the system log and the alarm message file. FormatSystemLogLine and FormatAlarmMessageLine
 * build one line from a timestamp string; WriteSystemLog and AppendAlarmMessageLine append such
 * lines with CRLF to a daily file named from the current clock. ClockScope pins that clock so
 * names and timestamps are known, AppDirScope gives each test a fresh directory, and Program()
 * sets the variant and the callbacks through which failures are reported.
 */
#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/SystemLog.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>

using namespace velmora;
using velmora::test::AppDirScope;
using velmora::test::ProgramEnded;
using velmora::test::ReadFile;

namespace {

// Installs a manual clock for the life of the object.
struct ClockScope {
    // SetClock gets this member's address, so the scope must outlive every log call made
    // meanwhile; the destructor clears it with nullptr.
    ManualClock clock;
    explicit ClockScope(TimePoint t) : clock(t) { SetClock(&clock); }
    ~ClockScope() { SetClock(nullptr); }
};

} // namespace

TEST(SystemLog, LineFormatPerLevel) {
    struct {
        int level;
        const char* line;
    } cases[] = {
        {1, "2008-03-05 14:07:09 [DEBUG] text"},    {2, "2008-03-05 14:07:09 [INFO] text"},
        {3, "2008-03-05 14:07:09 [NOTICE] text"},   {4, "2008-03-05 14:07:09 [WARMING] text"},
        {5, "2008-03-05 14:07:09 [ERROR] text"},    {6, "2008-03-05 14:07:09 [CRITICAL] text"},
        {7, "2008-03-05 14:07:09 [ALERT] text"},    {8, "2008-03-05 14:07:09 [EMERGENCY] text"},
        {9, "2008-03-05 14:07:09  text"},           {0, "2008-03-05 14:07:09  text"},
    };
    // Levels 1 to 8 each get a bracketed name; 0 and 9 get none, which leaves two blanks before
    // the text.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatSystemLogLine("2008-03-05 14:07:09", c.level, "text"), c.line);
    }
    EXPECT_EQ(FormatAlarmMessageLine("2008-03-05 14:07:09", "TCP", "10.0.0.5", "25",
                                     "[10.0.0.5:25 TCP Connection Error]"),
              "2008-03-05 14:07:09 [TCP] [10.0.0.5] [25] [10.0.0.5:25 TCP Connection Error]");
}

TEST(SystemLog, WritesDailyFileWithCrLfAndRollsOverAtMidnight) {
    AppDirScope app;
    // Two seconds before midnight the first line goes to system_2008-03-05.log; after the clock
    // moves to 00:00:01 the second goes to system_2008-03-06.log.
    ClockScope clock(FromLocal(2008, 3, 5, 23, 59, 58));
    WriteSystemLog("before midnight", LogInfo);
    clock.clock.Set(FromLocal(2008, 3, 6, 0, 0, 1));
    WriteSystemLog("after midnight", LogError);
    const std::string dir = InitSettings().LogDir;
    EXPECT_EQ(ReadFile(dir + "system_2008-03-05.log"),
              "2008-03-05 23:59:58 [INFO] before midnight\r\n");
    EXPECT_EQ(ReadFile(dir + "system_2008-03-06.log"),
              "2008-03-06 00:00:01 [ERROR] after midnight\r\n");
}

TEST(SystemLog, DebugLinesOnlyWithIsDebug) {
    AppDirScope app;
    ClockScope clock(FromLocal(2010, 1, 2, 3, 4, 5));
    // isDebug starts false, so only the line written after setting it appears.
    WriteSystemLog("hidden", LogDebug);
    InitSettings().isDebug = true;
    WriteSystemLog("shown", LogDebug);
    EXPECT_EQ(app.LogText(), "2010-01-02 03:04:05 [DEBUG] shown\r\n");
}

TEST(SystemLog, RecreatesDeletedLogDirectoryAndGoesOnWhenItCannot) {
    AppDirScope app;
    // Removing the directory shows WriteSystemLog creates it again before appending.
    std::filesystem::remove_all(InitSettings().LogDir);
    WriteSystemLog("back again", LogInfo);
    EXPECT_NE(app.LogText().find("[INFO] back again"), std::string::npos);

    // A plain file where the log directory should be: neither writable nor creatable. The
    // lines are lost, the program goes on and says so once.
    std::filesystem::remove_all(InitSettings().LogDir);
    velmora::test::WriteFile(app.appDir() + "/log", "not a directory");
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(WriteSystemLog("lost", LogInfo));
    EXPECT_NO_THROW(WriteSystemLog("lost again", LogInfo));
    // Two lost lines give a single report on standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERR00205 : System log directory not found.\n");

    std::filesystem::remove(app.appDir() + "/log");
    WriteSystemLog("written", LogInfo);
    EXPECT_NE(app.LogText().find("[INFO] written"), std::string::npos);
}

// A log file that cannot be opened never ends a program: each kind of program says so once
// (the console in its dialog, the others on standard error), goes on, and says so again
// when the log fails anew after lines were written.
TEST(SystemLog, UnwritableFileIsReportedOnceAndTheProgramGoesOn) {
    for (const ProgramVariant variant :
         {ProgramVariant::Console, ProgramVariant::Service, ProgramVariant::Tool}) {
        AppDirScope app;
        std::vector<std::string> dialogs;
        Program().variant = variant;
        Program().showError = [&](const std::string& t) { dialogs.push_back(t); };
        // A directory with today's file name cannot be opened for appending.
        std::filesystem::create_directory(SystemLogFileName());
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NO_THROW(WriteSystemLog("x", LogInfo));
        }
        std::filesystem::remove(SystemLogFileName());
        WriteSystemLog("written", LogInfo);
        // After a line was written, a new failure is reported again, so two reports are expected
        // in all.
        std::filesystem::remove(SystemLogFileName());
        std::filesystem::create_directory(SystemLogFileName());
        WriteSystemLog("lost", LogInfo);
        const std::string err = testing::internal::GetCapturedStderr();

        // The console reports through showError only; other variants write one line each to
        // standard error; either way both must start with ERR00202 and the file name.
        std::vector<std::string> reports = dialogs;
        if (variant != ProgramVariant::Console) {
            std::istringstream in(err);
            for (std::string l; std::getline(in, l);) {
                reports.push_back(l);
            }
        }
        ASSERT_EQ(reports.size(), 2u) << err;
        for (const std::string& r : reports) {
            EXPECT_EQ(r.rfind("ERR00202 : System log file is invalid. : Cannot open file \"" +
                                  SystemLogFileName() + "\". ",
                              0),
                      0u)
                << r;
        }
        if (variant == ProgramVariant::Console) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(dialogs.empty());
        }
    }
}

TEST(SystemLog, ConcurrentWritersNeverInterleaveWithinALine) {
    AppDirScope app;
    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string payload(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                WriteSystemLog(payload, LogInfo);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    std::istringstream in(app.LogText());
    // A line is a timestamp, [INFO], 200 copies of one letter from a to h and the CR of CRLF that
    // std::getline leaves; letters from two threads fail the backreference.
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[INFO\] ([a-h])\1{199}\r)");
    std::string l;
    int count = 0;
    while (std::getline(in, l)) {
        ASSERT_TRUE(std::regex_match(l, line)) << l;
        ++count;
    }
    // 8 threads times 300 lines gives 2400, so no line is lost either.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(SystemLog, AlarmMessageFileFollowsItsSwitchAndPrefix) {
    AppDirScope app;
    ClockScope clock(FromLocal(2008, 3, 5, 14, 7, 9));
    InitSettings().AlarmMsgFileEnable = false;
    // With the switch off the call still returns true but creates no file.
    EXPECT_TRUE(AppendAlarmMessageLine("2008-03-05 14:07:09", "TCP", "h", "25", "[m]"));
    const std::string path = InitSettings().LogDir + "AlarmMsg_2008-03-05.log";
    EXPECT_FALSE(std::filesystem::exists(path));
    InitSettings().AlarmMsgFileEnable = true;
    EXPECT_TRUE(AppendAlarmMessageLine("2008-03-05 14:07:09", "TCP", "h", "25", "[m]"));
    EXPECT_EQ(ReadFile(path), "2008-03-05 14:07:09 [TCP] [h] [25] [m]\r\n");

    // A failure warns in the console and writes nothing to the system log.
    std::string warning;
    Program().variant = ProgramVariant::Console;
    Program().showWarning = [&](const std::string& t) { warning = t; };
    // A directory that does not exist makes the append fail; the warning goes to showWarning and
    // the system log stays empty.
    InitSettings().AlarmMsgFilenamePath = app.appDir() + "/missing/";
    EXPECT_FALSE(AppendAlarmMessageLine("t", "TCP", "h", "25", "[m]"));
    EXPECT_EQ(warning.rfind("ERR00206 : Alarm log backup error. : ", 0), 0u);
    EXPECT_EQ(app.LogText(), "");
}
