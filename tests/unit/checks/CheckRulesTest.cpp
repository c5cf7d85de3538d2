// The rules applied after every check's dialogue (certificate expiry, response-time limit),
// the URL check's content rule with its page decoding, and what the forms and velmoractl
// accept in their fields.
#include "checks/CertExpiry.h"
#include "checks/CheckBuilders.h"
#include "checks/CheckLimits.h"
#include "checks/CheckRuleFields.h"
#include "checks/ContentMatch.h"
#include "checks/PageText.h"
#include "checks/ResponseLimit.h"

#include <gtest/gtest.h>
#include <map>
#include <openssl/x509.h>

using namespace velmora;

namespace {

constexpr std::time_t kNow = 1797120000; // 2026-12-13 00:00:00 UTC
// Seconds in a day; whole days left are counted in these units.
constexpr std::time_t kDay = 86400;

} // namespace

// Days left are the whole days in notAfter minus now, rounded down, so 15 days less a second gives
// 14. The run fails when those days are at most warnDays, and a notAfter before now reads as
// expired; the date shown is notAfter's date in UTC, and the text starts with a blank so it can be
// appended.
TEST(CertExpiry, DaysAreWholeDaysLeftAndTheDateIsUtc) {
    struct Case {
        std::time_t notAfter;
        long long warnDays;
        bool fails;
        std::string text;
    } cases[] = {
        {kNow + 5 * kDay + 3600, 14, true, " [h:443 Certificate expires in 5 days (2026-12-18)]"},
        {kNow + 5 * kDay + 3600, 30, true, " [h:443 Certificate expires in 5 days (2026-12-18)]"},
        {kNow + 40 * kDay + 3600, 14, false, " [h:443 Certificate valid until 2027-01-22]"},
        {kNow + 40 * kDay + 3600, 30, false, " [h:443 Certificate valid until 2027-01-22]"},
        // On the day of the threshold, and 23 hours short of a whole day.
        {kNow + 14 * kDay, 14, true, " [h:443 Certificate expires in 14 days (2026-12-27)]"},
        {kNow + 15 * kDay - 1, 14, true, " [h:443 Certificate expires in 14 days (2026-12-27)]"},
        {kNow + 15 * kDay, 14, false, " [h:443 Certificate valid until 2026-12-28]"},
        {kNow + 3600, 1, true, " [h:443 Certificate expires in 0 days (2026-12-13)]"},
        {kNow, 1, true, " [h:443 Certificate expires in 0 days (2026-12-13)]"},
        {kNow - 1, 14, true, " [h:443 Certificate expired on 2026-12-12]"},
        {kNow - kDay, 30, true, " [h:443 Certificate expired on 2026-12-12]"},
    };
    for (const Case& c : cases) {
        // The prefix is passed in, so the text names the host and port.
        const CertExpiryVerdict v = CertExpiry::Judge("[h:443", c.notAfter, kNow, c.warnDays);
        EXPECT_EQ(v.fails, c.fails) << c.text;
        EXPECT_EQ(v.text, c.text);
    }
}

// Fails only when the run passed, the limit is above 0 and the time is above the limit: 1234
// against 1000 gives the text, 1000 against 1000 does not.
TEST(ResponseLimit, OnlyAPassedRunAboveAPositiveLimitFails) {
    EXPECT_EQ(ResponseLimit::Exceeded(true, 1234, 1000),
              " [Response time 1234 ms above limit 1000 ms]");
    EXPECT_FALSE(ResponseLimit::Exceeded(true, 1000, 1000)); // at the limit is within it
    EXPECT_FALSE(ResponseLimit::Exceeded(false, 9000, 1000));
    EXPECT_FALSE(ResponseLimit::Exceeded(true, 9000, 0));
    EXPECT_FALSE(ResponseLimit::Exceeded(true, 9000, -5));
}

