// Certificate expiry, content match and the response-time limit against nginx on loopback
// serving certificates of a test CA the suite makes (certexpiry fixture), through the URL
// check (libcurl) and the TLS variant of the TCP check (the own TLS layer); and the same
// texts from velmoractl check.
#include "FixtureServers.h"
#include "checks/CheckBuilders.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velmora;
using velmora::test::ServerPort;
using velmora::test::ServerValue;

namespace {

using Cols = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
    bool passed;
    std::string text;
    // ms is the check's own response_time, not a time measured by the test.
    long long ms;
};

// Sets defaults first: GET, up to 10 redirects, 3000 ms connection and read timeouts, all ssl
// options "n". The case's columns are set after them, so a key given in cols is set again. A row
// that BuildCheck refuses gives a failed outcome with text "<not built>". After Run, status must
// read "Passed" exactly when passed is true.
Outcome RunCheck(const std::string& type, const Cols& cols) {
    ServiceRow row;
    for (const auto& [k, v] : Cols{{"service", type},
                                   {"url_method", "Get"},
                                   {"url_max_redirect", "10"},
                                   {"timeout", "3000"},
                                   {"read_timeout", "3000"},
                                   {"ssl_enable", "n"},
                                   {"ssl_peer", "n"},
                                   {"ssl_fail", "n"},
                                   {"ssl_once", "n"}})
        row.Set(k, v);
    for (const auto& [k, v] : cols)
        row.Set(k, v);
    auto c = BuildCheck(row);
    if (!c)
        return {false, "<not built>", 0};
    c->Run();
    EXPECT_EQ(c->status, c->passed ? "Passed" : "Failed");
    return {c->passed, c->result_text, c->response_time};
}

// Port and Date read the certexpiry fixture's values by key.
std::string Port(const char* key) {
    return std::to_string(ServerPort("certexpiry", key));
}
std::string Date(const char* key) {
    return ServerValue("certexpiry", key);
}
std::string HttpUrl(const std::string& path) {
    return "http://127.0.0.1:" + Port("HTTP_PORT") + path;
}

// Whole days from now to the end of the day `date` names, as the fixture set each notAfter
// one hour past a whole number of days.
struct Server {
    const char* portKey;
    const char* dateKey;
    int days; // whole days left; -1: expired
};
// Days left per server: 5 for the soon one, 40 for the later one, expired, and 10 for the server
// whose intermediate expires before its leaf.
const Server kSoon{"SOON_PORT", "SOON_DATE", 5};
const Server kLater{"LATER_PORT", "LATER_DATE", 40};
const Server kExpired{"EXPIRED_PORT", "EXPIRED_DATE", -1};
const Server kInter{"INTER_PORT", "INTER_DATE", 10}; // the intermediate, before its leaf's 40

// Builds the expected certificate suffix, starting with a space after the success text, and sets
// *fails. An expired certificate always fails with "expired on DATE". Otherwise it fails when days
// <= warnDays. At warn 14, kSoon (5) fails with "expires in 5 days (DATE)", kLater (40) passes
// with "valid until DATE", and kInter (10) fails. kInter's 10 days, not its leaf's 40, are what
// count.
std::string Expected(const std::string& target, const Server& s, int warnDays, bool* fails) {
    const std::string head = " " + target + " Certificate ";
    if (s.days < 0) {
        *fails = true;
        return head + "expired on " + Date(s.dateKey) + "]";
    }
    *fails = s.days <= warnDays;
    return *fails
               ? head + "expires in " + std::to_string(s.days) + " days (" + Date(s.dateKey) + ")]"
               : head + "valid until " + Date(s.dateKey) + "]";
}

} // namespace

TEST(CertExpiryServers, UrlAndTlsTcpAtThresholds14And30) {
    // Every server at both thresholds, through both the URL check and the TLS TCP check.
    for (const Server* s : {&kSoon, &kLater, &kExpired, &kInter}) {
        const std::string port = Port(s->portKey);
        for (int warn : {14, 30}) {
            bool fails = false;
            // URL over https (libcurl), verification off: the dialogue passes, the rule decides.
            const std::string url = "https://127.0.0.1:" + port + "/status.html";
            // ssl_peer stays "n", so even the expired certificate completes the request and only
            // the expiry rule decides.
            Outcome o = RunCheck("URL", {{"ip", url},
                                    {"port", "443"},
                                    {"ssl_enable", "y"},
                                    {"cert_warn_days", std::to_string(warn)}});
            std::string expected = Expected("[" + url + ":443", *s, warn, &fails);
            EXPECT_EQ(o.text, "[" + url + ":443 HTTP Request Succeed:HTTP/1.1 200 OK]" + expected);
            EXPECT_EQ(o.passed, !fails) << o.text;

            // The TLS variant of TCP (the own TLS layer).
            o = RunCheck("TCP", {{"ip", "127.0.0.1"},
                            {"port", port},
                            {"ssl_enable", "y"},
                            {"cert_warn_days", std::to_string(warn)}});
            // The TCP text names host:port where the URL text names URL:443.
            expected = Expected("[127.0.0.1:" + port, *s, warn, &fails);
            EXPECT_EQ(o.text, "[127.0.0.1:" + port + " TCP Connection Succeed]" + expected);
            EXPECT_EQ(o.passed, !fails) << o.text;
        }
    }
}

