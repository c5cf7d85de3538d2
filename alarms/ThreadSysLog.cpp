/*
 * Builds and sends one BSD syslog record in a single UDP datagram. Free functions map the stored
 * facility and severity names to codes, prepare the alarm text and format "<PRI>timestamp host
 * text". The constructor computes these once and opens an IPv4 socket. Execute resolves the
 * receiver, swaps in an IPv6 socket when the receiver needs one, connects to learn the local
 * source address used as hostname, and sends. The socket is closed at the end of Execute and in
 * the destructor; CloseSocket resets fd_ to -1, so the second call closes nothing.
 */
#include "alarms/ThreadSysLog.h"

#include "alarms/ReceiverAddress.h"
#include "alarms/TextUtil.h"
#include "foundation/SystemLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace velmora {

namespace {

// The index is the facility code: "Local Use Zero" sits at 16, so it is sent as 16.
const char* const kFacilities[24] = {
    "Kernel", "User Level", "Mail System", "System Daemon", "Security One", "Syslogd", "LPR", "NNTP",
    "UUCP", "Clock Daemon One", "Security Two", "FTP Daemon", "NTP", "Log Audit", "Log Alert",
    "Clock Daemon Two", "Local Use Zero", "Local Use One", "Local Use Two", "Local Use Three",
    "Local Use Four", "Local Use Five", "Local Use Six", "Local Use Seven",
};
// The index is the severity code, from 0 for Emergency to 7 for Debug.
const char* const kSeverities[8] = {
    "Emergency", "Alert", "Critical", "Error", "Warning", "Notice", "Informational", "Debug",
};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Messages longer than this are cut to it in bytes by BuildSysLogMessage.
constexpr size_t kMaxDatagram = 1024;

} // namespace

// Searches the 24 names in order. An unknown or differently cased name, such as "kernel", gives 0.
int SysLogFacilityCode(const std::string& name) {
    for (int i = 0; i < 24; ++i)
        if (name == kFacilities[i]) return i;
    return 0;
}

bool IsSysLogSeverity(const std::string& name) {
    for (const char* known : kSeverities)
        if (name == known) return true;
    return false;
}

// Uses the same exact comparison, so "error" in lower case is unknown and gives 3.
int SysLogSeverityCode(const std::string& name) {
    for (int i = 0; i < 8; ++i)
        if (name == kSeverities[i]) return i;
    return kUnknownSeverityCode;
}

namespace {

// A stored severity name outside the list is reported once per name for the life of the
// program, not with every alarm.
void ReportUnknownSeverity(const std::string& name) {
    // These function-local statics live for the whole program, and the mutex guards the set across
    // threads. The log line is written after the lock is released.
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        // When insert reports false, the name was reported before, and nothing is logged again.
        if (!reported.insert(name).second) return;
    }
    WriteSystemLog("SysLog severity \"" + name + "\" is unknown; the alarm is sent with severity \"Error\".",
                   LogWarning);
}

} // namespace

std::string PrepareSysLogText(const std::string& alarmText) {
    // One datagram is one record: a multi-line result is folded, controls are cleaned.
    const std::string text = OneLineRecord(alarmText);
    // The search starts at index 1, so a colon in the first character does not count. ":x" stays
    // unchanged, while "Disk: full" becomes ":Disk: full".
    const auto colon = text.find(':', 1);
    return colon == std::string::npos ? text : ":" + text;
}

std::string SysLogTimestamp(const std::tm& t) {
    char buf[32];
    // The month index is wrapped into 0..11 even when tm_mon is negative: -1 gives (-1 + 12) % 12
    // = 11, "Dec". %2d writes day 5 as " 5".
    std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d", kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string BuildSysLogMessage(int facility, int severity, const std::tm& local,
                               const std::string& hostname, const std::string& preparedText) {
    // PRI is facility × 8 + severity: Local Use Zero (16) with Error (3) gives <131>.
    std::string msg = "<" + std::to_string(facility * 8 + severity) + ">" + SysLogTimestamp(local) + " " +
                      hostname + " " + preparedText;
    if (msg.size() > kMaxDatagram) msg.resize(kMaxDatagram);
    return msg;
}

