// The daemon as a process against the private MariaDB server: it starts, runs the due checks
// of its start-up tick, and on SIGTERM stores the results of the checks still running before
// it writes its closing lines.
#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/Program.h"
#include "store/ResultJournal.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <thread>

extern char** environ;

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Stands in for the service manager's notification socket: a datagram socket on a path,
// handed to the daemon as NOTIFY_SOCKET.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~NotifySocket() { ::close(fd_); }
    const std::string& path() const { return path_; }
    // Every notice received so far, one per line.
    std::string Received() {
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) {
            got_.append(buf, static_cast<std::size_t>(n)).append("\n");
        }
        return got_;
    }

private:
    std::string path_;
    std::string got_;
    int fd_;
};

std::size_t Find(const std::string& text, const std::string& what, std::size_t from = 0) {
    return text.find(what, from);
}

TEST(ServiceProgram, StoresTheRunningChecksOnSigtermAndLogsItsLifeInOrder) {
    ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
    test::AppDirScope scope;
    test::UseTestServer();
    ASSERT_TRUE(SaveSettings(ProgramVariant::Service));

    ZUVOzedovUzivara db;
    test::DropProgramDatabase();
    ASSERT_TRUE(db.OpenAtStart());
    test::LoopbackListener slow;  // never answers: a check that sends a command waits
    // Both are due every minute: the start-up tick runs them. The first passes at once; the
    // second waits 6 s for a reply that never comes and is still running at the stop.
    db.Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
               "no_of_cons_alarm,command,read_timeout) values "
               "(\"TCP\",\"127.0.0.1\"," +
               std::to_string(slow.port()) +
               ",\"quick\",\"Minutely\",\"01\",\"Start\",3,\"\",5000),"
               "(\"TCP\",\"127.0.0.1\"," +
               std::to_string(slow.port()) +
               ",\"slow\",\"Minutely\",\"01\",\"Start\",3,\"HELO\",6000)");

    const std::string exe = test::BinaryDir() + "/service/VelmoraProService";
    const std::string appEnv = "VELMORA_APP_DIR=" + scope.appDir();
    NotifySocket manager(scope.appDir() + "/notify.sock");
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v(*e);
        if (v.rfind("VELMORA_APP_DIR=", 0) != 0 && v.rfind("NOTIFY_SOCKET=", 0) != 0) {
            envs.push_back(v);
        }
    }
    envs.push_back(appEnv);
    envs.push_back("NOTIFY_SOCKET=" + manager.path());
    std::vector<char*> envp;
    for (auto& e : envs) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0) << exe;
    posix_spawn_file_actions_destroy(&actions);

    auto count = [&] {
        return db.Query("select count(*) as n from access_history")[0].GetInt("n");
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (count() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(count(), 1) << "the start-up tick stored no result";
    // Ready once started, and not stopping yet.
    EXPECT_EQ(manager.Received(), "READY=1\n");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    const auto stopDeadline = std::chrono::steady_clock::now() + 30s;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < stopDeadline) {
        std::this_thread::sleep_for(50ms);
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the daemon did not stop";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(manager.Received(), "READY=1\nSTOPPING=1\n");

    // The slow check was still running at the stop; its result is stored all the same.
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(db.Query("select service_status from service where title=\"slow\"")[0].Get(
                  "service_status"),
              "Failed");
    const std::string log = scope.LogText();
    const auto starts = Find(log, "Application starts.");
    const auto winStops = Find(log, "Window Service Application stops.");
    const auto schedStops = Find(log, "Service scheduling stops.", winStops);
    const auto stops = Find(log, "Application stops.", schedStops);
    EXPECT_NE(starts, std::string::npos) << log;
    EXPECT_NE(Find(log, "Service scheduling starts."), std::string::npos) << log;
    EXPECT_NE(winStops, std::string::npos) << log;
    EXPECT_NE(schedStops, std::string::npos) << log;
    EXPECT_NE(stops, std::string::npos) << log;
    EXPECT_LT(starts, winStops);
}

// Starts the daemon on the application directory, its stderr to /dev/null.
pid_t SpawnDaemon(const std::string& appDir) {
    const std::string exe = test::BinaryDir() + "/service/VelmoraProService";
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v(*e);
        if (v.rfind("VELMORA_APP_DIR=", 0) != 0 && v.rfind("NOTIFY_SOCKET=", 0) != 0) {
            envs.push_back(v);
        }
    }
    envs.push_back("VELMORA_APP_DIR=" + appDir);
    std::vector<char*> envp;
    for (auto& e : envs) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0) << exe;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(ServiceProgram, AKillDuringTheReplayOfALeftSpoolNeitherSkipsNorRepeatsAResult) {
    ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
    test::AppDirScope scope;
    test::UseTestServer();
    ASSERT_TRUE(SaveSettings(ProgramVariant::Service));
    ZUVOzedovUzivara db;
    test::DropProgramDatabase();
    ASSERT_TRUE(db.OpenAtStart());
    // 40 services (stopped: the daemon's own ticks add nothing) and the spool a daemon left
    // behind after a long outage: 60 minutes of their results.
    const int services = 40, minutes = 60;
    for (int i = 0; i < services; ++i) {
        db.Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
                   "no_of_cons_alarm) values (\"TCP\",\"127.0.0.1\",1,\"s" +
                   std::to_string(i) + "\",\"Minutely\",\"01\",\"Stop\",3)");
    }
    const long long firstId = db.Query("select min(id) as n from service")[0].GetInt("n");
    {
        std::filesystem::create_directories(scope.appDir() + "/spool");
        ResultJournal j(scope.appDir() + "/spool/service.journal");
        std::string err;
        ASSERT_TRUE(j.Open(err)) << err;
        long long resultId = 1;
        for (int m = 0; m < minutes; ++m) {
            for (int i = 0; i < services; ++i) {
                ResultRecord r;
                r.resultId = resultId++;
                r.serviceId = firstId + i;
                char t[32];
                std::snprintf(t, sizeof t, "2026-03-16 %02d:%02d:05", 10 + m / 60, m % 60);
                r.time = t;
                r.counter = m + 1;
                r.status = "Failed";
                r.responseTime = m;
                r.alarmMessage = true;
                r.message = "[127.0.0.1:1 ERR10002 Connection refused]";
                ASSERT_TRUE(j.Append(r, err)) << err;
            }
        }
        ASSERT_TRUE(j.Sync(err));
    }
    const long long total = static_cast<long long>(services) * minutes;
    const auto count = [&](const char* table) {
        return db.Query(std::string("select count(*) as n from ") + table)[0].GetInt("n");
    };
    // The first run replays part of the spool and is killed in the middle of it.
    pid_t pid = SpawnDaemon(scope.appDir());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (count("access_history") < total / 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const long long atKill = count("access_history");
    EXPECT_GT(atKill, 0);
    EXPECT_LT(atKill, total) << "the replay ended before the kill: make the spool longer";

    // The second run replays the rest.
    pid = SpawnDaemon(scope.appDir());
    const auto deadline2 = std::chrono::steady_clock::now() + 60s;
    while (count("access_history") < total && std::chrono::steady_clock::now() < deadline2) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(1500ms); // anything more would show now
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(count("access_history"), total);
    EXPECT_EQ(count("alarm_msg_history"), total);
    const auto perMinute = db.Query(
        "select access_datetime, count(*) as n, count(distinct service_id) as s from "
        "access_history group by access_datetime");
    ASSERT_EQ(perMinute.size(), static_cast<size_t>(minutes));
    for (const DbRow& r : perMinute) {
        EXPECT_EQ(r.GetInt("n"), services) << r.Get("access_datetime");
        EXPECT_EQ(r.GetInt("s"), services) << r.Get("access_datetime");
    }
    // Every service row ends with the state of its latest result.
    const auto last = db.Query("select distinct current_no_of_cons_alarm as c, last_access as t "
                               "from service");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].GetInt("c"), minutes);
    EXPECT_EQ(last[0].Get("t"), "2026-03-16 10:59:05");
    EXPECT_EQ(std::filesystem::file_size(scope.appDir() + "/spool/service.journal"), 0u);
    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "results of an earlier run were stored from the result spool."), 1)
        << log;
}

