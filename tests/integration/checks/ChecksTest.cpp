// TCP, UDP and Ping checks built from service rows, against fixture servers on loopback.
#include "FixtureServers.h"
#include "checks/CheckBuilders.h"
#include "checks/ThreadDBMySQLCheck.h"
#include "net/IcmpClient.h"
#include "tests/support/TestSupport.h"

#include <cstring>
#include <functional>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora;
using velmora::test::FixtureTcpServer;

namespace {

// Outcome holds the fields of a finished check that the tests compare: the pass flag, the status
// word, the result text and the response time in milliseconds.
struct Outcome {
    bool passed;
    std::string status;
    std::string text;
    long long ms;
};

// Builds a check from column/value pairs, the way a service row supplies them, runs it in the
// calling thread and copies out the result. If BuildCheck gives no check, it returns "<not built>"
// as the text, so the case fails on a text comparison instead of dereferencing null.
Outcome RunRow(std::initializer_list<std::pair<const char*, std::string>> cols) {
    ServiceRow row;
    for (const auto& [k, v] : cols) row.Set(k, v);
    auto check = BuildCheck(row);
    if (!check) return {false, "", "<not built>", 0};
    check->Run();
    // Every run through this helper must end as Completed, and passed must agree with status ==
    // "Passed", so a case that only looks at passed also covers the status word.
    EXPECT_EQ(check->poolOutcome, PoolOutcome::Completed);
    EXPECT_EQ(check->passed, check->status == "Passed");
    return {check->passed, check->status, check->result_text, check->response_time};
}

// Gives a port in the string form that the row columns and the expected texts use.
std::string P(int port) { return std::to_string(port); }

} // namespace

TEST(TCPCheck, ConnectErrors) {
    // A loopback port with no listener, so the connect is refused at once instead of waiting out
    // the 2000 ms timeout.
    const int closed = velmora::test::ClosedTcpPort();
    struct Case {
        std::string host, port, text;
    } cases[] = {
        {"127.0.0.1", P(closed), "[127.0.0.1:" + P(closed) + " TCP Connection Error:ERR10003 Invalid Host/IP]"},
        {"no..such.host", "80", "[no..such.host:80 TCP Connection Error:ERR10003 Invalid Host/IP]"},
        {"bad host", "80", "[bad host:80 TCP Connection Error:ERR10003 Invalid Host/IP]"},
    };
    // A refused port, a name with an empty label and a name with a space all give the same
    // ERR10003 text, so the check reports a refusal and a bad host in the same way.
    for (const auto& c : cases) {
        const Outcome o = RunRow({{"service", "TCP"}, {"ip", c.host}, {"port", c.port}, {"timeout", "2000"}});
        EXPECT_FALSE(o.passed);
        EXPECT_EQ(o.status, "Failed");
        EXPECT_EQ(o.text, c.text);
    }
}

TEST(TCPCheck, ConnectTimeout) {
    // This server never completes the handshake, so the connect can only end through the 600 ms
    // timeout. That ending is reported as ERR10004 Invalid Port, not as a host error.
    velmora::test::FullBacklogServer full;
    const Outcome o = RunRow({{"service", "TCP"}, {"ip", "127.0.0.1"}, {"port", P(full.Port())}, {"timeout", "600"}});
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text, "[127.0.0.1:" + P(full.Port()) + " TCP Connection Error:ERR10004 Invalid Port]");
    // The 550 ms lower bound shows that the measured time includes the wait. The 2600 ms upper
    // bound leaves room for a slow machine.
    EXPECT_GE(o.ms, 550);
    EXPECT_LT(o.ms, 2600);
}

