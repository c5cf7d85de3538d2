#pragma once
// A page body as UTF-8 text, decoded from the charset its Content-Type header declares.
#include <string>
#include <string_view>

namespace velmora {

class PageText {
public:
    // The charset parameter of a Content-Type value ("text/html; charset=ISO-8859-1" gives
    // "ISO-8859-1"), without quotes; "" when there is none.
    static std::string Charset(std::string_view contentType);
    // The body in UTF-8: taken as it is when the declared charset is UTF-8, empty or one the
    // system cannot convert; otherwise converted, a byte that is no character of the charset
    // becoming U+FFFD.
    static std::string Decode(std::string_view body, std::string_view contentType);
};

} // namespace velmora
