#include "TestSupport.h"

#include "foundation/InitSettings.h"
#include "foundation/Program.h"
#include "foundation/SystemLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace velmora::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

AppDirScope::AppDirScope() {
    InitSettings() = TInitSettings{};
    Program() = ProgramHooks{};
    Program().terminate = [](int code) { throw ProgramEnded{code}; };
    InitSettings().AppDir = dir_.path();
    CheckLogDir();
    CheckConfDir();
    InitSettings().AlarmMsgFilenamePath = InitSettings().LogDir;
}

AppDirScope::~AppDirScope() {
    InitSettings() = TInitSettings{};
    Program() = ProgramHooks{};
}

std::string AppDirScope::LogText() const {
    const std::string path = SystemLogFileName();
    return fs::exists(path) ? ReadFile(path) : std::string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

static std::string StateDir() {
    const char* s = std::getenv("VELMORA_TEST_STATE");
    return s ? s : "";
}

std::string ServerValue(const std::string& server, const std::string& key) {
    std::ifstream in(StateDir() + "/" + server + ".env");
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos && line.substr(0, eq) == key) {
            return line.substr(eq + 1);
        }
    }
    return {};
}

int ServerPort(const std::string& server, const std::string& key) {
    const std::string v = ServerValue(server, key);
    return v.empty() ? 0 : std::atoi(v.c_str());
}

void MariaDbCommand(const std::string& command) {
    const std::string cmd = "bash " + SourceDir() + "/tests/servers/mariadb.sh " + command + " " + StateDir() +
                            " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

std::string ServerSkipReason(const std::string& server) { return ServerValue(server, "SKIP"); }

namespace {

// A server fixture that cannot run here writes "SKIP=<reason>" into its env file (one that
// needs root while the suite runs as an ordinary user): every test of an executable that
// needs that server (VELMORA_TEST_FIXTURES, set by velmora_gtest) skips with the reason.
class ServerSkips : public ::testing::Environment {
public:
    void SetUp() override {
        const char* list = std::getenv("VELMORA_TEST_FIXTURES");
        std::stringstream names(list ? list : "");
        for (std::string name; std::getline(names, name, ',');) {
            const std::string why = ServerValue(name, "SKIP");
            if (!why.empty()) {
                // GoogleTest counts tests skipped here as passed; the marker line lets CTest
                // report them as skipped, with the reason.
                std::cout << "[  SKIPPED ] the " << name << " server " << why << std::endl;
                GTEST_SKIP() << "the " << name << " server " << why;
            }
        }
    }
};

[[maybe_unused]] ::testing::Environment* const kServerSkips =
    ::testing::AddGlobalTestEnvironment(new ServerSkips);

} // namespace

bool CanPing() {
    for (int type : {SOCK_DGRAM, SOCK_RAW}) {
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

std::string PamLoginSkipReason() {
    const char* tool = "/usr/lib/mysql/plugin/auth_pam_tool_dir/auth_pam_tool";
    if (::access(tool, X_OK) == 0) {
        return "";
    }
    const std::string reason = std::strerror(errno);
    return std::string("the test server's PAM plugin cannot start ") + tool + " as this user (" + reason +
           "; run the suite as root)";
}

bool CanBindReservedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool allowed = false;
    // A port in use answers EADDRINUSE, which also shows the permission; EACCES means none.
    for (int port = 1023; port >= 600 && !allowed; --port) {
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EADDRINUSE) {
            allowed = true;
        } else if (errno == EACCES) {
            break;
        }
    }
    ::close(fd);
    return allowed;
}

std::string SourceDir() {
    const char* s = std::getenv("VELMORA_SOURCE_DIR");
    return s ? s : VELMORA_TEST_SOURCE_DIR;
}

std::string BinaryDir() {
    const char* s = std::getenv("VELMORA_BINARY_DIR");
    return s ? s : VELMORA_TEST_BINARY_DIR;
}

int CountLines(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) {
        ++n;
    }
    return n;
}

LoopbackListener::LoopbackListener(int backlog) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        Close();
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(a.sin_port);
}

void LoopbackListener::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::optional<std::string> RunInLoopbackNamespace(const std::function<std::string()>& body, bool privateMounts) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string msg;
        bool ready = ::unshare(CLONE_NEWNET | (privateMounts ? CLONE_NEWNS : 0)) == 0;
        if (ready && privateMounts) {
            ready = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }
        if (ready) {
            const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
            ifreq ifr{};
            std::strcpy(ifr.ifr_name, "lo");
            ifr.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
            ready = s >= 0 && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
            if (s >= 0) ::close(s);
        }
        if (ready) {
            try {
                msg = "+" + body();
            } catch (const std::exception& e) {
                msg = std::string("+exception: ") + e.what();
            }
        }
        (void)!::write(fds[1], msg.data(), msg.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    if (got.empty() || got[0] != '+') return std::nullopt;
    return got.substr(1);
}

SmallTmpfs::SmallTmpfs(std::string dir, size_t bytes) : dir_(std::move(dir)) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        reason_ = "a tmpfs cannot be mounted here (" + std::string(std::strerror(errno)) +
                  "; needs CAP_SYS_ADMIN: run the suite as root)";
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
    if (mounted_) {
        // Lazily: files may still be open in it.
        ::umount2(dir_.c_str(), MNT_DETACH);
    }
}

bool SmallTmpfs::Resize(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    return mounted_ &&
           ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
}

bool SetImmutable(const std::string& path, bool on, std::string* reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!ok && reason != nullptr) {
        *reason = path + " cannot be made immutable here (" + std::strerror(errno) +
                  "; needs CAP_LINUX_IMMUTABLE and a file system with the attribute)";
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

} // namespace velmora::test
