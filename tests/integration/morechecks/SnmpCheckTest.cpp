// The SNMP check against snmpd on loopback (v1, v2c, v3 users with SHA/AES, SHA-512/AES-256
// and MD5), and against small agents that misbehave: garbage, a flood of datagrams, answers
// to another request or another OID, and absurd values; and a trap sent from a fixed local
// port before them.
#include "LoopbackServers.h"
#include "alarms/TrapSender.h"
#include "checks/CheckBuilders.h"
#include "checks/ThreadSNMPCheck.h"
#include "store/ServiceRules.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

using Columns = std::vector<std::pair<std::string, std::string>>;

// What one probe leaves behind: the pass flag, the result text and the response time in
// milliseconds, copied out of the check before it is destroyed.
struct Outcome {
    bool passed;
    std::string text;
    long long ms;
};

// Builds the check the way a stored service row would: an SNMP row for loopback with a 2000 ms
// timeout, then each given column in order. A column named again later is set again later, which
// the 1000 ms timeout cases rely on.
Outcome Probe(int port, const Columns& columns) {
    ServiceRow row = NewServiceRow("SNMP");
    row.Set("ip", "127.0.0.1");
    row.Set("port", std::to_string(port));
    row.Set("timeout", "2000");
    for (const auto& [c, v] : columns) row.Set(c, v);
    std::unique_ptr<CheckItem> check = BuildCheck(row);
    check->Execute();
    // Every probe in every test also checks that the status word agrees with the pass flag.
    EXPECT_EQ(check->status, check->passed ? "Passed" : "Failed");
    return {check->passed, check->result_text, check->response_time};
}

// The common start of every result text; the cases supply the rest, including the closing bracket.
std::string Head(int port) { return "[127.0.0.1:" + std::to_string(port); }

// Dotted OIDs in the system group that the tests ask the fixture agent for: description, uptime,
// location and services.
const char* const kSysDescr = "1.3.6.1.2.1.1.1.0";
const char* const kSysUpTime = "1.3.6.1.2.1.1.3.0";
const char* const kSysLocation = "1.3.6.1.2.1.1.6.0";
const char* const kSysServices = "1.3.6.1.2.1.1.7.0";

// Version 2c with the community the fixture agent is configured with; comparison columns are added
// with With.
Columns V2c(const std::string& oid) {
    return {{"snmp_version", "2c"}, {"snmp_community", test::ServerValue("snmpd", "COMMUNITY")}, {"snmp_oid", oid}};
}

// A version 3 user with SHA authentication and AES privacy. The password parameters let a case
// spoil just one of the two keys.
Columns V3(const std::string& oid, const std::string& authPassword = test::ServerValue("snmpd", "V3_AUTH_PASSWORD"),
           const std::string& privPassword = test::ServerValue("snmpd", "V3_PRIV_PASSWORD")) {
    return {{"snmp_version", "3"},           {"snmp_user", test::ServerValue("snmpd", "V3_USER")},
            {"snmp_auth_protocol", "SHA"},   {"snmp_auth_password", authPassword},
            {"snmp_priv_protocol", "AES"},   {"snmp_priv_password", privPassword},
            {"snmp_oid", oid}};
}

// Appends columns after the base set. Probe sets them in order, so With(V2c(x), {{"snmp_version",
// "1"}}) sets "2c" and then "1".
Columns With(Columns c, const Columns& more) {
    c.insert(c.end(), more.begin(), more.end());
    return c;
}

// --- a little BER, for the agents that misbehave ---

