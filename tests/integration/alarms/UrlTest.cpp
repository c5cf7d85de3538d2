// ThreadURL against the test SMS gateway (HTTP and HTTPS), reading what the gateway received.
#include "AlarmTestUtil.h"
#include "alarms/ThreadURL.h"
#include "foundation/RedactUrl.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>

using namespace velmora;
using namespace velmora::test;

namespace {

// The scheme and the port key follow tls together: Base() gives an http origin on the gateway's
// PORT, and Base(true) an https origin on its TLS_PORT.
std::string Base(bool tls = false) {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" +
           std::to_string(ServerPort("httpgateway", tls ? "TLS_PORT" : "PORT"));
}

// An enabled SMS HTTP method with the number field named "to", the message field "text", a 2000 ms
// connection timeout and a 1000 ms read timeout. The port stays 80 whatever the URL holds, and the
// error texts below append that ":80" even to URLs that carry their own port. method_word is
// passed as given; the tests use "Get", "post" and "Post".
AlarmMethodSettings::SmsHttp Gateway(const std::string& url, const std::string& method = "Get") {
    AlarmMethodSettings::SmsHttp s;
    s.enabled = true;
    s.url = url;
    s.port = 80;
    s.method_word = method;
    s.field_msisdn = "to";
    s.field_message = "text";
    s.timeout = 2000;
    s.read_timeout = 1000;
    return s;
}

// Tells this run's requests from those of earlier runs against the same server.
std::string RunTag() { return "run=" + std::to_string(::getpid()); }

// Returns the lines of the gateway's LOG value that contain marker. Every marker used includes
// RunTag(), so only this process's requests are counted even though the server serves other runs
// too.
std::vector<std::string> Requests(const std::string& marker) {
    return LinesWith(ServerValue("httpgateway", "LOG"), {marker});
}

} // namespace

// $MSISDN and $MESSAGE are replaced by form-encoded values: the space becomes "+", and brackets
// and colon are percent-encoded. The lowercase $msisdn stays literal, so placeholders match only
// in upper case.
TEST(UrlAlarm, GetWithPlaceholders) {
    ThreadURL u(Gateway(Base() + "/send?to=$MSISDN&msg=$MESSAGE&m=$msisdn&" + RunTag()), "0123 456", "[A:1 up]");
    u.Execute();
    EXPECT_EQ(u.result_text, "[HTTP Alarm Sent Succeed]");
    EXPECT_EQ(u.status, "Sent");
    EXPECT_EQ(u.response_code, 200);
    // The marker is the whole substituted URL up to " HTTP/1.1", so exactly one logged request
    // line can hold it.
    auto r = Requests("/send?to=0123+456&msg=%5BA%3A1+up%5D&m=$msisdn&" + RunTag() + " HTTP/1.1");
    ASSERT_EQ(r.size(), 1u);
    // The send is a GET with the fixed User-Agent and Accept headers. No Referer is sent, and no
    // Authorization header either, since authenticate is not set.
    EXPECT_NE(r[0].find("\"request\": \"GET "), std::string::npos);
    EXPECT_NE(r[0].find("\"User-Agent\": \"Mozilla/3.0\""), std::string::npos) << r[0];
    EXPECT_NE(r[0].find("\"Accept\": \"text/html, */*\""), std::string::npos);
    EXPECT_EQ(r[0].find("Referer"), std::string::npos);
    EXPECT_EQ(r[0].find("Authorization"), std::string::npos);
}

// A POST over https whose body is the number field, then the message field, then each
// ExtraPostFields entry in order. Each value is form-encoded, so the '&' inside "k=a&b" arrives as
// %26 and does not split the field.
TEST(UrlAlarm, PostFieldsOverHttps) {
    auto s = Gateway(Base(true) + "/post-marker?" + RunTag(), "post");
    s.ExtraPostFields = {"user=abc", "k=a&b"};
    ThreadURL u(s, "0123 456", "Srv 1: down!");
    // IsPost() is already true for the lowercase word "post" before anything is sent.
    EXPECT_TRUE(u.IsPost());
    u.Execute();
    EXPECT_EQ(u.result_text, "[HTTP Alarm Sent Succeed]");
    auto r = Requests("/post-marker?" + RunTag());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].find("\"body\": \"to=0123+456&text=Srv+1%3A+down%21&user=abc&k=a%26b\""), std::string::npos)
        << r[0];
    EXPECT_NE(r[0].find("\"tls\": true"), std::string::npos);
    EXPECT_NE(r[0].find("application/x-www-form-urlencoded"), std::string::npos);

    // With verification on, the self-signed certificate is trusted only when it is itself
    // the configured CA.
    auto strict = Gateway("https://localhost:" + std::to_string(ServerPort("httpgateway", "TLS_PORT")) + "/x");
    strict.tls_verify = true;
    // The gateway's self-signed certificate is handed over as the CA file, the only way it passes
    // with tls_verify on.
    strict.tls_ca = ServerValue("httpgateway", "CERT");
    ThreadURL trusted(strict, "1", "x");
    trusted.Execute();
    EXPECT_EQ(trusted.result_text, "[HTTP Alarm Sent Succeed]");
}

