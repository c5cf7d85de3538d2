#pragma once
// Text as the inside of a JSON string, for every place that writes JSON by hand (velmoractl's
// --json output, a webhook's body).
#include <string>
#include <string_view>

namespace velmora {

// Quotes and backslashes escaped, line breaks, tabs, backspace and form feed as \n \r \t \b
// \f, every other control character (and DEL) as \u00XX; all other bytes unchanged, so UTF-8
// text stays as it is.
std::string JsonEscape(std::string_view text);

} // namespace velmora
