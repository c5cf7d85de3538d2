#pragma once
// What the forms and velmoractl accept in the fields of the rules beyond the dialogue:
// certificate warning days, the response-time limit and the content match of a URL service.
// Both ask here, so a value refused by one is refused by the other with the same words.
#include "store/ServiceRules.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class CheckRuleFields {
public:
    static constexpr long long kMaxWarnDays = 3650;
    static constexpr long long kMaxLimitMs = 3600000;
    static constexpr size_t kMaxContentMatch = 500; // characters, as the column holds

    // The first problem of those fields for a service of `type`; `text(column)` gives a
    // field's text (an empty number field counts as 0, i.e. off).
    static std::optional<FieldProblem>
    FirstProblem(std::string_view type, const std::function<std::string(const std::string&)>& text);
    static std::optional<FieldProblem> FirstProblem(const ServiceRow& row);
};

} // namespace velmora