// Waits up to `limit` for the process to end; its wait status, or -1 while it runs.
int WaitEnd(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

TEST(ServiceProgram, StartsFromTheCacheOfAnEarlierRunWhileTheServerIsDown) {
    ASSERT_GT(test::ServerPort("mariadb"), 0) << "the mariadb fixture did not start";
    test::AppDirScope scope;
    test::UseTestServer();
    ASSERT_TRUE(SaveSettings(ProgramVariant::Service));
    test::LoopbackListener up;
    {
        ZUVOzedovUzivara db;
        test::DropProgramDatabase();
        ASSERT_TRUE(db.OpenAtStart());
        db.Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
                   "no_of_cons_alarm) values (\"TCP\",\"127.0.0.1\"," +
                   std::to_string(up.port()) + ",\"up\",\"Minutely\",\"01\",\"Start\",3)");
    }
    const std::string journal = scope.appDir() + "/spool/service.journal";
    const auto count = [] {
        ZUVOzedovUzivara db;
        db.Open(test::TestServerParams("velmoradb"));
        return db.Query("select count(*) as n from access_history")[0].GetInt("n");
    };

    // Without a cache the daemon ends when the server is out of reach, as it always did.
    test::MariaDbCommand("stop");
    pid_t pid = SpawnDaemon(scope.appDir());
    const int first = WaitEnd(pid, 20s);
    test::MariaDbCommand("start");
    ASSERT_NE(first, -1) << "the daemon did not end";
    EXPECT_TRUE(WIFEXITED(first) && WEXITSTATUS(first) == 1) << first;

    // A run with the server up leaves its cache.
    pid = SpawnDaemon(scope.appDir());
    for (auto end = std::chrono::steady_clock::now() + 20s;
         count() < 1 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(100ms);
    }
    ::kill(pid, SIGTERM);
    ASSERT_NE(WaitEnd(pid, 30s), -1);
    ASSERT_EQ(count(), 1);
    ASSERT_TRUE(std::filesystem::exists(scope.appDir() + "/spool/service.cache"));

    // With it, the daemon starts while the server is away, runs the due check, spools the
    // result and stores it once the server answers.
    test::MariaDbCommand("stop");
    pid = SpawnDaemon(scope.appDir());
    for (auto end = std::chrono::steady_clock::now() + 20s;
         (!std::filesystem::exists(journal) || std::filesystem::file_size(journal) == 0) &&
         std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(WaitEnd(pid, 0ms), -1) << "the daemon ended";
    EXPECT_GT(std::filesystem::file_size(journal), 0u);
    test::MariaDbCommand("start");
    for (auto end = std::chrono::steady_clock::now() + 30s;
         count() < 2 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(200ms);
    }
    ::kill(pid, SIGTERM);
    const int last = WaitEnd(pid, 30s);
    EXPECT_TRUE(WIFEXITED(last) && WEXITSTATUS(last) == 0) << last;
    EXPECT_EQ(count(), 2);
    const std::string log = scope.LogText();
    EXPECT_EQ(test::CountLines(log, "Monitoring runs from the configuration cached by an earlier "
                                    "run (1 services) until the database answers."),
              1)
        << log;
    EXPECT_EQ(test::CountLines(log, " 1 result replayed."), 1) << log;
}

} // namespace
