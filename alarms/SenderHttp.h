#pragma once
// What the alarm senders that speak HTTP (SMS by HTTP, Webhook) share on top of the libcurl
// support of net/: reading the answer's head, the target check of a URL, and the wording of
// a failed transfer.
#include <cstddef>
#include <string>

namespace velmora {

// The head of the last answer read: its status line and Location header.
struct HttpAnswerHead {
    std::string statusLine;   // the last status line read, trimmed
    std::string location;     // its Location header, "" when none
};

// CURLOPT_HEADERFUNCTION callback; CURLOPT_HEADERDATA is an HttpAnswerHead.
size_t ReadHttpAnswerHead(char* data, size_t size, size_t n, void* head);

// The URL's host and port as curl reads them: a missing host throws NetError(NoHost)
// ("Host/IP required"), port 0 NetError(NoPort) ("Port required").
void CheckUrlTarget(const std::string& url);

// Throws the error of a transfer that ended with `rc` (not CURLE_OK, not a timeout): a name
// that does not resolve or a connection refused as NetError(Socket), a certificate or
// handshake failure with the library's detail from `errorText`, anything else with curl's
// text for the code.
[[noreturn]] void ThrowCurlFailure(int rc, const char* errorText);

} // namespace velmora