TEST(TCPCheck, ConnectAndCommands) {
    FixtureTcpServer banner(FixtureTcpServer::SendAndHold("220 banner here\r\n"));
    // The handler needs its own server to call AnswerLine, but it is passed to that server's
    // constructor. The pointer therefore starts as null and is set right after construction,
    // before any case in the loop connects.
    FixtureTcpServer* answerSelf = nullptr;
    FixtureTcpServer answer([&](int fd, const std::atomic<bool>& s) { answerSelf->AnswerLine("220 service ready\r\n")(fd, s); });
    answerSelf = &answer;
    FixtureTcpServer* multiSelf = nullptr;
    FixtureTcpServer multi([&](int fd, const std::atomic<bool>& s) {
        multiSelf->AnswerLine("250-mail.example\r\n250-size 100\r\n250 help\r\n")(fd, s);
    });
    multiSelf = &multi;
    // These are the "[host:port" prefixes that every expected text for the three servers starts
    // with.
    const std::string b = "[127.0.0.1:" + P(banner.Port()), a = "[127.0.0.1:" + P(answer.Port()),
                      m = "[127.0.0.1:" + P(multi.Port());
    struct Case {
        int port;
        std::string command, text;
    } cases[] = {
        {banner.Port(), "", b + " TCP Connection Succeed]"},
        {banner.Port(), "  \t ", b + " TCP Connection Succeed]"},
        {banner.Port(), "QUIT", b + " TCP Connection Succeed] [Send Command succeed: Response Code=220|Response Text=BANNER HERE]"},
        {answer.Port(), " HELO x ", a + " TCP Connection Succeed] [Send Command succeed: Response Code=220|Response Text=SERVICE READY]"},
        {multi.Port(), "EHLO me", m + " TCP Connection Succeed] [Send Command succeed: Response Code=250|Response Text=MAIL.EXAMPLE\r\nSIZE 100\r\nHELP]"},
    };
    for (const auto& c : cases) {
        const Outcome o = RunRow({{"service", "TCP"}, {"ip", "127.0.0.1"}, {"port", P(c.port)}, {"command", c.command},
                                  {"timeout", "2000"}, {"read_timeout", "2000"}});
        EXPECT_TRUE(o.passed) << o.text;
        EXPECT_EQ(o.status, "Passed");
        EXPECT_EQ(o.text, c.text);
    }
    // Only the HELO case connects to this server, so Received() holds exactly that one command.
    EXPECT_EQ(answer.Received(), " HELO x \r\n");  // sent untrimmed, with CR LF
}

TEST(TCPCheck, ReadTimeoutAndClosingPeer) {
    // The Silent server accepts the connection but never writes. The connect succeeds, and the
    // read ends through the 700 ms read_timeout. The lower bound of 650 ms shows that the wait
    // really happened.
    FixtureTcpServer silent(FixtureTcpServer::Silent());
    const Outcome o = RunRow({{"service", "TCP"}, {"ip", "127.0.0.1"}, {"port", P(silent.Port())}, {"command", "HELO"},
                              {"timeout", "1000"}, {"read_timeout", "700"}});
    const std::string t = "[127.0.0.1:" + P(silent.Port());
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text, t + " TCP Connection Succeed] " + t + " Send Command Error:Read timed out.]");
    EXPECT_GE(o.ms, 650);
    EXPECT_LT(o.ms, 2700);

    FixtureTcpServer closing(FixtureTcpServer::CloseAtOnce());
    // CloseAtOnce closes right after accepting. Only the text up to "Connection " is compared, so
    // any wording after it is accepted. The run must end under 2000 ms even though read_timeout is
    // 3000 ms, so a closed peer ends the read without a wait.
    const Outcome c = RunRow({{"service", "TCP"}, {"ip", "127.0.0.1"}, {"port", P(closing.Port())}, {"command", "HELO"},
                              {"read_timeout", "3000"}});
    const std::string ct = "[127.0.0.1:" + P(closing.Port());
    EXPECT_FALSE(c.passed);
    EXPECT_EQ(c.text.rfind(ct + " TCP Connection Succeed] " + ct + " Send Command Error:Connection ", 0), 0u) << c.text;
    EXPECT_LT(c.ms, 2000);
}

