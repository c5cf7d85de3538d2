// The DNS check against dnsmasq on loopback (A and PTR records under velmora.test, and a
// name whose reply fills 65 KB) and against small name servers that answer badly.
#include "LoopbackServers.h"
#include "checks/CheckBuilders.h"
#include "checks/ThreadDNSCheck.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velmora;

namespace {
std::string Host() { return "127.0.0.1"; }
int Port() { return test::ServerPort("dnsmasq"); }

ThreadDNSCheck Make(int port, long long type, std::string request, std::string expect, long long timeout = 2000) {
    return ThreadDNSCheck(CheckContext{}, nullptr, Host(), port, {type, std::move(request), std::move(expect), timeout});
}
} // namespace

TEST(DnsCheck, ResultTextsAgainstARealNameServer) {
    const std::string p = std::to_string(Port());
    struct Case {
        long long type;
        const char* request;
        const char* expect;
        bool passed;
        std::string text;
    } cases[] = {
        {0, "www.velmora.test", "", true, "[127.0.0.1:" + p + " DNS succeed. DNS Result: 127.0.0.10]"},
        {0, "www.velmora.test", "   ", true, "[127.0.0.1:" + p + " DNS succeed. DNS Result: 127.0.0.10]"},
        {0, "www.velmora.test", " 127.0.0.10 ", true, "[127.0.0.1:" + p + " DNS succeed. DNS Result matches 127.0.0.10]"},
        {0, "www.velmora.test", "127.0.0.11", false, "[127.0.0.1:" + p + " DNS Error. DNS result does not match]"},
        // PTR for every type other than 0; the expected name matches without regard to case.
        {1, "127.0.0.20", "MAIL.VELMORA.TEST", true, "[127.0.0.1:" + p + " DNS succeed. DNS Result matches mail.velmora.test]"},
        {2, "127.0.0.10", "", true, "[127.0.0.1:" + p + " DNS succeed. DNS Result: www.velmora.test]"},
        {1, "127.0.0.10", "mail.velmora.test", false, "[127.0.0.1:" + p + " DNS Error. DNS result does not match]"},
    };
    for (const auto& c : cases) {
        auto check = Make(Port(), c.type, c.request, c.expect);
        check.Execute();
        EXPECT_EQ(check.passed, c.passed) << c.request;
        EXPECT_EQ(check.status, c.passed ? "Passed" : "Failed");
        EXPECT_EQ(check.result_text, c.text);
    }
}

TEST(DnsCheck, ErrorRepliesAndTimeoutsAreConnectionErrors) {
    const std::string p = std::to_string(Port());
    auto unknown = Make(Port(), 0, "nope.velmora.test", "");
    unknown.Execute();
    EXPECT_FALSE(unknown.passed);
    EXPECT_EQ(unknown.result_text.rfind("[127.0.0.1:" + p + " DNS Connection Error:", 0), 0u) << unknown.result_text;
    EXPECT_NE(unknown.result_text, "[127.0.0.1:" + p + " DNS Connection Error:]");

    // A server that never answers: "TimedOut" after the waiting time.
    test::UdpResponder silent([](const std::string&) { return std::nullopt; });
    auto quiet = Make(silent.port(), 0, "www.velmora.test", "", 700);
    quiet.Execute();
    EXPECT_EQ(quiet.result_text, "[127.0.0.1:" + std::to_string(silent.port()) + " DNS Connection Error:TimedOut]");
    EXPECT_GE(quiet.response_time, 650);
    EXPECT_LT(quiet.response_time, 3000);

    auto noHost = ThreadDNSCheck(CheckContext{}, nullptr, "", 53, {0, "x", "", 500});
    noHost.Execute();
    EXPECT_EQ(noHost.result_text, "[:53 DNS Connection Error:ERR10001 Host/IP required]");
    auto noPort = Make(0, 0, "x", "");
    noPort.Execute();
    EXPECT_EQ(noPort.result_text, "[127.0.0.1:0 DNS Connection Error:ERR10002 Port required]");
}

TEST(DnsCheck, DamagedRepliesFailWithoutHanging) {
    // Replies built on the real query: same id and question, then a damaged answer part.
    auto damage = [](int how) {
        return [how](const std::string& q) -> std::optional<std::string> {
            if (q.size() < 12) return std::nullopt;
            std::string r = q;
            r[2] = static_cast<char>(0x81);
            r[3] = static_cast<char>(0x80);
            switch (how) {
            case 0: return std::string("\x12\x34", 2) + "\x81";  // 3 bytes
            case 1:  // claims one answer, carries half of one
                r[7] = 1;
                return r + std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00", 8);
            case 2:  // the answer's length runs past the end
                r[7] = 1;
                return r + std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x3C\x00\xFF\x01\x02", 14);
            case 3:  // no answer at all
                return r;
            default:  // random bytes after the question
                r[7] = 5;
                return r + std::string(300, '\xFF');
            }
        };
    };
    for (int how = 0; how < 5; ++how) {
        test::UdpResponder server(damage(how));
        auto check = Make(server.port(), 0, "www.velmora.test", "", 800);
        check.Execute();
        EXPECT_FALSE(check.passed) << how;
        EXPECT_EQ(check.result_text.rfind("[127.0.0.1:" + std::to_string(server.port()) + " DNS Connection Error:", 0), 0u)
            << check.result_text;
        EXPECT_LT(check.response_time, 3000) << how;
        if (how == 0) {  // fewer than 5 bytes: no reply at all
            EXPECT_EQ(check.result_text, "[127.0.0.1:" + std::to_string(server.port()) + " DNS Connection Error:TimedOut]");
        }
    }
}

