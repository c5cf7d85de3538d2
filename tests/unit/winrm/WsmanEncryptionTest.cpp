// The framing of sealed WS-Management messages: the exact layout that WinRM peers expect,
// a round trip through binary data that holds boundary-like bytes, and bodies that must be
// refused rather than misread.
#include "checks/WsmanEncryption.h"

#include <gtest/gtest.h>

using namespace velmora::wmi;

// The body has two parts under the same boundary. The first names the protocol and the plain
// length of 42. The second starts with four bytes 03 00 00 00, the length of "SIG" in
// little-endian order, followed by the signature, then the sealed data, then the closing boundary.
TEST(WsmanEncryption, BodyLayoutIsTheWinRmOne) {
    const std::string body = BuildEncryptedBody("SIG", "DATA", 42);
    EXPECT_EQ(body,
              std::string("--Encrypted Boundary\r\n"
                          "\tContent-Type: application/HTTP-SPNEGO-session-encrypted\r\n"
                          "\tOriginalContent: type=application/soap+xml;charset=UTF-8;Length=42\r\n"
                          "--Encrypted Boundary\r\n"
                          "\tContent-Type: application/octet-stream\r\n") +
                  std::string("\x03\x00\x00\x00", 4) + "SIGDATA--Encrypted Boundary--\r\n");
    // The header names the same protocol and boundary that the body uses.
    EXPECT_EQ(EncryptedContentType(),
              "multipart/encrypted;protocol=\"application/HTTP-SPNEGO-session-encrypted\";boundary=\"Encrypted Boundary\"");
}

// The signature is 16 bytes from 0xF0 to 0xFF.
TEST(WsmanEncryption, RoundTripKeepsBinaryDataThatLooksLikeFraming) {
    std::string signature(16, '\0');
    for (size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<char>(0xF0 + i);
    // The length of 26 keeps the NUL. The sealed data contains boundary lines, so the parser must
    // not stop at boundary text inside the data.
    const std::string sealed = std::string("\r\n--Encrypted Boundary\r\n\0\xff", 26) + "--Encrypted Boundary--";
    EncryptedMessage m;
    std::string error;
    ASSERT_TRUE(ParseEncryptedBody(BuildEncryptedBody(signature, sealed, 123456), m, error)) << error;
    EXPECT_EQ(m.signature, signature);
    EXPECT_EQ(m.sealed, sealed);
    EXPECT_EQ(m.plainLength, 123456u);
}

// Each bad case is the good body with one change or a cut, and each must fail with a message.
TEST(WsmanEncryption, MalformedBodiesAreRefused) {
    const std::string good = BuildEncryptedBody("SIG", "DATA", 4);
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::string cases[] = {
        "",
        "<s:Envelope/>",                                         // a plain reply
        good.substr(0, good.find("--Encrypted Boundary--")),     // no closing boundary
        replace("HTTP-SPNEGO", "HTTP-CredSSP"),                  // another protocol
        replace("Length=4", "Length="),                          // no length
        replace("Length=4", "Length=99999999999999999999999"),   // impossible length
        replace(std::string("\x03\x00\x00\x00", 4), std::string("\xff\xff\xff\x7f", 4)),  // signature past the end
        replace("application/octet-stream", "text/plain"),
        good.substr(0, good.find("\tContent-Type: application/octet")),  // no encrypted part
    };
    for (const auto& body : cases) {
        EncryptedMessage m;
        std::string error;
        EXPECT_FALSE(ParseEncryptedBody(body, m, error)) << body;
        EXPECT_FALSE(error.empty());
    }
}

// The media type matches without regard to case and allows a space after ";". A different protocol
// is refused.
TEST(WsmanEncryption, ContentTypeRecognition) {
    EXPECT_TRUE(IsEncryptedContentType(EncryptedContentType()));
    EXPECT_TRUE(IsEncryptedContentType(
        "Multipart/Encrypted; protocol=\"application/HTTP-SPNEGO-session-encrypted\";boundary=\"Encrypted Boundary\""));
    EXPECT_FALSE(IsEncryptedContentType("application/soap+xml;charset=UTF-8"));
    EXPECT_FALSE(IsEncryptedContentType("multipart/encrypted;protocol=\"application/HTTP-CredSSP-session-encrypted\""));
    EXPECT_FALSE(IsEncryptedContentType(""));
}
