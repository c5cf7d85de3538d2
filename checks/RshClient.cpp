/*
 * Runs one rsh exchange. Connect binds the socket to a free port of the reserved range 512–1023
 * before connecting, walking down past ports that are busy or still linger. Run listens on another
 * reserved port for the error channel, which an ErrorChannel thread serves, taking only a
 * connection from the server's address. It then sends the request naming that port and reads the
 * status byte and output through RshAnswer. Within one deadline, it waits for the error text. Run
 * and the thread share the channel through its stop and done flags, and its text is read only
 * after the thread is joined.
 */
#include "RshClient.h"

#include "net/Resolver.h"
#include "net/TcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

namespace velmora {

using net::Deadline;
using net::NetError;
using net::NetErrorKind;

namespace {

constexpr int kLowPort = 512, kHighPort = 1023;

// Non-blocking, so connect, send and recv return at once and every wait happens in poll, bounded
// by the deadline.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The port is written in network byte order; any family other than AF_INET6 is treated as IPv4.
void SetPort(sockaddr_storage& ss, int port) {
    if (ss.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(ss).sin6_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in&>(ss).sin_port = htons(static_cast<uint16_t>(port));
}

socklen_t Len(const sockaddr_storage& ss) {
    return ss.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

[[noreturn]] void ReservedPortError(int err) {
    // Not a fault of the host: the program lacks the privilege, and the text says so.
    if (err == EACCES || err == EPERM)
        throw NetError(NetErrorKind::Other, "binding a reserved local port needs root or CAP_NET_BIND_SERVICE");
    throw NetError(NetErrorKind::Socket, "No free reserved local port (512-1023): " + net::ErrnoText(err));
}

// Binds `fd` to `local` at the highest free port of the reserved range, starting below `below`.
// Returns the port, or throws on a permission error / when none is free.
int BindReserved(int fd, sockaddr_storage local, int below = kHighPort + 1) {
    // Starts as EADDRINUSE, so a call with no port left to try (below = 512) reports that no port
    // is free.
    int lastErr = EADDRINUSE;
    for (int p = below - 1; p >= kLowPort; --p) {
        SetPort(local, p);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), Len(local)) == 0) return p;
        lastErr = errno;
        // Only a busy port moves the walk on to the next lower one. Any other bind error ends it,
        // so EACCES reports the missing privilege at once.
        if (errno != EADDRINUSE) break;
    }
    ReservedPortError(lastErr);
}

// The address part of a socket address (the port left out), for comparing peers.
std::string AddressOf(const sockaddr_storage& ss) {
    if (ss.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr;
        // The raw 4 or 16 address bytes, so peers are compared byte for byte.
        return std::string(reinterpret_cast<const char*>(&a), sizeof a);
    }
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss).sin_addr;
    return std::string(reinterpret_cast<const char*>(&a), sizeof a);
}

// Error channel: accepts the server's connection and collects its text until it closes or
// the channel is stopped. Only a connection from the server's address is taken; any other
// is closed at once, so no third host can put text into the result.
struct ErrorChannel {
    // Owned by Run's ListenGuard, which closes it only after the thread has ended.
    int listenFd = -1;
    std::string serverAddress;  // AddressOf the server's end of the main connection
    std::atomic<bool> stop{false};
    // Set by Serve as its last step; Run polls it to learn that the server has closed the channel.
    std::atomic<bool> done{false};
    std::string text;
    std::string failure;
    std::thread thread;

    void Serve() {
        int fd = -1;
        while (!stop) {
            pollfd p{listenFd, POLLIN, 0};
            // Waits in 50 ms slices, so a stop from Run is seen within about 50 ms.
            if (poll(&p, 1, 50) > 0) {
                sockaddr_storage peer{};
                socklen_t len = sizeof peer;
                fd = accept(listenFd, reinterpret_cast<sockaddr*>(&peer), &len);
                if (fd < 0) continue;
                // The first connection from the server's address ends the accept loop, and only
                // that one is read.
                if (AddressOf(peer) == serverAddress) break;
                close(fd);
                fd = -1;
            }
        }
        if (fd >= 0) {
            char buf[4096];
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                const int n = poll(&p, 1, 50);
                if (n <= 0) continue;
                const ssize_t got = read(fd, buf, sizeof buf);
                // End of file or a read error ends the collection; text keeps what has come,
                // capped at kMaxText.
                if (got <= 0) break;
                AppendCapped(text, std::string_view(buf, static_cast<size_t>(got)), RshClient::kMaxText);
            }
            close(fd);
        }
        done = true;
    }
};

} // namespace

