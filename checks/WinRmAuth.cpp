/*
 * Pure string logic for the WS-Management transport, used before any traffic. ParseUser picks
 * Kerberos or NTLM from a user name. ParseAuthenticate collects the offered schemes and any token
 * from WWW-Authenticate values. ParseEndpoint splits an address into URL, host and the #basic
 * flag. Base64Encode and Base64Decode share the kB64 alphabet and carry GSSAPI tokens into and out
 * of Authorization headers; no call keeps state.
 */
#include "WinRmAuth.h"

#include <algorithm>
#include <cctype>

namespace velmora::wmi {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

WinRmUser ParseUser(std::string_view user) {
    WinRmUser u;
    const size_t at = user.rfind('@');
    if (at != std::string_view::npos && at > 0 && at + 1 < user.size() && user.find('\\') == std::string_view::npos) {
        u.mechanism = net::GssMechanism::Kerberos;
        std::string realm(user.substr(at + 1));
        std::transform(realm.begin(), realm.end(), realm.begin(), [](unsigned char c) { return std::toupper(c); });
        u.principal = std::string(user.substr(0, at)) + "@" + realm;
    } else {
        u.mechanism = net::GssMechanism::Ntlm;
        u.principal = std::string(user);
    }
    return u;
}

AuthOffer ParseAuthenticate(const std::vector<std::string>& values) {
    AuthOffer offer;
    for (const auto& value : values) {
        std::string_view rest(value);
        while (!rest.empty()) {
            // Splits at every comma; e.g. 'Negotiate, Basic realm="x"' yields the challenges
            // 'Negotiate' and 'Basic realm="x"'.
            const size_t comma = rest.find(',');
            std::string_view challenge = Trim(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            const size_t blank = challenge.find(' ');
            const std::string scheme = Lower(challenge.substr(0, blank));
            const std::string_view param =
                blank == std::string_view::npos ? std::string_view{} : Trim(challenge.substr(blank + 1));
            if (scheme == "negotiate" || scheme == "kerberos") {
                (scheme == "negotiate" ? offer.negotiate : offer.kerberos) = true;
                // A token has no "=" inside, only as padding at its end.
                const std::string_view body = param.substr(0, param.find_last_not_of('=') + 1);
                // 'Negotiate YII=' keeps 'YII=' as the token, while 'Negotiate a=b' is a parameter
                // and is dropped. A later challenge with a token replaces an earlier one.
                if (!param.empty() && body.find('=') == std::string_view::npos) offer.token = std::string(param);
            } else if (scheme == "basic") {
                offer.basic = true;
            }
        }
    }
    return offer;
}

Endpoint ParseEndpoint(std::string_view url) {
    Endpoint e;
    std::string_view u = url;
    const size_t hash = u.find('#');
    if (hash != std::string_view::npos) {
        e.basicOverHttp = Lower(u.substr(hash + 1)) == "basic";
        u = u.substr(0, hash);
    }
    e.url = std::string(u);
    e.https = Lower(u.substr(0, 8)) == "https://";
    const size_t scheme = u.find("://");
    std::string_view host = scheme == std::string_view::npos ? u : u.substr(scheme + 3);
    host = host.substr(0, host.find_first_of("/?"));
    const size_t at = host.rfind('@');
    if (at != std::string_view::npos) host = host.substr(at + 1);
    if (!host.empty() && host.front() == '[') {
        e.host = std::string(host.substr(1, host.find(']') - 1));
    } else {
        e.host = std::string(host.substr(0, host.find(':')));
    }
    return e;
}

std::string Base64Encode(std::string_view data) {
    std::string out;
    // Four characters per started group of three bytes: 5 bytes reserve (5+2)/3*4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                           static_cast<unsigned char>(data[i + 2]);
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    // One or two bytes remain: two bytes give three characters and one '=', one byte gives two
    // characters and '=='.
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += i + 1 < data.size() ? kB64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
    out.clear();
    unsigned acc = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        // Once an '=' is seen, only more '=' or blanks may follow. The result does not depend on
        // how many '=' there are, and leftover bits below eight are dropped, so 'QQ==' and 'QQ'
        // both decode to 'A'.
        if (padding) return false;  // data after padding
        const char* p = std::char_traits<char>::find(kB64, 64, c);
        if (!p) return false;
        acc = (acc << 6) | static_cast<unsigned>(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return true;
}

} // namespace velmora::wmi
