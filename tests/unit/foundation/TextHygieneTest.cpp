// Cleaning of peer text, one-line records, the line-value rule and URL redaction.
#include "foundation/CleanText.h"
#include "foundation/RedactUrl.h"
#include "foundation/SystemLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

struct Case {
    std::string in;
    std::string out;
};

TEST(CleanText, C1ControlsBecomeBlanksAndDirectionMarksAreDropped) {
    const std::vector<Case> cases = {
        {"a\xC2\x80" "b\xC2\x9B" "31mc", "a b 31mc"},           // C1 controls (U+0080, CSI U+009B)
        {"a\xC2\xA0" "b", "a\xC2\xA0" "b"},                      // U+00A0 is text, not a control
        {"file\xE2\x80\xAE" "txt.exe", "filetxt.exe"},           // right-to-left override
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD" "x", "x"},  // embeddings, pop
        {"\xE2\x81\xA6" "a\xE2\x81\xA7" "b\xE2\x81\xA8" "c\xE2\x81\xA9", "abc"},  // isolates
        {"\xE2\x80\x8E" "l\xE2\x80\x8F" "r\xD8\x9C", "lr"},      // LRM, RLM, Arabic letter mark
        {"\xE2\x80\x8B" "zw", "\xE2\x80\x8B" "zw"},              // zero width space stays
        {"esc\x1B[2J\x1B]0;t\x07", "esc [2J ]0;t "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanText(c.in), c.out) << c.in;
        EXPECT_EQ(CleanText(CleanText(c.in)), CleanText(c.in)) << c.in;
    }
    // Dropped marks do not count towards the limit.
    EXPECT_EQ(CleanText("\xE2\x80\xAE\xE2\x80\xAE" "abc", 3), "abc");
    EXPECT_EQ(CleanText("abcd\xE2\x80\xAE", 3), "abc\xE2\x80\xA6");
}

TEST(CleanText, OneLineRecordsAndTheLogLinesThatUseThem) {
    const std::vector<Case> cases = {
        {"a\r\nb", "a b"},
        {"a\r\rb\n", "a  b "},
        {"reply\r\n2026-03-16 10:00:05 [TCP] [x] [1] [forged]\x1B[31m", "reply 2026-03-16 10:00:05 [TCP] [x] [1] [forged] [31m"},
        {std::string("nul\0tab\t", 8), "nul tab\t"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OneLineRecord(c.in), c.out) << c.in;
    }
    EXPECT_EQ(FormatSystemLogLine("2026-03-16 10:00:05", LogError, "Alarming Message - SMTP : error [x\r\ny\x1B]"),
              "2026-03-16 10:00:05 [ERROR] Alarming Message - SMTP : error [x y ]");
    EXPECT_EQ(FormatAlarmMessageLine("2026-03-16 10:00:05", "SMTP", "h", "25", "[h:25 Error:a\r\nb\xC2\x9B]"),
              "2026-03-16 10:00:05 [SMTP] [h] [25] [h:25 Error:a b ]");
    // Texts without controls are written as they are.
    EXPECT_EQ(FormatAlarmMessageLine("2008-03-05 14:07:09", "TCP", "10.0.0.5", "25", "[10.0.0.5:25 TCP Connection Error]"),
              "2008-03-05 14:07:09 [TCP] [10.0.0.5] [25] [10.0.0.5:25 TCP Connection Error]");
}

TEST(LineValues, CrLfAndNulAreRefusedWithTheFieldsName) {
    EXPECT_FALSE(HasLineBreakOrNul("Mozilla/3.0 (x; y)\t"));
    for (const std::string& bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)}) {
        EXPECT_TRUE(HasLineBreakOrNul(bad));
        EXPECT_EQ(LineValueProblem("URL User Agent", bad), "URL User Agent must not contain a line break or NUL character.");
    }
    EXPECT_EQ(LineValueProblem("NNTP Group", "comp.lang.c"), "");
    EXPECT_EQ(LineValueRefusal("Group"), "The value sent with Group contains a line break or NUL character.");
}

TEST(RedactUrl, UserinfoAndQueryValuesAreHidden) {
    const std::vector<Case> cases = {
        {"http://user:pass@host/path", "http://***@host/path"},
        {"https://user@host:8443", "https://***@host:8443"},
        {"http://gw/send?user=ops&pass=secret&to=123", "http://gw/send?user=***&pass=***&to=***"},
        {"http://u:p@gw:80/s?a=1&b=&c#frag", "http://***@gw:80/s?a=***&b=&c#frag"},
        {"http://gw/s?key=a=b", "http://gw/s?key=***"},
        {"http://gw/p@th?x=1", "http://gw/p@th?x=***"},                 // "@" in the path is no userinfo
        {"http://a:b@c@host/", "http://***@host/"},                       // the last "@" ends the userinfo
        {"HTTP://host/index.html", "HTTP://host/index.html"},
        {"http://host/#a?b=c", "http://host/#a?b=c"},                     // a fragment is no query
        {"10.0.0.5", "10.0.0.5"},
        {"mail.example.com", "mail.example.com"},
        {"user:pass@host", "user:pass@host"},                             // no scheme: not a URL
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RedactUrl(c.in), c.out) << c.in;
        EXPECT_EQ(RedactUrl(RedactUrl(c.in)), RedactUrl(c.in)) << c.in;
    }
}

} // namespace
} // namespace velmora