// Verification on: a certificate of the test CA passes; a self-signed one fails with the TLS
// error, against the test CA and against the system's roots; a missing CA file is named;
// verification off takes any certificate.
TEST(UrlAlarm, CertificateVerification) {
    const std::string ca = ServerValue("httpgateway", "CA");
    // CA_TLS_PORT serves a certificate issued by the test CA named by the CA value, so
    // verification against that file succeeds.
    auto good = Gateway("https://127.0.0.1:" + std::to_string(ServerPort("httpgateway", "CA_TLS_PORT")) + "/verified?" + RunTag());
    good.tls_verify = true;
    good.tls_ca = ca;
    ThreadURL passed(good, "1", "x");
    passed.Execute();
    EXPECT_EQ(passed.result_text, "[HTTP Alarm Sent Succeed]");

    const std::string selfUrl = "https://127.0.0.1:" + std::to_string(ServerPort("httpgateway", "TLS_PORT")) + "/self";
    auto self = Gateway(selfUrl);
    self.tls_verify = true;
    // The self-signed server is refused twice: against the test CA, and with an empty tls_ca,
    // which leaves the system's roots. The text is compared with rfind(..., 0), a prefix test,
    // because the rest of the message comes from the TLS library.
    for (const std::string& caPath : {ca, std::string()}) {
        self.tls_ca = caPath;
        ThreadURL refused(self, "1", "x");
        refused.Execute();
        EXPECT_EQ(refused.status, "Error");
        EXPECT_EQ(refused.result_text.rfind("[" + selfUrl + ":80 HTTP Alarm Connection Error:SSL certificate problem: ", 0), 0u)
            << refused.result_text;
    }
    // A CA path that does not exist gives its own message naming the path, instead of a
    // certificate problem.
    self.tls_ca = "/no/such/ca.pem";
    ThreadURL missing(self, "1", "x");
    missing.Execute();
    EXPECT_EQ(missing.result_text, "[" + selfUrl + ":80 HTTP Alarm Connection Error:CA file or folder not found: /no/such/ca.pem]");
    // tls_ca still holds the missing path here, and the send succeeds anyway, so a CA file is not
    // needed when verification is off.
    self.tls_verify = false;
    ThreadURL unverified(self, "1", "x");
    unverified.Execute();
    EXPECT_EQ(unverified.result_text, "[HTTP Alarm Sent Succeed]");
}

// Each case fixes sent, response_code and, on failure, the tail of the error text, which carries
// the closing bracket. /redirect/10 is followed to a 200. /loop never stops redirecting, and its
// eleventh answer, a 302, is taken as success with code 302. Failing answers report their status
// line. /slow gives -1 and "Read timed out." because no status arrived within the 1000 ms read
// timeout.
TEST(UrlAlarm, RedirectsAndStatuses) {
    struct Case {
        std::string path;
        bool sent;
        int code;
        std::string ending;
    } cases[] = {
        {"/redirect/1", true, 200, ""},
        {"/redirect/10", true, 200, ""},
        {"/loop?" + RunTag(), true, 302, ""},   // the eleventh redirect counts as success
        {"/nolocation", false, 302, "HTTP/1.1 302 Found]"},
        {"/notmodified", false, 304, "HTTP/1.1 304 Not Modified]"},
        {"/status/404", false, 404, "HTTP/1.1 404 Not Found]"},
        {"/status/503", false, 503, "HTTP/1.1 503 Service Unavailable]"},
        {"/auth", false, 401, "HTTP/1.1 401 Unauthorized]"},
        {"/slow", false, -1, "Read timed out.]"},
    };
    for (const auto& c : cases) {
        const std::string url = Base() + c.path;
        ThreadURL u(Gateway(url), "1", "x");
        u.Execute();
        EXPECT_EQ(u.sent, c.sent) << c.path << " " << u.result_text;
        EXPECT_EQ(u.response_code, c.code) << c.path;
        if (c.sent) EXPECT_EQ(u.result_text, "[HTTP Alarm Sent Succeed]") << c.path;
        else EXPECT_EQ(u.result_text, "[" + url + ":80 HTTP Alarm Connection Error:" + c.ending) << c.path;
    }
    // The 11 /loop requests are the first request plus ten followed redirects; the redirect in the
    // eleventh answer is not followed.
    EXPECT_EQ(Requests("/loop?" + RunTag() + " HTTP").size(), 11u);
    // A redirected POST stays a POST.
    ThreadURL post(Gateway(Base() + "/redirect/1?" + RunTag(), "Post"), "1", "x");
    post.Execute();
    EXPECT_EQ(post.status, "Sent");
    EXPECT_FALSE(Requests("POST /redirect/0?" + RunTag()).empty());
}

