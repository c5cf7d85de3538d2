#pragma once
// The checks every program makes on its application directory before it creates any window
// or service object.

namespace velmora {

// The daemon's exit code for a configuration it cannot start with (EX_CONFIG): the log or
// settings directory, the client library, database credentials that are refused. The
// systemd unit does not restart the daemon after it.
inline constexpr int kExitConfiguration = 78;

// Whether a failed connection at start is the configuration's fault (credentials refused,
// host unknown) rather than a server that is not up yet.
bool IsConfigurationError(unsigned connectErrorCode);

// Service program: log dir (ends silently), conf dir (ERR00204), driver library (ERR00103).
// Returns the process exit code to end with (kExitConfiguration), or 0 to go on.
int ServiceStartUpChecks();

} // namespace velmora
