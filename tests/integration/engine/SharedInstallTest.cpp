// One application directory shared by the daemon and the console: the modes of the files the
// programs create there, links planted at their paths, and (as root) the daemon run as one
// user with the console and velmoractl run as another user of the same group: both write the
// day's log in either order without stopping, and each replays the spool the other left.
#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/Program.h"
#include "store/ResultJournal.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct FileState {
    bool exists = false;
    bool regular = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    off_t size = 0;
};

FileState StateOf(const std::string& path) {
    struct stat st{};
    FileState s;
    if (::lstat(path.c_str(), &st) == 0) {
        s = {true, S_ISREG(st.st_mode), st.st_mode & 07777, st.st_uid, st.st_gid, st.st_size};
    }
    return s;
}

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = 30s) {
    for (const auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end;) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return cond();
}

std::string TodaysLog(const std::string& app) {
    return app + "/log/system_" + FormatDate(Now()) + ".log";
}

// A program of the build started on an application directory, as the given user (through
// setpriv) or as this one, its standard error kept in a file.
using Proc = test::ProgramProcess;

std::string Exe(const std::string& rel) { return test::BinaryDir() + "/" + rel; }

void WriteSettings(const std::string& app, int port) {
    // Written in place: the file keeps the owner and mode the test gave it.
    test::WriteFile(app + "/conf/SysInit.ini",
                    "[Database]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\n");
}

long long Count(const std::string& where = "") {
    ZUVOzedovUzivara db;
    db.Open(test::TestServerParams("velmoradb"));
    return db.Query("select count(*) as n from access_history" + where)[0].GetInt("n");
}

// A database with one service due every minute, a TCP check of a port nobody listens on.
void PrepareDatabase(int closedPort) {
    ZUVOzedovUzivara db;
    test::DropProgramDatabase();
    ASSERT_TRUE(db.OpenAtStart());
    db.Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
               "no_of_cons_alarm) values (\"TCP\",\"127.0.0.1\"," +
               std::to_string(closedPort) + ",\"closed\",\"Minutely\",\"01\",\"Start\",3)");
}

int ClosedPort() {
    test::LoopbackListener l;
    const int port = l.port();
    l.Close();
    return port;
}

TEST(SharedInstall, TheDaemonsFilesTakeTheirModesAndPlantedLinksAreNotFollowed) {
    ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
    test::AppDirScope scope; // this process's own settings
    test::UseTestServer();
    PrepareDatabase(ClosedPort());
    struct {
        bool shared;
        mode_t privateMode, logMode;
    } cases[] = {{false, 0600, 0640}, {true, 0660, 0660}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shared ? "set-group-id directories" : "private directories");
        test::TempDir app, outside;
        for (const char* d : {"conf", "log"}) {
            ASSERT_EQ(::mkdir((app / d).c_str(), 0700), 0);
        }
        if (c.shared) {
            for (const char* d : {"conf", "log", "spool"}) {
                ::mkdir((app / d).c_str(), 0700);
                ASSERT_EQ(::chmod((app / d).c_str(), 02770), 0);
            }
        }
        WriteSettings(app.path(), test::ServerPort("mariadb"));
        ASSERT_EQ(::chmod((app / "conf/SysInit.ini").c_str(), c.privateMode), 0);
        // Links planted where the daemon writes its cache and today's log.
        test::WriteFile(outside / "cache-victim", "keep");
        test::WriteFile(outside / "log-victim", "keep");
        ::mkdir((app / "spool").c_str(), 0700);
        ASSERT_EQ(::symlink((outside / "cache-victim").c_str(), (app / "spool/service.cache").c_str()), 0);
        const std::string log = TodaysLog(app.path());
        ASSERT_EQ(::symlink((outside / "log-victim").c_str(), log.c_str()), 0);

        Proc daemon(Exe("service/VelmoraProService"), {}, app.path(), outside / "daemon.err");
        ASSERT_TRUE(WaitFor([&] { return StateOf(app / "spool/service.cache").regular; }))
            << daemon.Err();
        // The log cannot be written through the link: said once, and the daemon goes on.
        ASSERT_TRUE(WaitFor([&] {
            return daemon.Err().find("Window Service Application starts.") != std::string::npos;
        })) << daemon.Err();
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(daemon.Running());
        EXPECT_EQ(test::CountLines(daemon.Err(), "ERR00202 : System log file is invalid. : "
                                                 "Cannot open file \"" + log + "\". "),
                  1)
            << daemon.Err();
        // The closing lines go to a log of the daemon's own once the link is gone.
        ASSERT_EQ(::unlink(log.c_str()), 0);
        EXPECT_EQ(daemon.End(true), 0) << daemon.Err();
        EXPECT_EQ(test::ReadFile(outside / "cache-victim"), "keep");
        EXPECT_EQ(test::ReadFile(outside / "log-victim"), "keep");
        EXPECT_NE(test::ReadFile(log).find("[INFO] Application stops."), std::string::npos);

        struct {
            std::string path;
            mode_t mode;
        } files[] = {
            {log, c.logMode},
            {app / "spool/service.cache", c.privateMode},
            {app / "spool/service.journal", c.privateMode},
            {app / "spool/service.journal.pos", c.privateMode},
            {app / "conf/SysInit.ini", c.privateMode},
        };
        for (const auto& f : files) {
            const FileState s = StateOf(f.path);
            EXPECT_TRUE(s.exists) << f.path;
            EXPECT_EQ(s.mode, f.mode) << f.path;
        }
        // Nothing left behind by the rewrites of the cache and the settings.
        for (const auto& dir : {app / "spool", app / "conf"}) {
            for (const auto& e : fs::directory_iterator(dir)) {
                EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
            }
        }
    }
}

