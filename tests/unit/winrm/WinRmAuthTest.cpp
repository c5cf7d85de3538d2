// The transport's choices before any traffic: the mechanism a user name asks for, the schemes
// a computer offers, the reading of the address, and base64.
#include "checks/WinRmAuth.h"

#include <gtest/gtest.h>

using namespace velmora::wmi;
using velmora::net::GssMechanism;

// A user@realm form picks Kerberos and upper-cases the realm after the last "@". A backslash
// domain, a plain name, or an empty user or realm part picks NTLM and leaves the name unchanged.
TEST(WinRmAuth, UserFormsChooseTheMechanism) {
    struct Case {
        const char* user;
        GssMechanism mech;
        const char* principal;
    } cases[] = {
        {"VELMORA\\wmiadmin", GssMechanism::Ntlm, "VELMORA\\wmiadmin"},
        {"wmiadmin", GssMechanism::Ntlm, "wmiadmin"},
        {"wmikrb@velmora.test", GssMechanism::Kerberos, "wmikrb@VELMORA.TEST"},
        {"first.last@Corp.Example.COM", GssMechanism::Kerberos, "first.last@CORP.EXAMPLE.COM"},
        {"a@b@REALM", GssMechanism::Kerberos, "a@b@REALM"},   // the last "@" starts the realm
        {"@REALM", GssMechanism::Ntlm, "@REALM"},              // no user part: not a principal
        {"user@", GssMechanism::Ntlm, "user@"},
        {"DOM\\user@x", GssMechanism::Ntlm, "DOM\\user@x"},    // a domain prefix means NTLM
    };
    for (const auto& c : cases) {
        const WinRmUser u = ParseUser(c.user);
        EXPECT_EQ(u.mechanism, c.mech) << c.user;
        EXPECT_EQ(u.principal, c.principal) << c.user;
    }
}

// Scheme names match without regard to case, a token after Negotiate is kept, and one header may
// list several challenges separated by commas.
TEST(WinRmAuth, OffersFromAuthenticateHeaders) {
    AuthOffer o = ParseAuthenticate({"Negotiate", "Kerberos", "Basic realm=\"WSMAN\""});
    EXPECT_TRUE(o.negotiate && o.kerberos && o.basic);
    EXPECT_EQ(o.token, "");

    o = ParseAuthenticate({"negotiate TlRMTVNTUAACAAAA=="});
    EXPECT_TRUE(o.negotiate);
    EXPECT_FALSE(o.basic);
    EXPECT_EQ(o.token, "TlRMTVNTUAACAAAA==");

    o = ParseAuthenticate({"Basic realm=\"x\", Negotiate"});  // several challenges in one header
    EXPECT_TRUE(o.basic && o.negotiate);

    o = ParseAuthenticate({"Digest realm=\"a\", qop=\"auth\"", "NTLM"});
    // Digest and NTLM set none of the three flags.
    EXPECT_FALSE(o.negotiate || o.kerberos || o.basic);
    // An empty header list gives an empty token.
    EXPECT_TRUE(ParseAuthenticate({}).token.empty());
}

// A "#basic" fragment, in any case, sets basicOverHttp. Any fragment is cut from the url. https
// follows the scheme in any case. An IPv6 host loses its brackets, and user info is dropped from
// the host but kept in the url.
TEST(WinRmAuth, EndpointReading) {
    struct Case {
        const char* in;
        const char* url;
        const char* host;
        bool https, basic;
    } cases[] = {
        {"http://win1:5985/wsman", "http://win1:5985/wsman", "win1", false, false},
        {"HTTPS://win1.corp:5986/wsman", "HTTPS://win1.corp:5986/wsman", "win1.corp", true, false},
        {"http://10.0.0.5:5985/wsman#basic", "http://10.0.0.5:5985/wsman", "10.0.0.5", false, true},
        {"http://10.0.0.5:5985/wsman#BASIC", "http://10.0.0.5:5985/wsman", "10.0.0.5", false, true},
        {"http://10.0.0.5:5985/wsman#other", "http://10.0.0.5:5985/wsman", "10.0.0.5", false, false},
        {"http://[::1]:5985/wsman", "http://[::1]:5985/wsman", "::1", false, false},
        {"http://user@host/wsman", "http://user@host/wsman", "host", false, false},
    };
    for (const auto& c : cases) {
        const Endpoint e = ParseEndpoint(c.in);
        EXPECT_EQ(e.url, c.url) << c.in;
        EXPECT_EQ(e.host, c.host) << c.in;
        EXPECT_EQ(e.https, c.https) << c.in;
        EXPECT_EQ(e.basicOverHttp, c.basic) << c.in;
    }
}

// Each case is encoded and decoded back. The binary case holds NUL and 0xFF.
TEST(WinRmAuth, Base64) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"wmiadmin:wmipass", "d21pYWRtaW46d21pcGFzcw=="},
        {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(Base64Encode(plain), coded);
        std::string back;
        ASSERT_TRUE(Base64Decode(coded, back)) << coded;
        EXPECT_EQ(back, plain);
    }
    std::string out;
    // Decoding refuses a character outside the alphabet and data after padding.
    EXPECT_FALSE(Base64Decode("Zm9v!", out));
    EXPECT_FALSE(Base64Decode("Zg==Zg", out));
}
