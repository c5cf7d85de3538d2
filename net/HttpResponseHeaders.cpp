#include "HttpResponseHeaders.h"

#include "NetError.h"

#include <curl/curl.h>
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

std::string ResolveLocation(const std::string& base, const std::string& location) {
    CURLU* u = curl_url();
    std::string out;
    if (u && curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
        char* full = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full) {
            out = full;
            curl_free(full);
        }
    }
    curl_url_cleanup(u);
    return out;
}

} // namespace velmora::net