TEST(DnsCheck, RepliesOfSixtyFiveKilobytesOverUdpAndOverTcpAfterTruncation) {
    // big.velmora.test has 4,060 addresses: a reply of about 65 KB. One server sends it over
    // UDP as the query's EDNS0 size allows; the other truncates it to its own UDP limit, and
    // the whole reply comes over TCP.
    struct Case {
        const char* what;
        int port;
    } cases[] = {
        {"one UDP datagram", test::ServerPort("dnsmasq", "PORT_LARGE_UDP")},
        {"truncated, then TCP", Port()},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.port, 0) << c.what;
        DnsResolver resolver;
        resolver.SetServer(Host(), c.port);
        resolver.SetTimeout(3000);
        const std::string first = resolver.Query("big.velmora.test", DnsResolver::Type::A);
        EXPECT_EQ(first.rfind("10.0.", 0), 0u) << c.what << ": " << first;
        EXPECT_GT(resolver.ReplyBytes(), 64000u) << c.what;
        EXPECT_LE(resolver.ReplyBytes(), 65535u) << c.what;

        auto check = Make(c.port, 0, "big.velmora.test", "", 3000);
        check.Execute();
        EXPECT_TRUE(check.passed) << c.what << ": " << check.result_text;
        const std::string lead = "[127.0.0.1:" + std::to_string(c.port) + " DNS succeed. DNS Result: 10.0.";
        EXPECT_EQ(check.result_text.rfind(lead, 0), 0u) << c.what << ": " << check.result_text;
        // Small replies stay small.
        EXPECT_EQ(resolver.Query("www.velmora.test", DnsResolver::Type::A), "127.0.0.10");
        EXPECT_LT(resolver.ReplyBytes(), 512u);
    }
}

TEST(DnsCheck, ATruncatedReplyWithoutRecordsIsAskedAgainOverTcp) {
    // A server that truncates to the header and question (as many do when not one record
    // fits) answers over UDP with TC set and no answer; over TCP, on the same port, with one
    // address.
    auto question = [](const std::string& q) -> std::optional<std::string> {
        size_t at = 12;
        while (at < q.size() && q[at] != 0) at += 1 + static_cast<unsigned char>(q[at]);
        if (at + 5 > q.size()) return std::nullopt;
        return q.substr(0, at + 5);  // header and question
    };
    auto reply = [](std::string r, int answers) {
        r[2] = static_cast<char>(answers ? 0x81 : 0x83);  // response, RD (and TC when empty)
        r[3] = static_cast<char>(0x80);                   // RA, NOERROR
        r[4] = 0, r[5] = 1, r[6] = 0, r[7] = static_cast<char>(answers);
        r[8] = r[9] = r[10] = r[11] = 0;
        if (answers) r += std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04\x7F\x00\x00\x63", 16);
        return r;
    };
    test::UdpResponder udp([&](const std::string& q) -> std::optional<std::string> {
        const auto head = question(q);
        if (!head) return std::nullopt;
        return reply(*head, 0);
    });
    // The TCP side on the UDP responder's port.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(udp.port()));
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    std::atomic<int> tcpQueries{0};
    std::thread tcp([&] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        const int c = accept(listener, nullptr, nullptr);
        std::string in;
        char buf[1024];
        while (in.size() < 2 || in.size() < 2u + ((static_cast<size_t>(static_cast<unsigned char>(in[0])) << 8) | static_cast<unsigned char>(in[1]))) {
            pollfd r{c, POLLIN, 0};
            if (poll(&r, 1, 3000) <= 0) break;
            const ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0) break;
            in.append(buf, static_cast<size_t>(n));
        }
        if (const auto head = in.size() > 2 ? question(in.substr(2)) : std::nullopt) {
            ++tcpQueries;
            const std::string r = reply(*head, 1);
            const std::string framed = std::string{static_cast<char>(r.size() >> 8), static_cast<char>(r.size() & 0xFF)} + r;
            (void)!write(c, framed.data(), framed.size());
        }
        close(c);
    });
    auto check = Make(udp.port(), 0, "www.velmora.test", "127.0.0.99", 2000);
    check.Execute();
    tcp.join();
    close(listener);
    EXPECT_EQ(udp.requests(), 1);
    EXPECT_EQ(tcpQueries, 1);
    EXPECT_TRUE(check.passed) << check.result_text;
    EXPECT_EQ(check.result_text, "[127.0.0.1:" + std::to_string(udp.port()) + " DNS succeed. DNS Result matches 127.0.0.99]");
}

TEST(DnsCheck, BuiltFromAServiceRow) {
    ServiceRow row;
    row.Set("service", "DNS");
    row.Set("ip", "127.0.0.1");
    row.Set("port", std::to_string(Port()));
    row.Set("dns_query_type", "0");
    row.Set("dns_request_ip_domain", "mail.velmora.test");
    row.Set("dns_expect_ip_domain", "127.0.0.20");
    row.Set("timeout", "0");
    auto check = BuildCheck(row);
    ASSERT_TRUE(check);
    check->Execute();
    EXPECT_TRUE(check->passed);
    EXPECT_EQ(check->result_text, "[127.0.0.1:" + std::to_string(Port()) + " DNS succeed. DNS Result matches 127.0.0.20]");
}
