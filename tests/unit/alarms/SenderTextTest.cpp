// The texts the senders compose: mail addresses and header, gateway parameters, pager lines.
#include "alarms/MailMessage.h"
#include "alarms/TextUtil.h"
#include "alarms/ThreadSNPP.h"
#include "alarms/ThreadURL.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(EmailMessage, AddressListAndDotStuffing) {
    EXPECT_EQ(SplitAddressList(";a@x; b@y ,c@z;;"), (std::vector<std::string>{"a@x", "b@y", "c@z"}));
    EXPECT_EQ(SplitAddressList("\"Doe, J\" <j@x>; k@y (Kay; K)"),
              (std::vector<std::string>{"\"Doe, J\" <j@x>", "k@y (Kay; K)"}));
    EXPECT_EQ(AddressOf("\"Doe, J\" <j@x>"), "j@x");
    EXPECT_EQ(AddressOf(" k@y "), "k@y");
    EXPECT_EQ(DotStuff(".a\n..b\r\nc.\r.d"), "..a\r\n...b\r\nc.\r\n..d");
    MailMessage m;
    m.from = "a@x\r\nBcc: evil@x";
    m.to = {"b@y"};
    m.subject = "Grüße";
    m.body = "x";
    const std::string r = m.Render("D", "<id@h>");
    EXPECT_NE(r.find("From: a@x  Bcc: evil@x\r\n"), std::string::npos) << r;
    EXPECT_NE(r.find("Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n"), std::string::npos) << r;
    // A broken UTF-8 lead byte right before a line break: the break is still a blank in the
    // encoded subject (found by the e-mail fuzz target).
    m.subject = "\xC3\nx";
    EXPECT_NE(m.Render("D", "<id@h>").find("Subject: =?UTF-8?B?wyB4?=\r\n"), std::string::npos);
    // Plain text that looks like an encoded word is encoded, so a reader shows it as sent
    // (found by the e-mail fuzz target).
    m.subject = "=?UTF-8?B?QQ==?=";
    EXPECT_NE(m.Render("D", "<id@h>").find("Subject: =?UTF-8?B?PT9VVEYtOD9CP1FRPT0/PQ==?=\r\n"), std::string::npos);
}

TEST(GatewayText, Encoding) {
    EXPECT_EQ(EncodeGatewayParam("Srv 1: down!"), "Srv+1%3A+down%21");
    EXPECT_EQ(EncodeGatewayParam("ü"), "%C3%BC");
    EXPECT_EQ(GatewayPostBody({"to=", "text=a b", "flag"}), "to=&text=a+b&flag");
    AlarmMethodSettings::SmsHttp plain;
    plain.url = "http://gw/plain";
    plain.method_word = "Get";
    ThreadURL none(plain, "1", "x");
    EXPECT_EQ(none.FinalUrl(), "http://gw/plain");
}

TEST(PagerText, OneLine) {
    EXPECT_EQ(OneLine("a\r\n\r\nb\rc"), "a  b c");
    EXPECT_EQ(OneLine("plain"), "plain");
}

// A subject longer than a header line may be is folded (at blanks, or as encoded words when
// it has none); unfolded it is the subject again.
TEST(MailText, LongSubjectsAreFolded) {
    std::string words;
    while (words.size() < 2000) words += "word" + std::to_string(words.size()) + " ";
    const std::string solid(1500, 'x');
    for (const std::string& subject : {words, solid}) {
        MailMessage m;
        m.from = "a@b";
        m.to = {"c@d"};
        m.subject = subject;
        m.body = "x";
        const std::string r = m.Render("D", "<id@h>");
        const std::string header = r.substr(0, r.find("\r\n\r\n") + 2);
        size_t start = 0;
        for (size_t end; (end = header.find("\r\n", start)) != std::string::npos; start = end + 2)
            EXPECT_LE(end - start, 998u);
        const size_t s = header.find("Subject: ") + 9;
        std::string value = header.substr(s, header.find("\r\nMessage-ID:") - s);
        if (subject == words) {
            for (size_t p; (p = value.find("\r\n")) != std::string::npos;) value.erase(p, 2);
            EXPECT_EQ(value, subject);
        } else {
            EXPECT_EQ(value.rfind("=?UTF-8?B?", 0), 0u);
        }
    }
    MailMessage shortOne;
    shortOne.subject = std::string(980, 'y');
    EXPECT_NE(shortOne.Render("D", "<id@h>").find("Subject: " + std::string(980, 'y') + "\r\n"), std::string::npos);
}

TEST(AlarmSettings, StartTlsChoices) {
    struct Case {
        const char* text;
        bool known;
        StartTlsChoice choice;
    } cases[] = {
        {"", true, StartTlsChoice::WhenOffered},
        {"STARTTLS when offered", true, StartTlsChoice::WhenOffered},
        {" starttls REQUIRED ", true, StartTlsChoice::Required},
        {"never", true, StartTlsChoice::Never},
        {"Never", true, StartTlsChoice::Never},
        {"sometimes", false, StartTlsChoice::WhenOffered},
        {"STARTTLS", false, StartTlsChoice::WhenOffered},
    };
    for (const auto& c : cases) {
        StartTlsChoice got = StartTlsChoice::WhenOffered;
        EXPECT_EQ(ParseStartTlsChoice(c.text, got), c.known) << c.text;
        if (c.known) {
            EXPECT_EQ(got, c.choice) << c.text;
        }
    }
}
