// The URL check against nginx (HTTP and HTTPS) and a fixture that records the raw
// request, all on loopback.
#include "URLTestSupport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora;
using velmora::test::FixtureTcpServer;
using velmora::test::ServerPort;
using velmora::test::ServerValue;

using namespace velmora::test::url;


// Each address runs once and both the pass flag and the full text are compared. The ":80" after
// the address is the row's port column, shown as given, not the port of the URL. Statuses 404,
// 304, 403 and 401 fail. Redirects are followed to the end: "/chain/1" and the Location on a 201
// reach a 200. The endless "/loop" passes on its last 302 once the redirect limit is used up.
TEST(URLCheck, StatusCodes) {
    const std::string a = Http();
    struct Case {
        std::string ip;
        bool passed;
        std::string text;
    } cases[] = {
        {a + "/", true, "[" + a + "/:80 HTTP Request Succeed:HTTP/1.1 200 OK]"},
        {a.substr(7) + "/", true, "[" + a + "/:80 HTTP Request Succeed:HTTP/1.1 200 OK]"},  // no scheme
        {a + "/missing", false, "[" + a + "/missing:80 HTTP Request Error:HTTP/1.1 404 Not Found]"},
        {a + "/notmodified", false, "[" + a + "/notmodified:80 HTTP Request Error:HTTP/1.1 304 Not Modified]"},
        {a + "/chain/1", true, "[" + a + "/chain/1:80 HTTP Request Succeed:HTTP/1.1 200 OK]"},
        {a + "/created", true, "[" + a + "/created:80 HTTP Request Succeed:HTTP/1.1 200 OK]"},  // Location on a 201
        {a + "/loop", true, "[" + a + "/loop:80 HTTP Request Succeed:HTTP/1.1 302 Moved Temporarily]"},
        {a + "/cookie", false, "[" + a + "/cookie:80 HTTP Request Error:HTTP/1.1 403 Forbidden]"},
        {a + "/auth/", false, "[" + a + "/auth/:80 HTTP Request Error:HTTP/1.1 401 Unauthorized]"},
    };
    for (const auto& c : cases) {
        // Only the address column is given here, so method, timeouts and redirect limit are
        // whatever RunUrl fills in.
        const Outcome o = RunUrl({{"ip", c.ip}});
        EXPECT_EQ(o.passed, c.passed) << o.text;
        EXPECT_EQ(o.text, c.text);
    }
}

// "/chain/1" takes three redirects to reach the page, so the limit decides which response counts
// as final.
TEST(URLCheck, RedirectLimit) {
    const std::string a = Http();
    // Three redirects lead to the page: two allowed ends on the third redirect, taken as final.
    Outcome o = RunUrl({{"ip", a + "/chain/1"}, {"url_max_redirect", "2"}});
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.text, "[" + a + "/chain/1:80 HTTP Request Succeed:HTTP/1.1 302 Moved Temporarily]");
    // With three allowed, the third redirect is followed too and the page's 200 becomes the
    // result.
    o = RunUrl({{"ip", a + "/chain/1"}, {"url_max_redirect", "3"}});
    EXPECT_EQ(o.text, "[" + a + "/chain/1:80 HTTP Request Succeed:HTTP/1.1 200 OK]");
    o = RunUrl({{"ip", a + "/loop"}, {"url_max_redirect", "0"}});  // 0 allows 5
    EXPECT_TRUE(o.passed);
}

// The right user, password and cookie come from the values nginx was configured with, so the same
// addresses flip between 401/403 and 200 only by the columns given.
TEST(URLCheck, CredentialsAndCookie) {
    const std::string a = Http();
    Outcome o = RunUrl({{"ip", a + "/auth/"}, {"username", ServerValue("nginx", "USER")},
                     {"password", ServerValue("nginx", "PASSWORD")}});
    EXPECT_EQ(o.text, "[" + a + "/auth/:80 HTTP Request Succeed:HTTP/1.1 200 OK]");
    o = RunUrl({{"ip", a + "/auth/"}, {"username", "checker"}, {"password", "wrong"}});
    EXPECT_EQ(o.text, "[" + a + "/auth/:80 HTTP Request Error:HTTP/1.1 401 Unauthorized]");
    // The column takes a whole cookie string; the trailing "; path=/" does not stop nginx from
    // seeing the session value, as the 200 shows.
    o = RunUrl({{"ip", a + "/cookie"}, {"url_cookie", "session=" + ServerValue("nginx", "COOKIE") + "; path=/"}});
    EXPECT_EQ(o.text, "[" + a + "/cookie:80 HTTP Request Succeed:HTTP/1.1 200 OK]");
    o = RunUrl({{"ip", a + "/cookie"}, {"url_cookie", "session=stale"}});
    EXPECT_FALSE(o.passed);
}

