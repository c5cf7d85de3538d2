#pragma once
// What the libcurl users (URL check, SMS by HTTP, version check, WinRM) share: the one-time
// global initialisation, the mapping of the TLS settings onto curl's options, the timeouts of
// one exchange across its redirects, and the rules for following a redirect by hand.
#include "NetError.h"
#include "TlsLayer.h"

#include <string>
#include <vector>

typedef void CURL;
typedef void CURLM;

namespace velmora::net {

// curl_global_init once per process (thread-safe); call before the first curl_easy_init.
void CurlGlobalInit();

// Sets the TLS settings on an easy handle: client certificate and key, trusted roots file
// and directory, cipher list, and verification of the peer only when the verify set asks for
// it (verify depth is applied through the context callback). Host-name matching follows the
// peer flag. Returns CURLE_OK or the first option that curl refused.
// `s` must outlive the transfer: the handshake callback reads it.
int ApplyTlsToCurl(CURL* curl, const TlsSettings& s);

// Checks the settings against the TLS library the way a handshake would (certificate, key,
// roots, cipher list), so a bad setting is reported with a clear text before any traffic.
// Throws NetError(Tls).
void ValidateTlsSettings(const TlsSettings& s);

// One HTTP exchange on an easy handle: the first request and every redirect followed by hand
// run one after the other, each connect within the connection timeout, every wait for data
// once the connection stands (the answer's head, each piece of its body, the request going
// out) within the read timeout, and all of them together within one deadline. The requests
// share one connection cache, so a redirect to the same server reuses the connection.
class CurlExchange {
public:
    // Which limit ended a request.
    enum class Limit { None, Connect, Read, Deadline };

    CurlExchange(CURL* handle, long long connectMs, long long readMs, Deadline deadline);
    ~CurlExchange();
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    // Performs the request as set on the handle (the timeouts and the pre-request callback
    // are this class's own). CURLE_OPERATION_TIMEDOUT when a limit ended it: Stopped() says
    // which one.
    int Perform();
    Limit Stopped() const { return stopped_; }
    // The NetError of a request that Stopped(): a connect timeout, a read timeout ("Read timed
    // out."), or, when the deadline ended a redirect, `redirectText`.
    NetError TimeoutError(bool redirected, const std::string& redirectText) const;

private:
    static int OnConnected(void* self, char*, char*, int, int);
    long long Progress() const;

    CURL* h_;
    CURLM* multi_;
    long long connectMs_;
    long long readMs_;
    Deadline deadline_;
    Limit stopped_ = Limit::None;
    bool connected_ = false;
};

// The absolute address of `location` read relative to `base`; "" when none can be made.
std::string ResolveLocation(const std::string& base, const std::string& location);
// scheme://host:port of an absolute address, in lower case, the scheme's default port filled
// in; "" when it cannot be read.
std::string UrlOrigin(const std::string& url);
// Whether `url` lies on `origin` (as UrlOrigin gives it; an empty origin matches nothing).
// What belongs to the first request of an exchange follows a redirect only on its origin:
// credentials, the configured cookie, and a request body (a form, often with an API key).
// A redirect to another origin turns a request with a body into a GET without it for the rest
// of the exchange, as browsers do; a redirect on the same origin keeps method and body.
bool SameOrigin(const std::string& origin, const std::string& url);
// The header lines without those that describe a request body (every "Content-..." field),
// for a request that lost its body.
std::vector<std::string> WithoutBodyHeaders(const std::vector<std::string>& lines);

} // namespace velmora::net
