/*
 * Helpers for the HTTP-based senders. A libcurl header callback keeps the last status line and its
 * Location header. A pre-flight check requires a URL to name a host and a non-zero port. A mapping
 * turns a failed curl code into the exception thrown.
 */
#include "alarms/SenderHttp.h"

#include "alarms/TextUtil.h"
#include "net/NetError.h"

#include <curl/curl.h>

#include <strings.h>

#include <memory>
#include <stdexcept>

namespace velmora {

size_t ReadHttpAnswerHead(char* data, size_t size, size_t n, void* user) {
    auto* r = static_cast<HttpAnswerHead*>(user);
    const std::string line(data, size * n);
    // Each new status line, such as one after a redirect or a 100 Continue, clears the location,
    // so the location always belongs to the last answer.
    if (line.rfind("HTTP/", 0) == 0) {
        r->statusLine = Trim(line);
        r->location.clear();
    } else if (line.size() > 9 && strncasecmp(line.c_str(), "Location:", 9) == 0) {
        r->location = Trim(line.substr(9));
    }
    // Returning the full byte count tells curl the header was taken; any other count aborts the
    // transfer.
    return size * n;
}

void CheckUrlTarget(const std::string& url) {
    // "http://", "http:///x" or "http://:80/": no host (curl would read "http:///x" as host x).
    const auto scheme = url.find("://");
    const std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    if (rest.empty() || rest.find_first_of("/:?#") == 0)
        throw net::NetError(net::NetErrorKind::NoHost, "Host/IP required");
    CURLU* u = curl_url();
    // If curl cannot build or parse the URL, the check returns quietly and the transfer reports
    // the problem.
    if (!u) return;
    std::unique_ptr<CURLU, void (*)(CURLU*)> guard(u, curl_url_cleanup);
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK || !host || !*host) {
        curl_free(host);
        throw net::NetError(net::NetErrorKind::NoHost, "Host/IP required");
    }
    curl_free(host);
    char* port = nullptr;
    // Only an explicit port "0" throws; a URL without a port is accepted.
    if (curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK && port && std::string(port) == "0") {
        curl_free(port);
        throw net::NetError(net::NetErrorKind::NoPort, "Port required");
    }
    curl_free(port);
}

void ThrowCurlFailure(int code, const char* errorText) {
    const auto rc = static_cast<CURLcode>(code);
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        throw net::NetError(net::NetErrorKind::Socket, curl_easy_strerror(rc));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
        // The library's detail names the certificate problem.
        throw std::runtime_error(errorText && errorText[0] ? errorText : curl_easy_strerror(rc));
    default:
        throw std::runtime_error(curl_easy_strerror(rc));
    }
}

} // namespace velmora
