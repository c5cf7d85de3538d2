#include "foundation/RedactUrl.h"

#include <algorithm>
#include <cctype>

namespace velmora {

namespace {

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The query "a=1&b=2" with every value that is not empty replaced by "***".
std::string RedactQuery(std::string_view query) {
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t amp = query.find('&', start);
        const std::string_view pair = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos || eq + 1 == pair.size()) {
            out += pair;
        } else {
            out += pair.substr(0, eq + 1);
            out += "***";
        }
        if (amp == std::string_view::npos) return out;
        out += '&';
        start = amp + 1;
    }
}

} // namespace

std::string RedactUrl(std::string_view address) {
    const size_t scheme = address.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return std::string(address);
    for (size_t i = 0; i < scheme; ++i)
        if (!IsSchemeChar(address[i])) return std::string(address);
    const size_t authStart = scheme + 3;
    const size_t authEnd = std::min(address.find_first_of("/?#", authStart), address.size());
    std::string out(address.substr(0, authStart));
    const std::string_view authority = address.substr(authStart, authEnd - authStart);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        out += authority;
    } else {
        out += "***";
        out += authority.substr(at);
    }
    const size_t fragment = std::min(address.find('#', authEnd), address.size());
    const size_t query = std::min(address.find('?', authEnd), fragment);
    out += address.substr(authEnd, query - authEnd);
    if (query < fragment) {
        out += '?';
        out += RedactQuery(address.substr(query + 1, fragment - query - 1));
    }
    out += address.substr(fragment);
    return out;
}

std::string RedactServiceAddress(std::string_view serviceType, std::string_view address) {
    if (serviceType != "URL" || address.find("://") != std::string_view::npos) return RedactUrl(address);
    const std::string shown = RedactUrl("http://" + std::string(address));
    return shown.substr(7);
}

} // namespace velmora
