// Every check type that reads a reply, against hostile peers on loopback: endless lines, a
// trickle that never completes a reply, a flood without line breaks, binary bytes, wide and
// deep WS-Management replies. Each case ends with its exact text within its configured
// timeouts + 10% (plus a little scheduling slack on a busy machine). Memory is measured by
// bench/hostile_peers.
#include "HostilePeers.h"
#include "TimingCases.h"
#include "checks/CheckBuilders.h"
#include "checks/RshClient.h"
#include "checks/ThreadDBMySQLCheck.h"
#include "checks/ThreadRshCheck.h"
#include "checks/ThreadUDPCheck.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace test::hostile;
using test::FixtureTcpServer;

// Scheduling slack on a shared machine, on top of the 10 %.
constexpr long long kSlackMs = 300;

struct Case {
    const char* name;
    const char* type;
    Handler peer;
    std::vector<std::pair<std::string, std::string>> columns;  // besides ip, port, timeouts
    std::string text;        // "{T}" stands for "[127.0.0.1:<port>"
    long long budgetMs;      // the configured timeouts the case may use
    bool prefixOnly = false; // the text is a prefix (the rest is a library's wording)
};

std::string Expand(std::string text, const std::string& target) {
    for (size_t at; (at = text.find("{T}")) != std::string::npos;) text.replace(at, 3, target);
    return text;
}

ServiceRow Row(const char* type, int port, const std::vector<std::pair<std::string, std::string>>& columns) {
    ServiceRow row;
    row.Set("service", type);
    row.Set("ip", "127.0.0.1");
    row.Set("port", std::to_string(port));
    row.Set("timeout", "1000");
    row.Set("read_timeout", "1000");
    for (const auto& [k, v] : columns) row.Set(k, v);
    return row;
}

// Runs one case and checks its text and time.
void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    FixtureTcpServer server(c.peer);
    const std::string target = "[127.0.0.1:" + std::to_string(server.Port());
    std::unique_ptr<CheckItem> check = BuildCheck(Row(c.type, server.Port(), c.columns));
    ASSERT_TRUE(check);
    const auto start = std::chrono::steady_clock::now();
    check->Execute();
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const std::string expected = Expand(c.text, target);
    if (c.prefixOnly) {
        EXPECT_EQ(check->result_text.rfind(expected, 0), 0u) << check->result_text;
    } else {
        EXPECT_EQ(check->result_text, expected);
    }
    EXPECT_FALSE(check->passed) << check->result_text;
    EXPECT_LE(ms, c.budgetMs * 11 / 10 + kSlackMs);
    EXPECT_LE(check->response_time, c.budgetMs * 11 / 10 + kSlackMs);
}

const std::string kMegaLine = "220-" + Filler(1000000);
const std::vector<std::pair<std::string, std::string>> kCommand = {{"command", "HELO me"}};

TEST(HostilePeers, LineProtocolsStayWithinTimeAndMemory) {
    const Case cases[] = {
        {"TCP endless 1 MB lines", "TCP", EndlessLines(kMegaLine), kCommand,
         "{T} TCP Connection Succeed] {T} Send Command Error:Reply too long.]", 2000},
        {"TCP endless 10 kB lines", "TCP", EndlessLines("220-" + Filler(10000)), kCommand,
         "{T} TCP Connection Succeed] {T} Send Command Error:Reply too long.]", 2000},
        {"TCP trickle", "TCP", Trickle("220-start\r\n", "220-a\r\n", 20), kCommand,
         "{T} TCP Connection Succeed] {T} Send Command Error:Read timed out.]", 2000},
        {"TCP flood without line breaks", "TCP", Flood(), kCommand,
         "{T} TCP Connection Succeed] {T} Send Command Error:Reply line too long.]", 2000},
        {"NNTP endless greeting", "NNTP", EndlessLines("200-welcome"), {},
         "{T} NNTP Connection Error:Reply too long.]", 2000},
        {"NNTP trickle", "NNTP", Trickle("200-hi\r\n", "200-b\r\n", 20), {},
         "{T} NNTP Connection Error:Read timed out.]", 2000},
        {"SMTP endless 1 MB lines", "SMTP", EndlessLines(kMegaLine), {},
         "{T} SMTP Connection Error:Reply too long.]", 2000},
        {"FTP trickle", "FTP", Trickle("220-hello\r\n", "220-c\r\n", 20), {},
         "{T} FTP Connection Error:Read timed out.]", 2000},
        {"POP3 flood", "POP3", Flood(), {}, "{T} POP3 Connection Error:Reply line too long.]", 2000},
        {"IMAP trickle", "IMAP", Trickle("* OK", "x", 20), {}, "{T} IMAP4 Connection Error:Read timed out.]", 2000},
        {"URL endless body", "URL", HttpEndlessBody(), {{"url_method", "Get"}},
         "[http://127.0.0.1:{P}/:{P} HTTP Request Error:", 2000, true},
    };
    for (const Case& c : cases) {
        if (std::string(c.type) == "URL") {
            // The URL check takes its address from the ip column.
            FixtureTcpServer server(c.peer);
            const std::string p = std::to_string(server.Port());
            ServiceRow row = Row("URL", server.Port(), c.columns);
            row.Set("ip", "http://127.0.0.1:" + p + "/");
            auto check = BuildCheck(row);
            const auto start = std::chrono::steady_clock::now();
            check->Execute();
            const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start).count();
            std::string expected = c.text;
            for (size_t at; (at = expected.find("{P}")) != std::string::npos;) expected.replace(at, 3, p);
            EXPECT_EQ(check->result_text.rfind(expected, 0), 0u) << check->result_text;
            EXPECT_LE(ms, c.budgetMs * 11 / 10 + kSlackMs) << c.name;
            continue;
        }
        RunCase(c);
    }
}

