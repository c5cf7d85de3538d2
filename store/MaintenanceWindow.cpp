/*
 * Decides whether a maintenance window covers a service at a local time and when it closes. It
 * also parses and prints the texts that describe a window, and turns a list of windows into
 * line-based text and back. WindowApplies filters by scope, WindowOpenUntil works out the closing
 * time of a one-off or weekly window, and CoveringWindow runs both over a list to pick the window
 * that stays open longest. Times are compared as plain strings, which orders them correctly only
 * because they are zero-padded "yyyy-MM-dd HH:mm:ss" text. Weekly rules are a Monday-first weekday
 * bit mask, a start minute and a duration, shared by the parsers, the *Text printers and the
 * codec.
 */
#include "MaintenanceWindow.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace velmora {

namespace {

// Position d holds the name for bit 1 << d, Monday first, so ParseWeekdays and WeekdaysText agree
// with the header's bit layout.
constexpr std::array<const char*, 7> kDays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// The output is zero-padded and fixed-width, so comparing two such strings with < orders them as
// times. WindowOpenUntil relies on this when it compares against startsAt, endsAt and endedAt.
std::string LocalText(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

bool Digits(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Expects digits only, so callers check with Digits first.
int Number(std::string_view s) {
    int v = 0;
    for (char c : s) {
        v = v * 10 + (c - '0');
        if (v > 100000000) {
            return 100000000; // far past every limit; keeps the sum from overflowing
        }
    }
    return v;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12; ParseWindowTime checks the month range before this is reached.
int DaysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : days[m - 1];
}

} // namespace

// An unknown scope text matches no service. A "host" window with an empty host matches nothing,
// not even a service whose host is also empty.
bool WindowApplies(const MaintenanceWindow& w, long long serviceId, const std::string& host) {
    if (w.scope == "all") {
        return true;
    }
    if (w.scope == "host") {
        return !w.host.empty() && w.host == host;
    }
    return w.scope == "service" && w.serviceId == serviceId;
}

// The closing time is the earlier of the rule's own end and endedAt. A window whose endedAt is at
// or before now is closed whatever its rule says.
std::optional<std::string> WindowOpenUntil(const MaintenanceWindow& w, const LocalTime& now) {
    const std::string nowText = LocalText(now);
    if (!w.endedAt.empty() && w.endedAt <= nowText) {
        return std::nullopt;
    }
    std::string until;
    if (w.Weekly()) {
        if (w.durationMinutes <= 0) {
            return std::nullopt;
        }
        // Minutes since Monday 00:00 of this week; an opening on an earlier day (or in the
        // week before, through Sunday to Monday) is found by the distance modulo a week.
        const int weekday = (now.weekday + 6) % 7;
        // now.weekday is shifted by 6 mod 7 (1 becomes 0, 0 becomes 6) to match bit 0 Monday ..
        // bit 6 Sunday. Example: Tuesday 01:30 gives 1*1440 + 90 = 1530.
        const int nowMinute = weekday * 1440 + now.hour * 60 + now.minute;
        int remaining = 0;
        // Each selected day's opening is checked, including last week's. A Sunday 23:00 opening
        // (6*1440 + 1380 = 10020) seen on Monday 00:30 (30) gives since = ((30 - 10020) % 10080 +
        // 10080) % 10080 = 90, so a 120-minute window still has 30 minutes left. When openings
        // overlap, the longest remainder wins.
        for (int d = 0; d < 7; ++d) {
            if ((w.weekdays & (1 << d)) == 0) {
                continue;
            }
            const int opened = d * 1440 + w.startMinute;
            const int since = ((nowMinute - opened) % kMinutesPerWeek + kMinutesPerWeek) %
                              kMinutesPerWeek;
            if (since < w.durationMinutes) {
                remaining = std::max(remaining, w.durationMinutes - since);
            }
        }
        if (remaining == 0) {
            return std::nullopt;
        }
        // The remainder counts from the start of the current minute, so seconds are dropped.
        // Example: Tuesday 01:30:45 under a Monday 22:00 4h window (since 210, remaining 30)
        // closes at 02:00:00.
        LocalTime minuteStart = now;
        minuteStart.second = 0;
        until = AddMinutes(LocalText(minuteStart), remaining);
    } else {
        // A one-off window includes startsAt and excludes endsAt; if either is empty, the window
        // never covers anything.
        if (w.startsAt.empty() || w.endsAt.empty() || nowText < w.startsAt ||
            nowText >= w.endsAt) {
            return std::nullopt;
        }
        until = w.endsAt;
    }
    // An endedAt later than now but before the rule's end shortens the window to endedAt.
    if (!w.endedAt.empty() && w.endedAt < until) {
        until = w.endedAt;
    }
    return until;
}

// On a tie the earlier window in `windows` is kept, because only a strictly later closing time
// replaces best. openUntil is left untouched when nothing covers the service. The returned pointer
// points into `windows` and is valid only while that vector is unchanged.
const MaintenanceWindow* CoveringWindow(const std::vector<MaintenanceWindow>& windows,
                                        long long serviceId, const std::string& host,
                                        const LocalTime& now, std::string* openUntil) {
    const MaintenanceWindow* best = nullptr;
    std::string bestUntil;
    for (const MaintenanceWindow& w : windows) {
        if (!WindowApplies(w, serviceId, host)) {
            continue;
        }
        const auto until = WindowOpenUntil(w, now);
        if (until && (best == nullptr || *until > bestUntil)) {
            best = &w;
            bestUntil = *until;
        }
    }
    if (best != nullptr && openUntil != nullptr) {
        *openUntil = bestUntil;
    }
    return best;
}

// Unlike WindowOpenUntil, this ignores startsAt, so a one-off window that has not begun yet still
// counts. A one-off window with an empty endsAt does not count.
bool WindowCurrent(const MaintenanceWindow& w, const std::string& nowText) {
    if (!w.endedAt.empty() && w.endedAt <= nowText) {
        return false;
    }
    return w.Weekly() || w.endsAt > nowText;
}

// The year must be at least 1970, and the day is checked against the month and leap year, so a
// 30th of February or a 29th in a non-leap year is refused. The seconds are always appended as
// :00.
std::optional<std::string> ParseWindowTime(std::string_view text) {
    // YYYY-MM-DD HH:MM
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':') {
        return std::nullopt;
    }
    const std::string_view y = text.substr(0, 4), mo = text.substr(5, 2), d = text.substr(8, 2),
                           h = text.substr(11, 2), mi = text.substr(14, 2);
    if (!Digits(y) || !Digits(mo) || !Digits(d) || !Digits(h) || !Digits(mi)) {
        return std::nullopt;
    }
    const int year = Number(y), month = Number(mo), day = Number(d), hour = Number(h),
              minute = Number(mi);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59) {
        return std::nullopt;
    }
    return std::string(text) + ":00";
}

