#include "History.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/SystemLog.h"
#include "store/AvailabilityReport.h"
#include "store/HistoryDaily.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace velmora {

namespace fs = std::filesystem;

namespace {

// At most `max` characters of UTF-8 text, never cutting a character in two.
std::string CutCharacters(const std::string& text, size_t max) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == max) {
                return text.substr(0, i);
            }
            ++chars;
        }
    }
    return text;
}

bool IsDate(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') {
        return false;
    }
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

void RecordAlarmMessage(const std::string& alarmTime, long long serviceId,
                        const std::string& serviceType, const std::string& status,
                        const std::string& message, const std::string& port,
                        const std::string& host, ZUVOzedovUzivara& db) {
    const TInitSettings& s = InitSettings();
    if (s.AlarmMsgFileEnable) {
        AppendAlarmMessageLine(alarmTime, serviceType, host, port, message);
    }
    if (s.AlarmMsgDBEnable) {
        db.Execute("insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) values (" +
                   db.Quote(alarmTime) + "," + std::to_string(serviceId) + "," +
                   db.Quote(CutCharacters(message, 255)) + "," + db.Quote(status) + ")");
    }
}

namespace {

std::chrono::sys_days Today() {
    using namespace std::chrono;
    const LocalTime t = ToLocal(Now());
    return sys_days{year{t.year} / month{static_cast<unsigned>(t.month)} /
                    day{static_cast<unsigned>(t.day)}};
}

constexpr unsigned long long kPurgeSlice = 5000;

// The oldest date a cutoff may name: the start of the server's DATETIME range.
constexpr std::chrono::sys_days kOldestCutoff{std::chrono::year{1000} / 1 / 1};

std::string FormatDay(std::chrono::sys_days d) {
    const std::chrono::year_month_day ymd{d};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

void WarnKept(const char* section, long long days) {
    WriteSystemLog(std::string(section) + " HouseKeepDay " + std::to_string(days) +
                       " reaches back before the year 1000: nothing of it is deleted.",
                   LogWarning);
}

} // namespace

std::string DateDaysAgo(long long days) {
    return FormatDay(Today() - std::chrono::days{days});
}

std::optional<std::string> HouseKeepCutoff(long long days) {
    const std::chrono::sys_days today = Today();
    days = std::max<long long>(days, 0);
    if (days > (today - kOldestCutoff).count()) {
        return std::nullopt;
    }
    return FormatDay(today - std::chrono::days{days});
}

int DeleteDatedFiles(const std::string& dirAndPrefix, const std::string& cutoff) {
    // "/x/log/system_" lists /x/log for names starting "system_"; "/x/log/" takes any name.
    const fs::path full(dirAndPrefix);
    const fs::path dir = full.has_parent_path() ? full.parent_path() : fs::path(".");
    const std::string namePrefix = full.filename().string();
    int deleted = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != namePrefix.size() + 14 || !name.starts_with(namePrefix) ||
            !name.ends_with(".log")) {
            continue;
        }
        const std::string date = name.substr(namePrefix.size(), 10);
        if (!IsDate(date) || date > cutoff) {
            continue;
        }
        std::error_code rm;
        if (it->is_regular_file(rm) && fs::remove(it->path(), rm)) {
            ++deleted;
        }
    }
    return deleted;
}

void RecordAccess(long long serviceId, long long responseTime, const std::string& status,
                  ZUVOzedovUzivara& db) {
    db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status) values "
               "(now()," + std::to_string(serviceId) + "," + std::to_string(responseTime) + "," +
               db.Quote(status) + ")");
}

void UpdateServiceAfterRun(long long serviceId, long long consecutiveFailures, const std::string& status,
                           ZUVOzedovUzivara& db) {
    db.Execute("update service set current_no_of_cons_alarm=" + std::to_string(consecutiveFailures) +
               ",last_access=now(),service_status=" + db.Quote(status) + " where id=" + std::to_string(serviceId));
}

void HouseKeep(ZUVOzedovUzivara& db) {
    const TInitSettings& s = InitSettings();
    // Every file that has reached its age goes, not only the one of exactly that age, so
    // files from days on which no program ran do not pile up. An age of 0 counts as 1: the
    // file of today is the one being written.
    const auto fileCutoff = [](const char* section, long long days) {
        std::optional<std::string> cutoff = HouseKeepCutoff(std::max<long long>(days, 1));
        if (!cutoff) {
            WarnKept(section, days);
        }
        return cutoff;
    };
    if (!s.LogDir.empty()) {
        if (const auto cutoff = fileCutoff("System Log", s.SystemLogHouseKeepDay)) {
            DeleteDatedFiles(s.LogDir + s.SystemLogFilename, *cutoff);
        }
    }
    // An empty alarm log path means the log directory, as the log writer has it by default.
    const std::string alarmDir = s.AlarmMsgFilenamePath.empty() ? s.LogDir : s.AlarmMsgFilenamePath;
    if (!alarmDir.empty()) {
        if (const auto cutoff = fileCutoff("Alarm Msg File Backup", s.AlarmMsgFileHouseKeepDay)) {
            DeleteDatedFiles(alarmDir + s.AlarmMsgFilename, *cutoff);
        }
    }
    const std::optional<std::string> cutoff = HouseKeepCutoff(s.AlarmMsgDBHouseKeepDay);
    if (!cutoff) {
        WarnKept("Alarm Msg DB Backup", s.AlarmMsgDBHouseKeepDay);
        return;
    }
    const std::string limit = db.Quote(*cutoff + " 00:00:00");
    // In slices along the time index, so no single statement runs long: the daemon's
    // connection gives each statement only a short wait.
    const auto purge = [&](const std::string& sql) {
        while (db.Execute(sql + " limit " + std::to_string(kPurgeSlice)) >= kPurgeSlice) {
        }
    };
    purge("delete from alarm_msg_history where alarm_datetime<" + limit);
    purge("delete from access_history where access_datetime<" + limit);
    // The charts' daily counts of the days just deleted go as well.
    HistoryDailyCounts::ForgetDaysBefore(db, *cutoff);
    AvailabilityReport::ForgetDaysBefore(db, *cutoff);
}

} // namespace velmora