TEST(CheckLimits, OffLeavesTextAndOutcomeAlone) {
    std::string text = "[h:1 TCP Connection Succeed]";
    // Default limits add nothing and report no failure, even for a passed run of 99999 ms.
    EXPECT_FALSE(CheckLimits{}.Apply("[h:1", kNow, true, 99999, text));
    EXPECT_EQ(text, "[h:1 TCP Connection Succeed]");

    // Days set but no certificate seen (no handshake got that far): no certificate text.
    CheckLimits l;
    l.certWarnDays = 14;
    l.peerCertificates = std::make_shared<net::PeerCertificates>();
    // An empty certificate record means no certificate was seen, so no certificate text is added.
    EXPECT_FALSE(l.Apply("[h:1", kNow, false, 10, text));
    EXPECT_EQ(text, "[h:1 TCP Connection Succeed]");
}

TEST(CheckLimits, CertificateTextComesFirstAndAFailureByItIsNoSlowPass) {
    // A certificate file of the library is the simplest source of a notAfter: a fresh one is
    // made with the library and fed to the recorder.
    CheckLimits l;
    l.certWarnDays = 30;
    l.responseLimitMs = 100;
    l.peerCertificates = std::make_shared<net::PeerCertificates>();
    X509* cert = X509_new();
    // notAfter becomes now plus 10 days and 3600 seconds, so the whole days left come out as 10.
    X509_time_adj_ex(X509_getm_notAfter(cert), 10, 3600, nullptr);  // 10 days and an hour
    l.peerCertificates->Take(cert);
    X509_free(cert);

    std::string text = "[h:1 TCP Connection Succeed]";
    // 10 days is within 30, so the certificate fails the run and its text follows the existing
    // text after a blank; the 500 ms above the 100 ms limit is then not reported, since the limit
    // judges only a passed run.
    EXPECT_TRUE(l.Apply("[h:1", std::time(nullptr), true, 500, text));
    EXPECT_EQ(text.rfind("[h:1 TCP Connection Succeed] [h:1 Certificate expires in 10 days (", 0),
              0u)
        << text;
    EXPECT_EQ(text.find("Response time"), std::string::npos);

    // With 5 warning days the certificate passes and adds its valid-until text, and the
    // response-time text follows it.
    l.certWarnDays = 5;
    text = "[h:1 TCP Connection Succeed]";
    EXPECT_TRUE(l.Apply("[h:1", std::time(nullptr), true, 500, text));
    EXPECT_NE(text.find("Certificate valid until "), std::string::npos) << text;
    EXPECT_NE(text.find("] [Response time 500 ms above limit 100 ms]"), std::string::npos) << text;
}

// Plain text is a case-sensitive substring search, regular expressions accept (?i), absent inverts
// the verdict, and an empty text sets no rule; the verdict quotes the text exactly as stored.
TEST(ContentMatch, PlainRegexAndAbsent) {
    const std::string page = "<p>Status: all systems nominal (v2.1)</p>";
    struct Case {
        std::string text;
        bool regex, absent;
        std::string verdict;
    } cases[] = {
        {"all systems nominal", false, false, ""},
        {"ALL SYSTEMS", false, false, " [Content check failed: 'ALL SYSTEMS' not found]"},
        {"(v2.1)", false, false, ""}, // plain text: the brackets and dot are themselves
        {"systems nominal$", true, false, " [Content check failed: 'systems nominal$' not found]"},
        {"Status: \\w+ systems", true, false, ""},
        {"(?i)all SYSTEMS", true, false, ""},
        {"Fatal error", false, true, ""},
        {"nominal", false, true, " [Content check failed: 'nominal' found]"},
        {"nomi.al", true, true, " [Content check failed: 'nomi.al' found]"},
        {"", true, true, ""}, // no text: no rule
        {"nominal \xff", false, false, " [Content check failed: 'nominal \xff' not found]"}, // any bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContentMatch(c.text, c.regex, c.absent).Verdict(page), c.verdict) << c.text;
    }
}

