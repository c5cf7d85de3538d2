#include "SystemLog.h"

#include "AppFiles.h"
#include "CleanText.h"
#include "Clock.h"
#include "InitSettings.h"
#include "Messages.h"
#include "Program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace velmora {

namespace {

std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}

// Appends `line` to `path` with one write call; returns "" or the error text.
std::string AppendToFile(const std::string& path, const std::string& line) {
    const int fd = OpenAppFile(path, O_WRONLY | O_CREAT | O_APPEND, FileKind::Log);
    if (fd < 0) {
        return std::string("Cannot open file \"") + path + "\". " + std::strerror(errno);
    }
    std::string err;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = std::string("Cannot write file \"") + path + "\". " + std::strerror(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && err.empty()) {
        err = std::string("Cannot write file \"") + path + "\". " + std::strerror(errno);
    }
    return err;
}

} // namespace

const char* LevelTag(int level) {
    switch (level) {
    case LogDebug:
        return "[DEBUG]";
    case LogInfo:
        return "[INFO]";
    case LogNotice:
        return "[NOTICE]";
    case LogWarning:
        return "[WARMING]";
    case LogError:
        return "[ERROR]";
    case LogCritical:
        return "[CRITICAL]";
    case LogAlert:
        return "[ALERT]";
    case LogEmergency:
        return "[EMERGENCY]";
    default:
        return "";
    }
}

std::string FormatSystemLogLine(const std::string& timestamp, int level, const std::string& text) {
    // A message may quote a peer: it is cleaned and kept on its one line.
    return timestamp + " " + LevelTag(level) + " " + OneLineRecord(text);
}

std::string SystemLogFileName() {
    const TInitSettings& s = InitSettings();
    return s.LogDir + s.SystemLogFilename + FormatDate(Now()) + ".log";
}

std::string AlarmLogFileName() {
    const TInitSettings& s = InitSettings();
    return s.AlarmMsgFilenamePath + s.AlarmMsgFilename + FormatDate(Now()) + ".log";
}

namespace {

// The failure last reported; empty while lines are written. Guarded by LogMutex.
std::string& ReportedLogFailure() {
    static std::string reported;
    return reported;
}

// A system log that cannot be written is no reason to stop monitoring: the program says so
// once (the console in its dialog, the others on standard error, which is the journal under
// the service manager) and goes on without the lines. It says so again for another failure,
// or once lines were written in between. Called with `lock` held; releases it.
void ReportLogFailure(std::unique_lock<std::mutex>& lock, const std::string& text) {
    if (ReportedLogFailure() == text) {
        return;
    }
    ReportedLogFailure() = text;
    lock.unlock();
    if (IsConsole()) {
        ShowErrorDialog(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

} // namespace

void WriteSystemLog(const std::string& text, int level) {
    std::unique_lock lock(LogMutex());
    TInitSettings& s = InitSettings();
    if (level == LogDebug && !s.isDebug) {
        return;
    }
    const TimePoint now = Now();
    const std::string line = FormatSystemLogLine(FormatDateTime(now), level, text);
    if (Program().echoLogToStderr) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!CheckLogDir()) {
        ReportLogFailure(lock, std::string(msg::ERR00205));
        return;
    }
    if (s.SystemLogFilename.empty()) {
        s.SystemLogFilename = "system_";
    }
    const std::string path = s.LogDir + s.SystemLogFilename + FormatDate(now) + ".log";
    const std::string err = AppendToFile(path, line + "\r\n");
    if (!err.empty()) {
        ReportLogFailure(lock, msg::WithError(msg::ERR00202, err));
        return;
    }
    ReportedLogFailure().clear();
}

std::string FormatAlarmMessageLine(const std::string& alarmTime, const std::string& serviceType,
                                   const std::string& host, const std::string& port,
                                   const std::string& message) {
    // The message is a check's result, which may hold a multi-line server reply.
    return OneLineRecord(alarmTime + " [" + serviceType + "] [" + host + "] [" + port + "] " + message);
}

bool AppendAlarmMessageLine(const std::string& alarmTime, const std::string& serviceType,
                            const std::string& host, const std::string& port,
                            const std::string& message) {
    const TInitSettings& s = InitSettings();
    if (!s.AlarmMsgFileEnable) {
        return true;
    }
    std::string err;
    {
        std::lock_guard lock(LogMutex());
        err = AppendToFile(AlarmLogFileName(),
                           FormatAlarmMessageLine(alarmTime, serviceType, host, port, message) +
                               "\r\n");
    }
    if (!err.empty()) {
        if (IsConsole()) {
            ShowWarningDialog(msg::WithError(msg::ERR00206, err));
        }
        return false;
    }
    return true;
}

} // namespace velmora