bool RshAnswer::Add(std::string_view bytes) {
    if (!started_ && !bytes.empty()) {
        started_ = true;
        // The first byte of the first non-empty chunk is the status: NUL means accepted, and the
        // byte is left out of the text. "\0ok" gives accepted with text "ok"; "\1denied" gives not
        // accepted with "denied".
        accepted_ = bytes.front() == '\0';
        bytes.remove_prefix(1);
    }
    AppendCapped(text_, bytes, limit_);
    // False once the text has reached the limit, which tells Run to stop reading.
    return text_.size() < limit_;
}

void AppendCapped(std::string& text, std::string_view bytes, size_t limit) {
    // Text of 8 bytes, limit 10 and bytes "abcd" append "ab"; text already at the limit takes
    // nothing.
    if (text.size() < limit) text.append(bytes.substr(0, limit - text.size()));
}

std::string RshRequest(int errorPort, std::string_view clientUser, std::string_view hostUser,
                       std::string_view command) {
    // Each field ends with NUL: port 1022, users "a" and "b" and command "ls" give
    // "1022\0a\0b\0ls\0".
    std::string r = std::to_string(errorPort);
    r += '\0';
    r += clientUser;
    r += '\0';
    r += hostUser;
    r += '\0';
    r += command;
    r += '\0';
    return r;
}

std::string CurrentUserName() {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // Takes the effective user's entry through the reentrant lookup with a 16 KiB buffer, then
    // falls back to USER, else returns empty.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
    if (const char* u = std::getenv("USER")) return u;
    return {};
}

RshClient::~RshClient() { Close(); }

void RshClient::Close() noexcept {
    if (tls_) tls_->Shutdown();
    // fd_ goes back to -1, so a second Close, such as the destructor's after an explicit one, does
    // not close the descriptor again.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void RshClient::Connect() {
    Close();
    net::CheckTarget(host_, port_);
    static std::once_flag sigpipe;
    // SIGPIPE is ignored for the whole process, once, so writing to a peer that has closed gives
    // an error instead of ending the process.
    std::call_once(sigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    // One deadline covers name resolution, the attempts on every address and the TLS handshake.
    const Deadline deadline = Deadline::In(connectTimeout_);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const std::string service = std::to_string(port_);
    const net::Resolved resolved = net::Resolved::Lookup(host_, service, hints, deadline);
    if (!resolved.Ok()) throw NetError(NetErrorKind::Socket, "Cannot resolve " + host_ + ": " + resolved.Error());

    int lastErr = ECONNREFUSED;
    bool timedOut = false;
    // Addresses are tried in order until one connects. A timeout ends the search, since the
    // deadline they share is spent.
    for (const addrinfo* ai = resolved.List(); ai; ai = ai->ai_next) {
        sockaddr_storage local{};
        // Zeroed apart from the family, so the socket binds to the wildcard address and only the
        // port is chosen.
        local.ss_family = static_cast<sa_family_t>(ai->ai_family);
        int below = kHighPort + 1;
        // A port whose earlier connection to the same peer still lingers cannot connect
        // again (EADDRNOTAVAIL): then the next lower port is tried.
        while (true) {
            const int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) throw NetError(NetErrorKind::Socket, "socket: " + net::ErrnoText(errno));
            const int one = 1;
            // Lets a reserved port be bound again while an earlier connection from it is still in
            // TIME_WAIT.
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            int port;
            try {
                port = BindReserved(fd, local, below);
            } catch (...) {
                ::close(fd);
                // A bind failure closes this socket and ends the whole Connect, not only the
                // attempt on this address.
                throw;
            }
            SetNonBlocking(fd);
            int r = connect(fd, ai->ai_addr, ai->ai_addrlen);
            // If port 1023 gives EADDRNOTAVAIL, the walk resumes at 1022. At 512 there is no lower
            // port, so the error is kept.
            if (r != 0 && errno == EADDRNOTAVAIL && port > kLowPort) {
                ::close(fd);
                below = port;
                continue;
            }
            if (r != 0 && errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                // Waits for at most what remains of the deadline; no event means the connect timed
                // out.
                const int n = poll(&p, 1, deadline.RemainingMs());
                if (n == 0) {
                    ::close(fd);
                    timedOut = true;
                    break;
                }
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                r = err == 0 ? 0 : -1;
                // The asynchronous connect's result is put into errno, so a refusal is recorded at
                // the shared failure path below, just like an immediate one.
                errno = err;
            }
            if (r == 0) {
                fd_ = fd;
                break;
            }
            lastErr = errno;
            ::close(fd);
            break;
        }
        if (fd_ >= 0 || timedOut) break;
    }
    if (fd_ < 0) {
        if (timedOut) throw NetError(NetErrorKind::ConnectTimeout, "Connect timed out.");
        throw NetError(NetErrorKind::Socket, "connect: " + net::ErrnoText(lastErr));
    }
    if (tls_) {
        try {
            tls_->Handshake(fd_, host_, deadline);
        } catch (...) {
            // A failed handshake leaves the client unconnected, so Run would then refuse with "Not
            // connected."
            Close();
            throw;
        }
    }
}