TEST(TCPCheck, EndlessGarbageIsBounded) {
    // This server sends 64 KiB blocks of 'x' with no line end until it is stopped or a send fails.
    // The check must give up with "Reply line too long" instead of reading forever.
    FixtureTcpServer garbage([](int fd, const std::atomic<bool>& stopping) {
        const std::string chunk(65536, 'x');
        // MSG_NOSIGNAL makes a send to a peer that has closed return an error instead of raising
        // SIGPIPE, so the loop ends when the check disconnects.
        while (!stopping.load() && ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    const Outcome o = RunRow({{"service", "TCP"}, {"ip", "127.0.0.1"}, {"port", P(garbage.Port())}, {"command", "HELO"},
                              {"read_timeout", "1500"}});
    const std::string t = "[127.0.0.1:" + P(garbage.Port());
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text, t + " TCP Connection Succeed] " + t + " Send Command Error:Reply line too long.]");
    EXPECT_LT(o.ms, 3500);
}

TEST(TCPCheck, TlsVariant) {
    velmora::test::TempDir dir;
    // The self-signed certificate and key are written into the temporary directory. The server
    // uses them, and the peer-verification case uses the same certificate as its trusted root.
    velmora::test::MakeSelfSignedCert(dir.path());
    velmora::test::TlsFixtureServer server(dir / "cert.pem", dir / "key.pem", "220 secure ready\r\n");
    const std::string t = "[127.0.0.1:" + P(server.Port());
    // Every run starts from these base columns: TLS on, no peer verification, a 2000 ms timeout.
    // The extra pairs are set afterwards, for the column each case varies.
    const auto run = [&](std::initializer_list<std::pair<const char*, std::string>> extra) {
        ServiceRow row;
        for (const auto& [k, v] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"service", "TCP"}, {"ip", "127.0.0.1"}, {"port", P(server.Port())}, {"command", "NOOP"},
                 {"ssl_enable", "y"}, {"ssl_peer", "n"}, {"ssl_fail", "n"}, {"ssl_once", "n"}, {"timeout", "2000"}})
            row.Set(k, v);
        for (const auto& [k, v] : extra) row.Set(k, v);
        auto c = BuildCheck(row);
        c->Run();
        return std::make_pair(c->passed, c->result_text);
    };
    auto [ok, text] = run({});
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, t + " TCP Connection Succeed] [Send Command succeed: Response Code=220|Response Text=SECURE READY]");

    // With peer verification on and the server's own certificate given as the root, the handshake
    // succeeds.
    std::tie(ok, text) = run({{"ssl_peer", "y"}, {"ssl_root_cert_file", dir / "cert.pem"}, {"ssl_verify_depth", "3"}});
    EXPECT_TRUE(ok) << text;

    std::tie(ok, text) = run({{"ssl_peer", "y"}});  // no trusted root for a self-signed peer
    EXPECT_FALSE(ok);
    EXPECT_EQ(text.rfind(t + " TCP Connection Error:TLS handshake failed: ", 0), 0u) << text;

    // A client certificate path that cannot be read fails the connect, and the text names the
    // path.
    std::tie(ok, text) = run({{"ssl_cert_file", "/nonexistent/client.pem"}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(text.rfind(t + " TCP Connection Error:TLS certificate file cannot be loaded: /nonexistent/client.pem", 0), 0u)
        << text;

    // An unknown cipher string is rejected before any exchange, and the text quotes it.
    std::tie(ok, text) = run({{"ssl_cipher_list", "NO-SUCH-CIPHER"}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(text.rfind(t + " TCP Connection Error:TLS cipher list rejected: NO-SUCH-CIPHER", 0), 0u) << text;

    // The plain variant against the TLS server: connected, but the reply is not a line of text in time.
    std::tie(ok, text) = run({{"ssl_enable", "n"}, {"read_timeout", "500"}});
    // Only the failure is checked here, because the text depends on what the TLS bytes look like
    // when they are read as a line.
    EXPECT_FALSE(ok);
}

TEST(TCPCheck, TlsAgainstSilentServerIsBounded) {
    // With TLS on and a peer that never answers the handshake, the check must stop at its own 600
    // ms limit and report a handshake timeout.
    FixtureTcpServer silent(FixtureTcpServer::Silent());
    const Outcome o = RunRow({{"service", "TCP"}, {"ip", "127.0.0.1"}, {"port", P(silent.Port())}, {"ssl_enable", "y"},
                              {"timeout", "600"}, {"read_timeout", "600"}});
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text, "[127.0.0.1:" + P(silent.Port()) + " TCP Connection Error:TLS handshake timed out.]");
    EXPECT_LT(o.ms, 2600);
}

TEST(UDPCheck, AnswersSilenceAndUnreachable) {
    // The echo server answers with "re:" and the datagram it got. The server built with ("", true)
    // receives but never replies.
    velmora::test::UdpEchoServer echo("re:");
    velmora::test::UdpEchoServer silent("", true);
    const int closed = velmora::test::ClosedUdpPort();
    const std::string e = "[127.0.0.1:" + P(echo.Port()), s = "[127.0.0.1:" + P(silent.Port()),
                      c = "[127.0.0.1:" + P(closed);

    // The datagram goes out as given, spaces included. The reported response is uppercased.
    Outcome o = RunRow({{"service", "UDP"}, {"ip", "127.0.0.1"}, {"port", P(echo.Port())}, {"command", " hello "},
                        {"buffer_size", "8192"}, {"timeout", "2000"}});
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.text, e + " UDP Send Data succeed: Response =RE: HELLO]");
    EXPECT_EQ(echo.LastDatagram(), " hello ");

    // A UDP check with no reply before the 500 ms timeout still passes, with an empty response.
    // The time bounds show it waited the full timeout.
    o = RunRow({{"service", "UDP"}, {"ip", "127.0.0.1"}, {"port", P(silent.Port())}, {"command", "ping"}, {"timeout", "500"}});
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.text, s + " UDP Send Data succeed: Response =]");
    EXPECT_GE(o.ms, 450);
    EXPECT_LT(o.ms, 2500);

    // A closed UDP port gives an ICMP port unreachable, which the receive reports as a refused
    // connection, so the check fails.
    o = RunRow({{"service", "UDP"}, {"ip", "127.0.0.1"}, {"port", P(closed)}, {"command", "ping"}, {"timeout", "2000"}});
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text, " " + c + " UDP Send Data Error:Receive failed: Connection refused (port unreachable).]");

    // Name resolution fails before anything is sent, and the text uses the same ERR10003 wording
    // as TCP.
    o = RunRow({{"service", "UDP"}, {"ip", "no..such.host"}, {"port", "53"}, {"command", "x"}});
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text, "[no..such.host:53 UDP Connection Error:ERR10003 Invalid Host/IP]");
}

