#pragma once
// How the console takes turns with the daemon: stop, start, register and remove the
// systemd unit. None of them waits for the unit to change state and none reports a
// result: a missing, already running, already stopped or already registered unit makes the
// action fail silently.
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

void StopWinService(const std::string& serviceName);
void StartWinService(const std::string& serviceName);
void InstallWinService(const std::string& serviceName, const std::string& displayName,
                       const std::string& exePath);
void RemoveWinService(const std::string& serviceName);

} // namespace velmora
