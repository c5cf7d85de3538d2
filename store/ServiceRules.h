#pragma once
// What a service must hold before it is stored, with the messages the new-service wizard
// shows: the required fields of each check type, the schedule choices, and the values a
// new service starts from. The console's forms and velmoractl add/update both check with
// these, so a service refused by one is refused by the other with the same words.
#include "store/ServiceRow.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// One required field of a check type's parameters.
struct RequiredField {
    std::string column;
    std::string label;       // its name in the messages, e.g. "POP3 Host"
    bool number = false;     // a whole number other than 0; else any non-empty text
    bool whenOption = false; // required only while the form's option for it is on
                             // (use a proxy, check the returned result)
};

// The required fields of a check type in the order they are checked; none for a type that
// is not one of CheckTypeNames().
const std::vector<RequiredField>& RequiredFields(std::string_view type);

// Whether the text is a whole number (blanks around it allowed); *value gets it.
bool ParseWholeNumber(std::string_view text, long long* value = nullptr);

// "<label> field is empty." or "<label> is invalid integer, zero or empty."; "" when the
// text is good for the field.
std::string RequiredFieldProblem(const RequiredField& field, const std::string& text);

struct FieldProblem {
    std::string column;
    std::string message;
};
// The first problem of a type's required fields: `text(column)` gives a field's text and
// `optionOn(column)` whether the option of a whenOption field is on; then the first value
// that cannot go into a protocol line (FirstLineValueProblem).
std::optional<FieldProblem> FirstFieldProblem(std::string_view type,
                                              const std::function<std::string(const std::string&)>& text,
                                              const std::function<bool(const std::string&)>& optionOn);
// The columns whose values go into a protocol line or a request header, with the names
// their fields have on the forms.
const std::vector<std::pair<std::string, std::string>>& LineValueColumns();
// The first of those columns whose text holds CR, LF or NUL, with the message
// "<type> <field> must not contain a line break or NUL character."; the forms, velmoractl
// add/update (both through FirstFieldProblem, which ends with this test) and the imports
// refuse such a value.
std::optional<FieldProblem> FirstLineValueProblem(std::string_view type,
                                                  const std::function<std::string(const std::string&)>& text);
std::optional<FieldProblem> FirstLineValueProblem(const ServiceRow& row);

// The same for a whole row, where the proxy option is on when a proxy host or port is
// given; for "WMI HD Freespace" also "Please select the freespace size." when wmi_freespace
// is not one of FreeSpaceSizes().
std::optional<FieldProblem> FirstFieldProblem(const ServiceRow& row);

// The schedule choices: `method` is "Hourly", "Daily", "Minutely" or "" (none chosen); an
// empty hour or minute is one not chosen. "Please select the scheduling method." when the
// method or one of its values is missing, "Please select valid minute and hour." when a
// value is not one the method offers (minute 0-59, hour 0-23, every 1, 2, 3, 4, 5, 6, 10,
// 15, 20 or 30 minutes); "" when good. The hour is read only for "Daily".
std::string ScheduleProblem(const std::string& method, const std::string& hour, const std::string& minute);
// The minutes a minutely schedule offers.
const std::vector<int>& MinutelySteps();

// A service row as the wizard starts it for a type: every column empty or 0, status
// "Start", one consecutive error, the type's default port and timeouts, no TLS, no alarms.
ServiceRow NewServiceRow(const std::string& type);

// The port of a service: "" when it is a whole number in 1..65535 (or 0 for a type whose
// form has no required port: Ping and the WMI types), else "<label> must be a number
// from 1 to 65535.".
std::string PortRangeProblem(const ServiceRow& row);

} // namespace velmora
