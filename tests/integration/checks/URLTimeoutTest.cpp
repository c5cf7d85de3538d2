// The URL check keeps its time against nginx: the read timeout holds for every wait for data
// (not one limit for the whole request), the connection timeout for every connect, and the
// whole check, redirects included, ends within the connection timeout + the read timeout
// (+ 10 % and a little scheduling slack). nginx's slow pages are proxied from a slow upstream
// (/delay/MS answers after MS ms, /delay/MS/hops/N redirects N times at that pace); /slow
// sends its head and then no body; /trickle sends its body at 2 KB a second.
#include "URLTestSupport.h"

#include <gtest/gtest.h>

using namespace velmora::test::url;

namespace {

// Scheduling slack on a shared machine, on top of the 10 %.
constexpr long long kSlackMs = 300;

TEST(URLTimeouts, EveryWaitWithinTheReadTimeoutAndTheWholeCheckWithinBoth) {
    const std::string a = Http();
    velmora::test::FixtureTcpServer silent(velmora::test::FixtureTcpServer::Silent());
    const std::string s = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/";
    const std::string redirects = "redirects took longer than the check's timeouts]";
    struct Case {
        const char* what;
        std::string url;
        long long connectMs, readMs;
        long long maxRedirect;
        std::string ending;  // after " HTTP Request " ("Succeed:..." or "Error:...")
        long long atLeastMs;  // the check must not give up before this
    } cases[] = {
        {"answer just after the read timeout", a + "/delay/2500", 1000, 2000, 10, "Error:Read timed out.]", 1950},
        {"answer just before the read timeout", a + "/delay/1500", 1000, 2000, 10,
         "Succeed:HTTP/1.1 200 OK]", 1500},
        {"nginx accepts, the upstream never answers", a + "/delay/600000", 2000, 1000, 10, "Error:Read timed out.]",
         950},
        {"a listener that accepts and stays silent", s, 2000, 1000, 10, "Error:Read timed out.]", 950},
        {"the head, then no body", a + "/slow", 1000, 1500, 10, "Error:Read timed out.]", 1450},
        {"a body trickling 2 KB a second for 100 s", a + "/trickle", 1000, 1500, 10, "Error:Read timed out.]", 2400},
        {"99 redirects of 300 ms each", a + "/delay/300/hops/99", 1000, 1000, 99, "Error:" + redirects, 1950},
        {"10 redirects of 900 ms each", a + "/delay/900/hops/10", 1000, 1000, 10, "Error:" + redirects, 1950},
        {"3 redirects of 100 ms each", a + "/delay/100/hops/3", 1000, 1000, 10, "Succeed:HTTP/1.1 200 OK]", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = RunUrl({{"ip", c.url},
                                  {"timeout", std::to_string(c.connectMs)},
                                  {"read_timeout", std::to_string(c.readMs)},
                                  {"url_max_redirect", std::to_string(c.maxRedirect)}});
        EXPECT_EQ(o.text, "[" + c.url + ":80 HTTP Request " + c.ending);
        EXPECT_GE(o.ms, c.atLeastMs);
        EXPECT_LE(o.ms, (c.connectMs + c.readMs) * 11 / 10 + kSlackMs);
    }
}

} // namespace
