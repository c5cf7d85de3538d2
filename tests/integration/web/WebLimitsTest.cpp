// The endpoint's bounds on real sockets: a request over 64 KiB refused, the seventeenth
// connection refused while sixteen are held, nothing hung afterwards, and HTTPS with a test
// certificate.
#include "web/MetricsEndpoint.h"

#include "tests/integration/web/WebClient.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

class WebLimits : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceStatus s;
        s.id = 1;
        s.title = "one";
        s.type = "TCP";
        s.status = "Passed";
        metrics.PublishServices({s});
    }
    std::unique_ptr<MetricsEndpoint> Start(MetricsSettings s = {}) {
        if (s.listen.empty()) {
            test::LoopbackListener slot; // a free port
            s.listen = "127.0.0.1:" + std::to_string(slot.port());
        }
        ConnectionParams nowhere; // the history is not asked here
        return std::make_unique<MetricsEndpoint>(metrics, s, nowhere);
    }
    EngineMetrics metrics;
};

int StatusOf(const std::string& reply) {
    // "HTTP/1.1 413 ..."
    return reply.size() > 12 && reply.rfind("HTTP/1.", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0;
}

} // namespace

TEST_F(WebLimits, RequestsOver64KiBAreRefused) {
    auto endpoint = Start();
    const int port = endpoint->Port();
    const std::string huge(100 * 1024, 'a');
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"path", "GET /metrics?x=" + huge + " HTTP/1.1\r\nHost: a\r\n\r\n"},
        {"header", "GET /metrics HTTP/1.1\r\nHost: a\r\nX-Big: " + huge + "\r\n\r\n"},
        {"announced body", "POST /api/v1/services HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                               std::to_string(10 * 1024 * 1024) + "\r\n\r\n" + huge},
        {"chunked body", "POST /api/v1/services HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: "
                         "chunked\r\n\r\n19000\r\n" + huge + "\r\n0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        const int fd = test::ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        const auto t0 = std::chrono::steady_clock::now();
        const std::string reply = test::Exchange(fd, c.request, 8000);
        ::close(fd);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 8s) << c.what << ": not closed";
        const int status = StatusOf(reply);
        EXPECT_TRUE(status == 413 || status == 414 || status == 431 || (status == 0 && reply.empty()))
            << c.what << ": " << reply.substr(0, 200);
        EXPECT_EQ(reply.find("velmora_"), std::string::npos) << c.what;
    }
    EXPECT_EQ(test::Fetch("http://127.0.0.1:" + std::to_string(port) + "/metrics").status, 200);
}

TEST_F(WebLimits, SeventeenthConnectionIsRefusedAndNothingHangs) {
    auto endpoint = Start();
    const int port = endpoint->Port();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/metrics";

    // Seventeen scrapes at once: each is answered or refused, none waits for ever.
    {
        std::atomic<int> ok{0}, refused{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 17; ++i) {
            clients.emplace_back([&] {
                const test::WebReply r = test::Fetch(url);
                (r.status == 200 ? ok : refused)++;
            });
        }
        for (auto& t : clients) {
            t.join();
        }
        EXPECT_EQ(ok + refused, 17);
        EXPECT_GE(ok, 16);
    }

    // Sixteen idle connections hold every slot: the seventeenth is closed at once.
    // (A connection of the scrapes above may still hold its slot for a moment, and the
    // server then closes a new one at once: such a one is opened again.)
    std::vector<int> held;
    const auto closedByServer = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    };
    for (int round = 0; round < 20; ++round) {
        while (held.size() < 16) {
            held.push_back(test::ConnectLoopback(port));
            ASSERT_GE(held.back(), 0);
        }
        std::this_thread::sleep_for(300ms); // accepted (or closed) by now
        const size_t before = held.size();
        std::erase_if(held, [&](int fd) { return closedByServer(fd) && ::close(fd) == 0; });
        if (held.size() == before) {
            break;
        }
    }
    ASSERT_EQ(held.size(), 16u);
    const int extra = test::ConnectLoopback(port);
    ASSERT_GE(extra, 0); // the kernel takes it; the server closes it
    const auto t0 = std::chrono::steady_clock::now();
    const std::string reply =
        test::Exchange(extra, "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 5000);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
    EXPECT_EQ(reply.find("velmora_"), std::string::npos) << reply.substr(0, 200);
    ::close(extra);

    // One slot freed: the next request is served.
    ::close(held.back());
    held.pop_back();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(test::Fetch(url).status, 200);
    for (const int fd : held) {
        ::close(fd);
    }
    // Stopping with connections open returns.
    const auto stop0 = std::chrono::steady_clock::now();
    held.clear();
    for (int i = 0; i < 5; ++i) {
        held.push_back(test::ConnectLoopback(port));
    }
    endpoint.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stop0, 5s);
    for (const int fd : held) {
        ::close(fd);
    }
}

TEST_F(WebLimits, HttpsWithATestCertificate) {
    test::TempDir dir;
    const std::string make = "bash " + test::SourceDir() + "/tests/servers/testcert.sh " + dir.path();
    ASSERT_EQ(std::system(make.c_str()), 0);
    MetricsSettings s;
    s.token = "tls-token";
    s.tlsCert = dir / "cert.pem";
    s.tlsKey = dir / "key.pem";
    auto endpoint = Start(s);
    const std::string https = "https://127.0.0.1:" + std::to_string(endpoint->Port());
    const test::WebReply r = test::Fetch(https + "/metrics", "tls-token", dir / "cert.pem");
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_NE(r.body.find("velmora_service_up{id=\"1\""), std::string::npos);
    EXPECT_EQ(test::Fetch(https + "/metrics", "", dir / "cert.pem").status, 401);
    // Not trusted without the certificate; plain HTTP gets no answer.
    EXPECT_EQ(test::Fetch(https + "/metrics", "tls-token").status, 0);
    EXPECT_NE(test::Fetch("http://127.0.0.1:" + std::to_string(endpoint->Port()) + "/metrics",
                          "tls-token")
                  .status,
              200);

    // Unusable files: the endpoint does not start, and says why.
    for (const auto& [cert, key] : {std::pair{dir / "missing.pem", dir / "key.pem"},
                                    std::pair{dir / "key.pem", dir / "cert.pem"}}) {
        MetricsSettings bad = s;
        bad.tlsCert = cert;
        bad.tlsKey = key;
        EXPECT_THROW(Start(bad), std::runtime_error) << cert;
    }
    MetricsSettings half = s;
    half.tlsKey.clear();
    EXPECT_THROW(Start(half), std::runtime_error);
}