std::string Tlv(unsigned char tag, const std::string& content) {
    // BER definite length. Below 128 it is one byte; 128 to 255 is 0x81 plus one byte; anything
    // larger is 0x82 plus two bytes. For example, 60000 (0xEA60) becomes 82 EA 60.
    std::string out(1, static_cast<char>(tag));
    const size_t n = content.size();
    if (n < 128) {
        out += static_cast<char>(n);
    } else if (n < 256) {
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    return out + content;
}

// Reads one TLV at `pos`: its tag, and the position and length of its content.
bool ReadTlv(const std::string& d, size_t pos, unsigned char& tag, size_t& start, size_t& length) {
    // Needs at least the tag and the first length byte.
    if (pos + 2 > d.size()) return false;
    tag = static_cast<unsigned char>(d[pos]);
    size_t len = static_cast<unsigned char>(d[pos + 1]);
    start = pos + 2;
    // Long form: the low seven bits count the length bytes that follow. Only one or two are
    // accepted, the same forms Tlv writes. For example, 82 01 2C gives a length of 300 and moves
    // start past the three length bytes.
    if (len & 0x80) {
        const size_t bytes = len & 0x7F;
        if (bytes == 0 || bytes > 2 || start + bytes > d.size()) return false;
        len = 0;
        for (size_t i = 0; i < bytes; ++i) len = len << 8 | static_cast<unsigned char>(d[start + i]);
        start += bytes;
    }
    length = len;
    // Fails when the content would run past the end of the data, so callers may take substrings
    // from start and length without further checks.
    return start + length <= d.size();
}

// The parts of a v1/v2c GET the answer repeats: the community, the request id and the OID
// (each as its whole TLV but the community).
struct Get {
    // The community holds its content only. requestId and oid hold the whole TLV (tag, length and
    // content), so Answer can paste them back byte for byte.
    std::string community, requestId, oid;
};

// Walks a v1/v2c GET one level at a time. Any mismatch returns nullopt, and Agent then stays
// silent; a version 3 message never gets past the community step. Entering a TLV continues at
// start, and stepping over one continues at start + len.
std::optional<Get> ParseGet(const std::string& d) {
    unsigned char tag;
    size_t start, len, pos;
    if (!ReadTlv(d, 0, tag, start, len) || tag != 0x30) return std::nullopt;
    pos = start;
    if (!ReadTlv(d, pos, tag, start, len) || tag != 0x02) return std::nullopt;  // version
    pos = start + len;
    if (!ReadTlv(d, pos, tag, start, len) || tag != 0x04) return std::nullopt;
    Get g;
    g.community = d.substr(start, len);
    pos = start + len;
    if (!ReadTlv(d, pos, tag, start, len) || tag != 0xA0) return std::nullopt;
    // Enters the GET PDU, whose first element is the request id.
    pos = start;
    if (!ReadTlv(d, pos, tag, start, len)) return std::nullopt;
    // Keeps the request id from its tag to the end of its content, whatever its tag.
    g.requestId = d.substr(pos, start + len - pos);
    pos = start + len;
    // Error status and error index are stepped over without checking their tags.
    for (int skip = 0; skip < 2; ++skip) {  // error status and index
        if (!ReadTlv(d, pos, tag, start, len)) return std::nullopt;
        pos = start + len;
    }
    if (!ReadTlv(d, pos, tag, start, len) || tag != 0x30) return std::nullopt;  // the list
    // Reads the first binding inside the list, reusing start as input and output. Any further
    // bindings are ignored.
    if (!ReadTlv(d, start, tag, start, len) || tag != 0x30) return std::nullopt;  // one binding
    pos = start;
    if (!ReadTlv(d, pos, tag, start, len) || tag != 0x06) return std::nullopt;
    // The whole OID TLV, so an answer can compare or echo it exactly.
    g.oid = d.substr(pos, start + len - pos);
    return g;
}

// A v2c answer to `g` with one binding.
std::string Answer(const Get& g, const std::string& value, const std::string& oid, int errorStatus = 0,
                   const std::string& requestId = {}) {
    // A response PDU (0xA2) inside a version 2c message. It carries the request's id, or the given
    // one in its place, one error-status byte, a zero error index, and one binding made of the OID
    // TLV followed by `value`, which must already be a complete TLV. The error status is written
    // as a single byte, so it must fit in one signed byte.
    return Tlv(0x30, Tlv(0x02, std::string(1, '\x01')) + Tlv(0x04, g.community) +
                         Tlv(0xA2, (requestId.empty() ? g.requestId : requestId) +
                                       Tlv(0x02, std::string(1, static_cast<char>(errorStatus))) +
                                       Tlv(0x02, std::string(1, '\0')) + Tlv(0x30, Tlv(0x30, oid + value))));
}

// A UDP agent that answers each GET with what `reply` makes of it.
test::UdpResponder Agent(std::function<std::optional<std::string>(const Get&)> reply) {
    // The reply function is captured by value, so it outlives the argument. Datagrams that do not
    // parse as a GET get no answer at all.
    return test::UdpResponder([reply](const std::string& request) -> std::optional<std::string> {
        const auto g = ParseGet(request);
        if (!g) return std::nullopt;
        return reply(*g);
    });
}

// Sends datagrams to whoever asked, as fast as it can, until it is destroyed.
class FloodAgent {
public:
    // Binds a free loopback UDP port. Until the first request arrives, the thread polls in 50 ms
    // steps. After that it keeps sending the junk datagram to the last sender on every pass of the
    // loop.
    FloodAgent() {
        fd_ = test::BindLoopback(SOCK_DGRAM, port_);
        thread_ = std::thread([this] {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            bool asked = false;
            char buf[2048];
            // The junk datagram is cut short, so the check can never read it.
            const std::string junk = "\x30\x0b\x02\x01\x01\x04\x06public";  // cut short
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                // Once asked, the poll timeout drops to zero, so sending never waits. A later
                // request still updates the destination.
                if (poll(&p, 1, asked ? 0 : 50) > 0 &&
                    recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) >= 0)
                    asked = true;
                if (asked) sendto(fd_, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        });
    }
    // Stops and joins the thread before closing the socket, so the thread never uses a closed
    // descriptor.
    ~FloodAgent() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }

private:
    // port_ is filled in by BindLoopback; stop_ is read by the sending thread.
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(SnmpCheck, RealAgentValuesAndComparisons) {
    const int port = test::ServerPort("snmpd");
    const std::string head = Head(port);
    const std::string location = test::ServerValue("snmpd", "LOCATION");

    // sysDescr: the kernel's name and more, whatever it is.
    const Outcome descr = Probe(port, V2c(kSysDescr));
    EXPECT_TRUE(descr.passed) << descr.text;
    // rfind(prefix, 0) == 0 is a prefix test. Only "Linux" is fixed; the rest of the description
    // depends on the host.
    EXPECT_EQ(descr.text.rfind(head + " SNMP Get Succeed:1.3.6.1.2.1.1.1.0 = Linux", 0), 0u) << descr.text;

    // sysUpTime compared > 0: a number of hundredths of a second.
    const Outcome up = Probe(port, With(V2c(kSysUpTime), {{"snmp_operator", ">"}, {"snmp_value", "0"}}));
    EXPECT_TRUE(up.passed) << up.text;
    // The uptime must be a positive whole number without a leading zero, since it was compared
    // with > 0.
    EXPECT_TRUE(std::regex_match(up.text, std::regex(R"(\[127\.0\.0\.1:\d+ SNMP Get Succeed:1\.3\.6\.1\.2\.1\.1\.3\.0 = [1-9]\d*\])")))
        << up.text;

    struct Case {
        Columns columns;
        bool passed;
        std::string text;
    };
    // The services value of 72 comes from the fixture agent. An OID given with a leading dot is
    // shown without it.
    const Case cases[] = {
        {With(V2c(kSysServices), {{"snmp_operator", ">"}, {"snmp_value", "90"}}), false,
         head + " SNMP Value Error:1.3.6.1.2.1.1.7.0 = 72, expected > 90]"},
        {With(V2c(kSysServices), {{"snmp_operator", "<="}, {"snmp_value", "72"}}), true,
         head + " SNMP Get Succeed:1.3.6.1.2.1.1.7.0 = 72]"},
        {With(V2c("." + std::string(kSysLocation)), {{"snmp_operator", "contains"}, {"snmp_value", "rack"}}), true,
         head + " SNMP Get Succeed:1.3.6.1.2.1.1.6.0 = " + location + "]"},
        {With(V2c(kSysLocation), {{"snmp_operator", "="}, {"snmp_value", "elsewhere"}}), false,
         head + " SNMP Value Error:1.3.6.1.2.1.1.6.0 = " + location + ", expected = elsewhere]"},
        // A text is no number: compared with > it fails, it is not guessed at.
        {With(V2c(kSysLocation), {{"snmp_operator", ">"}, {"snmp_value", "0"}}), false,
         head + " SNMP Value Error:1.3.6.1.2.1.1.6.0 = " + location + ", expected > 0]"},
        // A threshold that is no number, stored around the forms.
        {With(V2c(kSysServices), {{"snmp_operator", ">="}, {"snmp_value", "lots"}}), false,
         head + " SNMP Value Error:1.3.6.1.2.1.1.7.0 = 72, cannot compare with >= 'lots']"},
        // Version 1 with the same community.
        {With(V2c(kSysLocation), {{"snmp_version", "1"}}), true,
         head + " SNMP Get Succeed:1.3.6.1.2.1.1.6.0 = " + location + "]"},
    };
    for (const Case& c : cases) {
        const Outcome o = Probe(port, c.columns);
        // Each case checks both the pass flag and the exact text.
        EXPECT_EQ(o.passed, c.passed) << o.text;
        EXPECT_EQ(o.text, c.text);
    }
}

TEST(SnmpCheck, RealAgentErrors) {
    const int port = test::ServerPort("snmpd");
    const std::string head = Head(port);
    struct Case {
        Columns columns;
        std::string text;
    };
    // Version 1 reports a missing object with the same text as 2c. A wrong community gets no
    // answer, so it fails by timeout with the shortened 1000 ms.
    const Case cases[] = {
        {V2c("1.3.6.1.2.1.1.99.0"), head + " SNMP Get Error:No such object: 1.3.6.1.2.1.1.99.0]"},
        {V2c("1.3.6.1.2.1.1.1.7"), head + " SNMP Get Error:No such instance: 1.3.6.1.2.1.1.1.7]"},
        {With(V2c("1.3.6.1.2.1.1.99.0"), {{"snmp_version", "1"}}),
         head + " SNMP Get Error:No such object: 1.3.6.1.2.1.1.99.0]"},
        // An agent does not answer a wrong community.
        {With(V2c(kSysDescr), {{"snmp_community", "wrong-community"}, {"timeout", "1000"}}),
         head + " SNMP Get Error:Timeout (no answer within 1000 ms)]"},
        {V3(kSysDescr, "wrongpassword"),
         head + " SNMP Get Error:Authentication failure (wrong password or authentication protocol)]"},
        {With(V3(kSysDescr), {{"snmp_user", "nobody-here"}}), head + " SNMP Get Error:Unknown user name]"},
        {With(V3(kSysDescr), {{"snmp_auth_protocol", "MD5"}}),
         head + " SNMP Get Error:Authentication failure (wrong password or authentication protocol)]"},
    };
    for (const Case& c : cases) {
        const Outcome o = Probe(port, c.columns);
        EXPECT_FALSE(o.passed) << o.text;
        EXPECT_EQ(o.text, c.text);
    }
    // A wrong privacy password: the agent cannot read the request and stays silent.
    const Outcome priv = Probe(port, With(V3(kSysDescr, test::ServerValue("snmpd", "V3_AUTH_PASSWORD"), "wrongprivacy"),
                                          {{"timeout", "1000"}}));
    // With a wrong privacy key only, the failure is the timeout and not an authentication error.
    EXPECT_FALSE(priv.passed);
    EXPECT_EQ(priv.text, head + " SNMP Get Error:Timeout (no answer within 1000 ms)]");
}

TEST(SnmpCheck, RealAgentVersion3Users) {
    const int port = test::ServerPort("snmpd");
    const std::string head = Head(port);
    const std::string location = test::ServerValue("snmpd", "LOCATION");
    const std::string strong = test::ServerValue("snmpd", "V3_STRONG_PASSWORD");
    const std::string md5 = test::ServerValue("snmpd", "V3_MD5_PASSWORD");
    // Four users: SHA/AES, SHA-512/AES-256, MD5 without privacy (empty priv protocol) and MD5/DES.
    // All read the same location.
    const Columns users[] = {
        V3(kSysLocation),
        {{"snmp_version", "3"}, {"snmp_user", test::ServerValue("snmpd", "V3_STRONG_USER")},
         {"snmp_auth_protocol", "SHA-512"}, {"snmp_auth_password", strong}, {"snmp_priv_protocol", "AES-256"},
         {"snmp_priv_password", strong}, {"snmp_oid", kSysLocation}},
        {{"snmp_version", "3"}, {"snmp_user", test::ServerValue("snmpd", "V3_MD5_USER")},
         {"snmp_auth_protocol", "MD5"}, {"snmp_auth_password", md5}, {"snmp_priv_protocol", ""},
         {"snmp_oid", kSysLocation}},
        {{"snmp_version", "3"}, {"snmp_user", test::ServerValue("snmpd", "V3_DES_USER")},
         {"snmp_auth_protocol", "MD5"}, {"snmp_auth_password", test::ServerValue("snmpd", "V3_DES_PASSWORD")},
         {"snmp_priv_protocol", "DES"}, {"snmp_priv_password", test::ServerValue("snmpd", "V3_DES_PASSWORD")},
         {"snmp_oid", kSysLocation}},
    };
    for (const Columns& c : users) {
        const Outcome o = Probe(port, c);
        EXPECT_TRUE(o.passed) << o.text;
        EXPECT_EQ(o.text, head + " SNMP Get Succeed:1.3.6.1.2.1.1.6.0 = " + location + "]");
    }
    // The keys of one run never serve the next: the right password after a wrong one works,
    // and a wrong one after a right one fails.
    EXPECT_FALSE(Probe(port, V3(kSysLocation, "wrongpassword")).passed);
    // A right password right after a wrong one must pass, so no state from the failed run may
    // carry over.
    EXPECT_TRUE(Probe(port, V3(kSysLocation)).passed);
    EXPECT_FALSE(Probe(port, V3(kSysLocation, "wrongpassword")).passed);
}

// Checks of every version at once on several threads, as the pool runs them: each gets its
// own answer.
TEST(SnmpCheck, ConcurrentRunsKeepTheirOwnSessions) {
    const int port = test::ServerPort("snmpd");
    const std::string head = Head(port);
    const std::string location = test::ServerValue("snmpd", "LOCATION");
    std::vector<std::thread> threads;
    // Each thread appends mismatches only to its own slot. The slots are compared after every
    // thread has been joined.
    std::vector<std::string> failures(6);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                // (t + i) % 3 rotates the kinds, so each thread runs all three and the threads are
                // at different kinds at once. For example, thread 0 runs 0, 1, 2, 0, 1 and thread
                // 1 runs 1, 2, 0, 1, 2.
                const int kind = (t + i) % 3;
                const Outcome o = kind == 0   ? Probe(port, V2c(kSysLocation))
                                  : kind == 1 ? Probe(port, V3(kSysLocation))
                                              : Probe(port, V3(kSysLocation, "wrongpassword"));
                const std::string expected =
                    kind == 2 ? head + " SNMP Get Error:Authentication failure (wrong password or authentication protocol)]"
                              : head + " SNMP Get Succeed:1.3.6.1.2.1.1.6.0 = " + location + "]";
                if (o.text != expected) failures[t] += o.text + "\n";
            }
        });
    }
    for (auto& th : threads) th.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
}

