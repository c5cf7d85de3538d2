// The programs' start-up checks, run as real processes on a temporary application directory.
#include "foundation/Clock.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The test process's own environment, copied into every spawned program ahead of the extra
// variables.
extern char** environ;

using velmora::test::ReadFile;
using velmora::test::TempDir;
using velmora::test::WriteFile;

namespace {

// pid starts at -1; errPath is kept so a test can read what the program wrote to standard error.
struct Child {
    pid_t pid = -1;
    std::string errPath;
};

// Starts exe with its own path as its only argument, standard input from /dev/null and standard
// error truncated into errPath. The environment is the test's followed by extraEnv, and a name
// that is already set is not removed first. A failed spawn is recorded as a test failure and the
// Child is still returned.
Child Spawn(const std::string& exe, const std::vector<std::string>& extraEnv,
            const std::string& errPath) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // envp points into env's strings, so env must stay alive and unchanged until posix_spawn has
    // run.
    std::vector<char*> envp;
    for (auto& s : env) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 2 is opened in the child before the program starts, so its error output lands in
    // errPath.
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::string path = exe;
    // argv needs mutable char pointers, hence the copy of exe.
    char* argv[] = {path.data(), nullptr};
    Child c;
    c.errPath = errPath;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(posix_spawn(&c.pid, exe.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// Waits at most `limit` for the child; returns its exit status or -1 (then kills it).
int Wait(const Child& c, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // Polls with WNOHANG every 20 ms. A death by signal is reported as 128 plus the signal number,
    // so SIGTERM gives 143.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int st = 0;
        if (waitpid(c.pid, &st, WNOHANG) == c.pid) {
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout the child is killed and reaped, so no zombie is left. -1 cannot be confused with
    // a real result, which is 0 to 255 or 128 plus a signal.
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    return -1;
}

// Reads the system log whose name is built from today's date as FormatDate renders it.
std::string TodaysLog(const std::string& app) {
    return ReadFile(app + "/log/system_" + velmora::FormatDate(velmora::Now()) + ".log");
}

// Tries cond up to 500 times with 20 ms pauses, so it gives up after about 10 seconds plus the
// time cond itself takes.
bool WaitFor(const std::function<bool()>& cond) {
    for (int i = 0; i < 500; ++i) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

// A regular file named conf keeps the conf directory from being created, so the service must exit
// non-zero and log ERR00204 with a CRLF line end.
TEST(ServiceStartUp, ConfDirThatCannotBeCreatedEndsWithErr00204) {
    TempDir app;
    WriteFile(app / "conf", "a file where the directory should be");
    const Child c = Spawn(SERVICE_EXE, {"VELMORA_APP_DIR=" + app.path()}, app / "stderr");
    EXPECT_NE(Wait(c), 0);
    EXPECT_NE(TodaysLog(app.path()).find("[ERROR] ERR00204 : System init directory not found.\r\n"),
              std::string::npos);
}

// VELMORA_DB_DRIVER names a library that does not exist, so the service must fail and log
// ERR00103.
TEST(ServiceStartUp, MissingDriverLibraryEndsWithErr00103) {
    TempDir app;
    const Child c = Spawn(SERVICE_EXE,
                          {"VELMORA_APP_DIR=" + app.path(), "VELMORA_DB_DRIVER=" + app / "none.so"},
                          app / "stderr");
    EXPECT_NE(Wait(c), 0);
    EXPECT_NE(TodaysLog(app.path()).find("[ERROR] ERR00103 : MySQL library not found.\r\n"),
              std::string::npos);
}

// A second console for the same application directory does not run: it asks the running one
// to show its window and ends, without a message and without a log line.
TEST(ConsoleStartUp, SecondInstanceShowsTheRunningOneWithoutALogLine) {
    TempDir app;
    // Both consoles get the same environment, so they share one application directory and its lock
    // file. The offscreen platform lets the Qt program run without a display.
    const std::vector<std::string> env = {"VELMORA_APP_DIR=" + app.path(),
                                          "QT_QPA_PLATFORM=offscreen", "VELMORA_NO_DIALOGS=1"};
    const Child first = Spawn(CONSOLE_EXE, env, app / "first.err");
    // The first console holds the lock once its start-up checks are done.
    ASSERT_TRUE(WaitFor([&] {
        // A missing lock file means the first console has not got that far yet.
        const int fd = ::open((app / "conf/VelmoraPro.lock").c_str(), O_RDONLY);
        if (fd < 0) {
            return false;
        }
        // A non-blocking flock fails while the first console holds the lock. If it succeeds here,
        // the close below releases it again.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return locked;
    }));
    const Child second = Spawn(CONSOLE_EXE, env, app / "second.err");
    // The second console must end with 0, and ERR00001 must appear neither in its error output nor
    // in the log.
    EXPECT_EQ(Wait(second), 0);
    EXPECT_EQ(ReadFile(app / "second.err").find("ERR00001"), std::string::npos);
    EXPECT_EQ(TodaysLog(app.path()).find("ERR00001"), std::string::npos);

    // SIGTERM must end the first console with status 0, not as a signal death, which Wait would
    // report as 143.
    kill(first.pid, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
}

// --help and --version print and end the daemon before it looks at any directory: with an
// application directory that does not exist nothing is created.
TEST(ServiceStartUp, HelpAndVersionPrintAndEnd) {
    TempDir dir;
    const std::string app = dir / "nowhere";
    struct Case {
        const char* arg;
        const char* start;
    } cases[] = {{"--help", "usage: VelmoraProService [--help | --version]\n"},
                 {"-h", "usage: VelmoraProService"},
                 {"--version", "VelmoraProService 1."}};
    for (const Case& c : cases) {
        // The variable is set only in the shell's child, and 2>&1 merges both streams, so the
        // prefix check covers output on either one.
        const std::string cmd = "VELMORA_APP_DIR='" + app + "' '" + SERVICE_EXE + "' " + c.arg + " 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        // Reads until fread returns 0, at end of file or on an error.
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int st = ::pclose(p);
        // pclose returns the shell's wait status, decoded with the same macros as waitpid.
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.arg;
        // rfind with position 0 can only match at the start, so it returns 0 exactly when out
        // begins with c.start.
        EXPECT_EQ(out.rfind(c.start, 0), 0u) << c.arg << "\n" << out;
    }
    // The help names the exit codes.
    FILE* p = ::popen(("'" + std::string(SERVICE_EXE) + "' --help").c_str(), "r");
    std::string help;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) help.append(buf, n);
    ::pclose(p);
    // Each exit code must start a line, indented two spaces and padded to a column.
    for (const char* code : {"\n  0   ", "\n  1   ", "\n  78  "}) {
        EXPECT_NE(help.find(code), std::string::npos) << code;
    }
    // None of the runs may have created the application directory.
    EXPECT_FALSE(std::filesystem::exists(app));
}
