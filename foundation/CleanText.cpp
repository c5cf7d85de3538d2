/*
 * Makes peer text safe to keep. CleanText walks the input one UTF-8 sequence at a time: it drops
 * direction marks, blanks controls, turns each invalid byte into U+FFFD and stops at a character
 * count. OneLine folds line breaks into blanks, and OneLineRecord runs CleanText with no limit and
 * then OneLine. The line-value helpers only test for CR, LF or NUL and word the error texts.
 */
#include "foundation/CleanText.h"

namespace velmora {

namespace {

// Length of the valid UTF-8 sequence at s[i] and its code point, or 0 when the bytes there
// are not one.
size_t Utf8Length(std::string_view s, size_t i, unsigned& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t len = 0;
    unsigned min = 0;
    // Lead bytes C0, C1 and those above F4 are refused here. The `min` check below refuses
    // overlong forms; for example, E0 80 80 decodes to 0, which is below 0x800.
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
        // For example, E2 80 A6 builds 0x2 → 0x80 → 0x2026, which is valid, so the length is 3.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

bool IsControl(unsigned cp) {
    return (cp < 0x20 && cp != '\t' && cp != '\r' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F);
}

// Invisible marks and overrides that reorder the text shown around them.
bool IsDirectionMark(unsigned cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

} // namespace

std::string CleanText(std::string_view raw, size_t maxChars) {
    std::string out;
    out.reserve(raw.size() < 4 * maxChars ? raw.size() : 4 * maxChars);
    size_t chars = 0;
    size_t i = 0;
    while (i < raw.size()) {
        unsigned cp = 0;
        const size_t len = Utf8Length(raw, i, cp);
        // Marks are dropped before the limit check, so they never count toward `maxChars`.
        if (len != 0 && IsDirectionMark(cp)) {
            i += len;
            continue;
        }
        // The "…" appears only when a character remains past the limit. With `maxChars` 2, "abc"
        // gives "ab…", but "ab" stays "ab".
        if (chars == maxChars) {
            out += "\xE2\x80\xA6";  // …
            return out;
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so the next byte is tried as a fresh start; each bad byte
            // counts as one character.
            i += 1;
        } else if (IsControl(cp)) {
            out += ' ';
            i += len;
        } else {
            out.append(raw.substr(i, len));
            i += len;
        }
        ++chars;
    }
    return out;
}

std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR LF pair consumes both bytes, so it yields one blank, not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string OneLineRecord(std::string_view text) { return OneLine(CleanText(text, kNoCharLimit)); }

bool HasLineBreakOrNul(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string LineValueProblem(std::string_view field, std::string_view value) {
    if (!HasLineBreakOrNul(value)) return {};
    return std::string(field) + " must not contain a line break or NUL character.";
}

std::string LineValueRefusal(std::string_view what) {
    return "The value sent with " + std::string(what) + " contains a line break or NUL character.";
}

} // namespace velmora