TEST(SnmpCheck, AgentsThatMisbehave) {
    // Whole OID TLVs. The second differs from the requested one; its dotted form appears in the
    // expected text.
    const std::string sysDescrOid = std::string("\x06\x08\x2b\x06\x01\x02\x01\x01\x01\x00", 10);
    const std::string sysContactOid = std::string("\x06\x08\x2b\x06\x01\x02\x01\x01\x04\x00", 10);
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const Get&)> reply;
        Columns columns;
        bool passed;
        // The agent's port is only known once it runs, so each case holds the text after the port.
        std::string tail;  // the text after "[127.0.0.1:port"
    };
    // Datagrams the check cannot read, including an answer carrying a different request id, do not
    // end the run. They are counted and named in the timeout text. Unprintable octets are shown as
    // hex. 2^64 - 1 passes > 2^64 - 2, which a comparison through double could not tell apart.
    // Four bytes with the high bit set read as -2147483648. 1e99999 fits no number type.
    const Case cases[] = {
        {"garbage", [](const Get&) { return std::string("\x30\x82\xff\xff junk", 9); }, {{"timeout", "1000"}}, false,
         " SNMP Get Error:Timeout (no answer within 1000 ms; 1 datagram could not be read)]"},
        {"another request's answer",
         [](const Get& g) { return Answer(g, Tlv(0x04, "old"), g.oid, 0, Tlv(0x02, "\x7f\x7f\x7f\x7f")); },
         {{"timeout", "1000"}}, false,
         " SNMP Get Error:Timeout (no answer within 1000 ms; 1 datagram could not be read)]"},
        {"another OID", [&](const Get& g) { return Answer(g, Tlv(0x04, "x"), sysContactOid); }, {}, false,
         " SNMP Get Error:The answer is for another OID: 1.3.6.1.2.1.1.4.0]"},
        {"no such instance", [](const Get& g) { return Answer(g, std::string("\x81\x00", 2), g.oid); }, {}, false,
         " SNMP Get Error:No such instance: 1.3.6.1.2.1.1.1.0]"},
        {"end of MIB view", [](const Get& g) { return Answer(g, std::string("\x82\x00", 2), g.oid); }, {}, false,
         " SNMP Get Error:End of MIB view: 1.3.6.1.2.1.1.1.0]"},
        {"error status", [](const Get& g) { return Answer(g, std::string("\x05\x00", 2), g.oid, 5); }, {}, false,
         " SNMP Get Error:(genError) A general failure occured]"},
        {"binary octets", [](const Get& g) { return Answer(g, Tlv(0x04, std::string("\x00\x1a\x2b\xff", 4)), g.oid); },
         {}, true, " SNMP Get Succeed:1.3.6.1.2.1.1.1.0 = 0x001A2BFF]"},
        {"terminal escapes", [](const Get& g) { return Answer(g, Tlv(0x04, "ok\x1b[31m"), g.oid); }, {}, true,
         " SNMP Get Succeed:1.3.6.1.2.1.1.1.0 = 0x6F6B1B5B33316D]"},
        {"largest counter",
         [](const Get& g) { return Answer(g, Tlv(0x46, std::string("\x00\xff\xff\xff\xff\xff\xff\xff\xff", 9)), g.oid); },
         {{"snmp_operator", ">"}, {"snmp_value", "18446744073709551614"}}, true,
         " SNMP Get Succeed:1.3.6.1.2.1.1.1.0 = 18446744073709551615]"},
        {"negative integer", [](const Get& g) { return Answer(g, Tlv(0x02, std::string("\x80\x00\x00\x00", 4)), g.oid); },
         {{"snmp_operator", ">"}, {"snmp_value", "0"}}, false,
         " SNMP Value Error:1.3.6.1.2.1.1.1.0 = -2147483648, expected > 0]"},
        {"absurd threshold", [](const Get& g) { return Answer(g, Tlv(0x02, "\x05"), g.oid); },
         {{"snmp_operator", "<"}, {"snmp_value", "1e99999"}}, false,
         " SNMP Value Error:1.3.6.1.2.1.1.1.0 = 5, cannot compare with < '1e99999']"},
    };
    // A fresh agent for each case, destroyed at the end of the iteration. The timeout stays at
    // Probe's 2000 ms unless a case sets its own.
    for (const Case& c : cases) {
        auto agent = Agent(c.reply);
        const Outcome o = Probe(agent.port(), With({{"snmp_oid", kSysDescr}, {"snmp_community", "public"}}, c.columns));
        EXPECT_EQ(o.passed, c.passed) << c.name << ": " << o.text;
        EXPECT_EQ(o.text, Head(agent.port()) + c.tail) << c.name;
    }

    // A value of 60000 bytes is shown cut.
    auto big = Agent([](const Get& g) { return Answer(g, Tlv(0x04, std::string(60000, 'A')), g.oid); });
    // The 60000-byte value arrives in one datagram, yet only its first 512 characters appear,
    // followed by "...".
    const Outcome o = Probe(big.port(), {{"snmp_oid", kSysDescr}, {"snmp_community", "public"}});
    EXPECT_TRUE(o.passed) << o.text.substr(0, 200);
    EXPECT_EQ(o.text, Head(big.port()) + " SNMP Get Succeed:1.3.6.1.2.1.1.1.0 = " + std::string(512, 'A') + "...]");
}

