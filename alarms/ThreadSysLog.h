#pragma once
// One BSD syslog message in one UDP datagram to the SysLog method's server.
#include "alarms/AlarmMethodSettings.h"
#include "alarms/AlarmSender.h"

#include <ctime>

namespace velmora {

// Facility and severity codes of the stored names ("Local Use Zero" 16, "Error" 3); names
// are compared exactly. A facility outside the table gives 0 (Kernel). A severity outside
// the table gives 3 (Error), not 0: an emergency is broadcast to every terminal.
int SysLogFacilityCode(const std::string& name);
inline constexpr int kUnknownSeverityCode = 3;
int SysLogSeverityCode(const std::string& name);
// Whether the name is one of the eight severity names.
bool IsSysLogSeverity(const std::string& name);
// The text folded into one line and cleaned; one with a ":" at position 2 or later gets a ":"
// in front, so a receiver reading the part before the first colon as the tag finds an empty tag.
std::string PrepareSysLogText(const std::string& text);
// "Mar  5 09:07:02": month, day padded with a blank, time.
std::string SysLogTimestamp(const std::tm& local);
// "<PRI>TIMESTAMP HOSTNAME TEXT", cut to its first 1024 bytes.
std::string BuildSysLogMessage(int facility, int severity, const std::tm& local,
                               const std::string& hostname, const std::string& preparedText);

class ThreadSysLog : public AlarmSender {
public:
    // Opens the UDP socket at once (bound to any local port, receive timeout = timeout);
    // throws std::runtime_error when the socket cannot be made. A receiver given as an IPv6
    // address (or a name that has only one) gets an IPv6 socket when the datagram is sent.
    // The receiver's name is looked up within the timeout.
    ThreadSysLog(const AlarmMethodSettings::SysLog& settings, const AlarmParams& params,
                 const std::string& text);
    ~ThreadSysLog() override;
    void Execute() override;

    const std::string& PreparedText() const { return prepared_; }

private:
    void CloseSocket();

    std::string host_;
    int port_;
    int facility_, severity_;
    std::string prepared_;
    int timeoutMs_;
    int fd_ = -1;
};

} // namespace velmora
