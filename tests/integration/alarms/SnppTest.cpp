// ThreadSNPP against the SNPP fixture server, reading the lines it received.
#include "AlarmTestUtil.h"
#include "alarms/ThreadSNPP.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The key picks which fixture port to use: the default "PORT" or another such as "BUSY_PORT".
// read_timeout is set well below the 3-second bound that RefusalsAndTimeouts puts on a silent
// server.
AlarmMethodSettings::Snpp Server(const char* key = "PORT") {
    AlarmMethodSettings::Snpp s;
    s.enabled = true;
    s.host = "127.0.0.1";
    s.port = ServerPort("snppd", key);
    s.timeout = 2000;
    s.read_timeout = 800;
    return s;
}

// The lines of the one connection that carried `pageLine`.
std::vector<std::string> Conversation(const std::string& pageLine) {
    std::vector<std::string> out;
    // The leading space makes pageLine match only as a whole command after a line's connection
    // tag. Anything other than exactly one match gives an empty conversation, so each test uses a
    // pager id of its own.
    const auto page = LinesWith(ServerValue("snppd", "LOG"), {" " + pageLine});
    if (page.size() != 1) return out;
    // The tag is kept together with its trailing space, so a tag "1 " never matches lines tagged
    // "12 ". For example, "A PAGE 123" gives conn "A ", and its lines are returned without that
    // prefix.
    const std::string conn = page[0].substr(0, page[0].find(' ') + 1);
    for (const auto& l : ReadLines(ServerValue("snppd", "LOG")))
        if (l.rfind(conn, 0) == 0) out.push_back(l.substr(conn.size()));
    return out;
}

// The conversation once its QUIT has been logged: after a failed exchange the sender does not
// wait for QUIT's answer, so the server may log it a moment after the delivery has ended.
std::vector<std::string> ConversationUntilQuit(const std::string& pageLine) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::vector<std::string> lines = Conversation(pageLine);
    // Polls every 20 ms until the last line is QUIT or 3 s have passed; on timeout the partial
    // conversation is returned, so the caller's comparison fails and shows it.
    while ((lines.empty() || lines.back() != "QUIT") && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = Conversation(pageLine);
    }
    return lines;
}

// Checks that status agrees with the sent flag, then returns the text the caller compares.
std::string Send(const AlarmMethodSettings::Snpp& s, const std::string& pager, const std::string& text) {
    ThreadSNPP t(s, pager, text);
    t.Execute();
    EXPECT_EQ(t.status, t.sent ? "Sent" : "Error");
    return t.result_text;
}

} // namespace

TEST(PagerAlarm, PageMessSendQuit) {
    // Both the CRLF and the bare LF in the message are folded into single spaces on the MESS line.
    EXPECT_EQ(Send(Server(), "123", "[10.0.0.5:25 SMTP Connection Error]\r\nsecond\nthird"), "[SNPP Alarm Sent Succeed]");
    EXPECT_EQ(Conversation("PAGE 123"),
              (std::vector<std::string>{"PAGE 123", "MESS [10.0.0.5:25 SMTP Connection Error] second third", "SEND",
                                        "QUIT"}));
}

TEST(PagerAlarm, RefusalsAndTimeouts) {
    // After a refused PAGE the sender skips MESS and SEND and goes straight to QUIT.
    EXPECT_EQ(Send(Server(), "refuse-1", "x"), "[SNPP Alarm Sent Error:Error, Invalid Pager ID]");
    EXPECT_EQ(ConversationUntilQuit("PAGE refuse-1"), (std::vector<std::string>{"PAGE refuse-1", "QUIT"}));
    EXPECT_EQ(Send(Server(), "mess-1", "badmess"), "[SNPP Alarm Sent Error:Error, failed]");
    EXPECT_EQ(ConversationUntilQuit("PAGE mess-1"), (std::vector<std::string>{"PAGE mess-1", "MESS badmess", "QUIT"}));
    // The silent pager never gets an answer, so the delivery must end by its read timeout, well
    // inside 3 s.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(Server(), "silent-1", "x"), "[SNPP Alarm Sent Error:Read timed out.]");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(PagerAlarm, ConnectionAndInputErrors) {
    const auto s = Server();
    const std::string where = "[127.0.0.1:" + std::to_string(s.port);
    // The busy port answers the connection with a refusal; its text follows "Connection Error:".
    EXPECT_EQ(Send(Server("BUSY_PORT"), "1", "x"),
              "[127.0.0.1:" + std::to_string(ServerPort("snppd", "BUSY_PORT")) +
                  " SNPP Alarm Connection Error:Too busy, try later]");
    // An empty pager id or message is rejected before any connection is made, which is why no
    // conversation for pager 77 exists.
    EXPECT_EQ(Send(s, "", "x"), "[ERR00901 : SNPP Pager ID required]");
    EXPECT_EQ(Send(s, "77", ""), "[ERR00902 : SNPP Message required]");
    EXPECT_TRUE(Conversation("PAGE 77").empty());
    auto closed = s;
    closed.port = ClosedPort();
    EXPECT_EQ(Send(closed, "1", "x"),
              "[127.0.0.1:" + std::to_string(closed.port) + " SNPP Alarm Connection Error:ERR10003 Invalid Host/IP]");
    auto noHost = s;
    noHost.host = "";
    // With an empty host the prefix still carries the port, as "[:" followed by the port.
    EXPECT_EQ(Send(noHost, "1", "x"), "[:" + std::to_string(s.port) + " SNPP Alarm Connection Error:ERR10001 Host/IP required]");
    auto port0 = s;
    port0.port = 0;
    EXPECT_EQ(Send(port0, "1", "x"), "[127.0.0.1:0 SNPP Alarm Connection Error:ERR10002 Port required]");
}