// The last character is the unit, in any case; the rest must be 1 to 6 digits. Example: "90m" is
// 90, "4h" is 240 and "2D" is 2880. "0h" is refused, and so is "400d" (576000 > 366*1440 =
// 527040).
std::optional<int> ParseDurationMinutes(std::string_view text) {
    if (text.size() < 2) {
        return std::nullopt;
    }
    const char unit = static_cast<char>(std::tolower(static_cast<unsigned char>(text.back())));
    const std::string_view number = text.substr(0, text.size() - 1);
    if (!Digits(number) || number.size() > 6) {
        return std::nullopt;
    }
    const long long n = Number(number);
    long long minutes = 0;
    switch (unit) {
    case 'm': minutes = n; break;
    case 'h': minutes = n * 60; break;
    case 'd': minutes = n * 1440; break;
    default: return std::nullopt;
    }
    if (minutes < 1 || minutes > 366LL * 1440) {
        return std::nullopt;
    }
    return static_cast<int>(minutes);
}

// Tokens are split on commas, lower-cased and must each name a day exactly; blanks are not
// trimmed. Because the loop also runs at start == size, a trailing comma yields an empty token and
// fails, as does empty text. Repeats just set the same bit again: "Mon,sun,mon" gives 1 | 64 = 65.
std::optional<int> ParseWeekdays(std::string_view text) {
    int mask = 0;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        std::string item(text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                           : comma - start));
        for (char& c : item) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        bool known = false;
        for (size_t d = 0; d < kDays.size(); ++d) {
            if (item == kDays[d]) {
                mask |= 1 << d;
                known = true;
            }
        }
        if (!known) {
            return std::nullopt;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return mask == 0 ? std::nullopt : std::optional<int>(mask);
}

// The text must be exactly two digits, a colon and two digits. "22:00" gives 1320; "9:00" and
// "24:00" are refused.
std::optional<int> ParseClockMinutes(std::string_view text) {
    if (text.size() != 5 || text[2] != ':' || !Digits(text.substr(0, 2)) ||
        !Digits(text.substr(3, 2))) {
        return std::nullopt;
    }
    const int h = Number(text.substr(0, 2)), m = Number(text.substr(3, 2));
    if (h > 23 || m > 59) {
        return std::nullopt;
    }
    return h * 60 + m;
}

std::string WeekdaysText(int weekdays) {
    std::string out;
    for (size_t d = 0; d < kDays.size(); ++d) {
        if (weekdays & (1 << d)) {
            out += (out.empty() ? "" : ",") + std::string(kDays[d]);
        }
    }
    return out;
}

// Hours wrap at 24, so 1500 minutes prints as "01:00".
std::string ClockText(int minutes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60 % 24, minutes % 60);
    return buf;
}