// A header value with a line break would add headers of its own; the request is not sent
// and the check fails. Credentials in the address are not shown in the result.
TEST(URLCheck, HeaderInjectionIsRefusedAndAddressCredentialsAreHidden) {
    const std::string a = Http();
    // The process id makes the mark unique to this run, so the log search further down finds only
    // requests this test sent.
    const std::string mark = "inject" + std::to_string(::getpid());
    struct Case {
        std::string column, value, name;
    } cases[] = {
        {"url_user_agent", "Mozilla/3.0\r\nX-Injected: 1", "User-Agent"},
        {"url_referer", "http://r/\nX-Injected: 1", "Referer"},
        {"url_header_data", "X-Probe=a\r\nX-Injected: 1", "X-Probe"},
        {"url_accept", std::string("text/html\0x", 11), "Accept"},
        {"url_cookie", "session=x\r\nX-Injected: 1", "Cookie"},
    };
    // The url_accept value is built with an explicit length of 11 so its NUL and the "x" after it
    // stay in the string ("text/html" is 9 characters).
    for (const Case& c : cases) {
        const Outcome o = RunUrl({{"ip", a + "/index.html?" + mark}, {c.column, c.value}});
        EXPECT_FALSE(o.passed) << c.column;
        // The message names the header the value would go into, not the column it came from.
        EXPECT_EQ(o.text, "[" + a + "/index.html?" + mark + ":80 HTTP Request Error:The value sent with " + c.name +
                              " contains a line break or NUL character.]");
    }
    // nginx's access log must not hold the mark, which shows that none of the refused requests
    // reached the server.
    EXPECT_EQ(test::ReadFile(ServerValue("nginx", "LOG")).find(mark), std::string::npos);

    // Both the user:password part and the query value must be masked as "***" in the result, while
    // the request itself still goes out and gets its 401.
    const std::string withUser = "http://" + ServerValue("nginx", "USER") + ":SecretPass@127.0.0.1:" +
                                 std::to_string(ServerPort("nginx")) + "/auth/?k=v";
    const Outcome o = RunUrl({{"ip", withUser}});
    EXPECT_EQ(o.text, "[http://***@127.0.0.1:" + std::to_string(ServerPort("nginx")) +
                          "/auth/?k=***:80 HTTP Request Error:HTTP/1.1 401 Unauthorized]");
}

TEST(URLCheck, Https) {
    const std::string s = Https();
    const std::string cert = ServerValue("nginx", "CERT");
    Outcome o = RunUrl({{"ip", s + "/"}, {"ssl_enable", "y"}});
    EXPECT_EQ(o.text, "[" + s + "/:80 HTTP Request Succeed:HTTP/1.1 200 OK]");
    o = RunUrl({{"ip", s.substr(8) + "/"}, {"ssl_enable", "y"}, {"port", "443"}});  // https:// put in front
    EXPECT_EQ(o.text, "[" + s + "/:443 HTTP Request Succeed:HTTP/1.1 200 OK]");
    // The nginx certificate is given as the only root, so verification with peer checking on
    // succeeds within a depth of 2.
    o = RunUrl({{"ip", s + "/"}, {"ssl_enable", "y"}, {"ssl_peer", "y"}, {"ssl_root_cert_file", cert},
             {"ssl_verify_depth", "2"}});
    EXPECT_TRUE(o.passed) << o.text;

    // Without the TLS variant an https address fails in the HTTP layer.
    const std::string upper = "HTTPS://" + s.substr(8) + "/";
    // The upper-case scheme with TLS off is passed through unchanged, and the error text must both
    // start with the usual prefix and mention https.
    o = RunUrl({{"ip", upper}, {"ssl_enable", "n"}});
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text.rfind("[" + upper + ":80 HTTP Request Error:", 0), 0u) << o.text;
    EXPECT_TRUE(Has(o.text, "https")) << o.text;

    // Peer checking with no root file falls back to the system roots, which do not hold this
    // self-signed certificate.
    o = RunUrl({{"ip", s + "/"}, {"ssl_enable", "y"}, {"ssl_peer", "y"}});  // self-signed, no root given
    EXPECT_FALSE(o.passed);
    EXPECT_TRUE(Has(o.text, "certificate")) << o.text;
    // A certificate file that cannot be read fails before any request, and the message ends with
    // the path as given.
    o = RunUrl({{"ip", s + "/"}, {"ssl_enable", "y"}, {"ssl_cert_file", "/nonexistent/c.pem"}});
    EXPECT_EQ(o.text.rfind("[" + s + "/:80 HTTP Request Error:TLS certificate file cannot be loaded: /nonexistent/c.pem", 0), 0u)
        << o.text;
    o = RunUrl({{"ip", s + "/"}, {"ssl_enable", "y"}, {"ssl_cipher_list", "NO-SUCH-CIPHER"}});
    EXPECT_TRUE(Has(o.text, "HTTP Request Error:TLS cipher list rejected: NO-SUCH-CIPHER")) << o.text;
}