// Every check type that speaks TCP or UDP and every sender that waits for an answer, against
// a peer that answers just after the read timeout, one that stays silent, one that trickles,
// one that answers the first command late, and redirect chains for the HTTP clients
// (TimingCases.h). Each case ends with its text, not before the timeout that must end it,
// and within its limits + 10 % + kSlackMs. The slack is for a loaded 2-core machine running
// eight cases at once; it stays below one more read timeout, so a second wait shows.
TEST(HostilePeers, EveryCheckAndSenderEndsWithinItsTimeouts) {
    constexpr long long kConnectMs = 300;
    constexpr long long kReadMs = 700;
    std::vector<test::timing::Case> cases;
    for (test::timing::Case& c : test::timing::Cases(kConnectMs, kReadMs)) {
        if (c.reservedPort && !test::CanBindReservedPort()) continue;  // Rsh without the privilege
        cases.push_back(std::move(c));
    }
    const std::vector<test::timing::Outcome> outcomes = test::timing::RunAll(cases, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        const test::timing::Case& c = cases[i];
        const test::timing::Outcome& o = outcomes[i];
        SCOPED_TRACE(c.name);
        std::printf("%-72s %6lld ms  (limit %lld ms)\n", c.name.c_str(), o.ms, c.budgetMs * 11 / 10);
        if (c.prefix) {
            EXPECT_EQ(o.text.rfind(c.text, 0), 0u) << o.text;
        } else {
            EXPECT_EQ(o.text, c.text);
        }
        EXPECT_EQ(o.passed, c.passes) << o.text;
        EXPECT_GE(o.ms, c.atLeastMs) << o.text;
        EXPECT_LE(o.ms, c.budgetMs * 11 / 10 + kSlackMs) << o.text;
    }
}

TEST(HostilePeers, ServerBytesAreCleanedAndCut) {
    // NUL, terminal escapes, DEL and invalid UTF-8 become blanks and U+FFFD; the reply text is
    // then upper-cased as the TCP check does.
    FixtureTcpServer binary(Binary("220 " + BinaryJunk() + "\r\n"));
    auto check = BuildCheck(Row("TCP", binary.Port(), kCommand));
    check->Execute();
    const std::string t = "[127.0.0.1:" + std::to_string(binary.Port());
    EXPECT_EQ(check->result_text, t + " TCP Connection Succeed] [Send Command succeed: Response Code=220|Response "
                                      "Text=A B [2J ]0;PWNED \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD( C]");

    // A long reply is cut at 1,000 characters and marked.
    FixtureTcpServer longLine(Binary("220 " + Filler(5000) + "\r\n"));
    auto cut = BuildCheck(Row("TCP", longLine.Port(), kCommand));
    cut->Execute();
    const std::string lt = "[127.0.0.1:" + std::to_string(longLine.Port());
    EXPECT_EQ(cut->result_text, lt + " TCP Connection Succeed] [Send Command succeed: Response Code=220|Response Text=" +
                                    std::string(1000, 'X') + "\xE2\x80\xA6]");
}

