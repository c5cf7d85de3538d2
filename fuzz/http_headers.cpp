// The header lines of HTTP responses as the URL check reads them (one line at a time, as
// libcurl hands them over): the status line kept is the last one, trimmed; the Location kept
// is the one after it, trimmed, and none when the last response carries none. A Location
// resolved against the address it came from is an absolute address, which resolves to itself
// again against any base.
#include "FuzzCheck.h"
#include "net/CurlSupport.h"
#include "net/HttpResponseHeaders.h"
#include "net/NetError.h"

#include <cstring>
#include <strings.h>

using namespace velmora;

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    // The first line is the address asked for, the others the response's header lines
    // (each with its LF, as curl hands them).
    const size_t first = std::min(text.find('\n'), text.size());
    const std::string base = "http://127.0.0.1/" + std::string(text.substr(0, first));
    net::ResponseHeaders headers;
    std::string lastStatus, lastLocation;
    size_t pos = first + 1;
    while (pos < text.size()) {
        const size_t lf = text.find('\n', pos);
        const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        const std::string_view line = text.substr(pos, end - pos);
        headers.Take(line);
        const std::string trimmed = net::Trim(line);
        if (StartsWithNoCase(trimmed, "HTTP/")) {
            lastStatus = trimmed;
            lastLocation.clear();
        } else if (StartsWithNoCase(trimmed, "Location:")) {
            lastLocation = net::Trim(std::string_view(trimmed).substr(9));
        }
        FUZZ_CHECK(headers.statusLine == lastStatus);
        FUZZ_CHECK(headers.location == lastLocation);
        pos = end;
    }
    if (!headers.location.empty()) {
        const std::string next = net::ResolveLocation(base, headers.location);
        if (!next.empty()) {
            FUZZ_CHECK(next.find("://") != std::string::npos);
            FUZZ_CHECK(net::ResolveLocation("http://127.0.0.2/other/", next) == next);
        }
    }
    return 0;
}