TEST(ContentMatch, InvalidStoredPatternFailsWithTheReason) {
    // A stored pattern that does not compile fails the check, and both the reason and the pattern
    // appear in the text.
    const std::string v = ContentMatch("(unclosed", true, false).Verdict("anything");
    EXPECT_EQ(v.rfind(" [Content check failed: invalid regular expression: ", 0), 0u) << v;
    EXPECT_NE(v.find("(unclosed"), std::string::npos) << v;
    EXPECT_EQ(v.back(), ']');
    EXPECT_TRUE(ContentMatch::PatternProblem("(unclosed"));
    // Nested quantifiers pass this check while a back-reference does not.
    EXPECT_FALSE(ContentMatch::PatternProblem("(a+)+$"));
    // Back-references need backtracking and are refused rather than run.
    EXPECT_TRUE(ContentMatch::PatternProblem("(a)\\1"));
}

// On a mebibyte of a, the test returns only if matching does not blow up with input length; $
// matches at the end and b is never found.
TEST(ContentMatch, CatastrophicPatternOnAMebibyteEnds) {
    const std::string page(1 << 20, 'a');
    EXPECT_EQ(ContentMatch("(a+)+$", true, false).Verdict(page), "");
    EXPECT_EQ(ContentMatch("(a+)+b", true, false).Verdict(page),
              " [Content check failed: '(a+)+b' not found]");
    // A plain needle of 400 a and a b is searched in full and reported as not found.
    EXPECT_EQ(ContentMatch(std::string(400, 'a') + "b", false, false).Verdict(page).substr(0, 24),
              " [Content check failed: ");
}

TEST(PageText, CharsetOfTheContentType) {
    // The parameter name is matched in any case, blanks around = and quotes are removed, later
    // parameters are ignored, and a type without a charset parameter gives empty text.
    const std::pair<std::string, std::string> cases[] = {
        {"text/html; charset=ISO-8859-1", "ISO-8859-1"},
        {"text/html;charset=\"windows-1252\"", "windows-1252"},
        {"text/html; Charset = utf-8 ; q=1", "utf-8"},
        {"text/html", ""},
        {"text/x-charset; name=charset", ""}, // not a parameter named charset
        {"", ""},
    };
    for (const auto& [type, charset] : cases)
        EXPECT_EQ(PageText::Charset(type), charset) << type;
}

TEST(PageText, DecodesTheDeclaredCharsetToUtf8) {
    // The literal is split after \xdf because a hex escape takes every following hex digit, and
    // \xdfe would be one out-of-range escape.
    const std::string latin1 = "Gr\xfc\xdf"
                               "e aus K\xf6ln";
    EXPECT_EQ(PageText::Decode(latin1, "text/html; charset=ISO-8859-1"), "Grüße aus Köln");
    // With no charset declared the bytes are taken as UTF-8 and returned unchanged, as they are
    // for an unknown charset.
    EXPECT_EQ(PageText::Decode("Grüße", "text/html"), "Grüße"); // none declared: UTF-8
    EXPECT_EQ(PageText::Decode("Grüße", "text/html; charset=utf-8"), "Grüße");
    EXPECT_EQ(PageText::Decode(latin1, "text/html; charset=no-such-set"),
              latin1); // unknown: as it is
    // A byte that is no character of the charset becomes U+FFFD and decoding goes on.
    EXPECT_EQ(PageText::Decode("a\x80z", "text/plain; charset=us-ascii"), "a\xEF\xBF\xBDz");
}

