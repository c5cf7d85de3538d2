/*
 * Checks the certificate warning days, the response-time limit and, for a URL service, the content
 * match, in that order, and returns the first problem found. The row overload reads the type from
 * the `service` column and each field from the row.
 */
#include "checks/CheckRuleFields.h"

#include "checks/CheckBuilders.h"
#include "checks/ContentMatch.h"

#include <algorithm>

namespace velmora {

namespace {

// A number field's value: empty is 0; nothing when the text is no whole number.
std::optional<long long> NumberOrZero(const std::string& text) {
    // A field of only spaces or tabs counts as empty, so 0 (off).
    if (text.find_first_not_of(" \t") == std::string::npos)
        return 0;
    long long v = 0;
    if (!ParseWholeNumber(text, &v))
        return std::nullopt;
    return v;
}

// A timeout that is no positive whole number counts as 5000 ms.
long long Effective(const std::string& text) {
    long long v = 0;
    return ParseWholeNumber(text, &v) && v > 0 ? v : 5000;
}

// Whether the type's required fields include `column`.
bool HasField(std::string_view type, const char* column) {
    const auto& f = RequiredFields(type);
    return std::any_of(f.begin(), f.end(),
                       [&](const RequiredField& r) { return r.column == column; });
}

} // namespace

std::optional<FieldProblem>
CheckRuleFields::FirstProblem(std::string_view type,
                              const std::function<std::string(const std::string&)>& text) {
    const auto days = NumberOrZero(text("cert_warn_days"));
    if (!days || *days < 0 || *days > kMaxWarnDays) {
        return FieldProblem{"cert_warn_days",
                            "Certificate Warning Days must be a number from 0 to 3650."};
    }
    const auto limit = NumberOrZero(text("response_limit_ms"));
    if (!limit || *limit < 0 || *limit > kMaxLimitMs) {
        return FieldProblem{"response_limit_ms",
                            "Response Time Limit must be a number from 0 to 3600000 ms."};
    }
    // A limit the check's own timeouts never let it reach would never fire.
    if (*limit > 0 && HasField(type, "timeout")) {
        // The bound adds the read timeout where the type has one: timeout "3000" and read_timeout
        // "" give 3000 + 5000 = 8000, so a limit of 9000 is refused.
        long long bound = Effective(text("timeout"));
        if (HasField(type, "read_timeout"))
            bound += Effective(text("read_timeout"));
        if (*limit > bound) {
            return FieldProblem{"response_limit_ms",
                                "Response Time Limit is above the timeout of the check (" +
                                    std::to_string(bound) + " ms)."};
        }
    }
    if (type == "URL") {
        const std::string match = text("content_match");
        // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "é" takes
        // two bytes but counts once.
        const auto characters = std::count_if(match.begin(), match.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        if (static_cast<size_t>(characters) > kMaxContentMatch) {
            return FieldProblem{"content_match", "Content Match is longer than 500 characters."};
        }
        const std::string regex = text("content_match_regex");
        // The pattern is compiled only when there is a match text and the regex flag begins with
        // 'y' or 'Y'.
        if (!match.empty() && !regex.empty() && (regex[0] == 'y' || regex[0] == 'Y')) {
            if (const auto problem = ContentMatch::PatternProblem(match)) {
                return FieldProblem{"content_match", "Content Match: " + *problem};
            }
        }
    }
    return std::nullopt;
}

std::optional<FieldProblem> CheckRuleFields::FirstProblem(const ServiceRow& row) {
    return FirstProblem(row.Get("service"), [&row](const std::string& c) { return row.Get(c); });
}

} // namespace velmora
