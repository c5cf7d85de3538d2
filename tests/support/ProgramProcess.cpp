#include "ProgramProcess.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velmora::test {

namespace {

std::string GroupOf(const std::string& user) {
    const passwd* pw = ::getpwnam(user.c_str());
    return pw ? std::to_string(pw->pw_gid) : "0";
}

bool Starts(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

ProgramProcess::ProgramProcess(const std::string& exe, const std::vector<std::string>& args,
                               const std::string& appDir, const std::string& errPath, const std::string& user,
                               const std::string& home)
    : errPath_(errPath) {
    std::vector<std::string> argv;
    if (!user.empty()) {
        argv = {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + GroupOf(user), "--init-groups", "--"};
    }
    argv.push_back(exe);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v(*e);
        if (!Starts(v, "VELMORA_APP_DIR=") && !Starts(v, "NOTIFY_SOCKET=") && (home.empty() || !Starts(v, "HOME="))) {
            env.push_back(v);
        }
    }
    env.push_back("VELMORA_APP_DIR=" + appDir);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("VELMORA_NO_DIALOGS=1");
    if (!home.empty()) {
        env.push_back("HOME=" + home);
    }
    std::vector<char*> av, ev;
    for (auto& a : argv) {
        av.push_back(a.data());
    }
    av.push_back(nullptr);
    for (auto& e : env) {
        ev.push_back(e.data());
    }
    ev.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (errPath + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, av[0], &fa, nullptr, av.data(), ev.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
}

ProgramProcess::~ProgramProcess() {
    if (pid_ > 0 && status_ < 0) {
        Kill();
    }
}

bool ProgramProcess::Running() {
    if (pid_ <= 0 || status_ >= 0) {
        return false;
    }
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

int ProgramProcess::End(bool stop, std::chrono::seconds limit) {
    if (stop && Running()) {
        ::kill(pid_, SIGTERM);
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return status_;
}

void ProgramProcess::Kill() {
    if (!Running()) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int st = 0;
    if (::waitpid(pid_, &st, 0) == pid_) {
        status_ = 128 + SIGKILL;
    }
}

std::string ProgramProcess::Err() const {
    std::ifstream in(errPath_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace velmora::test
