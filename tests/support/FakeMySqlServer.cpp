/*
 * Stands in for a MySQL server on a loopback port so a client's login can be driven and recorded.
 * The constructor listens on a kernel-chosen port and starts a thread that serves one connection
 * at a time. Each session sends a greeting naming a plugin, reads the reply, may send an
 * authentication switch chosen by ask_, reads the answer, sends OK, then reads until the client
 * goes quiet. Every byte read is appended to received_ under mutex_, which Received copies out.
 * The destructor sets stop_ and joins, which can wait up to one 3 s packet read.
 */
#include "FakeMySqlServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace velmora::test {

namespace {

// Greeting sends the low 16 bits and the high 16 bits of this word in two separate fields.
constexpr unsigned kCapabilities = 0x00000001      // long password
                                   | 0x00000004    // long flag
                                   | 0x00000008    // connect with database
                                   | 0x00000200    // protocol 4.1
                                   | 0x00002000    // transactions
                                   | 0x00008000    // secure connection
                                   | 0x00080000;   // plugin authentication

// The header is a 3-byte little-endian length and then the sequence byte; a 7-byte payload with
// sequence 2 gets 07 00 00 02. Payloads must stay under 2^24 bytes.
std::string Packet(unsigned char sequence, const std::string& payload) {
    std::string p;
    p += static_cast<char>(payload.size() & 0xff);
    p += static_cast<char>((payload.size() >> 8) & 0xff);
    p += static_cast<char>((payload.size() >> 16) & 0xff);
    p += static_cast<char>(sequence);
    return p + payload;
}

// Least significant byte first: Le(7, 4) gives 07 00 00 00.
std::string Le(unsigned value, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((value >> (8 * i)) & 0xff);
    return s;
}

// The 20-byte scramble is split into its first 8 and last 12 bytes, each NUL-terminated, around
// the capability and character set fields.
std::string Greeting(const std::string& plugin) {
    const std::string scramble = "abcdefghijklmnopqrst";  // 20 bytes
    std::string g;
    g += '\x0a';
    g += std::string("5.7.99-fixture") + '\0';
    g += Le(7, 4);                                   // connection id
    g += scramble.substr(0, 8) + '\0';
    g += Le(kCapabilities & 0xffff, 2);
    g += '\x2d';                                     // utf8mb4
    g += Le(2, 2);                                   // autocommit
    g += Le(kCapabilities >> 16, 2);
    g += static_cast<char>(21);
    g += std::string(10, '\0');
    g += scramble.substr(8) + '\0';
    g += plugin + '\0';
    return g;
}

// Partial sends are resumed from where they stopped. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// sin_port stays zero, so bind takes a free port, which getsockname reads back. The thread starts
// last, once the socket is listening.
FakeMySqlServer::FakeMySqlServer(Ask ask) : ask_(ask) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { Loop(); });
}

FakeMySqlServer::~FakeMySqlServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

std::string FakeMySqlServer::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// The 50 ms poll lets stop_ be rechecked. A second client waits in the backlog until Serve returns
// for the first.
void FakeMySqlServer::Loop() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        Serve(c);
        ::close(c);
    }
}

void FakeMySqlServer::Serve(int fd) {
    // One packet from the client within 3 s: its payload and sequence number.
    const auto readPacket = [&]() -> std::optional<std::pair<std::string, unsigned char>> {
        std::string data;
        size_t want = 4;
        while (data.size() < want) {
            pollfd p{fd, POLLIN, 0};
            if (stop_ || ::poll(&p, 1, 3000) <= 0) return std::nullopt;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, want - data.size()), 0);
            if (n <= 0) return std::nullopt;
            data.append(buf, static_cast<size_t>(n));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.append(buf, static_cast<size_t>(n));
            }
            if (data.size() == 4)
                want = 4 + (static_cast<unsigned char>(data[0]) | static_cast<unsigned char>(data[1]) << 8 |
                            static_cast<unsigned char>(data[2]) << 16);
        }
        return std::make_pair(data.substr(4), static_cast<unsigned char>(data[3]));
    };

    const bool greetClear = ask_ == Ask::GreetWithClearText;
    if (!SendAll(fd, Packet(0, Greeting(greetClear ? "mysql_clear_password" : "mysql_native_password")))) return;
    auto response = readPacket();
    if (!response) return;
    // Each reply carries the client's sequence plus one: greeting 0, response 1, switch 2, answer
    // 3, OK 4.
    unsigned char next = static_cast<unsigned char>(response->second + 1);
    // A clear-text greeting skips the switch, and OK follows the first response directly.
    if (!greetClear) {
        // Authentication switch request: 0xfe, the plugin's name, the plugin's data.
        std::string sw = "\xfe";
        if (ask_ == Ask::SwitchToDialog)
            sw += std::string("dialog") + '\0' + "\x05" + "Password: ";  // a password question, the last one
        else if (ask_ == Ask::SwitchToNative)
            sw += std::string("mysql_native_password") + '\0' + "ABCDEFGHIJKLMNOPQRST" + '\0';
        else
            sw += std::string("mysql_clear_password") + '\0';
        if (!SendAll(fd, Packet(next, sw))) return;
        auto answer = readPacket();
        if (!answer) return;
        next = static_cast<unsigned char>(answer->second + 1);
    }
    ++answered_;
    // OK: no rows changed, no insert id, autocommit, no warnings.
    SendAll(fd, Packet(next, std::string("\x00\x00\x00\x02\x00\x00\x00", 7)));
    // Whatever follows (a quit) is kept too.
    while (readPacket()) {
    }
}

} // namespace velmora::test
