#pragma once
// A planned maintenance window and the rule that says whether it covers a service at a
// local time: a one-off window from `starts_at` to `ends_at`, or a weekly one that opens on
// the chosen weekdays at a time of day and stays open for a duration (which may run past
// midnight and from Sunday into Monday). Also the parsers of the texts that describe one, so
// the console and velmoractl accept and refuse the same input.
#include "foundation/Clock.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct MaintenanceWindow {
    long long id = 0;
    std::string scope = "service"; // "service", "host" or "all"
    long long serviceId = 0;       // scope "service"
    std::string host;              // scope "host": the services whose `ip` is this text
    // One-off window: "yyyy-MM-dd HH:mm:ss" local times, the end excluded. Empty when weekly.
    std::string startsAt, endsAt;
    // Weekly window: bit 0 Monday .. bit 6 Sunday; 0 for a one-off window.
    int weekdays = 0;
    int startMinute = 0;     // minutes after midnight
    int durationMinutes = 0; // 1 minute to 7 days
    std::string reason, createdBy, createdAt;
    std::string endedAt; // set when the window was ended before its time ("" while it stands)

    bool Weekly() const { return weekdays != 0; }
};

inline constexpr int kMinutesPerWeek = 7 * 24 * 60;

// Whether the window concerns the service (by id, by its `ip`, or every service).
bool WindowApplies(const MaintenanceWindow& w, long long serviceId, const std::string& host);

// When the window covers the local time `now`, the time it closes ("yyyy-MM-dd HH:mm:ss");
// nothing when it does not (outside its times, or ended at or before `now`).
std::optional<std::string> WindowOpenUntil(const MaintenanceWindow& w, const LocalTime& now);

// The window among `windows` that covers the service at `now` and stays open longest;
// nullptr when none does.
const MaintenanceWindow* CoveringWindow(const std::vector<MaintenanceWindow>& windows,
                                        long long serviceId, const std::string& host,
                                        const LocalTime& now, std::string* openUntil = nullptr);

// Whether the window still matters at `now`: not ended, and weekly or not yet over.
bool WindowCurrent(const MaintenanceWindow& w, const std::string& nowText);

// "YYYY-MM-DD HH:MM" (a real calendar date and time) as "yyyy-MM-dd HH:mm:00".
std::optional<std::string> ParseWindowTime(std::string_view text);
// "90m", "4h", "2d" as minutes (at least 1).
std::optional<int> ParseDurationMinutes(std::string_view text);
// "mon,tue,sun" (any case, no repeats needed) as weekday bits; nothing for an empty list
// or an unknown name.
std::optional<int> ParseWeekdays(std::string_view text);
// "HH:MM" as minutes after midnight.
std::optional<int> ParseClockMinutes(std::string_view text);

std::string WeekdaysText(int weekdays);      // "mon,tue"
std::string ClockText(int minutes);          // "22:00"
std::string DurationText(int minutes);       // "4h", "90m", "2d"
// "mon,tue 22:00 4h" for a weekly window, "" for a one-off window.
std::string WeeklyRuleText(const MaintenanceWindow& w);
// The windows as text (one line each, tab-separated fields with tab, line end and backslash
// escaped) and back; nothing for a text that is not such a list.
std::string EncodeWindows(const std::vector<MaintenanceWindow>& windows);
std::optional<std::vector<MaintenanceWindow>> DecodeWindows(std::string_view text);

// `t` plus `minutes` as "yyyy-MM-dd HH:mm:ss".
std::string AddMinutes(const std::string& time, long long minutes);

} // namespace velmora
