#include "checks/ResultText.h"

namespace velmora {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t Utf8Length(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        return 1;
    }
    size_t len = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

} // namespace

std::string CleanText(std::string_view raw, size_t maxChars) {
    std::string out;
    out.reserve(raw.size() < 4 * maxChars ? raw.size() : 4 * maxChars);
    size_t chars = 0;
    size_t i = 0;
    while (i < raw.size()) {
        if (chars == maxChars) {
            out += "\xE2\x80\xA6";  // …
            return out;
        }
        const size_t len = Utf8Length(raw, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i += 1;
        } else if (len == 1) {
            const unsigned char c = static_cast<unsigned char>(raw[i]);
            const bool control = (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
            out += control ? ' ' : static_cast<char>(c);
            i += 1;
        } else {
            out.append(raw.substr(i, len));
            i += len;
        }
        ++chars;
    }
    return out;
}

std::string Target(std::string_view host, std::string_view port) {
    std::string t = "[";
    t += host;
    t += ":";
    t += port;
    return t;
}

} // namespace velmora
