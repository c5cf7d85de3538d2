#pragma once
// The texts and decisions of the minute tick and the hour-grid gate, apart from any I/O.
#include "foundation/Clock.h"
#include "store/ServiceRow.h"

#include <string>
#include <vector>

namespace velmora {

// "07" for 7; values outside 0..99 are written as they are.
std::string TwoDigits(int value);

// The due selection for the local hour and minute (two-digit texts). Daily services are due at
// HH:MM, hourly ones at minute MM, minutely ones whenever MM is a multiple of their interval
// (an interval of 0 never). Stopped services are never due.
std::string DueQueryText(const std::string& hh, const std::string& mm);
std::string DueQueryText(const LocalTime& now);

// Two texts compared as the server compares the tables' text columns: letters without
// regard to case, trailing spaces not counted.
bool SqlTextEquals(std::string_view a, std::string_view b);
// A text read as a number the way the server reads it in arithmetic: after leading white
// space, the longest decimal number at its start (sign, digits, fraction, exponent); 0 when
// none.
double SqlNumber(std::string_view text);
// The due rule of DueQueryText applied to one row (the engine's cached copy of `service`):
// the same comparisons, so the cache and the query select the same services.
bool IsDue(const ServiceRow& row, const std::string& hh, const std::string& mm);
// The same from the row's status, schedule_by, schedule_hour and schedule_minute.
bool IsDue(std::string_view status, std::string_view by, std::string_view hour,
           std::string_view minute, const std::string& hh, const std::string& mm);

// The single-service selection of "Run Now" (status not looked at).
std::string RunNowQueryText(long long id);

// The hour grid's rows for hour `hour` (0..23).
std::string GateQueryText(int hour);

// Monday 1 .. Sunday 7 from the broken-down time.
int IsoWeekday(const LocalTime& t);
// The grid column of a weekday 1..7: "mon" .. "sun" ("" outside).
std::string WeekdayColumn(int isoWeekday);

enum class GateAction { None, SwitchOn, SwitchOff };

// The gate's decision from the weekday column's values of the rows returned for the hour (in
// result order; the last one wins, no row means "no") and the tick's present state.
GateAction GateDecision(const std::vector<std::string>& dayValues, bool tickOn);

} // namespace velmora