// A peer that floods the check's socket ends the run after a bounded number of datagrams,
// long before its timeout.
TEST(SnmpCheck, AFloodEndsTheRun) {
    FloodAgent flood;
    // The timeout is set to 20000 ms, so failing well before it shows that the run ends after 1000
    // unreadable datagrams, as the text states.
    const Outcome o = Probe(flood.port(), {{"snmp_oid", kSysDescr}, {"snmp_community", "public"}, {"timeout", "20000"}});
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text, Head(flood.port()) + " SNMP Get Error:No answer among 1000 datagrams that could not be read]");
    EXPECT_LT(o.ms, 20000);
}

// Nothing listens: the run ends within its timeout with a failure.
TEST(SnmpCheck, NobodyListens) {
    // Binds and closes a socket to get a free port that nothing listens on. Only the start of the
    // error text is compared.
    int port = 0;
    const int fd = test::BindLoopback(SOCK_DGRAM, port);
    close(fd);
    const Outcome o = Probe(port, {{"snmp_oid", kSysDescr}, {"snmp_community", "public"}, {"timeout", "1000"}});
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.text.rfind(Head(port) + " SNMP Get Error:", 0), 0u) << o.text;
}

// A trap sent from a fixed local port leaves nothing behind for the checks: their requests
// leave from a port of their own, and two at once do not fight over the trap's port.
TEST(SnmpCheck, ATrapsLocalPortIsNotTakenOverByChecks) {
    int trapPort = 0, sinkPort = 0;
    // Bind and close to find a free port for the trap to leave from. The sink stays bound to
    // receive both the trap and the checks' requests.
    close(test::BindLoopback(SOCK_DGRAM, trapPort));  // a free port for the trap to leave from
    const int sink = test::BindLoopback(SOCK_DGRAM, sinkPort);
    {
        // The sender exists only inside this block. The object Acquire returns is kept in hold
        // until the block ends, and the trap is sent before the checks start.
        TrapSender trap;
        auto hold = trap.Acquire();
        trap.Reset();
        trap.SetLocalHost("127.0.0.1");
        trap.SetLocalPort(trapPort);
        trap.SetVersion(2);
        trap.Config("TrapPort=" + std::to_string(sinkPort));
        trap.SendTrap("127.0.0.1", "1.3.6.1.4.1.8072.2.3.0.1");
    }
    char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    pollfd p{sink, POLLIN, 0};
    // The trap must arrive within 2 seconds, or the rest of the test has nothing to compare
    // against.
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    ASSERT_GT(recvfrom(sink, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 0);
    EXPECT_EQ(ntohs(from.sin_port), trapPort);  // the trap came from its port

    // Two checks at once against the sink, which records where their requests come from.
    std::vector<std::thread> checks;
    for (int i = 0; i < 2; ++i) {
        // The sink never answers, so each of the two concurrent checks ends with the 1000 ms
        // timeout.
        checks.emplace_back([&] {
            const Outcome o = Probe(sinkPort, {{"snmp_oid", kSysDescr}, {"snmp_community", "public"}, {"timeout", "1000"}});
            EXPECT_EQ(o.text, Head(sinkPort) + " SNMP Get Error:Timeout (no answer within 1000 ms)]");
        });
    }
    std::vector<int> sources;
    // Collects the source ports of up to two requests, waiting up to 1500 ms for each.
    while (sources.size() < 2 && poll(&p, 1, 1500) == 1) {
        len = sizeof from;
        if (recvfrom(sink, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) > 0)
            sources.push_back(ntohs(from.sin_port));
    }
    for (auto& t : checks) t.join();
    close(sink);
    ASSERT_EQ(sources.size(), 2u);
    // Neither request left from the trap's port, and the two did not share a port.
    EXPECT_NE(sources[0], trapPort);
    EXPECT_NE(sources[1], trapPort);
    EXPECT_NE(sources[0], sources[1]);
}
