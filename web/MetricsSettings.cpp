/*
 * Reads the [Metrics] keys with surrounding spaces and tabs removed, and parses Listen= into a
 * numeric address, port and family without touching the network.
 */
#include "MetricsSettings.h"

#include <arpa/inet.h>

#include <cctype>

namespace velmora {

namespace {

// For example, " 9309\t" becomes "9309", and a value made only of blanks becomes "".
std::string Trimmed(std::string s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return "";
    }
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool ParsePort(std::string_view text, int& port) {
    // With at most five digits n stays at or below 99999, so it cannot overflow. "0" and "70000"
    // fail the range check, while signs and inner spaces fail the digit check.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    int n = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 65535) {
        return false;
    }
    port = n;
    return true;
}

} // namespace

MetricsSettings ReadMetricsSettings(const IniFile& ini) {
    MetricsSettings s;
    s.listen = Trimmed(ini.ReadString("Metrics", "Listen", ""));
    s.token = Trimmed(ini.ReadString("Metrics", "Token", ""));
    s.tlsCert = Trimmed(ini.ReadString("Metrics", "TlsCert", ""));
    s.tlsKey = Trimmed(ini.ReadString("Metrics", "TlsKey", ""));
    return s;
}

bool ParseListen(std::string_view text, ListenAddress& out, std::string& error) {
    ListenAddress a;
    std::string_view host, port;
    // "[::1]:9309" gives host "::1", port "9309" and ipv6. Brackets without ":port" are refused.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) {
            error = "expected [address]:port";
            return false;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        a.ipv6 = true;
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) {
            error = "an IPv6 address is written in brackets: [address]:port";
            return false;
        }
    } else {
        // A bare "9309" listens on loopback only.
        host = "127.0.0.1";
        port = text;
    }
    if (!ParsePort(port, a.port)) {
        error = "the port must be a number from 1 to 65535";
        return false;
    }
    a.address = std::string(host);
    unsigned char buf[16];
    // inet_pton is used only as a check: a host name such as "localhost" fails. Sixteen bytes hold
    // either address family.
    if (inet_pton(a.ipv6 ? AF_INET6 : AF_INET, a.address.c_str(), buf) != 1) {
        error = "the address must be a numeric IP address";
        return false;
    }
    // `out` is written only on success.
    out = a;
    return true;
}

} // namespace velmora
