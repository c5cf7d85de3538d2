/*
 * Builds and takes apart the multipart/encrypted bodies of sealed WS-Management messages.
 * BuildEncryptedBody writes a header part naming the protocol and the plain length. It then writes
 * an octet-stream part holding a 4-byte little-endian signature length, the signature and the
 * sealed bytes, and ends with the closing boundary. ParseEncryptedBody walks the same layout back
 * and refuses any body that departs from it. The content-type helpers compare through Lower, so
 * header values in any case are accepted.
 */
#include "WsmanEncryption.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace velmora::wmi {

namespace {

constexpr std::string_view kProtocol = "application/HTTP-SPNEGO-session-encrypted";
constexpr std::string_view kBoundary = "--Encrypted Boundary";
constexpr std::string_view kOctetStream = "\tContent-Type: application/octet-stream\r\n";
constexpr std::string_view kLengthKey = "Length=";
// Far above any reply the query accepts; keeps a forged length from meaning anything.
constexpr size_t kMaxSignature = 1024;

// Lower-cases byte by byte; the cast to unsigned char keeps bytes above 0x7F from reaching
// std::tolower as negative values.
std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

} // namespace

std::string EncryptedContentType() {
    return "multipart/encrypted;protocol=\"" + std::string(kProtocol) + "\";boundary=\"Encrypted Boundary\"";
}

bool IsEncryptedContentType(std::string_view contentType) {
    const std::string ct = Lower(contentType);
    // The type must start with multipart/encrypted, while the protocol may stand anywhere after
    // it, so parameter order and quoting do not matter.
    return ct.rfind("multipart/encrypted", 0) == 0 && ct.find(Lower(kProtocol)) != std::string::npos;
}

std::string BuildEncryptedBody(std::string_view signature, std::string_view sealed, size_t plainLength) {
    std::string body;
    body.reserve(sealed.size() + signature.size() + 256);
    body += kBoundary;
    body += "\r\n\tContent-Type: ";
    body += kProtocol;
    body += "\r\n\tOriginalContent: type=application/soap+xml;charset=UTF-8;Length=";
    body += std::to_string(plainLength);
    body += "\r\n";
    body += kBoundary;
    body += "\r\n";
    body += kOctetStream;
    // The signature length goes out least significant byte first: a 16-byte signature is written
    // as 0x10 0x00 0x00 0x00.
    const uint32_t n = static_cast<uint32_t>(signature.size());
    for (int i = 0; i < 4; ++i) body += static_cast<char>((n >> (8 * i)) & 0xFF);
    body += signature;
    // The sealed bytes follow the signature with no separator, and the closing boundary comes
    // straight after them; the reader finds their end from that boundary.
    body += sealed;
    body += kBoundary;
    body += "--\r\n";
    return body;
}

bool ParseEncryptedBody(std::string_view body, EncryptedMessage& out, std::string& error) {
    const std::string open = std::string(kBoundary) + "\r\n";
    if (body.substr(0, open.size()) != open) {
        error = "The sealed reply does not start with its boundary.";
        return false;
    }
    std::string_view rest = body.substr(open.size());
    // First part: the headers of the original content, up to the next boundary.
    const size_t second = rest.find(open);
    if (second == std::string_view::npos) {
        error = "The sealed reply has no encrypted part.";
        return false;
    }
    const std::string_view head = rest.substr(0, second);
    if (Lower(head).find(Lower(kProtocol)) == std::string::npos) {
        error = "The sealed reply names another protocol.";
        return false;
    }
    const size_t lengthAt = head.find(kLengthKey);
    if (lengthAt == std::string_view::npos) {
        error = "The sealed reply gives no original length.";
        return false;
    }
    size_t length = 0, digits = 0;
    // Reads the decimal digits after "Length=" up to the first non-digit, so "Length=1234\r\n"
    // gives 1234. The check before each step refuses a value that would overflow size_t.
    for (size_t i = lengthAt + kLengthKey.size(); i < head.size() && std::isdigit(static_cast<unsigned char>(head[i]));
         ++i, ++digits) {
        if (length > (SIZE_MAX - 9) / 10) {
            error = "The sealed reply gives an impossible length.";
            return false;
        }
        length = length * 10 + static_cast<size_t>(head[i] - '0');
    }
    if (digits == 0) {
        error = "The sealed reply gives no original length.";
        return false;
    }
    std::string_view part = rest.substr(second + open.size());
    if (part.substr(0, kOctetStream.size()) != kOctetStream) {
        error = "The encrypted part is not an octet stream.";
        return false;
    }
    part.remove_prefix(kOctetStream.size());
    // The closing boundary ends the body; the encrypted bytes may contain anything before it.
    const std::string close = std::string(kBoundary) + "--";
    // rfind, not find: the sealed bytes may themselves contain the boundary text, and only its
    // last occurrence ends the part.
    const size_t end = part.rfind(close);
    if (end == std::string_view::npos) {
        error = "The sealed reply has no closing boundary.";
        return false;
    }
    part = part.substr(0, end);
    if (part.size() < 4) {
        error = "The encrypted part is too short.";
        return false;
    }
    uint32_t sigLen = 0;
    for (int i = 0; i < 4; ++i) sigLen |= static_cast<uint32_t>(static_cast<unsigned char>(part[i])) << (8 * i);
    // The length is bounded before use, so the two substr calls below stay inside the part; a
    // sigLen equal to part.size() - 4 leaves an empty sealed message.
    if (sigLen > kMaxSignature || sigLen > part.size() - 4) {
        error = "The encrypted part has an impossible signature length.";
        return false;
    }
    out.signature.assign(part.substr(4, sigLen));
    out.sealed.assign(part.substr(4 + sigLen));
    out.plainLength = length;
    return true;
}

} // namespace velmora::wmi