TEST(URLCheck, RequestAsSent) {
    std::string request;
    std::mutex m;
    // The recorder thread writes `request` under `m`, so every read goes through `last`, which
    // copies it under the same lock.
    FixtureTcpServer server(Recorder(&request, &m));
    const std::string a = "http://127.0.0.1:" + std::to_string(server.Port());
    const auto last = [&] {
        std::lock_guard<std::mutex> lock(m);
        return request;
    };
    const std::vector<std::pair<std::string, std::string>> fields = {{"name", "a b&c"}, {"n2", "x"}};

    // With fields present, a POST given "TEXT/HTML" in any case sends a form-urlencoded body: the
    // space becomes %20, the & inside the value becomes %26, and the pairs are joined by &.
    Outcome o = RunUrl({{"ip", a + "/form"}, {"url_method", "Post"}, {"url_content_type", "TEXT/HTML"}}, fields);
    EXPECT_EQ(o.text, "[" + a + "/form:80 HTTP Request Succeed:HTTP/1.1 200 OK]");
    std::string r = last();
    EXPECT_EQ(r.rfind("POST /form HTTP/1.1\r\n", 0), 0u) << r;
    EXPECT_TRUE(Has(r, "\r\nContent-Type: application/x-www-form-urlencoded\r\n")) << r;
    EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), "name=a%20b%26c&n2=x");

    // Any other content type is sent as given.
    RunUrl({{"ip", a + "/form"}, {"url_method", "Post"}, {"url_content_type", "text/plain"}}, fields);
    EXPECT_TRUE(Has(last(), "\r\nContent-Type: text/plain\r\n"));

    // A PUT with text/plain sends each field as an unencoded "name=value" line ending in CRLF.
    RunUrl({{"ip", a + "/put"}, {"url_method", "Put"}, {"url_content_type", "text/plain"}}, fields);
    r = last();
    EXPECT_EQ(r.rfind("PUT /put HTTP/1.1\r\n", 0), 0u) << r;
    EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), "name=a b&c\r\nn2=x\r\n");

    // The value "GET" in capitals, unlike the "Get" used elsewhere, produces a HEAD request.
    RunUrl({{"ip", a + "/x"}, {"url_method", "GET"}});
    EXPECT_EQ(last().rfind("HEAD /x HTTP/1.1\r\n", 0), 0u) << last();

    // No method is given, so a GET goes out. The header data "X-Probe=a=b" splits at its first '='
    // into name and value. The Basic credentials are the base64 of "u:p w". The port column 9 does
    // not change where the request goes, since the recorder still receives it.
    RunUrl({{"ip", a + "/get"}, {"url_header_data", "X-Probe=a=b"}, {"url_referer", "http://ref.example/"},
         {"url_accept_language", "en"}, {"username", "u"}, {"password", "p w"}, {"port", "9"}});
    r = last();
    EXPECT_EQ(r.rfind("GET /get HTTP/1.1\r\n", 0), 0u) << r;
    for (const char* h : {"\r\nX-Probe: a=b\r\n", "\r\nAccept: text/html, */*\r\n", "\r\nUser-Agent: Mozilla/3.0\r\n",
                          "\r\nReferer: http://ref.example/\r\n", "\r\nAccept-Language: en\r\n",
                          "\r\nContent-Type: text/html\r\n", "\r\nAuthorization: Basic dTpwIHc=\r\n"}) {
        EXPECT_TRUE(Has(r, h)) << h << " in " << r;
    }
    EXPECT_FALSE(Has(r, "Accept-Charset"));  // empty fields are not sent
}