TEST(CheckRuleFields, MessagesOfTheFormsAndTheCommandLine) {
    using Cols = std::map<std::string, std::string>;
    std::string umlauts;
    for (int i = 0; i < 500; ++i)
        umlauts += "\xc3\xbc"; // 500 characters, 1000 bytes
    // Warning days must be 0 to 3650 and the limit 0 to 3600000 ms, non-numbers refused. For types
    // with timeouts the limit may not exceed them: TCP adds connect and read, a 0 counting as
    // 5000, so 5000 + 5000 = 10000, and Ping uses its one timeout. A regex is compiled only when
    // content_match_regex is y, and the cap of 500 counts characters, not bytes.
    struct Case {
        std::string type;
        Cols cols;
        std::string message; // "" = accepted
    } cases[] = {
        {"TCP", {}, ""},
        {"TCP", {{"cert_warn_days", "30"}, {"response_limit_ms", "1000"}}, ""},
        {"TCP",
         {{"cert_warn_days", "-1"}},
         "Certificate Warning Days must be a number from 0 to 3650."},
        {"TCP",
         {{"cert_warn_days", "3651"}},
         "Certificate Warning Days must be a number from 0 to 3650."},
        {"TCP",
         {{"cert_warn_days", "ten"}},
         "Certificate Warning Days must be a number from 0 to 3650."},
        {"Ping",
         {{"response_limit_ms", "-5"}},
         "Response Time Limit must be a number from 0 to 3600000 ms."},
        {"MySQL",
         {{"response_limit_ms", "3600001"}},
         "Response Time Limit must be a number from 0 to 3600000 ms."},
        {"MySQL", {{"response_limit_ms", "3600000"}}, ""}, // no timeout of its own to compare with
        // The limit against what the check's timeouts allow (0 or empty counts as 5000).
        {"TCP",
         {{"response_limit_ms", "10000"}, {"timeout", "5000"}, {"read_timeout", "5000"}},
         ""},
        {"TCP",
         {{"response_limit_ms", "10001"}, {"timeout", "5000"}, {"read_timeout", "0"}},
         "Response Time Limit is above the timeout of the check (10000 ms)."},
        {"Ping",
         {{"response_limit_ms", "3000"}, {"timeout", "2000"}},
         "Response Time Limit is above the timeout of the check (2000 ms)."},
        {"URL", {{"content_match", "(a+)+$"}, {"content_match_regex", "y"}}, ""},
        {"URL", {{"content_match", "(unclosed"}, {"content_match_regex", "n"}}, ""},
        {"URL",
         {{"content_match", "(unclosed"}, {"content_match_regex", "y"}},
         "Content Match: invalid regular expression: missing ): (unclosed"},
        {"URL",
         {{"content_match", std::string(501, 'x')}},
         "Content Match is longer than 500 characters."},
        {"URL", {{"content_match", umlauts}}, ""},
    };
    for (const Case& c : cases) {
        // Columns absent from the case read as empty text, which counts as not set.
        const auto problem = CheckRuleFields::FirstProblem(c.type, [&](const std::string& col) {
            const auto it = c.cols.find(col);
            return it == c.cols.end() ? std::string() : it->second;
        });
        // No problem compares as the empty message.
        EXPECT_EQ(problem ? problem->message : "", c.message) << c.type;
    }
}

// Absent columns leave both limits at 0 and no certificate record; setting them with TLS on
// creates the record the certificate rule reads.
TEST(CheckRuleFields, BuilderReadsTheColumnsAndLeavesThemOffWhenAbsent) {
    ServiceRow row;
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"service", "TCP"}, {"ip", "127.0.0.1"}, {"port", "1"}, {"ssl_enable", "y"}})
        row.Set(k, v);
    auto off = BuildCheck(row);
    EXPECT_EQ(off->limits.certWarnDays, 0);
    EXPECT_EQ(off->limits.responseLimitMs, 0);
    EXPECT_EQ(off->limits.peerCertificates, nullptr);

    row.Set("cert_warn_days", "30");
    row.Set("response_limit_ms", "750");
    auto on = BuildCheck(row);
    EXPECT_EQ(on->limits.certWarnDays, 30);
    EXPECT_EQ(on->limits.responseLimitMs, 750);
    EXPECT_NE(on->limits.peerCertificates, nullptr);

    // Without the TLS variant there is no certificate to look at.
    row.Set("ssl_enable", "n");
    // The row still has cert_warn_days 30, yet with ssl_enable n no record is made.
    EXPECT_EQ(BuildCheck(row)->limits.peerCertificates, nullptr);
}
