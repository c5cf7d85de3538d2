#pragma once
// Shared helpers of the test suite: temporary application directories, the settings reset
// between tests, and the addresses of the real servers started by tests/servers.
#include <functional>
#include <optional>
#include <string>

namespace velmora::test {

// A fresh directory under the system temp dir, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// Resets InitSettings and the program hooks, points the program at a temporary application
// directory (log/ and conf/ created), and makes a failing system log throw instead of
// ending the test process.
class AppDirScope {
public:
    AppDirScope();
    ~AppDirScope();
    const std::string& appDir() const { return dir_.path(); }
    std::string LogText() const;   // the whole of today's system log ("" when none)

private:
    TempDir dir_;
};

// Thrown by the program hooks' terminate inside an AppDirScope.
struct ProgramEnded {
    int code;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// A value of <state>/<server>.env written by tests/servers/<server>.sh ("" when missing).
std::string ServerValue(const std::string& server, const std::string& key);
int ServerPort(const std::string& server, const std::string& key = "PORT");
// Runs tests/servers/mariadb.sh COMMAND (start, stop, kill, pause, resume...) on the suite's
// server; a failure fails the running test.
void MariaDbCommand(const std::string& command);
// Why a test server cannot run here ("" when it runs): for a test that needs it in a few cases.
std::string ServerSkipReason(const std::string& server);

// How often `what` occurs in `text`.
int CountLines(const std::string& text, const std::string& what);

// A TCP socket listening on 127.0.0.1 at a port the kernel chose: the kernel completes every
// handshake, and nothing is ever read or written, so a client that waits for a reply waits.
// After Close() the port refuses connections.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 64);
    ~LoopbackListener() { Close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    void Close();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Runs `body` in a forked child inside a network namespace of its own, where only the
// loopback interface exists (up), and with `privateMounts` also in a mount namespace of its
// own, so the child may bind-mount files over system ones without anyone else seeing it.
// Returns what `body` returned, or nothing when the system allows no such namespace here.
std::optional<std::string> RunInLoopbackNamespace(const std::function<std::string()>& body,
                                                  bool privateMounts = false);

// What this process may do on the network. Without them the ping and remote-shell tests
// skip with the reason: an echo socket needs CAP_NET_RAW (or a group in
// net.ipv4.ping_group_range), a local port below 1024 needs CAP_NET_BIND_SERVICE.
bool CanPing();
bool CanBindReservedPort();
inline constexpr const char* kNoPingReason =
    "needs CAP_NET_RAW or a group in net.ipv4.ping_group_range (run the suite as root)";
inline constexpr const char* kNoReservedPortReason =
    "needs CAP_NET_BIND_SERVICE for a local port below 1024 (run the suite as root)";

// Why the test MariaDB cannot log in an account through PAM, or "" when it can. The
// server's PAM plugin starts a helper from a directory only root and mysql may enter; the
// test server runs as the suite's user, so under an ordinary user the server drops every
// PAM login before it asks for anything.
std::string PamLoginSkipReason();

// A tmpfs of a few bytes mounted on `dir` (created when missing) and unmounted with the
// object: a disk that fills. Needs CAP_SYS_ADMIN (the suite runs as root); elsewhere
// Mounted() is false and Reason() says why.
class SmallTmpfs {
public:
    SmallTmpfs(std::string dir, size_t bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    // The same file system with room for `bytes` (its files stay).
    bool Resize(size_t bytes);

private:
    std::string dir_;
    bool mounted_ = false;
    std::string reason_;
};

// Sets or clears the immutable attribute of a file: while set, every write to it and its
// removal fail (EPERM). False with `reason` when the file system or the process cannot
// (CAP_LINUX_IMMUTABLE, a file system with the attribute).
bool SetImmutable(const std::string& path, bool on, std::string* reason = nullptr);

// The source and build trees.
std::string SourceDir();
std::string BinaryDir();

} // namespace velmora::test
