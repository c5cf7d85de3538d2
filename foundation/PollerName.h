#pragma once
// The name under which a program shares the services with the other pollers of one
// database: [Poller] Name= of the settings, else the host name; the console's engine adds
// "-console", so it never takes the name of the daemon it stands in for.
#include <string>

namespace velmora {

// The longest name the poller table holds.
inline constexpr size_t kPollerNameMax = 64;

// This host's name (gethostname); "localhost" when it cannot be read.
std::string LocalHostName();

// The poller name of this program from the settings in force.
std::string PollerName(bool console);

// The same from given values: `configured` (may be empty) and the host name. A name longer
// than kPollerNameMax bytes is cut at a character boundary.
std::string PollerNameFrom(const std::string& configured, const std::string& hostName,
                           bool console);

} // namespace velmora