// The largest unit that divides exactly wins: 2880 gives "2d", 240 gives "4h", and 1470 is neither
// whole days nor whole hours, so it gives "1470m".
std::string DurationText(int minutes) {
    if (minutes % 1440 == 0) {
        return std::to_string(minutes / 1440) + "d";
    }
    if (minutes % 60 == 0) {
        return std::to_string(minutes / 60) + "h";
    }
    return std::to_string(minutes) + "m";
}

std::string WeeklyRuleText(const MaintenanceWindow& w) {
    if (!w.Weekly()) {
        return "";
    }
    return WeekdaysText(w.weekdays) + " " + ClockText(w.startMinute) + " " +
           DurationText(w.durationMinutes);
}

// A text that does not scan as six numbers is returned unchanged; otherwise the fields go through
// FromLocal and the sum is printed by FormatDateTime.
std::string AddMinutes(const std::string& time, long long minutes) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(time.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) {
        return time;
    }
    return FormatDateTime(FromLocal(y, mo, d, h, mi, s) + std::chrono::minutes(minutes));
}

namespace {

// This is the first line of every encoded list. DecodeWindows refuses any text that does not start
// with it followed by a line end.
constexpr std::string_view kWindowsFormat = "velmora maintenance windows 1";

// Tabs and line ends are escaped so they never appear raw inside a field. Backslash is escaped so
// that every backslash in the output starts an escape that Unescaped can undo.
std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Refuses a lone trailing backslash and any escape other than the four that Escaped writes.
std::optional<std::string> Unescaped(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) {
            return std::nullopt;
        }
        switch (s[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// Accepts digits only, with no sign and at most 18 of them, so the value always fits in long long.
std::optional<long long> WholeNumber(const std::string& s) {
    if (s.empty() || s.size() > 18) {
        return std::nullopt;
    }
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

// Each window becomes one line of 13 fields, in the fixed order DecodeWindows reads back by index
// (f[0] id .. f[12] endedAt). Adding or moving a field means changing both functions. An empty
// list encodes to the header line alone.
std::string EncodeWindows(const std::vector<MaintenanceWindow>& windows) {
    std::string out(kWindowsFormat);
    out += '\n';
    for (const MaintenanceWindow& w : windows) {
        const std::string fields[] = {std::to_string(w.id), w.scope, std::to_string(w.serviceId), w.host,
                                      w.startsAt, w.endsAt, std::to_string(w.weekdays),
                                      std::to_string(w.startMinute), std::to_string(w.durationMinutes),
                                      w.reason, w.createdBy, w.createdAt, w.endedAt};
        for (size_t i = 0; i < std::size(fields); ++i) {
            out += (i ? "\t" : "") + Escaped(fields[i]);
        }
        out += '\n';
    }
    return out;
}

// Every line, the last included, must end in '\n' and split into exactly 13 validly escaped
// fields. Numeric fields are range-checked (weekdays up to 127, start minute below 1440, duration
// up to a week), but text fields such as scope and times are taken as they are. Any failure
// refuses the whole text rather than skipping the line.
std::optional<std::vector<MaintenanceWindow>> DecodeWindows(std::string_view text) {
    if (text.substr(0, kWindowsFormat.size()) != kWindowsFormat ||
        text.substr(kWindowsFormat.size(), 1) != "\n") {
        return std::nullopt;
    }
    text.remove_prefix(kWindowsFormat.size() + 1);
    std::vector<MaintenanceWindow> out;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt; // a torn last line
        }
        std::vector<std::string> f;
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Splitting on raw tabs is unambiguous because Escaped never leaves a tab inside a field.
        // A line without tabs yields one field.
        while (true) {
            const size_t tab = line.find('\t');
            const auto field = Unescaped(line.substr(0, tab));
            if (!field) {
                return std::nullopt;
            }
            f.push_back(*field);
            if (tab == std::string_view::npos) {
                break;
            }
            line.remove_prefix(tab + 1);
        }
        if (f.size() != 13) {
            return std::nullopt;
        }
        const auto id = WholeNumber(f[0]), service = WholeNumber(f[2]), days = WholeNumber(f[6]),
                   start = WholeNumber(f[7]), length = WholeNumber(f[8]);
        if (!id || !service || !days || !start || !length || *days > 127 || *start >= 1440 ||
            *length > kMinutesPerWeek) {
            return std::nullopt;
        }
        MaintenanceWindow w;
        w.id = *id;
        w.scope = f[1];
        w.serviceId = *service;
        w.host = f[3];
        w.startsAt = f[4];
        w.endsAt = f[5];
        w.weekdays = static_cast<int>(*days);
        w.startMinute = static_cast<int>(*start);
        w.durationMinutes = static_cast<int>(*length);
        w.reason = f[9];
        w.createdBy = f[10];
        w.createdAt = f[11];
        w.endedAt = f[12];
        out.push_back(std::move(w));
    }
    return out;
}

} // namespace velmora
