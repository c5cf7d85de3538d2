/*
 * Turns the settings' comma-separated server list into host and port pairs, and formats a pair
 * back for the log. Each entry is trimmed and split at its brackets or at a single colon. Its port
 * is checked by PortNumber, and the pairs are kept in the order the text names them.
 */
#include "store/DatabaseHosts.h"

#include <cctype>

namespace velmora {

namespace {

// Strips leading and trailing whitespace; the casts keep isspace away from negative char values.
std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return s.substr(b, e - b);
}

std::optional<unsigned> PortNumber(const std::string& text) {
    // At most five digits, so the sum below cannot overflow before the range check; "70000" gets
    // through here and fails at 65535.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    unsigned v = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0 || v > 65535) {
        return std::nullopt;
    }
    return v;
}

} // namespace

std::string DatabaseHost::Label() const {
    // Any colon marks an IPv6 address: host "::1" with port 3307 gives "[::1]:3307".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<std::vector<DatabaseHost>> ParseDatabaseHosts(const std::string& text, unsigned defaultPort,
                                                            std::string& error) {
    std::vector<DatabaseHost> hosts;
    size_t start = 0;
    // Using <= lets the text after the last comma be read; a comma at the end yields an empty
    // entry, which is skipped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string entry = Trimmed(text.substr(start, comma - start));
        start = comma + 1;
        if (entry.empty()) {
            continue;
        }
        DatabaseHost h;
        h.port = defaultPort;
        std::string port;
        if (entry.front() == '[') {
            const size_t close = entry.find(']');
            if (close == std::string::npos) {
                error = "\"" + entry + "\" has no closing bracket";
                return std::nullopt;
            }
            h.host = entry.substr(1, close - 1);
            const std::string rest = entry.substr(close + 1);
            if (!rest.empty()) {
                if (rest.front() != ':') {
                    error = "\"" + entry + "\" is not host[:port]";
                    return std::nullopt;
                }
                port = rest.substr(1);
            }
        } else {
            const size_t colon = entry.find(':');
            // Exactly one colon splits host and port ("db:3307"); two or more, as in "fe80::1",
            // make a bare IPv6 address with the default port.
            if (colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos) {
                h.host = Trimmed(entry.substr(0, colon));
                port = Trimmed(entry.substr(colon + 1));
            } else {
                h.host = entry;  // a name, an IPv4 address or a bare IPv6 address
            }
        }
        if (h.host.empty()) {
            error = "\"" + entry + "\" names no server";
            return std::nullopt;
        }
        // A trailing colon with nothing after it ("db:" or "[::1]:") is an error rather than the
        // default port.
        if (!port.empty() || (entry.back() == ':')) {
            const auto p = PortNumber(port);
            if (!p) {
                error = "the port of \"" + entry + "\" is not a port number (1 to 65535)";
                return std::nullopt;
            }
            h.port = *p;
        }
        hosts.push_back(std::move(h));
    }
    if (hosts.empty()) {
        error = "no database server is named";
        return std::nullopt;
    }
    return hosts;
}

} // namespace velmora
