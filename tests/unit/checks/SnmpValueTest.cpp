// The SNMP check's pure parts: OIDs and numbers as text, the value shown for an OCTET
// STRING, the comparisons, and the paths that end before any traffic.
#include "checks/CheckBuilders.h"
#include "checks/SnmpValue.h"
#include "checks/ThreadSNMPCheck.h"
#include "store/ServiceRules.h"
#include "store/SnmpRules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

// Dotted decimal parses to its arcs in order; a leading dot is accepted and dropped, and
// 4294967295 is still taken as an arc.
TEST(SnmpRules, Oids) {
    EXPECT_EQ(ParseSnmpOid("1.3.6.1.2.1.1.3.0"), (std::vector<unsigned long>{1, 3, 6, 1, 2, 1, 1, 3, 0}));
    EXPECT_EQ(ParseSnmpOid(".1.3.4294967295"), (std::vector<unsigned long>{1, 3, 4294967295ul}));
    // Each text here must be refused: empty or a lone dot, trailing or doubled dots, letters, a
    // sign, an arc one past 4294967295 or far larger, a leading space, and a comma used as the
    // separator.
    for (const char* bad : {"", ".", "1.", "1..3", "1.3.x", "1.3.-1", "1.3.4294967296", "1.3.99999999999",
                            " 1.3", "1,3"}) {
        EXPECT_FALSE(IsSnmpOid(bad)) << bad;
    }
    // One arc plus 127 more gives 128 arcs, the most accepted; a 129th arc makes the OID invalid.
    std::string longest = "1";
    for (int i = 1; i < 128; ++i) longest += ".1";
    EXPECT_TRUE(IsSnmpOid(longest));
    EXPECT_FALSE(IsSnmpOid(longest + ".1"));
}

TEST(SnmpRules, Numbers) {
    struct Case {
        const char* text;
        bool ok;
        long double value;
    };
    // Spaces around the number, a sign, an exponent and a missing leading digit all parse. Hex,
    // inf, nan, a dangling exponent, trailing letters, inner spaces and an exponent past the range
    // are refused.
    const Case cases[] = {
        {"90", true, 90},           {" -7 ", true, -7},       {"+3.5", true, 3.5},
        {"1e3", true, 1000},        {".5", true, 0.5},        {"18446744073709551615", true, 18446744073709551615.0L},
        {"", false, 0},             {"-", false, 0},          {"0x10", false, 0},
        {"inf", false, 0},          {"nan", false, 0},        {"1e", false, 0},
        {"12abc", false, 0},        {"1e999999", false, 0},   {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        const auto v = ParseSnmpNumber(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        // The value is compared only when the text parsed and was expected to parse, so a wrong
        // refusal is reported once, by the has_value check.
        if (v && c.ok) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
    // Counters near 2^64 stay exact.
    EXPECT_LT(*ParseSnmpNumber("18446744073709551614"), *ParseSnmpNumber("18446744073709551615"));
}

TEST(SnmpValue, Comparisons) {
    using O = SnmpCompareOutcome;
    const SnmpValue n72{SnmpValue::Kind::Number, "72"};
    const SnmpValue text{SnmpValue::Kind::Text, "Linux rack 7"};
    const SnmpValue big{SnmpValue::Kind::Number, "18446744073709551615"};
    struct Case {
        SnmpValue value;
        const char* op;
        const char* threshold;
        O expected;
    };
    // An empty operator passes whatever the threshold. Numbers compare by value, so 72 equals 72.0
    // and 072. Contains tests the value's text, and it is case-sensitive, as text equality is. A
    // missing or unparsable threshold for a numeric operator, or an unknown operator, gives
    // BadThreshold rather than Fail.
    const Case cases[] = {
        {n72, "", "", O::Pass},          {text, "", "whatever", O::Pass},
        {n72, ">", "90", O::Fail},       {n72, ">", "71.9", O::Pass},      {n72, ">=", "72", O::Pass},
        {n72, "<", "72", O::Fail},       {n72, "<=", "72.0", O::Pass},     {n72, "=", "72.0", O::Pass},
        {n72, "=", "072", O::Pass},      {n72, "!=", "72", O::Fail},       {n72, "!=", "73", O::Pass},
        {n72, "contains", "7", O::Pass}, {text, "contains", "rack", O::Pass}, {text, "contains", "Rack", O::Fail},
        {text, "=", "Linux rack 7", O::Pass}, {text, "=", "linux rack 7", O::Fail}, {text, "!=", "x", O::Pass},
        {text, ">", "0", O::Fail},       // a text is no number: the check fails, it does not guess
        {n72, ">", "ninety", O::BadThreshold}, {n72, ">", "", O::BadThreshold}, {n72, "~", "1", O::BadThreshold},
        {big, ">", "18446744073709551614", O::Pass}, {big, "=", "18446744073709551615", O::Pass},
        {SnmpValue{SnmpValue::Kind::Number, "-2147483648"}, "<", "0", O::Pass},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareSnmpValue(c.value, c.op, c.threshold), c.expected)
            << c.value.text << " " << c.op << " " << c.threshold;
    }
}

TEST(SnmpValue, OctetStrings) {
    // Wraps SnmpOctetsText over a std::string's bytes, with 512 as the display limit unless a case
    // passes its own.
    const auto text = [](const std::string& bytes, size_t max = 512) {
        return SnmpOctetsText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), max);
    };
    EXPECT_EQ(text("Linux box"), "Linux box");
    // Trailing NUL bytes are dropped before the text or hex choice, so the rest shows as text.
    EXPECT_EQ(text(std::string("padded\0\0", 8)), "padded");
    // Bytes that are not printable text turn the whole value into uppercase hex after 0x, two
    // digits per byte: 6 bytes give 12 digits.
    EXPECT_EQ(text(std::string("\x00\x1A\x2B\x3C\x4D\x5E", 6)), "0x001A2B3C4D5E");
    EXPECT_EQ(text("r\xC3\xA4" "ck"), "r\xC3\xA4" "ck");  // UTF-8 stays text
    EXPECT_EQ(text("abc\x1b[2Jdef"), "0x6162631B5B324A646566");  // no terminal escapes as text
    // 2000 bytes are cut to the 100 given, giving the first 100 characters plus three dots.
    EXPECT_EQ(text(std::string(2000, 'a'), 100), std::string(100, 'a') + "...");
    EXPECT_EQ(text(""), "");
}

