#include "HttpResponseHeaders.h"

#include "NetError.h"

#include <strings.h>

namespace velmora::net {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

} // namespace

void ResponseHeaders::Take(std::string_view line) {
    const std::string text = Trim(line);
    if (StartsWithNoCase(text, "HTTP/")) {
        // A new response begins (also after a 100 Continue): only the last one counts.
        statusLine = text;
        location.clear();
    } else if (StartsWithNoCase(text, "Location:")) {
        location = Trim(std::string_view(text).substr(9));
    }
}

} // namespace velmora::net