// With ssl_peer on and the fixture's root as CA, the expired certificate fails the handshake in
// both check types. The text still ends with the expiry suffix after the connection error, shown
// with a find for "] [".
TEST(CertExpiryServers, VerifiedExpiredPeerFailsTheHandshakeAndStillGetsTheDate) {
    const std::string port = Port("EXPIRED_PORT");
    const Cols verify = {{"ssl_enable", "y"},
                         {"ssl_peer", "y"},
                         {"ssl_root_cert_file", ServerValue("certexpiry", "ROOT")},
                         {"cert_warn_days", "14"}};
    Cols tcp = verify;
    tcp.insert(tcp.end(), {{"ip", "127.0.0.1"}, {"port", port}});
    Outcome o = RunCheck("TCP", tcp);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text.rfind("[127.0.0.1:" + port + " TCP Connection Error:", 0), 0u) << o.text;
    EXPECT_NE(o.text.find("certificate has expired"), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("] [127.0.0.1:" + port + " Certificate expired on " +
                          Date("EXPIRED_DATE") + "]"),
              std::string::npos)
        << o.text;

    Cols url = verify;
    const std::string address = "https://127.0.0.1:" + port + "/status.html";
    url.insert(url.end(), {{"ip", address}, {"port", "443"}});
    o = RunCheck("URL", url);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text.rfind("[" + address + ":443 HTTP Request Error:", 0), 0u) << o.text;
    EXPECT_NE(
        o.text.find("] [" + address + ":443 Certificate expired on " + Date("EXPIRED_DATE") + "]"),
        std::string::npos)
        << o.text;

    // Verified and valid: the chain of the test CA passes and the date is named.
    Cols good = {{"ssl_enable", "y"},
                 {"ssl_peer", "y"},
                 {"ssl_root_cert_file", ServerValue("certexpiry", "ROOT")},
                 {"cert_warn_days", "14"},
                 {"ip", "127.0.0.1"},
                 {"port", Port("LATER_PORT")}};
    // The later server's chain verifies against the same root, and 40 days exceed 14, so it passes
    // with "valid until".
    o = RunCheck("TCP", good);
    EXPECT_TRUE(o.passed) << o.text;
    EXPECT_EQ(o.text, "[127.0.0.1:" + Port("LATER_PORT") +
                          " TCP Connection Succeed] [127.0.0.1:" + Port("LATER_PORT") +
                          " Certificate valid until " + Date("LATER_DATE") + "]");
}

// With cert_warn_days unset or 0, response_limit_ms 0 and an empty content_match, no rule adds
// anything. Even the expired certificate then passes with the plain success text.
TEST(CertExpiryServers, OffGivesTodaysTexts) {
    const std::string port = Port("EXPIRED_PORT");
    Outcome o = RunCheck("TCP", {{"ip", "127.0.0.1"}, {"port", port}, {"ssl_enable", "y"}});
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.text, "[127.0.0.1:" + port + " TCP Connection Succeed]");
    const std::string url = "https://127.0.0.1:" + port + "/status.html";
    o = RunCheck("URL", {{"ip", url},
                    {"port", "443"},
                    {"ssl_enable", "y"},
                    {"cert_warn_days", "0"},
                    {"response_limit_ms", "0"},
                    {"content_match", ""}});
    EXPECT_EQ(o.text, "[" + url + ":443 HTTP Request Succeed:HTTP/1.1 200 OK]");
    // Without TLS the days change nothing.
    o = RunCheck("URL", {{"ip", HttpUrl("/status.html")}, {"port", "80"}, {"cert_warn_days", "30"}});
    // Over plain http there is no certificate, so 30 warning days add no suffix.
    EXPECT_EQ(o.text, "[" + HttpUrl("/status.html") + ":80 HTTP Request Succeed:HTTP/1.1 200 OK]");
}

