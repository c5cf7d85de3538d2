// ThreadSMS and SmppClient against the test SMSC built on the npm package "smpp".
#include "AlarmTestUtil.h"
#include "alarms/SmppPdu.h"
#include "alarms/ThreadSMS.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>

using namespace velmora;
using namespace velmora::test;

namespace {

AlarmMethodSettings::Sms Smsc(const std::string& user, int timeout = 1000) {
    AlarmMethodSettings::Sms s;
    s.enabled = true;
    s.host = "127.0.0.1";
    s.port = ServerPort("smsc");
    s.authenticate = true;
    s.username = user;
    s.password = "pw";
    s.version = 34;
    s.system_type = "TCP";
    s.ton = s.npi = s.dest_ton = s.dest_npi = s.orig_ton = s.orig_npi = 1;
    s.originator = "4711";
    s.timeout = timeout;
    return s;
}

std::string Records() { return ServerValue("smsc", "RECORDS"); }

const char* kBindFail = "[ERR00802 : SMPP Binding Failed, please make sure username, password, "
                        "TON/NPI/System Type/Version/OA are correct. : ";
const char* kSendFail = "[ERR00803 : SMPP Sending Failed, please make sure Dest TON/NPI and Orig TON/NPI are "
                        "correct. : ";

} // namespace

// SetNextSequenceForTest(0) makes the bind take sequence number 0 and the submit on the same
// client take 1, so one counter numbers both PDUs.
TEST(SmsAlarm, SubmitsGsmTextWithSharedSequence) {
    smpp::SetNextSequenceForTest(0);
    ThreadSMS sms(Smsc("first"), "0123456", "{A} ü");
    sms.Execute();
    EXPECT_EQ(sms.result_text, "[SMPP Alarm Sent Succeed]");
    EXPECT_EQ(sms.status, "Sent");
    EXPECT_TRUE(sms.sent);

    // The bind is found by its system_id, and there must be exactly one, so the connection key
    // taken from it is unambiguous.
    auto binds = LinesWith(Records(), {"\"command\":\"bind_transmitter\"", "\"system_id\":\"first\""});
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_NE(binds[0].find("\"sequence_number\":0,"), std::string::npos) << binds[0];
    EXPECT_NE(binds[0].find("\"interface_version\":34"), std::string::npos);
    EXPECT_NE(binds[0].find("\"system_type\":\"TCP\""), std::string::npos);
    EXPECT_NE(binds[0].find("\"address_range\":\"4711\""), std::string::npos);
    // The text before a record's first comma serves as its connection key; the later filters add
    // the comma so that one key cannot match a longer one.
    const std::string conn = binds[0].substr(0, binds[0].find(','));
    auto submits = LinesWith(Records(), {conn + ",", "\"command\":\"submit_sm\""});
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_NE(submits[0].find("\"sequence_number\":1,"), std::string::npos);
    EXPECT_NE(submits[0].find("\"destination_addr\":\"0123456\""), std::string::npos);
    // registered_delivery 1, data_coding 0, sm_default_msg_id 0, sm_length 7: "{" as 1b 28.
    EXPECT_NE(submits[0].find("0100000007" + Hex("\x1b\x28" "A" "\x1b\x29" " \x7e")), std::string::npos)
        << submits[0];
    // A successful delivery ends with exactly one unbind on the connection that did the submit.
    EXPECT_EQ(LinesWith(Records(), {conn + ",", "\"command\":\"unbind\""}).size(), 1u);
}

// With authentication off, the stored user name is never sent as system_id, even though the
// settings still hold it.
TEST(SmsAlarm, WithoutAuthenticationTheBindCarriesNoCredentials) {
    auto s = Smsc("stored-user");
    s.authenticate = false;
    ThreadSMS sms(s, "1", "x");
    sms.Execute();
    EXPECT_EQ(sms.status, "Sent");
    EXPECT_TRUE(LinesWith(Records(), {"\"system_id\":\"stored-user\""}).empty());
}

// A 3000 ms timeout leaves the submit waiting long enough for the test SMSC to send an
// enquire_link. The client must answer it with the request's sequence number, which the test
// expects to be 77, and the submit must still succeed.
TEST(SmsAlarm, EnquireLinkWhileSubmitWaits) {
    ThreadSMS sms(Smsc("enquire", 3000), "1", "x");
    sms.Execute();
    EXPECT_EQ(sms.result_text, "[SMPP Alarm Sent Succeed]");
    auto resp = LinesWith(Records(), {"\"command\":\"enquire_link_resp\""});
    ASSERT_FALSE(resp.empty());
    EXPECT_NE(resp.back().find("\"sequence_number\":77,"), std::string::npos) << resp.back();
}

