// ThreadSysLog against rsyslogd (imudp), reading what rsyslog parsed from each datagram.
#include "AlarmTestUtil.h"
#include "alarms/ThreadSysLog.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

AlarmMethodSettings::SysLog Server() {
    AlarmMethodSettings::SysLog s;
    s.enabled = true;
    s.host = "127.0.0.1";
    s.port = ServerPort("syslogd");
    return s;
}

AlarmParams Params(const char* facility, const char* severity) {
    AlarmParams p;
    p.alarm_syslog_facility = facility;
    p.alarm_syslog_severity = severity;
    return p;
}

// Returns the last logged line containing the marker, or an empty string if WaitUntil gives up.
std::string Received(const std::string& marker) {
    std::string line;
    WaitUntil([&] {
        auto l = LinesWith(ServerValue("syslogd", "LOG"), {marker});
        if (!l.empty()) line = l.back();
        return !l.empty();
    });
    return line;
}

} // namespace

TEST(SysLogAlarm, PriHostAndColonRuleAsParsed) {
    struct Case {
        const char* facility;
        const char* severity;
        const char* text;
        const char* expect;
    } cases[] = {
        {"Local Use Zero", "Error", "[10.0.0.5:25 TCP Connection Error] c1",
         "pri=131|host=127.0.0.1|tag=:|msg=[10.0.0.5:25 TCP Connection Error] c1|"},
        {"UUCP", "Debug", "c2 no colon here", "pri=71|host=127.0.0.1|"},
        {"Clock Daemon One", "Emergency", ":c3 first colon only", "pri=72|host=127.0.0.1|"},
        {"Local Use Seven", "Debug", "c4 [x:1]", "pri=191|host=127.0.0.1|tag=:|msg=c4 [x:1]|"},
    };
    for (const auto& c : cases) {
        ThreadSysLog s(Server(), Params(c.facility, c.severity), c.text);
        s.Execute();
        EXPECT_EQ(s.result_text, "[SysLog Alarm Sent Succeed]");
        EXPECT_EQ(s.status, "Sent");
        const std::string line = Received(c.text);
        EXPECT_EQ(line.rfind(c.expect, 0), 0u) << line;
        // The raw datagram: PRI, the RFC 3164 timestamp, our address, the prepared text.
        const std::string raw = line.substr(line.find("|raw=") + 5);
        // Just after '>' comes the 15-character RFC 3164 timestamp, so offset 16 lands on the
        // space before the host. The 11 characters are a space, the 9-character address and a
        // space, which puts the text at offset 27.
        EXPECT_EQ(raw.substr(raw.find('>') + 16, 11), " 127.0.0.1 ") << raw;
        // What follows the host must be exactly PrepareSysLogText's output for the case's text.
        EXPECT_EQ(raw.substr(raw.find('>') + 27), PrepareSysLogText(c.text));
    }
}

TEST(SysLogAlarm, LongTextIsCutAt1024Bytes) {
    // 11 marker characters plus 2000 filler; the whole raw datagram, PRI and header included, must
    // come out as 1024 bytes.
    const std::string text = "cut-marker " + std::string(2000, 'y');
    ThreadSysLog s(Server(), Params("Kernel", "Emergency"), text);
    s.Execute();
    EXPECT_EQ(s.status, "Sent");
    const std::string line = Received("cut-marker");
    EXPECT_EQ(line.substr(line.find("|raw=") + 5).size(), 1024u);
}

