// The FTP check against vsftpd on 127.0.0.1.
#include "MailCheckRunners.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace velmora::mailtest {
namespace {

// ------------------------------------------------------------------------------------------
// FTP against vsftpd

TEST(FtpCheck, LoginTypeSystAndChangeDir) {
    const int port = ServerPort("vsftpd");
    const std::string ok = "[127.0.0.1:" + P(port) + " FTP Connection Succeed]";

    Outcome o = Ftp(kHost, port, FtpUser("/"));  // scheduled run
    EXPECT_TRUE(o.passed) << o.text;
    EXPECT_EQ(o.text, ok + " [FTP Change Dir Succeed]");

    o = Ftp(kHost, port, FtpUser(""));  // test run: no directory change
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.text, ok);

    FtpCheckSettings passive = FtpUser("/");
    passive.passive = true;
    EXPECT_EQ(Ftp(kHost, port, passive).text, ok + " [FTP Change Dir Succeed]");

    o = Ftp(kHost, port, FtpUser("/", "wrong-password"));
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text, "[127.0.0.1:" + P(port) + " FTP Connection Error:Login incorrect.]");

    const int nocwd = ServerPort("vsftpd", "NOCWD_PORT");
    o = Ftp(kHost, nocwd, FtpUser("/"));
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text, "[127.0.0.1:" + P(nocwd) +
                          " FTP Connection Succeed] [FTP Change Dir Error:Permission denied.]");
}

TEST(FtpCheck, ImplicitTls) {
    const int tls = ServerPort("vsftpd", "TLS_PORT");
    Outcome o = Ftp(kHost, tls, FtpUser("/"), true);
    EXPECT_TRUE(o.passed) << o.text;
    EXPECT_EQ(o.text, "[127.0.0.1:" + P(tls) + " FTP Connection Succeed] [FTP Change Dir Succeed]");

    // A server that greets in plain text first fails the handshake.
    const int plain = ServerPort("vsftpd");
    o = Ftp(kHost, plain, FtpUser("/"), true);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text.rfind("[127.0.0.1:" + P(plain) + " FTP Connection Error:TLS handshake failed", 0), 0u)
        << o.text;

    // A plain client waits in vain for a greeting from the TLS server: its read timeout ends it.
    FtpCheckSettings s = FtpUser("/");
    s.readTimeout = 800;
    o = Ftp(kHost, tls, s);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text, "[127.0.0.1:" + P(tls) + " FTP Connection Error:Read timed out.]");
}


TEST(FtpCheck, ProxyNotApplied) {
    // Proxy port 0, or type 0 with a proxy set: straight to the server with USER and PASS.
    const int port = ServerPort("vsftpd");
    const int someProxy = test::ClosedTcpPort();
    for (const auto& [type, proxyPort] : {std::pair<long long, int>{1, 0}, {0, someProxy}}) {
        FtpCheckSettings s = FtpUser("/");
        s.proxy = {kHost, proxyPort, "proxyuser", "x", type};
        const Outcome direct = Ftp(kHost, port, s);
        EXPECT_TRUE(direct.passed) << direct.text;
        EXPECT_EQ(direct.text, "[127.0.0.1:" + P(port) + " FTP Connection Succeed] [FTP Change Dir Succeed]");
    }
}

