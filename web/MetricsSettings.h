#pragma once
// The [Metrics] section of SysInit.ini: where the HTTP endpoint listens, the token every
// request must carry and the files for HTTPS. Absent or empty Listen= means no endpoint and
// no port opened.
#include "foundation/IniFile.h"

#include <string>
#include <string_view>

namespace velmora {

struct MetricsSettings {
    std::string listen;  // "127.0.0.1:9309", "[::1]:9309", or a bare port (then 127.0.0.1)
    std::string token;   // when set: "Authorization: Bearer <token>" on every request
    std::string tlsCert; // PEM files; both set: HTTPS
    std::string tlsKey;
    bool Enabled() const { return !listen.empty(); }
};

MetricsSettings ReadMetricsSettings(const IniFile& ini);

struct ListenAddress {
    std::string address; // numeric IPv4 or IPv6 address, without brackets
    int port = 0;
    bool ipv6 = false;
};

// "address:port", "[v6address]:port" or "port" (loopback). Only numeric addresses: a name
// would leave the interface to the resolver. Returns false with `error`.
bool ParseListen(std::string_view text, ListenAddress& out, std::string& error);

} // namespace velmora