ThreadSysLog::ThreadSysLog(const AlarmMethodSettings::SysLog& settings, const AlarmParams& params,
                           const std::string& text)
    : AlarmSender(kMethodSysLog), host_(settings.host), port_(settings.port),
      facility_(SysLogFacilityCode(params.alarm_syslog_facility)),
      severity_(SysLogSeverityCode(params.alarm_syslog_severity)), prepared_(PrepareSysLogText(text)),
      timeoutMs_(EffectiveTimeout(settings.timeout)) {
    // The code has already fallen back to 3 at this point; this call only logs the unknown name,
    // once.
    if (!IsSysLogSeverity(params.alarm_syslog_severity)) ReportUnknownSeverity(params.alarm_syslog_severity);
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::strerror(errno));
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // The millisecond timeout is split for timeval: 2500 becomes 2 s and 500000 µs.
    const int ms = EffectiveTimeout(settings.timeout);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    // any is zero-initialized, so the port is 0 and the system picks the local port.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
        const std::string err = std::strerror(errno);
        // A constructor that throws never runs the destructor, so the descriptor is closed here
        // before the throw.
        CloseSocket();
        throw std::runtime_error(err);
    }
}

ThreadSysLog::~ThreadSysLog() { CloseSocket(); }

void ThreadSysLog::CloseSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ThreadSysLog::Execute() {
    try {
        // An empty prepared text ends the delivery with an error before any lookup or send.
        if (prepared_.empty()) {
            SetError("[ERR01101 : SysLog Message required]");
        } else {
            // Linux sends a datagram to port 0 without complaint although nothing can receive
            // it; treat it as the address error other socket layers report.
            if (port_ <= 0 || port_ > 65535) throw std::runtime_error(std::strerror(EADDRNOTAVAIL));
            const ReceiverAddress to = ResolveReceiver(host_, port_, timeoutMs_);
            // Any other family keeps the IPv4 socket opened by the constructor.
            if (to.family == AF_INET6) {
                // The socket made at construction speaks IPv4; this receiver needs IPv6.
                const int fd6 = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                if (fd6 < 0) throw std::runtime_error(std::strerror(errno));
                // The old socket is closed only once the new one exists, so a failed socket()
                // leaves fd_ unchanged.
                CloseSocket();
                fd_ = fd6;
            }
            // The local address the datagram leaves from is the HOSTNAME of the message.
            if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to.addr), to.length) != 0)
                throw std::runtime_error(std::strerror(errno));
            sockaddr_storage local{};
            socklen_t len = sizeof local;
            char dotted[INET6_ADDRSTRLEN] = "0.0.0.0";
            if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
                if (local.ss_family == AF_INET6)
                    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, dotted, sizeof dotted);
                else
                    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, dotted, sizeof dotted);
            }
            // The timestamp is local time, taken with the thread-safe localtime_r.
            const std::time_t now = std::time(nullptr);
            std::tm tm{};
            localtime_r(&now, &tm);
            const std::string msg = BuildSysLogMessage(facility_, severity_, tm, dotted, prepared_);
            // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; the failure becomes an
            // exception instead.
            if (::send(fd_, msg.data(), msg.size(), MSG_NOSIGNAL) < 0) throw std::runtime_error(std::strerror(errno));
            SetSent("[SysLog Alarm Sent Succeed]");
        }
    } catch (const std::exception& e) {
        SetError("[SysLog Alarm Sent Error:" + Trim(e.what()) + "]");
    } catch (...) {
        SetError("[SysLog Alarm Sent Error:]");
    }
    // The socket is closed after every delivery, whatever the outcome.
    CloseSocket();
}

} // namespace velmora