TEST(HostilePeers, TelnetPausesDoNotGrowWithAFlood) {
    FixtureTcpServer flood(Flood());
    auto check = BuildCheck(Row("Telnet", flood.Port(), {{"username", "u"}, {"password", "p"}, {"read_timeout", "300"}}));
    const auto start = std::chrono::steady_clock::now();
    check->Execute();
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(check->result_text, "[Telnet Login Succeed]");
    EXPECT_LE(ms, (1000 + 3 * 300) * 11 / 10 + kSlackMs);
}

TEST(HostilePeers, MySqlHandshakeTrickleEndsAtTheDeadline) {
    FixtureTcpServer trickle(Trickle(std::string("\xff\xff\x00\x00\x0a", 5), "5", 20));
    MySqlCheckSettings s;
    s.database = "db";
    ThreadDBMySQLCheck check(CheckContext{}, "127.0.0.1", std::to_string(trickle.Port()), s);
    check.SetTimeLimits(1, 1);
    const auto start = std::chrono::steady_clock::now();
    check.Execute();
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The library's own limits or the check's deadline end it, whichever comes first.
    const std::string head = "[127.0.0.1:" + std::to_string(trickle.Port()) + "@db MySQL Connection Error:";
    EXPECT_EQ(check.result_text.rfind(head, 0), 0u) << check.result_text;
    EXPECT_LE(ms, 2000 * 11 / 10 + kSlackMs);
}