TEST(PingCheck, LoopbackAnswers) {
    // CanPing reports whether this process can open an ICMP socket at all. Without one, every case
    // would fail for that reason alone.
    if (!velmora::test::CanPing()) GTEST_SKIP() << velmora::test::kNoPingReason;
    struct Case {
        std::string host, port, text;
    } cases[] = {
        {"127.0.0.1", "0", "[127.0.0.1 PING Succeed]"},
        {"127.0.0.1", "80", "[127.0.0.1:80 PING Succeed]"},
        {"localhost", "0", "[localhost PING Succeed]"},
        {"::1", "0", "[::1 PING Succeed]"},
    };
    // Port "0" leaves the port out of the text, and any other port is printed after the host even
    // though ICMP has no ports. A name and an IPv6 literal are accepted as well.
    for (const auto& c : cases) {
        const Outcome o = RunRow({{"service", "Ping"}, {"ip", c.host}, {"port", c.port}, {"timeout", "2000"}});
        EXPECT_TRUE(o.passed) << o.text;
        EXPECT_EQ(o.text, c.text);
        EXPECT_LT(o.ms, 2000);
    }
    const Outcome bad = RunRow({{"service", "Ping"}, {"ip", "no..such.host"}, {"port", "0"}});
    EXPECT_FALSE(bad.passed);
    EXPECT_EQ(bad.text, "[no..such.host PING Error:ERR10003 Invalid Host/IP]");
}

