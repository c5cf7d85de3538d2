#pragma once
// How the console takes turns with the daemon: stop, start, register and remove the
// systemd unit. None of them waits for the unit to change state. Registering and removing
// report no result: a missing or already registered unit makes them fail silently, and a
// unit installed by the package is left to the package (never written over, disabled or
// removed). Pausing and resuming say whether the service manager accepted the request.
#include <string>

namespace velmora {

// The unit file's path for a service name ("VelmoraPro" -> /etc/systemd/system/velmorapro.service).
// VELMORA_SYSTEMD_DIR overrides the directory (tests).
std::string UnitFilePath(const std::string& serviceName);
// A value for a unit file line: '%' doubled (and '$' in a `command` line), and in double
// quotes (with '"' and '\' escaped) when it holds a blank, a quote, a backslash or ';'.
std::string UnitValue(const std::string& value, bool command);
// The system user the package creates to run the daemon.
inline constexpr const char kServiceUser[] = "velmorapro";
// The unit file text for the daemon at `exePath` (packaging/velmorapro.service.in filled in),
// run as `runAsUser` (its group of the same name), or as root when it is empty.
std::string UnitFileText(const std::string& displayName, const std::string& exePath,
                         const std::string& appDir, const std::string& runAsUser = "");

// Whether the service manager reports the daemon's unit running or starting
// (`systemctl is-active`); false without a service manager or without the unit.
bool DaemonRunning(const std::string& serviceName);
// Asks the service manager to stop / start the daemon, without waiting for it and without
// asking for a password (the package lets the velmorapro group do both). Returns "" when
// the request was accepted, else the reason it was refused, on one line.
std::string PauseDaemon(const std::string& serviceName);
std::string ResumeDaemon(const std::string& serviceName);
// Whether a unit of that name is installed by a package (in systemd's directories for
// packages; VELMORA_SYSTEMD_VENDOR_DIR overrides them, and none is looked at while
// VELMORA_SYSTEMD_DIR points elsewhere for tests).
bool PackagedUnitInstalled(const std::string& serviceName);

// PauseDaemon and ResumeDaemon without their result.
void StopWinService(const std::string& serviceName);
void StartWinService(const std::string& serviceName);
void InstallWinService(const std::string& serviceName, const std::string& displayName,
                       const std::string& exePath);
void RemoveWinService(const std::string& serviceName);

} // namespace velmora
