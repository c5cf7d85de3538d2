/*
 * Builds the SQL texts for the minute tick, Run Now and the hour-grid gate, and applies the due
 * rule in C++ so that cached rows are chosen as the server would choose them. IsDue follows the
 * server's text comparison through SqlTextEquals and its reading of text as a number through
 * SqlNumber. GateDecision turns the grid's weekday values for the hour into switching the tick on
 * or off, or leaving it.
 */
#include "Schedule.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace velmora {

std::string TwoDigits(int value) {
    // Negative values get no padding: -3 gives "-3".
    if (value >= 0 && value < 10) {
        return "0" + std::to_string(value);
    }
    return std::to_string(value);
}

// For minutely services the server computes mod(mm, schedule_minute) itself, reading the text
// column as a number.
std::string DueQueryText(const std::string& hh, const std::string& mm) {
    return "SELECT * from service where status=\"Start\" and ( (schedule_by=\"Daily\" and "
           "schedule_hour=\"" +
           hh + "\" and schedule_minute=\"" + mm +
           "\") or (schedule_by=\"Hourly\" and schedule_minute=\"" + mm +
           "\") or (schedule_by=\"Minutely\" and mod(" + mm +
           ",schedule_minute)=0 ) ) order by ip, service";
}

std::string DueQueryText(const LocalTime& now) {
    return DueQueryText(TwoDigits(now.hour), TwoDigits(now.minute));
}

bool SqlTextEquals(std::string_view a, std::string_view b) {
    const auto trimmed = [](std::string_view s) {
        // Only trailing spaces are dropped; tabs and leading spaces count.
        while (!s.empty() && s.back() == ' ') {
            s.remove_suffix(1);
        }
        return s;
    };
    a = trimmed(a);
    b = trimmed(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

double SqlNumber(std::string_view text) {
    size_t i = 0;
    // Leading white space is skipped, and the number's text starts at the sign, if there is one.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    const size_t start = i;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Without a digit in the whole or fractional part the value is 0; "abc", "+" and "." all give
    // 0.
    if (mantissa == 0) {
        return 0;
    }
    size_t end = i;
    // An exponent counts only with at least one digit: "5e" and "5e+" read as 5, and "5e2" reads
    // as 500.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() > 0) {
            end = i;
        }
    }
    // strtod sees only the checked prefix, so "0x10" reads as 0 and "inf" as 0.
    return std::strtod(std::string(text.substr(start, end - start)).c_str(), nullptr);
}

bool IsDue(const ServiceRow& row, const std::string& hh, const std::string& mm) {
    return IsDue(row.Get("status"), row.Get("schedule_by"), row.Get("schedule_hour"),
                 row.Get("schedule_minute"), hh, mm);
}

bool IsDue(std::string_view status, std::string_view by, std::string_view hour,
           std::string_view minute, const std::string& hh, const std::string& mm) {
    if (!SqlTextEquals(status, "Start")) {
        return false;
    }
    if (SqlTextEquals(by, "Daily")) {
        return SqlTextEquals(hour, hh) && SqlTextEquals(minute, mm);
    }
    if (SqlTextEquals(by, "Hourly")) {
        return SqlTextEquals(minute, mm);
    }
    if (SqlTextEquals(by, "Minutely")) {
        // mod(mm, interval) = 0; an interval of 0 (or no number) gives NULL: never due.
        const double interval = SqlNumber(minute);
        // With mm "15", an interval of "5" is due, "7" is not, and "2.5" is due, since fmod(15,
        // 2.5) is 0.
        return interval != 0 && std::fmod(SqlNumber(mm), interval) == 0;
    }
    return false;
}

std::string RunNowQueryText(long long id) {
    return "SELECT * from service where id=" + std::to_string(id);
}

std::string GateQueryText(int hour) {
    return "select * from scheduling where schedule_time=" + std::to_string(hour);
}

int IsoWeekday(const LocalTime& t) {
    // Weekday 0 is Sunday and becomes 7; Monday to Saturday keep 1 to 6.
    return t.weekday == 0 ? 7 : t.weekday;
}

std::string WeekdayColumn(int isoWeekday) {
    static const char* const names[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    if (isoWeekday < 1 || isoWeekday > 7) {
        return "";
    }
    return names[isoWeekday - 1];
}

GateAction GateDecision(const std::vector<std::string>& dayValues, bool tickOn) {
    std::string value = "no";
    // Each row overwrites the value, so the last row returned decides.
    for (const std::string& v : dayValues) {
        value = v;
    }
    // Only the exact texts "yes" and "no" act; any other value, or one in another case, leaves the
    // tick as it is.
    if (value == "yes" && !tickOn) {
        return GateAction::SwitchOn;
    }
    if (value == "no" && tickOn) {
        return GateAction::SwitchOff;
    }
    return GateAction::None;
}

} // namespace velmora