// Each user name gives a different failure at the test SMSC. The result text is the bind or send
// prefix followed by the client's result number and "]".
TEST(SmsAlarm, FailuresCarryTheResultNumber) {
    struct Case {
        const char* user;
        std::string text;
    } cases[] = {
        {"refuse", std::string(kBindFail) + "14]"},
        {"silent", std::string(kBindFail) + "-1]"},
        {"nack", std::string(kBindFail) + "-3]"},
        {"nacksubmit", std::string(kSendFail) + "-3]"},
        {"refusesubmit", std::string(kSendFail) + "11]"},
        {"slowsubmit", std::string(kSendFail) + "-1]"},
        {"closemid", std::string(kSendFail) + "-4]"},
        {"absurd", std::string(kSendFail) + "-4]"},
    };
    for (const auto& c : cases) {
        // With the default 1000 ms timeout, one timed-out wait plus the unbind's wait is about
        // 2000 ms, so 2900 ms leaves a margin.
        const auto start = std::chrono::steady_clock::now();
        ThreadSMS sms(Smsc(c.user), "1", "x");
        sms.Execute();
        EXPECT_EQ(sms.result_text, c.text) << c.user;
        EXPECT_EQ(sms.status, "Error") << c.user;
        EXPECT_FALSE(sms.sent);
        // At most the bind's or the submit's wait plus the unbind's.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900)) << c.user;
    }
    // The submit that timed out is still followed by an unbind.
    const auto bind = LinesWith(Records(), {"\"system_id\":\"slowsubmit\""});
    // slowsubmit binds only once, so its key selects the one connection whose timed-out submit
    // must still be followed by a single unbind.
    ASSERT_EQ(bind.size(), 1u);
    const std::string conn = bind[0].substr(0, bind[0].find(','));
    EXPECT_EQ(LinesWith(Records(), {conn + ",", "\"command\":\"unbind\""}).size(), 1u);
}

// Each connection failure yields ERR00801 with a number. Port 0 is expected to give the same
// number as a closed port, and an empty host a different one.
TEST(SmsAlarm, ConnectionFailures) {
    auto s = Smsc("x");
    s.port = ClosedPort();
    ThreadSMS refused(s, "1", "x");
    refused.Execute();
    EXPECT_EQ(refused.result_text,
              "[ERR00801 : SMPP Connection Failed, please make sure SMPP URL and port are correct. : 111]");
    s.port = 0;
    ThreadSMS port0(s, "1", "x");
    port0.Execute();
    EXPECT_EQ(port0.result_text,
              "[ERR00801 : SMPP Connection Failed, please make sure SMPP URL and port are correct. : 111]");
    s.host = "";
    ThreadSMS noHost(s, "1", "x");
    noHost.Execute();
    EXPECT_EQ(noHost.result_text,
              "[ERR00801 : SMPP Connection Failed, please make sure SMPP URL and port are correct. : 113]");
}

// Bind and submit need an open connection and report kWrongState without one. Unbind on a client
// that is not bound returns 0, and a second Connect is refused. Unbind takes the client back to
// Connected, and Disconnect takes it to Disconnected.
TEST(SmppClientState, OperationsNeedTheirState) {
    SmppClient c;
    EXPECT_EQ(c.BindTransmitter("", "", "", 34, 1, 1, ""), SmppClient::kWrongState);
    EXPECT_EQ(c.SubmitMessage("1", 1, 1, "2", 1, 1, "x"), SmppClient::kWrongState);
    EXPECT_EQ(c.Unbind(), 0);
    ASSERT_EQ(c.Connect("127.0.0.1", ServerPort("smsc")), 0);
    EXPECT_EQ(c.Connect("127.0.0.1", ServerPort("smsc")), SmppClient::kWrongState);
    EXPECT_EQ(c.BindTransmitter("state", "", "", 34, 1, 1, ""), 0);
    EXPECT_EQ(c.GetState(), SmppClient::State::Bound);
    EXPECT_EQ(c.SubmitMessage("1", 1, 1, "2", 1, 1, "x"), 0);
    // MessageId holds the id from the last submit's response, here the test SMSC's "msg-1".
    EXPECT_EQ(c.MessageId(), "msg-1");
    EXPECT_EQ(c.Unbind(), 0);
    EXPECT_EQ(c.GetState(), SmppClient::State::Connected);
    c.Disconnect();
    EXPECT_EQ(c.GetState(), SmppClient::State::Disconnected);
}

// When the bound client has been idle for 300 ms, it sends enquire_link. Waiting for two of them
// on this connection shows the keep-alive repeats, and the client stays Bound throughout.
TEST(SmppClientState, KeepAliveSendsEnquireLinkWhenIdle) {
    SmppClient c;
    c.SetKeepAlive(true, 300);
    c.SetResponseTimeout(1000);
    ASSERT_EQ(c.Connect("127.0.0.1", ServerPort("smsc")), 0);
    ASSERT_EQ(c.BindTransmitter("keepalive", "", "", 34, 1, 1, ""), 0);
    const auto bind = LinesWith(Records(), {"\"system_id\":\"keepalive\""});
    ASSERT_EQ(bind.size(), 1u);
    const std::string conn = bind[0].substr(0, bind[0].find(','));
    EXPECT_TRUE(WaitUntil([&] { return LinesWith(Records(), {conn + ",", "\"command\":\"enquire_link\""}).size() >= 2; }));
    EXPECT_EQ(c.GetState(), SmppClient::State::Bound);
    EXPECT_EQ(c.Unbind(), 0);
    c.Disconnect();
}