TEST(FtpCheck, BuiltFromServiceRowAndRunByVelmoractl) {
    const std::string user = ServerValue("vsftpd", "USER"), pw = ServerValue("vsftpd", "PASSWORD");
    const int port = ServerPort("vsftpd");
    const std::vector<std::pair<std::string, std::string>> login = {{"username", user}, {"password", pw}};
    // Scheduled: the builder passes "/"; test run: no directory.
    EXPECT_EQ(RunRow(MakeRow("FTP", port, login)).text,
              "[127.0.0.1:" + P(port) + " FTP Connection Succeed] [FTP Change Dir Succeed]");
    EXPECT_EQ(RunRow(MakeRow("FTP", port, login), "Setup").text, "[127.0.0.1:" + P(port) + " FTP Connection Succeed]");
    const int nocwd = ServerPort("vsftpd", "NOCWD_PORT");
    EXPECT_EQ(RunRow(MakeRow("FTP", nocwd, login)).text,
              "[127.0.0.1:" + P(nocwd) + " FTP Connection Succeed] [FTP Change Dir Error:Permission denied.]");
    const int tls = ServerPort("vsftpd", "TLS_PORT");
    auto tlsRow = MakeRow("FTP", tls, login);
    tlsRow.Set("ssl_enable", "y");
    EXPECT_EQ(RunRow(tlsRow).text, "[127.0.0.1:" + P(tls) + " FTP Connection Succeed] [FTP Change Dir Succeed]");

    // velmoractl runs the probe exactly as a scheduled run: it changes to "/", so a server
    // where that fails fails here too.
    CliResult r = Velmoractl({"--type", "FTP", "--host", kHost, "--port", P(port), "--set", "username=" + user,
                              "--set", "password=" + pw});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out.rfind(CliHead("[127.0.0.1:" + P(port) + " FTP Connection Succeed] [FTP Change Dir Succeed]",
                                  "Passed"),
                          0),
              0u)
        << r.out;
    r = Velmoractl({"--type", "FTP", "--host", kHost, "--port", P(nocwd), "--set", "username=" + user, "--set",
                    "password=" + pw});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out.rfind(CliHead("[127.0.0.1:" + P(nocwd) +
                                      " FTP Connection Succeed] [FTP Change Dir Error:Permission denied.]",
                                  "Failed"),
                          0),
              0u)
        << r.out;
    r = Velmoractl({"--type", "FTP", "--host", kHost, "--port", P(port), "--set", "username=" + user,
                    "--set", "password=nope"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out.rfind(CliHead("[127.0.0.1:" + P(port) + " FTP Connection Error:Login incorrect.]", "Failed"), 0),
              0u)
        << r.out;
}

// A server that is not ready yet: before vsftpd's own greeting the client gets "120" notices
// (one every `everyMs`, `count` of them); then the connection is relayed to vsftpd.
test::FixtureTcpServer::Handler NotReadyThenVsftpd(int count, int everyMs) {
    return [=](int fd, const std::atomic<bool>& stopping) {
        for (int i = 0; i < count; ++i) {
            const std::string notice = "120 Service ready in " + std::to_string(count - i) + " minutes.\r\n";
            if (::send(fd, notice.data(), notice.size(), MSG_NOSIGNAL) < 0) return;
            for (int waited = 0; waited < everyMs && !stopping; waited += 10) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        const int up = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(ServerPort("vsftpd")));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (up < 0 || ::connect(up, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            if (up >= 0) ::close(up);
            return;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
        char buf[4096];
        while (!stopping) {
            if (::poll(p, 2, 50) < 0) break;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if (p[i].revents == 0) continue;
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                closed = n <= 0 || ::send(p[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n;
            }
            if (closed) break;
        }
        ::close(up);
    };
}

// RFC 959 lets a server answer the connection with "120" before its "220": the check waits
// for the 220, all of it within one read timeout however many notices come.
TEST(FtpCheck, WaitsForTheGreetingAfterA120Notice) {
    struct Case {
        const char* what;
        int notices, everyMs;
        long long readTimeout;
        bool passed;
        long long maxMs;
    };
    const Case cases[] = {
        {"one notice", 1, 300, 3000, true, 2500},
        {"three notices", 3, 100, 3000, true, 2500},
        // Each notice comes within the read timeout, the greeting only after 2 s: the timeout
        // bounds the whole wait, not each line.
        {"greeting too late", 4, 500, 800, false, 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FixtureTcpServer server(NotReadyThenVsftpd(c.notices, c.everyMs));
        const std::string at = "[127.0.0.1:" + P(server.Port());
        FtpCheckSettings s = FtpUser("/");
        s.readTimeout = c.readTimeout;
        const Outcome o = Ftp(kHost, server.Port(), s);
        EXPECT_EQ(o.passed, c.passed) << o.text;
        EXPECT_EQ(o.text, c.passed ? at + " FTP Connection Succeed] [FTP Change Dir Succeed]"
                                   : at + " FTP Connection Error:Read timed out.]");
        EXPECT_LT(o.ms, c.maxMs);
    }
}

} // namespace
} // namespace velmora::mailtest