void RshClient::Write(std::string_view data, const Deadline& deadline) {
    if (tls_ && tls_->Active()) {
        tls_->Write(data, deadline);
        return;
    }
    while (!data.empty()) {
        const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            const int ms = deadline.RemainingMs();
            // A stalled write is reported with the ReadTimeout kind.
            if (ms <= 0 || poll(&p, 1, ms) == 0) throw NetError(NetErrorKind::ReadTimeout, "Write timed out.");
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        throw NetError(NetErrorKind::Socket, "send: " + net::ErrnoText(errno));
    }
}

size_t RshClient::Read(char* buf, size_t size, const Deadline& deadline) {
    // Checked before every read: a server that trickles its output cannot stretch the exchange.
    if (deadline.Expired()) throw NetError(NetErrorKind::ReadTimeout, "Read timed out.");
    if (tls_ && tls_->Active()) {
        try {
            return tls_->Read(buf, size, deadline);
        } catch (const NetError& e) {
            // A closed TLS session reads as end of file, the same as a plain recv returning 0.
            if (e.kind() == NetErrorKind::Closed) return 0;
            throw;
        }
    }
    while (true) {
        const ssize_t n = recv(fd_, buf, size, 0);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw NetError(NetErrorKind::Socket, "recv: " + net::ErrnoText(errno));
        pollfd p{fd_, POLLIN, 0};
        const int ms = deadline.RemainingMs();
        if (ms <= 0 || poll(&p, 1, ms) == 0) throw NetError(NetErrorKind::ReadTimeout, "Read timed out.");
    }
}

RshClient::Result RshClient::Run(std::string_view clientUser, std::string_view hostUser, std::string_view command) {
    if (fd_ < 0) throw NetError(NetErrorKind::Other, "Not connected.");
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) != 0)
        throw NetError(NetErrorKind::Socket, "getsockname: " + net::ErrnoText(errno));
    sockaddr_storage server{};
    len = sizeof server;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&server), &len) != 0)
        throw NetError(NetErrorKind::Socket, "getpeername: " + net::ErrnoText(errno));
    // One deadline, one read timeout from now, covers the whole exchange: request, answer
    // byte, output and the error channel.
    const Deadline deadline = Deadline::In(readTimeout_);

    ErrorChannel channel;
    channel.serverAddress = AddressOf(server);
    channel.listenFd = socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (channel.listenFd < 0) throw NetError(NetErrorKind::Socket, "socket: " + net::ErrnoText(errno));
    // On every exit, a throw included, the thread is stopped and joined before the listening
    // socket is closed, so Serve never polls a closed descriptor.
    struct ListenGuard {
        ErrorChannel& c;
        ~ListenGuard() {
            c.stop = true;
            if (c.thread.joinable()) c.thread.join();
            ::close(c.listenFd);
        }
    } guard{channel};
    const int one = 1;
    setsockopt(channel.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The listener takes the main connection's local address with a reserved port of its own,
    // searched from 1023 down.
    const int errPort = BindReserved(channel.listenFd, local);
    if (listen(channel.listenFd, 1) != 0) throw NetError(NetErrorKind::Socket, "listen: " + net::ErrnoText(errno));
    // Started before the request goes out, so the server's connection back finds the listener
    // already served.
    channel.thread = std::thread([&channel] { channel.Serve(); });

    Write(RshRequest(errPort, clientUser, hostUser, command), deadline);

    Result result;
    RshAnswer answer(kMaxText);
    char buf[8192];
    while (true) {
        const size_t n = Read(buf, sizeof buf, deadline);
        if (n == 0) break;
        if (!answer.Add(std::string_view(buf, n))) break;  // enough: the rest is not read
    }
    // Not even the status byte came before the server closed.
    if (!answer.Started()) throw NetError(NetErrorKind::Closed, "The server closed the connection.");
    result.accepted = answer.Accepted();
    result.output = answer.TakeText();
    // The server closes its error channel as the command ends; it may do so until the
    // exchange's deadline.
    while (!channel.done && !deadline.Expired()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    channel.stop = true;
    // After the join, text belongs to this thread alone and can be moved; the guard then only
    // closes the socket.
    channel.thread.join();
    result.errorText = std::move(channel.text);
    return result;
}

} // namespace velmora