// content_match is a plain substring unless content_match_regex is "y". content_match_absent "y"
// makes finding it the failure. The failure suffix quotes the stored pattern and says "not found"
// or "found", and a pattern that does not compile fails with the compiler's message.
TEST(ContentMatchServers, PagesWithAndWithoutTheText) {
    const std::string ok = "HTTP Request Succeed:HTTP/1.1 200 OK]";
    struct Case {
        std::string path, text, regex, absent;
        bool passed;
        std::string suffix;
    } cases[] = {
        {"/status.html", "all systems nominal", "n", "n", true, ""},
        {"/error.html", "all systems nominal", "n", "n", false,
         " [Content check failed: 'all systems nominal' not found]"},
        {"/status.html", "Status: (all|some) systems", "y", "n", true, ""},
        {"/status.html", "Status: (none) systems", "y", "n", false,
         " [Content check failed: 'Status: (none) systems' not found]"},
        {"/status.html", "Fatal error", "n", "y", true, ""},
        {"/error.html", "Fatal error", "n", "y", false,
         " [Content check failed: 'Fatal error' found]"},
        {"/error.html", "[Ff]atal\\s+\\w+", "y", "y", false,
         " [Content check failed: '[Ff]atal\\s+\\w+' found]"},
        // A page in ISO-8859-1, declared so: matched after decoding.
        {"/latin1", "Grüße aus Köln", "n", "n", true, ""},
        {"/latin1", "K.ln$", "y", "n", false, " [Content check failed: 'K.ln$' not found]"},
        {"/latin1", "Köln</p>", "y", "n", true, ""},
        // A pattern that backtracks without end elsewhere, on 1 MiB of "a".
        {"/aaaa", "(a+)+$", "y", "n", true, ""},
        {"/aaaa", "(a+)+b", "y", "n", false, " [Content check failed: '(a+)+b' not found]"},
        // A stored expression that does not compile.
        {"/status.html", "(unclosed", "y", "n", false,
         " [Content check failed: invalid regular expression: missing ): (unclosed]"},
    };
    for (const Case& c : cases) {
        const std::string url = HttpUrl(c.path);
        const Outcome o = RunCheck("URL", {{"ip", url},
                                      {"port", "80"},
                                      {"content_match", c.text},
                                      {"content_match_regex", c.regex},
                                      {"content_match_absent", c.absent}});
        EXPECT_EQ(o.passed, c.passed) << c.path << " " << c.text << ": " << o.text;
        // The expected text is always the success text plus the case's suffix; passing cases have
        // an empty suffix.
        EXPECT_EQ(o.text, "[" + url + ":80 " + ok + c.suffix);
    }
    // The body after redirects is the one read; a failed request gets no content text.
    const std::string missing = HttpUrl("/missing.html");
    // A 404 fails the request, and no content suffix is added although content_match is set.
    const Outcome o = RunCheck("URL", {{"ip", missing}, {"port", "80"}, {"content_match", "nominal"}});
    EXPECT_EQ(o.text, "[" + missing + ":80 HTTP Request Error:HTTP/1.1 404 Not Found]");
}