TEST(HostilePeers, WsManRepliesAreParsedInLinearTimeWithCaps) {
    struct WmiCase {
        const char* name;
        std::string reply;
    } cases[] = {
        {"one instance with 40,000 properties", WideWsManReply(40000, 0)},
        {"one wide instance and 20,000 empty ones", WideWsManReply(3000, 20000)},
        {"a property nested 50,000 deep", DeepWsManReply(50000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTcpServer server(HttpReply(c.reply));
        ServiceRow row = Row("WMI Process", 0, {{"wmi_process_name", "notepad.exe"}, {"wmi_namespace", "root\\CIMV2"}});
        const std::string computer = "127.0.0.1:" + std::to_string(server.Port());
        row.Set("ip", computer);
        auto check = BuildCheck(row);
        const auto start = std::chrono::steady_clock::now();
        check->Execute();
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(check->result_text, "[" + computer + " : notepad.exe WMI Failed]");
        EXPECT_LT(ms, 3000);  // was 14.6 s of CPU for the wide instance
    }
}

TEST(HostilePeers, UdpBufferSizeIsCappedAndTheAnswerCleaned) {
    test::UdpEchoServer echo(BinaryJunk());
    auto check = BuildCheck(Row("UDP", echo.Port(), {{"command", "x"}, {"buffer_size", "2147483647"}}));
    auto* udp = dynamic_cast<ThreadUDPCheck*>(check.get());
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(udp->Settings().buffer_size, 65535);
    check->Execute();
    EXPECT_EQ(check->result_text, "[127.0.0.1:" + std::to_string(echo.Port()) +
                                      " UDP Send Data succeed: Response =A B [2J ]0;PWNED "
                                      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD( CX]");
}

// ------------------------------------------------------------------------------------------
// Rsh: one deadline for the exchange, the error channel only from the server's address, and
// a clear text without the privilege to bind a reserved port.

// Reads the rsh request (four NUL-terminated fields); returns the error-channel port.
int ReadRshRequest(int fd, const std::atomic<bool>& stopping) {
    std::string in;
    char c;
    int nuls = 0;
    while (nuls < 4 && !stopping.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        if (::recv(fd, &c, 1, 0) <= 0) return -1;
        if (c == '\0') ++nuls;
        in += c;
    }
    return std::atoi(in.c_str());
}

int ConnectFrom(const char* source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ThreadRshCheck RshTo(int port, long long readTimeout) {
    return ThreadRshCheck(CheckContext{}, nullptr, "127.0.0.1", port, {"root", "root", "uptime", 1000, readTimeout});
}

TEST(HostileRsh, TrickledOutputEndsAtTheReadTimeoutOfTheExchange) {
    if (!test::CanBindReservedPort()) GTEST_SKIP() << test::kNoReservedPortReason;
    FixtureTcpServer server([](int fd, const std::atomic<bool>& stopping) {
        if (ReadRshRequest(fd, stopping) < 0) return;
        Trickle(std::string(1, '\0'), "up 12 days ", 25)(fd, stopping);
    });
    auto check = RshTo(server.Port(), 1000);
    const auto start = std::chrono::steady_clock::now();
    check.Execute();
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(check.result_text, "[127.0.0.1:" + std::to_string(server.Port()) +
                                     " RSH Connection Succeed] [RSH Command Error:Read timed out.]");
    EXPECT_LE(ms, 2000 * 11 / 10 + kSlackMs);  // was 20 s: the timeout counted per read
}

TEST(HostileRsh, ErrorChannelTakesOnlyTheServersAddress) {
    if (!test::CanBindReservedPort()) GTEST_SKIP() << test::kNoReservedPortReason;
    FixtureTcpServer server([](int fd, const std::atomic<bool>& stopping) {
        const int errPort = ReadRshRequest(fd, stopping);
        if (errPort <= 0) return;
        const int intruder = ConnectFrom("127.0.0.2", errPort);
        if (intruder >= 0) {
            (void)!::send(intruder, "intruder\n", 9, MSG_NOSIGNAL);
        }
        const int real = ConnectFrom("127.0.0.1", errPort);
        if (real >= 0) {
            (void)!::send(real, "real error\n", 11, MSG_NOSIGNAL);
            ::close(real);
        }
        (void)!::send(fd, std::string("\0output", 7).data(), 7, MSG_NOSIGNAL);
        if (intruder >= 0) ::close(intruder);
    });
    auto check = RshTo(server.Port(), 2000);
    check.Execute();
    EXPECT_EQ(check.result_text, "[127.0.0.1:" + std::to_string(server.Port()) +
                                     " RSH Connection Succeed] [RSH Command Succeed:output] [RSH Command Error:real error]");
}

TEST(HostileRsh, WithoutPrivilegeTheTextSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges";
    // The check runs in a child that has given up root (and with it every capability).
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFd[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        auto check = RshTo(514, 1000);
        check.Execute();
        (void)!::write(pipeFd[1], check.result_text.data(), check.result_text.size());
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, "[127.0.0.1:514 RSH Connection Error:binding a reserved local port needs root or "
                    "CAP_NET_BIND_SERVICE]");
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// A name server on 127.0.0.1 that answers every query with the given response code.
class FailingNameServer {
public:
    explicit FailingNameServer(int rcode) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, rcode] {
            unsigned char buf[512];
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
                if (n < 12) continue;
                buf[2] = static_cast<unsigned char>(0x80 | (buf[2] & 0x01));  // QR, RD as asked
                buf[3] = static_cast<unsigned char>(0x80 | rcode);             // RA, RCODE
                ::sendto(fd_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), fl);
            }
        });
    }
    ~FailingNameServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(DnsFailures, ClosedPortAndFailureReplies) {
    const auto run = [](int port) {
        ServiceRow row = Row("DNS", port, {{"dns_request_ip_domain", "www.example.test"}});
        auto check = BuildCheck(row);
        check->Execute();
        EXPECT_FALSE(check->passed);
        return check->result_text;
    };
    const int closed = test::ClosedUdpPort();
    EXPECT_EQ(run(closed), "[127.0.0.1:" + std::to_string(closed) + " DNS Connection Error:ERR10003 Invalid Host/IP]");
    FailingNameServer servfail(2);
    EXPECT_EQ(run(servfail.Port()), "[127.0.0.1:" + std::to_string(servfail.Port()) +
                                        " DNS Connection Error:The DNS server answered SERVFAIL (server failure).]");
    FailingNameServer refused(5);
    EXPECT_EQ(run(refused.Port()), "[127.0.0.1:" + std::to_string(refused.Port()) +
                                       " DNS Connection Error:The DNS server answered REFUSED (query refused).]");
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Answers the first datagram with an endless stream of short datagrams (no valid answer).
class UdpFlooder {
public:
    UdpFlooder() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            char buf[512];
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                if (::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl) >= 0) break;
            }
            while (!stop_) ::sendto(fd_, "junk", 4, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), fl);
        });
    }
    ~UdpFlooder() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(HostileUdp, SntpEndsAtItsTimeoutUnderAFlood) {
    UdpFlooder flood;
    auto check = BuildCheck(Row("SNTP", flood.Port(), {{"sntp_compare_time", "1"}, {"sntp_time_different", "1000"}}));
    const auto start = std::chrono::steady_clock::now();
    check->Execute();
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // No answer came: the zero time is far from now, so the comparison fails.
    EXPECT_FALSE(check->passed);
    EXPECT_EQ(check->result_text.rfind("[127.0.0.1:" + std::to_string(flood.Port()) + " SNTP Connection Succeed] [SNTP Server Time = ", 0), 0u)
        << check->result_text;
    EXPECT_LE(ms, 1000 * 11 / 10 + kSlackMs);
}

} // namespace
} // namespace velmora