// What ends before any datagram: the target and the stored settings.
TEST(SnmpCheck, ErrorsBeforeAnyTraffic) {
    // Builds an SNMP row with a host and an OID that pass, lets the given pairs override them, and
    // requires the builder to return a ThreadSNMPCheck whose Execute fails. The result text is
    // returned for comparison.
    const auto run = [](std::initializer_list<std::pair<const char*, std::string>> values) {
        ServiceRow row = NewServiceRow("SNMP");
        row.Set("ip", "127.0.0.1");
        row.Set("snmp_oid", "1.3.6.1.2.1.1.3.0");
        for (const auto& [c, v] : values) row.Set(c, v);
        std::unique_ptr<CheckItem> check = BuildCheck(row);
        EXPECT_NE(dynamic_cast<ThreadSNMPCheck*>(check.get()), nullptr);
        check->Execute();
        EXPECT_FALSE(check->passed);
        EXPECT_EQ(check->status, "Failed");
        return check->result_text;
    };
    // Host and port open each message: a blank host leaves the host part empty beside the default
    // port 161, while ports 0 and 70000 show as stored.
    EXPECT_EQ(run({{"ip", ""}}), "[:161 SNMP Get Error:ERR10001 Host/IP required]");
    EXPECT_EQ(run({{"port", "0"}}), "[127.0.0.1:0 SNMP Get Error:ERR10002 Port required]");
    EXPECT_EQ(run({{"port", "70000"}}), "[127.0.0.1:70000 SNMP Get Error:Port 70000 is out of range (1 to 65535).]");
    // A name that does not resolve fails with ERR10003 before any datagram.
    EXPECT_EQ(run({{"ip", "no-such-host.invalid"}}), "[no-such-host.invalid:161 SNMP Get Error:ERR10003 Invalid Host/IP]");
    EXPECT_EQ(run({{"snmp_oid", ""}}), "[127.0.0.1:161 SNMP Get Error:Empty OID.]");
    EXPECT_EQ(run({{"snmp_oid", "sysUpTime.0"}}), "[127.0.0.1:161 SNMP Get Error:Invalid OID: sysUpTime.0]");
    EXPECT_EQ(run({{"snmp_version", "4"}}), "[127.0.0.1:161 SNMP Get Error:Invalid SNMP version '4'.]");
    // SNMPv3 with a five-character authentication password is refused by the same eight-character
    // rule the stored settings use.
    EXPECT_EQ(run({{"snmp_version", "3"}, {"snmp_user", "u"}, {"snmp_auth_password", "short"}}),
              "[127.0.0.1:161 SNMP Get Error:SNMPv3 authentication password must be at least 8 characters.]");
}