TEST(SysLogAlarm, Failures) {
    // Empty text is rejected with ERR01101 before anything is sent.
    ThreadSysLog empty(Server(), Params("Kernel", "Error"), "");
    empty.Execute();
    EXPECT_EQ(empty.result_text, "[ERR01101 : SysLog Message required]");
    EXPECT_EQ(empty.status, "Error");

    auto s = Server();
    s.host = "";
    ThreadSysLog noHost(s, Params("Kernel", "Error"), "x");
    noHost.Execute();
    EXPECT_EQ(noHost.status, "Error");
    // Only the prefix is checked, because the text after it comes from name resolution.
    EXPECT_EQ(noHost.result_text.rfind("[SysLog Alarm Sent Error:", 0), 0u) << noHost.result_text;

    s = Server();
    s.port = 0;
    ThreadSysLog port0(s, Params("Kernel", "Error"), "x");
    port0.Execute();
    EXPECT_EQ(port0.status, "Error") << port0.result_text;
    // Port 0 fails at send time, and the system's error text becomes the result.
    EXPECT_EQ(port0.result_text, "[SysLog Alarm Sent Error:Cannot assign requested address]");

    // A port nobody listens on is not noticed: UDP delivers without an answer.
    s = Server();
    s.port = ClosedPort();
    ThreadSysLog nobody(s, Params("Kernel", "Error"), "x");
    nobody.Execute();
    // An unanswered UDP send still counts as Sent.
    EXPECT_EQ(nobody.status, "Sent");
}

// The receiver may be an IPv6 address or a name; the datagram leaves from an address of the
// same family, which stands as its HOSTNAME.
TEST(SysLogAlarm, ReceiverByIpv6AddressOrName) {
    for (const std::string host : {"::1", "[::1]", "localhost"}) {
        auto s = Server();
        s.host = host;
        // The hosts have 3, 5 and 9 characters, so each case gets a marker of its own.
        const std::string marker = "v6-marker-" + std::to_string(host.size());
        ThreadSysLog log(s, Params("Local Use Zero", "Error"), "no colon " + marker);
        log.Execute();
        EXPECT_EQ(log.result_text, "[SysLog Alarm Sent Succeed]") << host;
        const std::string line = Received(marker);
        EXPECT_NE(line.find("pri=131|"), std::string::npos) << host << ": " << line;
        // For "localhost" the address family the name resolves to is not pinned, so the HOSTNAME
        // in the datagram is not checked.
        if (host != "localhost") {
            EXPECT_NE(line.find(" ::1 no colon " + marker), std::string::npos) << line;
        }
    }
}

// A stored severity name outside the list (misspelt, other case, empty) is sent as "Error"
// (3), never as "Emergency", and the system log names it once however many alarms use it.
TEST(SysLogAlarm, UnknownSeverityIsSentAsErrorAndLoggedOnce) {
    // The scope supplies the program's own log, read back through LogText after the sends.
    AppDirScope scope;
    struct Case {
        const char* severity;
        const char* text;
        const char* expect;
    } cases[] = {
        {"Emergancy", "sev-unknown-1", "pri=131|"},
        {"Emergancy", "sev-unknown-2", "pri=131|"},
        {"error", "sev-unknown-3", "pri=131|"},
        {"", "sev-unknown-4", "pri=131|"},
        {"Warning", "sev-known-5", "pri=132|"},
    };
    // Under Local Use Zero (16), the fallback Error 3 gives 131, while Warning 4 gives 132.
    for (const auto& c : cases) {
        ThreadSysLog s(Server(), Params("Local Use Zero", c.severity), c.text);
        s.Execute();
        EXPECT_EQ(s.status, "Sent") << c.text;
        const std::string line = Received(c.text);
        EXPECT_EQ(line.rfind(c.expect, 0), 0u) << line;
    }
    const std::string log = scope.LogText();
    // "Emergancy" is used by two alarms yet must be logged exactly once.
    EXPECT_EQ(CountLines(log, "SysLog severity \"Emergancy\" is unknown; the alarm is sent with severity \"Error\"."), 1)
        << log;
    EXPECT_EQ(CountLines(log, "SysLog severity \"error\" is unknown"), 1) << log;
    EXPECT_EQ(CountLines(log, "SysLog severity \"\" is unknown"), 1) << log;
    // A known severity such as "Warning" produces no log line at all.
    EXPECT_EQ(CountLines(log, "\"Warning\""), 0) << log;
}