// The "mute" session leaves enquire_link unanswered. Once the 300 ms response timeout passes, the
// client drops to Disconnected by itself. The later submit then fails with kWrongState, and
// Disconnect on a dropped client is still called.
TEST(SmppClientState, UnansweredKeepAliveDropsTheConnection) {
    SmppClient c;
    c.SetKeepAlive(true, 200);
    c.SetResponseTimeout(300);
    ASSERT_EQ(c.Connect("127.0.0.1", ServerPort("smsc")), 0);
    ASSERT_EQ(c.BindTransmitter("mute", "", "", 34, 1, 1, ""), 0);
    EXPECT_TRUE(WaitUntil([&] { return c.GetState() == SmppClient::State::Disconnected; }, 3000));
    EXPECT_EQ(c.SubmitMessage("1", 1, 1, "2", 1, 1, "x"), SmppClient::kWrongState);
    c.Disconnect();
}

// A text of 200 octets is one short_message of 200 octets at the SMSC, not cut at 160.
TEST(SmsAlarm, TwoHundredOctetTextArrivesWhole) {
    std::string text;
    // The letters A to Z repeat, each one octet, so the text is 200 octets. The test expects the
    // length field to be hex c8 (200).
    for (int i = 0; i < 200; ++i) text += static_cast<char>('A' + i % 26);
    ThreadSMS sms(Smsc("long200"), "200", text);
    sms.Execute();
    EXPECT_EQ(sms.result_text, "[SMPP Alarm Sent Succeed]");
    const auto bind = LinesWith(Records(), {"\"system_id\":\"long200\""});
    ASSERT_EQ(bind.size(), 1u);
    const std::string conn = bind[0].substr(0, bind[0].find(','));
    const auto submits = LinesWith(Records(), {conn + ",", "\"command\":\"submit_sm\""});
    ASSERT_EQ(submits.size(), 1u);
    // ... registered_delivery 1, data_coding 0, sm_default_msg_id 0, sm_length 200, the text.
    EXPECT_NE(submits[0].find("01000000c8" + Hex(text) + "\""), std::string::npos) << submits[0];
}

// Neither an SMSC that floods the connection and stops reading nor a host that never
// completes the handshake holds a delivery longer than its timeout (plus a tenth).
TEST(SmsAlarm, HostileSmscEndsWithinTheTimeout) {
    constexpr int kTimeout = 3000;
    // With a 3000 ms timeout, the limit is 3300 ms.
    const auto limit = std::chrono::milliseconds(kTimeout + kTimeout / 10);
    {
        const auto start = std::chrono::steady_clock::now();
        // The "flood" session stops reading. The submit's write or its wait must end within the
        // timeout with a send failure.
        ThreadSMS sms(Smsc("flood", kTimeout), "1", "x");
        sms.Execute();
        const auto took = std::chrono::steady_clock::now() - start;
        // The submit is cut short, whether its write or its wait hits the limit first.
        EXPECT_EQ(sms.result_text.rfind(kSendFail, 0), 0u) << sms.result_text;
        EXPECT_EQ(sms.status, "Error");
        EXPECT_LT(took, limit) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    }
    {
        // A listener whose accept queue is full: the kernel drops further SYNs, as a host
        // behind a dropping firewall does.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Binding with port 0 lets the kernel pick a free loopback port, and getsockname reads the
        // chosen port back into a.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // A backlog of 0 and two non-blocking connects fill the accept queue. The 200 ms sleep
        // lets those handshakes finish before the client tries, so the client's SYNs get no
        // answer.
        ASSERT_EQ(::listen(listener, 0), 0);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        std::vector<int> fillers;
        for (int i = 0; i < 2; ++i) {
            fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
            ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto s = Smsc("x", kTimeout);
        s.port = ntohs(a.sin_port);
        const auto start = std::chrono::steady_clock::now();
        ThreadSMS sms(s, "1", "x");
        sms.Execute();
        const auto took = std::chrono::steady_clock::now() - start;
        // The connect must fail with ETIMEDOUT no earlier than 50 ms before the timeout and no
        // later than the limit, which shows the connect itself is bounded by the setting.
        EXPECT_EQ(sms.result_text,
                  "[ERR00801 : SMPP Connection Failed, please make sure SMPP URL and port are correct. : " +
                      std::to_string(ETIMEDOUT) + "]");
        EXPECT_LT(took, limit) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        EXPECT_GE(took, std::chrono::milliseconds(kTimeout - 50));
        // The fillers are closed before the listener, and neither is ever accepted.
        for (int fd : fillers) ::close(fd);
        ::close(listener);
    }
}
