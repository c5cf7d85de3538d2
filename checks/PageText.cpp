/*
 * Finds the charset parameter of a Content-Type value and converts a body to UTF-8 with iconv. The
 * search runs on a lower-cased copy whose byte positions match the original. The value is
 * therefore cut from the original text, with its case kept.
 */
#include "checks/PageText.h"

#include <cctype>
#include <cerrno>
#include <iconv.h>
#include <strings.h>

namespace velmora {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string PageText::Charset(std::string_view contentType) {
    const std::string lower = Lower(contentType);
    const auto blank = [&](size_t i) { return lower[i] == ' ' || lower[i] == '\t'; };
    // Every "charset" hit is tested. "xcharset=utf-8", or a "charset=" at the very start with no
    // ";" before it, is skipped, and the search goes on 7 bytes later.
    for (size_t at = lower.find("charset"); at != std::string::npos;
         at = lower.find("charset", at + 7)) {
        // Only a parameter counts: ";" (blanks allowed) before the name, "=" after it.
        size_t b = at;
        while (b > 0 && blank(b - 1))
            --b;
        if (b == 0 || lower[b - 1] != ';')
            continue;
        size_t p = at + 7;
        while (p < lower.size() && blank(p))
            ++p;
        if (p >= lower.size() || lower[p] != '=')
            continue;
        ++p;
        while (p < lower.size() && blank(p))
            ++p;
        // A quoted value ends at the next quote, or at the end of the text when no quote closes
        // it.
        if (p < contentType.size() && contentType[p] == '"') {
            const size_t end = contentType.find('"', p + 1);
            return std::string(
                contentType.substr(p + 1, end == std::string_view::npos ? end : end - p - 1));
        }
        // An unquoted value ends at ";", a blank or the end of the text: "charset=utf-8; x=1"
        // gives "utf-8".
        const size_t end = contentType.find_first_of("; \t", p);
        return std::string(contentType.substr(p, end == std::string_view::npos ? end : end - p));
    }
    return {};
}

std::string PageText::Decode(std::string_view body, std::string_view contentType) {
    const std::string charset = Charset(contentType);
    if (charset.empty() || strcasecmp(charset.c_str(), "utf-8") == 0 ||
        strcasecmp(charset.c_str(), "utf8") == 0) {
        return std::string(body);
    }
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(body); // a charset the system does not know: read as UTF-8
    }
    std::string out;
    // Half again as much room, since each non-ASCII byte of a one-byte charset grows to two UTF-8
    // bytes.
    out.reserve(body.size() + body.size() / 2);
    char* in = const_cast<char*>(body.data());
    size_t inLeft = body.size();
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        // E2BIG only means the 4096-byte buffer filled up; its contents were appended, so the loop
        // goes on converting.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: one replacement character, then go on.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            // Resets the conversion state, so the skipped byte leaves no half-read sequence
            // behind.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace velmora
