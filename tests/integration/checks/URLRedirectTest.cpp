// The URL check's credentials and cookie go only to the origin of the first request: a
// redirect to another host (127.0.0.2) gets neither, a redirect on the same origin keeps both.
#include "checks/CheckBuilders.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// An HTTP server on `address` that records the head of every request. "/start" is answered
// with a redirect to `location`; every other path with 200 OK. One request per connection.
class RecordingHttp {
public:
    explicit RecordingHttp(const char* address) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 16);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RecordingHttp() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int Port() const { return port_; }
    void RedirectTo(std::string location) { location_ = std::move(location); }
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string head;
            char buf[2048];
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0) break;
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(head);
            }
            const bool start = head.rfind("GET /start ", 0) == 0;
            const std::string answer =
                start ? "HTTP/1.1 302 Found\r\nLocation: " + location_ + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                      : std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::string location_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

bool Has(const std::string& head, const char* field) {
    std::string lower;
    for (char ch : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower.find(std::string("\r\n") + field) != std::string::npos;
}

std::string RunUrl(int port, const std::string& path) {
    ServiceRow row;
    row.Set("service", "URL");
    row.Set("ip", "http://127.0.0.1:" + std::to_string(port) + path);
    row.Set("port", std::to_string(port));
    row.Set("url_method", "Get");
    row.Set("url_max_redirect", "5");
    row.Set("username", "alice");
    row.Set("password", "secret");
    row.Set("url_cookie", "session=abc123");
    auto check = BuildCheck(row);
    check->Execute();
    return check->result_text;
}

TEST(URLRedirect, CredentialsAndCookieStayWithTheFirstOrigin) {
    RecordingHttp first("127.0.0.1");
    RecordingHttp other("127.0.0.2");
    first.RedirectTo("http://127.0.0.2:" + std::to_string(other.Port()) + "/landing");
    const std::string p = std::to_string(first.Port());
    EXPECT_EQ(RunUrl(first.Port(), "/start"),
              "[http://127.0.0.1:" + p + "/start:" + p + " HTTP Request Succeed:HTTP/1.1 200 OK]");
    const auto sent = first.Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(Has(sent[0], "authorization: basic ")) << sent[0];
    EXPECT_TRUE(Has(sent[0], "cookie: session=abc123")) << sent[0];
    const auto elsewhere = other.Requests();
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_FALSE(Has(elsewhere[0], "authorization:")) << elsewhere[0];
    EXPECT_FALSE(Has(elsewhere[0], "cookie:")) << elsewhere[0];
}

TEST(URLRedirect, SameOriginRedirectKeepsBoth) {
    RecordingHttp server("127.0.0.1");
    server.RedirectTo("/landing");
    const std::string p = std::to_string(server.Port());
    EXPECT_EQ(RunUrl(server.Port(), "/start"),
              "[http://127.0.0.1:" + p + "/start:" + p + " HTTP Request Succeed:HTTP/1.1 200 OK]");
    const auto sent = server.Requests();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& head : sent) {
        EXPECT_TRUE(Has(head, "authorization: basic ")) << head;
        EXPECT_TRUE(Has(head, "cookie: session=abc123")) << head;
    }
}

} // namespace
} // namespace velmora
