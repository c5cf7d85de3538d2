// The alarm e-mail: the recipient text splits into trimmed, non-empty entries (each a piece
// of the text), the address of an entry is a piece of it; the rendered message keeps every
// header on its own CR LF line, carries the subject as encoded words that decode back to it,
// and never holds the "." line that would end the DATA phase early.
#include "FuzzCheck.h"
#include "alarms/MailMessage.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace velmora;

namespace {

std::string Base64Decode(const std::string& in) {
    static const std::string t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') {
            break;
        }
        const size_t k = t.find(c);
        FUZZ_CHECK(k != std::string::npos);
        v = (v << 6) | static_cast<unsigned>(k);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

// The subject as a reader of the header gets it back.
std::string DecodedSubject(const std::string& header) {
    const size_t start = header.find("\r\nSubject: ");
    FUZZ_CHECK(start != std::string::npos);
    size_t end = header.find("\r\n", start + 2);
    while (end != std::string::npos && header.compare(end, 3, "\r\n ") == 0) {
        end = header.find("\r\n", end + 3);
    }
    const std::string value = header.substr(start + 11, end - start - 11);
    if (value.rfind("=?UTF-8?B?", 0) != 0) {
        return value;
    }
    std::string out;
    size_t pos = 0;
    while (pos < value.size()) {
        FUZZ_CHECK(value.compare(pos, 10, "=?UTF-8?B?") == 0);
        const size_t close = value.find("?=", pos + 10);
        FUZZ_CHECK(close != std::string::npos && close - pos + 2 <= 75);
        out += Base64Decode(value.substr(pos + 10, close - pos - 10));
        pos = close + 2;
        if (pos < value.size()) {
            FUZZ_CHECK(value.compare(pos, 3, "\r\n ") == 0);
            pos += 3;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string recipients = in.ConsumeRandomLengthString(256);
    MailMessage m;
    m.from = in.ConsumeRandomLengthString(64);
    m.subject = in.ConsumeRandomLengthString(512);
    m.mailer = in.ConsumeRandomLengthString(32);
    m.body = in.ConsumeRemainingBytesAsString();

    for (const std::string& entry : SplitAddressList(recipients)) {
        FUZZ_CHECK(!entry.empty() && static_cast<unsigned char>(entry.front()) > ' ' &&
                   static_cast<unsigned char>(entry.back()) > ' ');
        FUZZ_CHECK(recipients.find(entry) != std::string::npos);
        const std::string address = AddressOf(entry);
        FUZZ_CHECK(entry.find(address) != std::string::npos);
        m.to.push_back(entry);
    }

    const std::string text = m.Render("Fri, 11 Dec 2026 12:00:00 +0000", "<1@velmora>");
    FUZZ_CHECK(text.find("\r\n.\r\n") == std::string::npos && text.rfind(".\r\n", 0) != 0);
    const size_t headerEnd = text.find("\r\n\r\n");
    FUZZ_CHECK(headerEnd != std::string::npos);
    const std::string header = text.substr(0, headerEnd + 2);
    // Header lines end in CR LF; no lone CR or LF starts a line of its own.
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == '\r') {
            FUZZ_CHECK(i + 1 < header.size() && header[i + 1] == '\n');
        } else if (header[i] == '\n') {
            FUZZ_CHECK(i > 0 && header[i - 1] == '\r');
        }
    }
    std::string expected = m.subject;
    for (char& c : expected) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    FUZZ_CHECK(DecodedSubject(header) == expected);
    return 0;
}