// The credentials are set first with authenticate false, so no Authorization header is sent and
// /auth answers 401. Only after authenticate is set do they go out, and the answer becomes 200.
TEST(UrlAlarm, BasicAuthenticationAndProxyRule) {
    auto s = Gateway(Base() + "/auth");
    s.username = "user";
    s.password = "pass";
    ThreadURL noAuth(s, "1", "x");   // authenticate 0: no Authorization header
    noAuth.Execute();
    EXPECT_EQ(noAuth.response_code, 401);
    s.authenticate = true;
    // A proxy host alone does not route the request: with proxy_port 0 the send still reaches the
    // gateway and succeeds.
    s.proxy_host = "127.0.0.1";
    s.proxy_port = 0;                // no proxy when its port is 0
    ThreadURL auth(s, "1", "x");
    auth.Execute();
    EXPECT_EQ(auth.result_text, "[HTTP Alarm Sent Succeed]");
    EXPECT_EQ(auth.response_code, 200);
}

// Three failures before any answer: a closed port gives ERR10003, an empty host ERR10001, and port
// 0 in the URL ERR10002. Each leaves response_code at -1 and status "Error", and the text still
// appends ":80" to the URL as written.
TEST(UrlAlarm, ConnectionFailures) {
    struct Case {
        std::string url;
        std::string ending;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/send", "ERR10003 Invalid Host/IP]"},
        {"http:///send", "ERR10001 Host/IP required]"},
        {"http://127.0.0.1:0/send", "ERR10002 Port required]"},
    };
    for (const auto& c : cases) {
        ThreadURL u(Gateway(c.url), "1", "x");
        u.Execute();
        EXPECT_EQ(u.result_text, "[" + c.url + ":80 HTTP Alarm Connection Error:" + c.ending);
        EXPECT_EQ(u.response_code, -1);
        EXPECT_EQ(u.status, "Error");
    }
}

// One deadline for the delivery: every wait for the gateway within the read timeout, and the
// whole delivery, redirects included, within the connection timeout + the read timeout
// (+ 10 % and scheduling slack). Each hop of /redirect/N?delay=MS answers after MS ms.
TEST(UrlAlarm, RedirectsKeepTheTimeouts) {
    // Each case bounds the elapsed time from both sides. /redirect/N?delay=MS makes N+1 requests
    // of MS each, so /redirect/3 at 200 ms needs at least 4 × 200 = 800 ms. Ten hops of 300 ms
    // would need 3300 ms, but the deadline is 1000 + 1000 = 2000 ms. The send therefore stops with
    // the redirect-timeout text after at least 1950 ms. One hop delayed 1500 ms exceeds the 1000
    // ms read timeout and ends after at least 950 ms.
    struct Case {
        const char* what;
        std::string path;
        long connectMs, readMs;
        bool sent;
        std::string ending;
        long long atLeastMs;
    } cases[] = {
        {"3 redirects in time", "/redirect/3?delay=200&" + RunTag(), 1000, 1000, true, "", 800},
        {"10 redirects of 300 ms", "/redirect/10?delay=300&" + RunTag(), 1000, 1000, false,
         "redirects took longer than the alarm method's timeouts]", 1950},
        {"5 redirects of 300 ms, 4 s", "/redirect/5?delay=300&" + RunTag(), 2000, 2000, true, "", 1800},
        {"10 redirects of 900 ms, 4 s", "/redirect/10?delay=900&" + RunTag(), 2000, 2000, false,
         "redirects took longer than the alarm method's timeouts]", 3950},
        {"first answer after the read timeout", "/redirect/1?delay=1500&" + RunTag(), 2000, 1000, false,
         "Read timed out.]", 950},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url = Base() + c.path;
        auto s = Gateway(url, "Post");
        s.timeout = c.connectMs;
        s.read_timeout = c.readMs;
        ThreadURL u(s, "1", "x");
        const auto start = std::chrono::steady_clock::now();
        u.Execute();
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(u.sent, c.sent) << u.result_text;
        // On failure the URL in the text is the one RedactUrl gives, not the raw URL.
        EXPECT_EQ(u.result_text, c.sent ? "[HTTP Alarm Sent Succeed]" : "[" + RedactUrl(url) + ":80 HTTP Alarm Connection Error:" + c.ending);
        EXPECT_GE(ms, c.atLeastMs);
        // The upper bound is the sum of the timeouts plus 10 % plus 300 ms. For 1000 + 1000 that
        // is 2000 * 11 / 10 + 300 = 2500 ms. Multiplying before dividing keeps the integer result
        // exact.
        EXPECT_LE(ms, (c.connectMs + c.readMs) * 11 / 10 + 300);
    }
}