TEST(URLCheck, TimeoutsAndBadAddresses) {
    const std::string a = Http();
    // "/slow" answers only after the limits, so the check must fail well inside 4 s with both
    // limits at 1 s.
    Outcome o = RunUrl({{"ip", a + "/slow"}, {"timeout", "1000"}, {"read_timeout", "1000"}});
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text.rfind("[" + a + "/slow:80 HTTP Request Error:", 0), 0u) << o.text;
    EXPECT_LT(o.ms, 4000);

    FixtureTcpServer silent(FixtureTcpServer::Silent());
    const std::string s = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/";
    // The silent server accepts and never answers, so the 800 ms read timeout is what ends it: not
    // before 750 ms (50 ms slack), and below 3.8 s.
    o = RunUrl({{"ip", s}, {"timeout", "1000"}, {"read_timeout", "800"}});
    EXPECT_FALSE(o.passed);
    EXPECT_TRUE(Has(o.text, "timed out")) << o.text;
    EXPECT_GE(o.ms, 750);
    EXPECT_LT(o.ms, 3800);

    // A listener whose backlog is full never completes the connect, and that is reported as
    // ERR10004 rather than as a refused connect.
    velmora::test::FullBacklogServer full;
    const std::string f = "http://127.0.0.1:" + std::to_string(full.Port()) + "/";
    o = RunUrl({{"ip", f}, {"timeout", "600"}, {"read_timeout", "600"}});
    EXPECT_EQ(o.text, "[" + f + ":80 HTTP Request Error:ERR10004 Invalid Port]");
    EXPECT_LT(o.ms, 2600);

    // A refused connect and a host name that cannot resolve both map to ERR10003.
    const std::string refused = "http://127.0.0.1:" + std::to_string(velmora::test::ClosedTcpPort()) + "/";
    o = RunUrl({{"ip", refused}});
    EXPECT_EQ(o.text, "[" + refused + ":80 HTTP Request Error:ERR10003 Invalid Host/IP]");
    o = RunUrl({{"ip", "http://no..such.host/"}});
    EXPECT_EQ(o.text, "[http://no..such.host/:80 HTTP Request Error:ERR10003 Invalid Host/IP]");

    // An unclosed IPv6 bracket, a port above 65535 and a space in the host each fail with
    // libcurl's malformed-URL message.
    for (const char* bad : {"http://[::1/x", "http://127.0.0.1:99999/", "http://exa mple/"}) {
        o = RunUrl({{"ip", bad}});
        EXPECT_FALSE(o.passed) << bad;
        EXPECT_EQ(o.text, "[" + std::string(bad) + ":80 HTTP Request Error:URL using bad/illegal format or missing URL]");
    }
}

// nginx sends its certificate with the intermediate CA that issued it; the test root is the
// only trust. A verify depth below 1 (0 is what new and imported services store) means the
// library's default depth, so such a chain verifies; without the root it still fails.
TEST(TlsVerifyDepth, ChainWithAnIntermediateCa) {
    // The chain port serves a leaf certificate together with its intermediate CA, and CHAIN_ROOT
    // is the root that issued them.
    const std::string port = std::to_string(ServerPort("nginx", "CHAIN_PORT"));
    const std::string root = ServerValue("nginx", "CHAIN_ROOT");
    const std::string url = "https://127.0.0.1:" + port + "/ok.html";
    // The TCP check is built from its own row and run with Run(), so both TLS stacks are checked
    // against the same chain and root.
    const auto tcp = [&](const std::string& depth, const std::string& rootFile) {
        ServiceRow row;
        for (const auto& [k, v] : Cols{{"service", "TCP"}, {"ip", "127.0.0.1"}, {"port", port},
                                       {"command", ""}, {"timeout", "3000"},
                                       {"read_timeout", "3000"}, {"ssl_enable", "y"}, {"ssl_peer", "y"},
                                       {"ssl_fail", "n"}, {"ssl_once", "n"}, {"ssl_verify_depth", depth},
                                       {"ssl_root_cert_file", rootFile}})
            row.Set(k, v);
        auto c = BuildCheck(row);
        c->Run();
        return Outcome{c->passed, c->result_text, c->response_time};
    };
    const auto web = [&](const std::string& depth, const std::string& rootFile) {
        return RunUrl({{"ip", url}, {"ssl_enable", "y"}, {"ssl_peer", "y"}, {"ssl_verify_depth", depth},
                       {"ssl_root_cert_file", rootFile}});
    };
    // Empty and non-numeric depths are included alongside 0 and -1; every value in this list must
    // verify the chain when the issuing root is given.
    for (const std::string depth : {"0", "-1", "", "abc", "1", "4"}) {
        SCOPED_TRACE("depth '" + depth + "'");
        Outcome o = tcp(depth, root);
        EXPECT_TRUE(o.passed) << o.text;
        o = web(depth, root);
        EXPECT_TRUE(o.passed) << o.text;
        EXPECT_EQ(o.text, "[" + url + ":80 HTTP Request Succeed:HTTP/1.1 200 OK]");
    }
    // Verification stays on: a root that did not issue the chain is refused.
    const std::string stranger = ServerValue("nginx", "CERT");
    EXPECT_FALSE(tcp("0", stranger).passed);
    EXPECT_FALSE(web("0", stranger).passed);
}