// Creates a group and two users in it for the life of the object (root only).
class TestUsers {
public:
    TestUsers() {
        const std::string tag = std::to_string(::getpid() % 100000);
        group = "vmtg" + tag;
        daemon = "vmtd" + tag;
        console = "vmtc" + tag;
        ok_ = Run("/usr/sbin/groupadd " + group);
        for (const std::string* u : {&daemon, &console}) {
            ok_ = ok_ && Run("/usr/sbin/useradd -M -N -g " + group +
                             " -d /nonexistent -s /usr/sbin/nologin " + *u);
        }
        if (ok_) {
            gid = ::getgrnam(group.c_str())->gr_gid;
            daemonUid = ::getpwnam(daemon.c_str())->pw_uid;
            consoleUid = ::getpwnam(console.c_str())->pw_uid;
        }
    }
    ~TestUsers() {
        Run("/usr/sbin/userdel " + daemon);
        Run("/usr/sbin/userdel " + console);
        Run("/usr/sbin/groupdel " + group);
    }
    bool ok() const { return ok_; }

    std::string group, daemon, console;
    gid_t gid = 0;
    uid_t daemonUid = 0, consoleUid = 0;

private:
    static bool Run(const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }
    bool ok_ = false;
};

TEST(SharedInstall, TwoUsersOfOneGroupShareTheLogsAndReplayEachOthersSpool) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: the test creates a group and two users of it";
    }
    for (const char* tool : {"/usr/sbin/useradd", "/usr/sbin/groupadd", "/usr/bin/setpriv"}) {
        if (!fs::exists(tool)) {
            GTEST_SKIP() << tool << " is missing";
        }
    }
    ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
    test::AppDirScope scope; // this process's own settings
    test::UseTestServer();
    TestUsers users;
    ASSERT_TRUE(users.ok()) << "the users of the test could not be created";

    // The layout the package makes: the application directory and its conf/, log/ and
    // spool/ owned by root and the group, set-group-id, the settings 0660.
    test::TempDir base;
    ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
    const std::string app = base / "app";
    for (const std::string& d : {app, app + "/conf", app + "/log", app + "/spool"}) {
        ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
        ASSERT_EQ(::chown(d.c_str(), 0, users.gid), 0);
        ASSERT_EQ(::chmod(d.c_str(), 02770), 0);
    }
    const int dbPort = test::ServerPort("mariadb");
    WriteSettings(app, dbPort);
    ASSERT_EQ(::chown((app + "/conf/SysInit.ini").c_str(), 0, users.gid), 0);
    ASSERT_EQ(::chmod((app + "/conf/SysInit.ini").c_str(), 0660), 0);
    const std::string home = base / "home"; // for what Qt keeps per user
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(home.c_str(), 01777), 0);
    // The programs, where both users may run them (the build may lie in a private directory).
    ASSERT_EQ(::mkdir((base / "bin").c_str(), 0755), 0);
    for (const char* exe : {"service/VelmoraProService", "console/VelmoraPro", "cli/velmoractl"}) {
        const fs::path from = Exe(exe);
        fs::copy_file(from, base / ("bin/" + from.filename().string()));
    }
    const std::string daemonExe = base / "bin/VelmoraProService";
    const std::string consoleExe = base / "bin/VelmoraPro";
    const std::string ctlExe = base / "bin/velmoractl";
    PrepareDatabase(ClosedPort());
    const std::string log = TodaysLog(app);
    auto starts = [&] { return test::CountLines(test::ReadFile(log), "[INFO] Application starts."); };
    auto ctl = [&](const std::string& err) {
        Proc p(ctlExe, {"services"}, app, err, users.console, home);
        return p.End(false);
    };

    // Both orders: the daemon's user creates the day's log, then the console's; and the
    // other way round. Neither program stops, the lines of both are in the one file.
    for (const bool daemonFirst : {true, false}) {
        SCOPED_TRACE(daemonFirst ? "the daemon begins the log" : "the console begins the log");
        fs::remove(log);
        fs::remove(app + "/spool/service.cache");
        fs::remove(app + "/spool/console.cache");
        std::unique_ptr<Proc> daemon, console;
        auto startDaemon = [&] {
            daemon = std::make_unique<Proc>(daemonExe, std::vector<std::string>{}, app,
                                            base / "daemon.err", users.daemon, home);
        };
        auto startConsole = [&] {
            console = std::make_unique<Proc>(consoleExe, std::vector<std::string>{}, app,
                                             base / "console.err", users.console, home);
        };
        daemonFirst ? startDaemon() : startConsole();
        ASSERT_TRUE(WaitFor([&] { return starts() == 1; })) << test::ReadFile(log);
        EXPECT_EQ(StateOf(log).uid, daemonFirst ? users.daemonUid : users.consoleUid);
        daemonFirst ? startConsole() : startDaemon();
        ASSERT_TRUE(WaitFor([&] { return starts() == 2; }))
            << test::ReadFile(log) << daemon->Err() << console->Err();
        EXPECT_EQ(ctl(base / "ctl.err"), 0) << test::ReadFile(base / "ctl.err");
        // Both engines started: each has read the configuration and kept its copy.
        EXPECT_TRUE(WaitFor([&] {
            return StateOf(app + "/spool/service.cache").regular &&
                   StateOf(app + "/spool/console.cache").regular;
        })) << daemon->Err() << console->Err();
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(daemon->Running()) << daemon->Err();
        EXPECT_TRUE(console->Running()) << console->Err();
        EXPECT_EQ(console->End(true), 0) << console->Err();
        EXPECT_EQ(daemon->End(true), 0) << daemon->Err();
        const std::string text = test::ReadFile(log);
        EXPECT_EQ(test::CountLines(text, "[INFO] Application stops."), 2) << text;
        for (const std::string& err : {daemon->Err(), console->Err(), test::ReadFile(base / "ctl.err")}) {
            EXPECT_EQ(err.find("ERR00202"), std::string::npos) << err;
        }
        const FileState s = StateOf(log);
        EXPECT_EQ(s.mode, 0660u);
        EXPECT_EQ(s.gid, users.gid);
    }
    // Every shared file is the group's.
    for (const char* f : {"conf/VelmoraPro.lock", "spool/service.cache", "spool/console.cache",
                          "spool/service.journal", "spool/console.journal",
                          "spool/console.journal.pos", "conf/SysInit.ini"}) {
        const FileState s = StateOf(app + "/" + f);
        EXPECT_TRUE(s.regular) << f;
        EXPECT_EQ(s.mode, 0660u) << f;
        EXPECT_EQ(s.gid, users.gid) << f;
    }

    // The daemon's user leaves a spool: the daemon starts from its cache while the server
    // is out of reach and spools the result of its start-up tick.
    const std::string serviceJournal = app + "/spool/service.journal";
    WriteSettings(app, ClosedPort());
    {
        Proc daemon(daemonExe, {}, app, base / "daemon.err", users.daemon, home);
        ASSERT_TRUE(WaitFor([&] { return StateOf(serviceJournal).size > 0; })) << daemon.Err();
        EXPECT_EQ(daemon.End(true), 0) << daemon.Err();
    }
    ASSERT_GT(StateOf(serviceJournal).size, 0);
    WriteSettings(app, dbPort);
    // The console of the other user replays it.
    {
        Proc console(consoleExe, {}, app, base / "console.err", users.console, home);
        EXPECT_TRUE(WaitFor([&] {
            return test::CountLines(test::ReadFile(log),
                                    "results of an earlier run were stored from the result spool.") == 1;
        })) << test::ReadFile(log) << console.Err();
        EXPECT_EQ(console.End(true), 0) << console.Err();
    }
    EXPECT_EQ(StateOf(serviceJournal).size, 0);

    // The console's user leaves a spool (written as the console writes it), and the daemon
    // of the other user replays it.
    const std::string consoleJournal = app + "/spool/console.journal";
    const long long serviceId = [] {
        ZUVOzedovUzivara db;
        db.Open(test::TestServerParams("velmoradb"));
        return db.Query("select min(id) as n from service")[0].GetInt("n");
    }();
    const pid_t writer = ::fork();
    if (writer == 0) {
        if (::setgid(users.gid) != 0 || ::setuid(users.consoleUid) != 0) {
            ::_exit(2);
        }
        ResultJournal j(consoleJournal);
        std::string err;
        bool ok = j.Open(err);
        for (int i = 0; ok && i < 3; ++i) {
            ResultRecord r;
            r.resultId = 424242000 + i;
            r.serviceId = serviceId;
            r.time = "2026-03-16 10:0" + std::to_string(i) + ":05";
            r.counter = i + 1;
            r.status = "Failed";
            r.message = "[127.0.0.1:1 ERR10002 Connection refused]";
            ok = j.Append(r, err);
        }
        ::_exit(ok && j.Sync(err) ? 0 : 1);
    }
    int st = 0;
    ::waitpid(writer, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(StateOf(consoleJournal).uid, users.consoleUid);
    {
        Proc daemon(daemonExe, {}, app, base / "daemon.err", users.daemon, home);
        EXPECT_TRUE(WaitFor([&] {
            return Count(" where result_id between 424242000 and 424242002") == 3;
        })) << daemon.Err();
        EXPECT_EQ(daemon.End(true), 0) << daemon.Err();
    }
    EXPECT_EQ(StateOf(consoleJournal).size, 0);
}

} // namespace