// A POST redirected to another origin (here the gateway's https port) arrives there as a GET
// without the form; on its own origin it stays a POST with the form, whatever the status.
TEST(UrlAlarm, FormGoesOnlyToTheGatewaysOrigin) {
    const std::string other = Base(true);
    struct Case {
        int code;
        bool elsewhere;
        std::string second;  // the logged request line that follows the redirect
    } cases[] = {
        {302, true, "GET /landing"},
        {307, true, "GET /landing"},
        {302, false, "POST /landing"},
        {307, false, "POST /landing"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.elsewhere ? " elsewhere" : " home"));
        // Each case gets its own tag, e.g. run=<pid>x3 for the third, so exactly one /landing
        // request matches it.
        const std::string tag = RunTag() + "x" + std::to_string(++n);
        const std::string target = (c.elsewhere ? other : std::string()) + "/landing?" + tag;
        std::string to;
        // Percent-encodes target by hand, keeping only letters, digits, '/', '.' and '-'. (ch >>
        // 4) & 15 and ch & 15 pick the high and low hex digits, so '?' becomes %3F and ':' becomes
        // %3A. The whole target, scheme and query included, then stays one value of the to
        // parameter.
        for (char ch : target) {
            if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '/' || ch == '.' || ch == '-') to += ch;
            else to += "%" + std::string(1, "0123456789ABCDEF"[(ch >> 4) & 15]) + "0123456789ABCDEF"[ch & 15];
        }
        // The first request goes to /away with the status to answer and the encoded destination.
        // It carries an extra form field and Basic credentials, whose forwarding is checked below.
        auto s = Gateway(Base() + "/away?code=" + std::to_string(c.code) + "&to=" + to, "Post");
        s.ExtraPostFields = {"apikey=s3cret"};
        s.authenticate = true;
        s.username = "user";
        s.password = "pass";
        ThreadURL u(s, "1", "x");
        u.Execute();
        EXPECT_EQ(u.result_text, "[HTTP Alarm Sent Succeed]");
        const auto first = Requests("/away?code=" + std::to_string(c.code) + "&to=" + to + " HTTP");
        ASSERT_EQ(first.size(), 1u);
        // The first request is always a POST that holds the extra field and an Authorization
        // header.
        EXPECT_NE(first[0].find("\"request\": \"POST "), std::string::npos) << first[0];
        EXPECT_NE(first[0].find("apikey=s3cret"), std::string::npos) << first[0];
        EXPECT_NE(first[0].find("Authorization"), std::string::npos) << first[0];
        const auto second = Requests("/landing?" + tag + " HTTP");
        ASSERT_EQ(second.size(), 1u);
        EXPECT_NE(second[0].find("\"request\": \"" + c.second + "?" + tag), std::string::npos) << second[0];
        // The form field and Authorization reach the second request only when it stays on the
        // gateway's origin. The tls flag shows which listener got it, so a different port and
        // scheme on the same host count as another origin.
        EXPECT_EQ(second[0].find("apikey=s3cret") != std::string::npos, !c.elsewhere) << second[0];
        EXPECT_EQ(second[0].find("Authorization") != std::string::npos, !c.elsewhere) << second[0];
        EXPECT_EQ(second[0].find("\"tls\": true") != std::string::npos, c.elsewhere) << second[0];
    }
}
