#pragma once
// The framing of sealed WS-Management messages over HTTP: a multipart/encrypted body of the
// protocol "application/HTTP-SPNEGO-session-encrypted" with two parts, the first naming the
// original content type and length, the second holding the length of the signature (32-bit
// little endian), the signature and the encrypted message. Pure logic: the sealing itself is
// the security context's (net/GssContext.h).
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::wmi {

// The Content-Type header value of a sealed message.
std::string EncryptedContentType();
// True when a Content-Type header value announces a sealed message of this protocol.
bool IsEncryptedContentType(std::string_view contentType);

// The body of one sealed message: `signature` and `sealed` from the security context,
// `plainLength` the length of the message before sealing.
std::string BuildEncryptedBody(std::string_view signature, std::string_view sealed, size_t plainLength);

struct EncryptedMessage {
    std::string signature;
    std::string sealed;
    size_t plainLength = 0;
};
// Takes a sealed body apart; false with `error` when it is not one such message.
bool ParseEncryptedBody(std::string_view body, EncryptedMessage& out, std::string& error);

} // namespace velmora::wmi
