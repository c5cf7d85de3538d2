// The URL check's credentials, cookie and form body go only to the origin of the first
// request: a redirect to another host (127.0.0.2) gets neither credentials nor cookie, and a
// POST or PUT redirected there becomes a GET without body; a redirect on the same origin
// keeps all of them.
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

// An HTTP server on `address` that records every request (head and Content-Length body).
// "/start" is answered with a redirect (302, or the status set) to `location`; every other
// path with 200 OK. One request per connection.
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
    // stop_ is set before the join; Serve polls in 50 ms steps, so it sees the flag within one
    // step. The listening socket is closed only after the join, so the thread never polls a closed
    // descriptor.
    ~RecordingHttp() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int Port() const { return port_; }
    // location_ and status_ are written without a lock while Serve reads them, so this must be
    // called before the check sends its first request; every test calls it right after
    // construction.
    void RedirectTo(std::string location, int status = 302) {
        location_ = std::move(location);
        status_ = status;
    }
    // Returns a copy under the lock, because the serving thread may still be appending.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Connections are handled one at a time, each with one request and one answer followed by
    // close, so each entry in requests_ is exactly one request.
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string head;
            char buf[2048];
            // A request is complete once the blank line is present and Content-Length body bytes
            // follow it. For example, if the head ends at offset 100 with Content-Length 19, it
            // needs 100 + 4 + 19 = 123 bytes. Without a Content-Length header the body counts as 0
            // bytes.
            const auto complete = [&head] {
                const size_t end = head.find("\r\n\r\n");
                if (end == std::string::npos) return false;
                std::string lower = head.substr(0, end);
                for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                // The search is made on a lower-cased copy so any header case matches; 17 is the
                // length of "\r\ncontent-length:", and stoul skips the spaces that follow the
                // colon.
                const size_t cl = lower.find("\r\ncontent-length:");
                const size_t length = cl == std::string::npos ? 0 : std::stoul(lower.substr(cl + 17));
                return head.size() >= end + 4 + length;
            };
            while (!complete()) {
                pollfd q{c, POLLIN, 0};
                // Two seconds without data or a closed connection end the read; whatever arrived
                // is still recorded, so a partial request shows up in the test's checks.
                if (::poll(&q, 1, 2000) <= 0) break;
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(head);
            }
            // The path counts only when " /start " appears before the first CRLF, in the request
            // line; if it is absent, find returns npos, which is never less than anything.
            const bool start = head.find(" /start ") < head.find("\r\n");
            const std::string answer =
                start ? "HTTP/1.1 " + std::to_string(status_) + " Moved\r\nLocation: " + location_ +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                      : std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::string location_;
    int status_ = 302;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // The mutex is mutable so the const Requests can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The head is lower-cased and the field must follow a CRLF, so only the start of a header line
// matches, never the request line; fields must therefore be passed in lower case.
bool Has(const std::string& head, const char* field) {
    std::string lower;
    for (char ch : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower.find(std::string("\r\n") + field) != std::string::npos;
}

// The port column is set to the server's port, so the result reads ":<port>" after the address.
// Every run carries credentials, a cookie and a redirect limit of 5, so each test only varies
// where the redirect points.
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
    // Exactly one request reaches the other host: the redirect target, without any Authorization
    // or Cookie header.
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_FALSE(Has(elsewhere[0], "authorization:")) << elsewhere[0];
    EXPECT_FALSE(Has(elsewhere[0], "cookie:")) << elsewhere[0];
}

TEST(URLRedirect, SameOriginRedirectKeepsBoth) {
    RecordingHttp server("127.0.0.1");
    // A relative Location stays on the same origin, so the server sees two requests and both must
    // carry credentials and cookie.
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

namespace velmora {
namespace {

// A POST (and a PUT) keeps method and body on its own origin; redirected to another origin it
// turns into a GET without body or content headers, whatever the redirect's status.
TEST(URLRedirect, BodyGoesOnlyToTheFirstOrigin) {
    struct Case {
        const char* method;
        int status;
        bool otherOrigin;
        // `second` is matched as a prefix of the request line.
        std::string second;  // the start of the request that follows the redirect
        bool body;
    } cases[] = {
        {"Post", 302, true, "GET /landing HTTP/1.1\r\n", false},
        {"Post", 307, true, "GET /landing HTTP/1.1\r\n", false},
        {"Post", 308, true, "GET /landing HTTP/1.1\r\n", false},
        {"Put", 307, true, "GET /landing HTTP/1.1\r\n", false},
        {"Post", 302, false, "POST /landing HTTP/1.1\r\n", true},
        {"Post", 307, false, "POST /landing HTTP/1.1\r\n", true},
        {"Put", 307, false, "PUT /landing HTTP/1.1\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status) + (c.otherOrigin ? " elsewhere" : " home"));
        // Both servers are created anew for each case so their request lists start empty and the
        // counts below hold.
        RecordingHttp first("127.0.0.1");
        RecordingHttp other("127.0.0.2");
        first.RedirectTo(c.otherOrigin ? "http://127.0.0.2:" + std::to_string(other.Port()) + "/landing" : "/landing",
                         c.status);
        ServiceRow row;
        row.Set("service", "URL");
        row.Set("ip", "http://127.0.0.1:" + std::to_string(first.Port()) + "/start");
        row.Set("port", "80");
        row.Set("url_method", c.method);
        row.Set("url_max_redirect", "5");
        row.Set("url_content_type", "text/plain");
        // The form field's name shows up only in a body, so finding it in a request shows that the
        // body was sent.
        row.urlDetails = {{"apikey", "s3cret-key"}};
        auto check = BuildCheck(row);
        check->Execute();
        EXPECT_TRUE(check->passed) << check->result_text;
        const auto home = first.Requests();
        const auto away = other.Requests();
        // A redirect elsewhere leaves one request on each server; a redirect at home leaves two at
        // home and none elsewhere.
        ASSERT_EQ(home.size(), c.otherOrigin ? 1u : 2u);
        ASSERT_EQ(away.size(), c.otherOrigin ? 1u : 0u);
        // The first request always carries the body, so any loss of the body happens on the
        // redirect.
        EXPECT_NE(home[0].find("apikey"), std::string::npos) << home[0];
        const std::string& second = c.otherOrigin ? away[0] : home[1];
        EXPECT_EQ(second.rfind(c.second, 0), 0u) << second;
        EXPECT_EQ(second.find("apikey") != std::string::npos, c.body) << second;
        // Content headers go with the body: a request without a body must carry no Content-Type.
        EXPECT_EQ(Has(second, "content-type:"), c.body) << second;
    }
}

} // namespace
} // namespace velmora