namespace {

// Runs a Ping check in a child process inside a network namespace of its own (loopback only),
// with the namespace's ICMP settings given: silence without sending anything off the machine,
// or datagram ICMP sockets allowed for every group. Returns false when the system does not
// allow a namespace here. out.status tells which socket kind the client used.
bool PingInNamespace(const std::string& timeout, bool ignoreEcho, bool datagram, Outcome& out,
                     const std::string& port = "0") {
    // The lambda runs in a child process, so its result comes back as one string:
    // "passed|ms|socket kind|text".
    const auto got = velmora::test::RunInLoopbackNamespace([&]() -> std::string {
        // Writes a value to a /proc/sys file. It returns false if the file cannot be opened or the
        // write is short. Inside the new network namespace these ICMP settings apply to that
        // namespace only.
        const auto sysctl = [](const char* path, const std::string& value) {
            const int fd = ::open(path, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        if (!sysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", ignoreEcho ? "1" : "0") ||
            !sysctl("/proc/sys/net/ipv4/ping_group_range", datagram ? "0 2147483647" : "1 0")) {
            return "skip";
        }
        // This separate client exists only to report, through UsedDatagramSocket, which socket
        // kind a client picks under these settings. Any failure of its own ping is ignored,
        // because with echo ignored it has no reply to get.
        net::IcmpClient probe;
        probe.SetHost("127.0.0.1");
        probe.SetTimeout(1);
        try {
            probe.Ping();
        } catch (...) {
        }
        ServiceRow row;
        row.Set("service", "Ping");
        row.Set("ip", "127.0.0.1");
        row.Set("port", port);
        row.Set("timeout", timeout);
        auto c = BuildCheck(row);
        c->Run();
        return std::string(c->passed ? "1" : "0") + "|" + std::to_string(c->response_time) + "|" +
               (probe.UsedDatagramSocket() ? "dgram" : "raw") + "|" + c->result_text;
    });
    // The text comes last, and only the first three '|' are searched from the left, so a result
    // text that contains '|' still parses intact.
    if (!got || *got == "skip") return false;
    const size_t a = got->find('|'), b = got->find('|', a + 1), c = got->find('|', b + 1);
    out.passed = (*got)[0] == '1';
    out.ms = std::stoll(got->substr(a + 1, b - a - 1));
    out.status = got->substr(b + 1, c - b - 1);
    out.text = got->substr(c + 1);
    return true;
}

} // namespace

TEST(PingCheck, SilenceFailsAfterTheTimeout) {
    Outcome o;
    // Echo replies are switched off, so nothing answers and the check fails only when its 700 ms
    // timeout ends.
    if (!PingInNamespace("700", true, false, o)) GTEST_SKIP() << "no network namespace available";
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text, "[127.0.0.1 PING Failed]");
    EXPECT_GE(o.ms, 650);
    EXPECT_LT(o.ms, 2700);

    // After the first call succeeds, the namespace is known to work, so ASSERT_TRUE turns any
    // later refusal into a failure instead of a skip.
    ASSERT_TRUE(PingInNamespace("0", true, false, o));  // 0 means 5000 ms
    EXPECT_FALSE(o.passed);
    EXPECT_GE(o.ms, 4900);
    EXPECT_LT(o.ms, 7000);

    ASSERT_TRUE(PingInNamespace("700", true, true, o, "80"));  // the same over a datagram socket
    EXPECT_EQ(o.status, "dgram");
    EXPECT_EQ(o.text, "[127.0.0.1:80 PING Failed]");
}

TEST(PingCheck, DatagramSocketWhereTheSystemAllowsIt) {
    Outcome o;
    // With every group in the range, the client uses a datagram ICMP socket. With the range
    // emptied, it uses a raw socket, and both reach loopback.
    if (!PingInNamespace("2000", false, true, o)) GTEST_SKIP() << "no network namespace available";
    EXPECT_EQ(o.status, "dgram");
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.text, "[127.0.0.1 PING Succeed]");
    ASSERT_TRUE(PingInNamespace("2000", false, false, o));
    EXPECT_EQ(o.status, "raw");
    EXPECT_EQ(o.text, "[127.0.0.1 PING Succeed]");
}

