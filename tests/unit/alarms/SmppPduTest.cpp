/*
 * Checks the SMPP side of the SMS sender: text converted to GSM 03.38 octets, the short message
 * cut to 254 octets, the octet layout of the bind, submit, unbind and enquire_link response PDUs,
 * the header parser and the sequence counter. Every PDU is compared as lowercase hex from the
 * local helper, so each expected string reads as octets, two digits each.
 */
#include "alarms/SmppPdu.h"

#include <gtest/gtest.h>

using namespace velmora::smpp;

namespace {
// Writes each byte as two lowercase hex digits, high nibble first, so the byte 0x1b becomes "1b".
std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}
} // namespace

TEST(Gsm0338, Characters) {
    struct Case {
        const char* text;
        const char* hex;
    } cases[] = {
        {"@£$A", "00010241"},
        {"{", "1b28"},
        {"^{}\\[~]€", "1b141b281b291b2f1b3c1b3d1b3e1b65"},
        {"ü é", "7e2005"},
        {"ú|", "2020"},          // outside both tables: blanks
        {"a\xff" "b", "612062"},  // a byte that is not UTF-8
        {"Ö\nÄ", "5c0a5b"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(EncodeGsm(c.text)), c.hex) << c.text;
}

TEST(Gsm0338, CutAt254OctetsWithoutSplittingEscapes) {
    EXPECT_EQ(EncodeShortMessage(std::string(200, 'x')), std::string(200, 'x'));
    EXPECT_EQ(EncodeShortMessage(std::string(254, 'x')), std::string(254, 'x'));
    EXPECT_EQ(EncodeShortMessage(std::string(300, 'x')), std::string(254, 'x'));
    // Each brace takes two octets, so 200 braces make 400 octets, and 254 octets hold exactly 127
    // whole pairs.
    EXPECT_EQ(EncodeShortMessage(std::string(200, '{')).size(), 254u);
    const std::string odd = EncodeShortMessage("y" + std::string(200, '{'));
    EXPECT_EQ(odd.size(), 253u);            // the 127th pair would not fit whole
    EXPECT_EQ(odd.back(), '\x28');
}

TEST(SmppPdu, Layout) {
    // The first four words are length, command id, status and sequence; 0x22 = 34 octets: 16 of
    // header, sys, pw and TCP each with a NUL (4 + 3 + 4), three single octets, and 123 with its
    // NUL (4).
    EXPECT_EQ(Hex(BindTransmitter(7, "sys", "pw", "TCP", 34, 1, 1, "123")),
              "00000022" "00000002" "00000000" "00000007"
              "73797300" "707700" "54435000" "22" "01" "01" "31323300");
    // Number fields keep only their low octet.
    EXPECT_EQ(Hex(BindTransmitter(0, "", "", "", 0x134, 0x101, 2, "")).substr(32), "0000003401020" "0");
    // 0x2a = 42 octets: 16 of header plus 26 of body, which ends in the length octet 03 and the
    // three octets of {A.
    const std::string sm = SubmitSm(1, 1, 1, "99", 1, 1, "0123", EncodeShortMessage("{A"));
    EXPECT_EQ(Hex(sm), "0000002a" "00000004" "00000000" "00000001"
                       "00" "01" "01" "393900" "01" "01" "3031323300"
                       "00" "00" "00" "00" "00" "01" "00" "00" "00" "03" "1b2841");
    EXPECT_EQ(Hex(Unbind(5)), "00000010000000060000000000000005");
    // A response carries its command id with the top bit set, hence 0x80000015.
    EXPECT_EQ(Hex(EnquireLinkResp(9)), "00000010800000150000000000000009");
    auto h = ParseHeader(sm);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->length, sm.size());
    EXPECT_EQ(h->id, kSubmitSm);
    // Text shorter than the 16 header octets gives no header.
    EXPECT_FALSE(ParseHeader("short"));
    EXPECT_EQ(FirstCString(std::string("msg-1\0rest", 10)), "msg-1");
}

TEST(SmppPdu, SequenceCounterWraps) {
    SetNextSequenceForTest(0);
    EXPECT_EQ(NextSequence(), 0u);
    EXPECT_EQ(NextSequence(), 1u);
    SetNextSequenceForTest(0x7FFFFFFF);
    EXPECT_EQ(NextSequence(), 0x7FFFFFFFu);
    // After 0x7FFFFFFF the counter goes on at 1, skipping 0.
    EXPECT_EQ(NextSequence(), 1u);
}
