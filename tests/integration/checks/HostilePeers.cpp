/*
 * Builds the misbehaving peers that the hostile-peer tests point checks at, plus the oversized
 * WS-Management replies they serve. Each TCP handler is a lambda that gets the connection's socket
 * and the server's stop flag. The shared helpers poll in short slices so every wait sees the stop
 * flag within tens of milliseconds, and a failed send or a client close ends the handler. UdpPeer
 * binds a kernel-chosen loopback port and runs Loop on its own thread until the destructor raises
 * stop_ and joins it.
 */
#include "HostilePeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velmora::test::hostile {

namespace {

// Sends all of `data` unless the client goes away or the server stops; false then.
bool SendAll(int fd, const std::string& data, const std::atomic<bool>& stopping) {
    size_t done = 0;
    while (done < data.size()) {
        if (stopping.load()) return false;
        pollfd p{fd, POLLOUT, 0};
        // The 50 ms poll is what bounds how long a stop request can go unnoticed; a timeout just
        // loops back to the stop check.
        if (::poll(&p, 1, 50) <= 0) continue;
        // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE, and MSG_DONTWAIT makes a
        // partial send return at once so the loop can recheck the flag.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        // Zero bytes or any other error means the client is gone.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Drains what the client sent; false when it has closed.
bool ClientOpen(int fd) {
    char buf[4096];
    for (;;) {
        // Keeps reading until the socket would block, so the client's own sends never pile up;
        // EINTR is treated as still open.
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// Reads one HTTP request (headers and a Content-Length body); false when the client closed.
bool ReadRequest(int fd, const std::atomic<bool>& stopping) {
    std::string in;
    char buf[4096];
    // Stays npos until the blank line ending the headers has arrived; after that it is the total
    // request size.
    size_t need = std::string::npos;
    while (!stopping.load()) {
        if (need == std::string::npos) {
            const size_t end = in.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                const size_t cl = in.find("Content-Length:");
                // Offset 15 skips "Content-Length:" and stoul skips the blank after it, so
                // "Content-Length: 12" gives 12; a match past the headers is ignored.
                if (cl != std::string::npos && cl < end) length = std::stoul(in.substr(cl + 15));
                // For example, headers ending at offset 40 with a 12-byte body need 40 + 4 + 12 =
                // 56 bytes.
                need = end + 4 + length;
            }
        }
        // Checked before polling, so a request already buffered returns without another wait.
        if (need != std::string::npos && in.size() >= need) return true;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        in.append(buf, static_cast<size_t>(n));
    }
    return false;
}

// Waits `ms` unless the server stops first; false then.
bool Wait(int ms, const std::atomic<bool>& stopping) {
    // The steady clock keeps wall-clock changes out of the delay, and the 5 ms naps bound how late
    // a stop is seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits until the client has sent something (or closed); false when it closed or the server stops.
bool AwaitClientBytes(int fd, const std::atomic<bool>& stopping, std::string* got = nullptr) {
    char buf[4096];
    while (!stopping.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        if (got) got->append(buf, static_cast<size_t>(n));
        // Returns after a single receive, so whatever one recv yields counts as one client
        // command.
        return true;
    }
    return false;
}

// Silence until the client closes or the server stops.
void HoldOpen(int fd, const std::atomic<bool>& stopping) {
    while (!stopping.load() && ClientOpen(fd)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Opens the envelope up to the Items element; kEnvelopeEnd closes Items, adds EndOfSequence and
// closes the envelope.
const char* kEnvelope =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:n=\"http://schemas.xmlsoap.org/ws/2004/09/enumeration\""
    " xmlns:w=\"http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd\"><s:Header/><s:Body><n:EnumerateResponse>"
    "<n:EnumerationContext/><w:Items>";
const char* kEnvelopeEnd = "</w:Items><w:EndOfSequence/></n:EnumerateResponse></s:Body></s:Envelope>";

} // namespace

std::string Filler(size_t bytes) { return std::string(bytes, 'x'); }

std::string BinaryJunk() {
    // The string literal is split after "\x7F" so that "C" is not read as part of the hex escape.
    // Taking sizeof minus one keeps the embedded NULs and drops only the terminator.
    static const char junk[] = "A\0B\x1B[2J\x1B]0;pwned\x07\xFF\xFE\xC3(\x7F" "C";
    return std::string(junk, sizeof junk - 1);
}

Handler EndlessLines(std::string line) {
    // CR LF is appended once, when the lambda is built, not on every send.
    return [line = line + "\r\n"](int fd, const std::atomic<bool>& stopping) {
        while (SendAll(fd, line, stopping)) {
        }
    };
}

Handler Trickle(std::string text, std::string drip, int everyMs) {
    return [text, drip, everyMs](int fd, const std::atomic<bool>& stopping) {
        if (!SendAll(fd, text, stopping)) return;
        // ClientOpen both ends the loop on close and drains the client's input; i cycles through
        // drip, and an empty drip only sleeps.
        for (size_t i = 0; !stopping.load() && ClientOpen(fd); ++i) {
            if (!drip.empty() && !SendAll(fd, std::string(1, drip[i % drip.size()]), stopping)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
        }
    };
}

Handler Flood() {
    return [](int fd, const std::atomic<bool>& stopping) {
        // 64 KiB with no line break, resent until a send fails.
        const std::string chunk(64 * 1024, 'y');
        while (SendAll(fd, chunk, stopping)) {
        }
    };
}

Handler Binary(std::string text) {
    return [text](int fd, const std::atomic<bool>& stopping) {
        if (!SendAll(fd, text, stopping)) return;
        while (!stopping.load() && ClientOpen(fd)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
}

Handler HttpReply(std::string body) {
    return [body](int fd, const std::atomic<bool>& stopping) {
        // Answers request after request on the same connection until a read fails or the server
        // stops.
        while (ReadRequest(fd, stopping)) {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml;charset=UTF-8\r\n"
                                     "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
            if (!SendAll(fd, head + body, stopping)) return;
        }
    };
}

Handler HttpEndlessBody() {
    return [](int fd, const std::atomic<bool>& stopping) {
        if (!ReadRequest(fd, stopping)) return;
        if (!SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", stopping)) return;
        // "10000" is the hex chunk size of the 0x10000 bytes that follow. No zero-length final
        // chunk is ever sent, so the body never ends.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        while (SendAll(fd, chunk, stopping)) {
        }
    };
}

Handler HttpSlowAnswer(int delayMs, std::string location) {
    return [delayMs, location](int fd, const std::atomic<bool>& stopping) {
        while (ReadRequest(fd, stopping)) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            while (!stopping.load() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            const std::string answer =
                location.empty() ? std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok\n")
                                 : "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
            if (!SendAll(fd, answer, stopping)) return;
        }
    };
}

Handler Late(std::string text, int delayMs) {
    return [text, delayMs](int fd, const std::atomic<bool>& stopping) {
        // Short-circuits: if the stop arrives during the delay, nothing is sent.
        if (!Wait(delayMs, stopping) || !SendAll(fd, text, stopping)) return;
        HoldOpen(fd, stopping);
    };
}

Handler LateReply(std::string greeting, std::string reply, int delayMs, std::vector<std::string> prompt) {
    return [greeting, reply, delayMs, prompt](int fd, const std::atomic<bool>& stopping) {
        if (!SendAll(fd, greeting, stopping)) return;
        for (const std::string& answer : prompt) {
            // Each prompt answer waits for one client receive; a close or stop ends the handler.
            if (!AwaitClientBytes(fd, stopping) || !SendAll(fd, answer, stopping)) return;
        }
        // The receive after the last prompt is the command that gets the late reply.
        if (!AwaitClientBytes(fd, stopping)) return;
        if (!Wait(delayMs, stopping) || !SendAll(fd, reply, stopping)) return;
        HoldOpen(fd, stopping);
    };
}

Handler SmppLateBindResp(int delayMs) {
    return [delayMs](int fd, const std::atomic<bool>& stopping) {
        std::string pdu;
        // Collects at least the 16-byte PDU header; bytes 12 to 15 hold the request's sequence
        // number.
        while (pdu.size() < 16) {
            if (!AwaitClientBytes(fd, stopping, &pdu)) return;
        }
        // command_length, command_id, command_status 0, the request's sequence number, and
        // the system_id "smsc".
        std::string resp("\0\0\0\x15\x80\0\0\x02\0\0\0\0", 12);
        resp += pdu.substr(12, 4);
        resp += std::string("smsc\0", 5);
        if (!Wait(delayMs, stopping) || !SendAll(fd, resp, stopping)) return;
        HoldOpen(fd, stopping);
    };
}

UdpPeer::UdpPeer(Mode mode, Answer answer, std::string junk, int ms)
    : mode_(mode), answer_(std::move(answer)), junk_(std::move(junk)), ms_(ms) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0, so bind picks a free port, which getsockname then reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        throw std::runtime_error("UdpPeer: no socket on 127.0.0.1");
    }
    port_ = ntohs(a.sin_port);
    // The thread starts last, after every field Loop reads is set.
    thread_ = std::thread([this] { Loop(); });
}

UdpPeer::~UdpPeer() {
    // Loop polls in 5 ms slices, so the join returns soon after the flag is raised. The socket is
    // closed only after the join, so Loop never touches a closed descriptor.
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

void UdpPeer::Loop() {
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point at;
        std::string datagram;
    };
    std::vector<Pending> pending;
    sockaddr_storage from{};
    // from keeps only the latest sender; every due answer and every drip goes to that address.
    socklen_t fromLen = 0;
    // time_point::max means no drip is scheduled; only Trickle mode ever moves it.
    Clock::time_point nextDrip = Clock::time_point::max();
    // 64 KiB holds any UDP datagram in one receive.
    char buf[65536];
    while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) {
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n >= 0) {
                fromLen = len;
                if (mode_ == Mode::Late) {
                    // The answer is computed when the datagram arrives and sent once its due time
                    // passes.
                    pending.push_back({Clock::now() + std::chrono::milliseconds(ms_),
                                       answer_(std::string(buf, static_cast<size_t>(n)))});
                }
                // Only the first datagram starts the drip; later ones do not reset its schedule.
                if (mode_ == Mode::Trickle && nextDrip == Clock::time_point::max()) nextDrip = Clock::now();
            }
        }
        const auto now = Clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->at > now) {
                ++it;
                continue;
            }
            ::sendto(fd_, it->datagram.data(), it->datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
            // erase returns the next element, so removing sent entries does not skip any.
            it = pending.erase(it);
        }
        if (now >= nextDrip) {
            ::sendto(fd_, junk_.data(), junk_.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
            // The next drip is timed from this pass, so a late pass delays every drip after it.
            nextDrip = now + std::chrono::milliseconds(ms_);
        }
    }
}

std::string WideWsManReply(int properties, int emptyInstances) {
    std::string xml = kEnvelope;
    xml += "<p:Win32_Process xmlns:p=\"urn:p\">";
    // properties = 2 gives <p:P0>v</p:P0><p:P1>v</p:P1>.
    for (int i = 0; i < properties; ++i) xml += "<p:P" + std::to_string(i) + ">v</p:P" + std::to_string(i) + ">";
    xml += "</p:Win32_Process>";
    // Each empty instance is a self-closing element with no properties.
    for (int i = 0; i < emptyInstances; ++i) xml += "<p:Win32_Process xmlns:p=\"urn:p\"/>";
    return xml + kEnvelopeEnd;
}

std::string DeepWsManReply(int depth) {
    std::string xml = kEnvelope;
    xml += "<p:Win32_Process xmlns:p=\"urn:p\"><p:Caption>";
    // depth = 2 gives <a><a></a></a> inside the Caption property.
    for (int i = 0; i < depth; ++i) xml += "<a>";
    for (int i = 0; i < depth; ++i) xml += "</a>";
    xml += "</p:Caption></p:Win32_Process>";
    return xml + kEnvelopeEnd;
}

} // namespace velmora::test::hostile
