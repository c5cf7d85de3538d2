#pragma once
// The database servers of the settings' Host: one name or address, or a comma-separated list
// of `host[:port]` tried in order (the members of a cluster, say). An IPv6 address with a
// port is written in brackets ("[::1]:3307"); a bare IPv6 address takes the default port.
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct DatabaseHost {
    std::string host;
    unsigned port = 3306;
    // "host:port", with brackets around an IPv6 address, as the log names the server.
    std::string Label() const;
    bool operator==(const DatabaseHost&) const = default;
};

// The servers of `text` in their order; a server without a port gets `defaultPort`. Empty
// entries are skipped. A port that is not a number from 1 to 65535, an unclosed bracket or
// a list without any server gives std::nullopt and `error` says why.
std::optional<std::vector<DatabaseHost>> ParseDatabaseHosts(const std::string& text, unsigned defaultPort,
                                                            std::string& error);

} // namespace velmora