// Without CAP_NET_RAW and outside net.ipv4.ping_group_range neither ICMP socket opens: the
// result says what is missing instead of blaming the host. Root runs it as nobody in a
// namespace whose range admits no group; an ordinary user who cannot ping runs it as is.
TEST(PingCheck, WithoutTheRightToSendIcmpSaysWhatIsMissing) {
    const std::string want = "[127.0.0.1 PING Error:sending ICMP needs CAP_NET_RAW or net.ipv4.ping_group_range]";
    // Puts "passed"/"failed" in front of the text, so one string comparison covers both and the
    // result can come back from the child process.
    const auto run = []() -> std::string {
        const Outcome o = RunRow({{"service", "Ping"}, {"ip", "127.0.0.1"}, {"port", "0"}, {"timeout", "500"}});
        return std::string(o.passed ? "passed " : "failed ") + o.text;
    };
    // A user that is not root cannot take its own ICMP rights away, so it only runs the check if
    // it already lacks them.
    if (::geteuid() != 0) {
        if (velmora::test::CanPing()) {
            GTEST_SKIP() << "this user may send ICMP here (its group is in net.ipv4.ping_group_range or it has "
                            "CAP_NET_RAW); taking that away needs root";
        }
        EXPECT_EQ(run(), "failed " + want);
        return;
    }
    const auto got = velmora::test::RunInLoopbackNamespace([&]() -> std::string {
        // Empties the range inside the namespace, so a datagram socket is refused to every group.
        const int fd = ::open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY);
        const bool ranged = fd >= 0 && ::write(fd, "1 0", 3) == 3;
        if (fd >= 0) ::close(fd);
        // Leaving root drops every capability.
        if (!ranged || ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return "skip";
        return run();
    });
    if (!got || *got == "skip") GTEST_SKIP() << "no network namespace, or the user could not be changed";
    EXPECT_EQ(*got, "failed " + want);
}

// A name server that takes every query and never answers holds getaddrinfo() for its own
// retries (here 2 x 5 s); the checks give up on the lookup within their own timeout instead.
// Runs in a namespace whose resolver configuration points at such a server on 127.0.0.1:53.
TEST(CheckNameLookup, EndsWithinTheCheckTimeout) {
    velmora::test::TempDir dir;
    // With 5 s per try and 2 tries, the resolver alone would block for about 10 s, far beyond the
    // 800 ms check timeout.
    velmora::test::WriteFile(dir / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
    // "files dns" makes the lookup miss the local hosts file and go on to the silent server.
    velmora::test::WriteFile(dir / "nsswitch.conf", "hosts: files dns\n");
    const std::string name = "unanswered.velmora.test";
    struct Case {
        const char* type;
        std::function<Outcome()> run;
        std::string expected;
    };
    // The returned closure captures type, port and name by value, so each case's run stays valid
    // after row returns.
    const auto row = [&](const char* type, const char* port) {
        return [=] { return RunRow({{"service", type}, {"ip", name}, {"port", port}, {"timeout", "800"}, {"command", "ping"}}); };
    };
    const Case cases[] = {
        {"TCP", row("TCP", "80"), "[" + name + ":80 TCP Connection Error:ERR10003 Invalid Host/IP]"},
        {"UDP", row("UDP", "7"), "[" + name + ":7 UDP Connection Error:ERR10003 Invalid Host/IP]"},
        {"MySQL",
         [&] {
             // The MySQL check is built directly rather than through BuildCheck, with its own time
             // limits set before Run.
             ThreadDBMySQLCheck c(CheckContext{}, name, "3306", MySqlCheckSettings{"mysql", "root", "", ""});
             c.SetTimeLimits(1, 1);
             c.Run();
             return Outcome{c.passed, c.status, c.result_text, c.response_time};
         },
         "[" + name + ":3306@mysql MySQL Connection Error:Unknown server host '" + name + "' (-3)]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto got = velmora::test::RunInLoopbackNamespace(
            [&]() -> std::string {
                // The bind mounts are made inside the child started with the extra flag, so the
                // replaced resolver files are seen only there.
                if (::mount((dir / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
                    ::mount((dir / "nsswitch.conf").c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
                    return "skip";
                }
                const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
                sockaddr_in at{};
                at.sin_family = AF_INET;
                at.sin_port = htons(53);
                at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (silent < 0 || ::bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return "skip";
                const Outcome o = c.run();
                return std::string(o.passed ? "1" : "0") + "|" + std::to_string(o.ms) + "|" + o.text;
            },
            true);
        // GTEST_SKIP returns from the whole test, so if the first case cannot get a namespace the
        // other cases are skipped too.
        if (!got || *got == "skip") GTEST_SKIP() << "no network and mount namespace available";
        const size_t a = got->find('|'), b = got->find('|', a + 1);
        EXPECT_EQ(got->substr(0, a), "0");
        // Each check must end within 2500 ms, even though the resolver would keep retrying for
        // about 10 s.
        EXPECT_LT(std::stoll(got->substr(a + 1, b - a - 1)), 2500);
        EXPECT_EQ(got->substr(b + 1), c.expected);
    }
}