TEST(ResponseLimitServers, SlowAnswersFailFastOnesKeepTheirText) {
    const std::string slow = HttpUrl("/delay/1200");
    // /delay/1200 answers after at least 1200 ms. The request succeeds, but the 400 ms limit
    // appends the measured time, so the expected text is built from o.ms.
    Outcome o = RunCheck("URL", {{"ip", slow}, {"port", "80"}, {"response_limit_ms", "400"}});
    EXPECT_FALSE(o.passed);
    EXPECT_GE(o.ms, 1200);
    EXPECT_EQ(o.text, "[" + slow + ":80 HTTP Request Succeed:HTTP/1.1 200 OK] [Response time " +
                          std::to_string(o.ms) + " ms above limit 400 ms]");

    const std::string fast = HttpUrl("/delay/0");
    o = RunCheck("URL", {{"ip", fast}, {"port", "80"}, {"response_limit_ms", "2500"}});
    EXPECT_TRUE(o.passed) << o.text;
    EXPECT_EQ(o.text, "[" + fast + ":80 HTTP Request Succeed:HTTP/1.1 200 OK]");

    // A failed run keeps its own text: no time text on top.
    const std::string missing = HttpUrl("/delay/missing");
    // Even a 1 ms limit adds no time text to a failed request.
    o = RunCheck("URL", {{"ip", missing}, {"port", "80"}, {"response_limit_ms", "1"}});
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text.find("Response time"), std::string::npos) << o.text;

    // Every type: a TCP service whose server answers its command after 600 ms.
    test::FixtureTcpServer server([](int fd, const std::atomic<bool>& stopping) {
        // The fixture reads the command and waits up to 60 × 10 ms = 600 ms, returning early once
        // stopping is set. It then sends "200 ready" and reads until the client closes or the
        // server stops.
        char buf[256];
        (void)!::recv(fd, buf, sizeof buf, 0);
        for (int i = 0; i < 60 && !stopping.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string reply = "200 ready\r\n";
        (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        while (!stopping.load() && ::recv(fd, buf, sizeof buf, 0) > 0) {
        }
    });
    const std::string port = std::to_string(server.Port());
    o = RunCheck(
        "TCP",
        {{"ip", "127.0.0.1"}, {"port", port}, {"command", "HELLO"}, {"response_limit_ms", "300"}});
    // 600 ms is above the 300 ms limit, so the run fails after a successful command; the 3000 ms
    // limit below lets the same answer pass.
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(
        o.text,
        "[127.0.0.1:" + port +
            " TCP Connection Succeed] [Send Command succeed: Response Code=200|Response Text=READY]"
            " [Response time " +
            std::to_string(o.ms) + " ms above limit 300 ms]");
    o = RunCheck(
        "TCP",
        {{"ip", "127.0.0.1"}, {"port", port}, {"command", "HELLO"}, {"response_limit_ms", "3000"}});
    EXPECT_TRUE(o.passed) << o.text;
    EXPECT_EQ(o.text, "[127.0.0.1:" + port +
                          " TCP Connection Succeed] [Send Command succeed: Response "
                          "Code=200|Response Text=READY]");
}

// ---- velmoractl check: the same texts, and the refusals of bad values ----

namespace {

struct CliResult {
    int exit;
    std::string out;
};

// Wraps s in single quotes for the shell and writes each embedded quote as '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs velmoractl check with every argument quoted and stderr merged into the output. exit is the
// exit status, or -1 when the process did not exit normally.
CliResult Cli(const std::vector<std::string>& args) {
    std::string cmd = Quote(VELMORACTL_PATH) + " check";
    for (const auto& a : args)
        cmd += " " + Quote(a);
    cmd += " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int st = ::pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

} // namespace

TEST(CheckRulesCli, TextsOfTheRules) {
    const std::string port = Port("SOON_PORT");
    // The CLI prints the same result text as the check, then "status: Failed" on its own line, and
    // exits non-zero; rfind(..., 0) tests that the output starts with both.
    CliResult r = Cli({"--type", "TCP", "--host", "127.0.0.1", "--port", port, "--set",
                       "ssl_enable=y", "--set", "cert_warn_days=14"});
    EXPECT_NE(r.exit, 0);
    EXPECT_EQ(r.out.rfind("[127.0.0.1:" + port + " TCP Connection Succeed] [127.0.0.1:" + port +
                              " Certificate expires in 5 days (" + Date("SOON_DATE") +
                              ")]\nstatus: Failed\n",
                          0),
              0u)
        << r.out;

    const std::string url = HttpUrl("/error.html");
    r = Cli({"--type", "URL", "--host", url, "--port", "80", "--set", "content_match=Fatal error",
             "--set", "content_match_absent=y"});
    EXPECT_NE(r.exit, 0);
    EXPECT_EQ(r.out.rfind("[" + url +
                              ":80 HTTP Request Succeed:HTTP/1.1 200 OK] [Content check failed: "
                              "'Fatal error' found]\nstatus: Failed\n",
                          0),
              0u)
        << r.out;
}

TEST(CheckRulesCli, BadValuesAreRefusedWithAClearMessage) {
    const std::string url = HttpUrl("/status.html");
    // Each bad value must give a non-zero exit and its message. 20000 ms is within 0 to 3600000,
    // yet refused for exceeding the check's timeout.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--set", "cert_warn_days=-3"},
         "Certificate Warning Days must be a number from 0 to 3650."},
        {{"--set", "cert_warn_days=9999"},
         "Certificate Warning Days must be a number from 0 to 3650."},
        {{"--set", "response_limit_ms=3600001"},
         "Response Time Limit must be a number from 0 to 3600000 ms."},
        {{"--set", "response_limit_ms=20000"},
         "Response Time Limit is above the timeout of the check"},
        {{"--set", "content_match=(a", "--set", "content_match_regex=y"},
         "Content Match: invalid regular expression: missing ): (a"},
    };
    for (const auto& [extra, message] : cases) {
        std::vector<std::string> args = {"--type", "URL", "--host", url, "--port", "80"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliResult r = Cli(args);
        EXPECT_NE(r.exit, 0) << message;
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
        // No "HTTP Request" text shows that the refusal came before any check was run.
        EXPECT_EQ(r.out.find("HTTP Request"), std::string::npos) << r.out; // nothing was run
    }
}
