#pragma once
// A program of the build run as a process of its own on an application directory, for the
// tests and benchmarks that start the daemon, the console or velmoractl as the real thing.
// Needs nothing but the C++ library and POSIX, so a benchmark compiles it in as well.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace velmora::test {

class ProgramProcess {
public:
    // Starts `exe` with `args` on `appDir` (VELMORA_APP_DIR), as `user` through setpriv when
    // given, with HOME=`home` when given; standard error goes to `errPath`, standard output to
    // `errPath` + ".out". The console runs on the offscreen platform without dialogs.
    ProgramProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& appDir,
                   const std::string& errPath, const std::string& user = "", const std::string& home = "");
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool Running();
    // The exit code once it ended within `limit` (after SIGTERM when `stop`), else -1; a
    // process ended by a signal gives 128 + the signal's number.
    int End(bool stop, std::chrono::seconds limit = std::chrono::seconds(60));
    // SIGKILL, and waits for the end: a crash, as far as everyone else can tell.
    void Kill();
    std::string Err() const;

private:
    std::string errPath_;
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace velmora::test
