/*
 * Drives one curl handle through WinRM authentication and SOAP exchanges. Exchange sets the
 * per-call deadline and authenticates on first use through Authenticate. Authenticate probes with
 * an empty POST, then runs GssHandshake or settles on Basic or no authentication. Exchange then
 * sends the envelope, sealed with the GSSAPI context over plain HTTP. Perform sends every request;
 * it creates and configures the handle lazily and maps curl errors to Failure kinds. Failures go
 * through Fail, which records kind_ and error_ for Kind() and Error() and returns false.
 */
#include "WinRmTransport.h"

#include "WinRmAuth.h"
#include "WsmanEncryption.h"
#include "net/CurlSupport.h"
#include "net/GssContext.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>

namespace velmora::wmi {

namespace {

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where WriteBody appends the reply body, and the byte count the body must not exceed.
struct Sink {
    std::string* body;
    size_t limit;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // Returning a count other than n makes curl stop with CURLE_WRITE_ERROR, which Perform reports
    // as an oversized reply.
    if (sink->body->size() + n > sink->limit) return 0;  // over the limit: abort the transfer
    sink->body->append(data, n);
    return n;
}

bool IsTlsError(CURLcode rc) {
    switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

const char* MechanismText(net::GssMechanism m) { return m == net::GssMechanism::Kerberos ? "Kerberos" : "NTLM"; }

} // namespace

WinRmTransport::WinRmTransport(const QueryTarget& target, const std::string& endpointUrl, const QueryLimits& limits)
    : target_(target), limits_(limits) {
    const Endpoint e = ParseEndpoint(endpointUrl);
    url_ = e.url;
    host_ = e.host;
    https_ = e.https;
    basicOverHttp_ = e.basicOverHttp;
}

WinRmTransport::~WinRmTransport() {
    if (curl_) curl_easy_cleanup(curl_);
}

bool WinRmTransport::Fail(Failure kind, std::string error) {
    kind_ = kind;
    error_ = std::move(error);
    return false;
}

std::string WinRmTransport::UserText() const {
    return target_.user.empty() ? std::string("the running account") : "user " + target_.user;
}

bool WinRmTransport::Perform(const std::string& body, const std::vector<std::string>& headers, Response& r) {
    r = Response{};
    // Exchange sets deadlineMs_, so all requests of one handshake share one budget. For example,
    // with 3000 ms left, both curl timeouts are capped at 3000 even when the limits allow more.
    const long long left = deadlineMs_ - NowMs();
    if (left <= 0) return Fail(Failure::Timeout, "no answer from " + url_ + " in time");
    // The handle is created once and kept, so its connection, and the GSSAPI context bound to that
    // connection, last across calls. TLS and proxy settings are applied only at this first
    // creation.
    if (!curl_) {
        curl_ = curl_easy_init();
        if (!curl_) return Fail(Failure::Protocol, "The HTTP client could not be created.");
        if (https_) {
            try {
                net::ValidateTlsSettings(target_.tls);
            } catch (const std::exception& e) {
                return Fail(Failure::Tls, "TLS failure with " + url_ + " (" + e.what() + ")");
            }
            if (net::ApplyTlsToCurl(curl_, target_.tls) != CURLE_OK)
                return Fail(Failure::Tls, "TLS settings refused by the HTTP client");
        }
        curl_easy_setopt(curl_, CURLOPT_PROXY, "");  // never a proxy from the environment
    }
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    // An empty 'Expect:' stops curl from sending Expect: 100-continue and waiting for an interim
    // reply before the body.
    list = curl_slist_append(list, "Expect:");
    Sink sink{&r.body, limits_.maxReplyBytes};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // POSTFIELDS does not copy the data, so body must outlive curl_easy_perform; it is the
    // caller's string and does.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, "Velmora Pro WMI");
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(limits_.connectTimeoutMs, left)));
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min(limits_.requestTimeoutMs, left)));
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errbuf);
    // Authentication is done here, per connection; curl adds none of its own.
    curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
    const CURLcode rc = curl_easy_perform(curl_);
    // The header list and errbuf end with this call, so the handle's pointers to them are cleared
    // before the list is freed and before a later transfer could use them.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(list);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &r.status);
    // NUM_CONNECTS counts connections opened for this transfer; Exchange reads a value above zero
    // on a 401 as a lost security context.
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &r.newConnections);
    const std::string what = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    switch (rc) {
    case CURLE_OK:
        break;
    case CURLE_WRITE_ERROR:  // only WriteBody refuses data: the limit was hit
        return Fail(Failure::Protocol, "The reply is larger than " + std::to_string(limits_.maxReplyBytes) + " bytes.");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Fail(Failure::NoListener, "no WinRM listener at " + url_ + " (the host name does not resolve)");
    case CURLE_COULDNT_CONNECT:
        return Fail(Failure::NoListener, "no WinRM listener at " + url_ + " (connection refused)");
    case CURLE_OPERATION_TIMEDOUT: {
        // A request went out only over an established connection.
        long requestBytes = 0;
        curl_easy_getinfo(curl_, CURLINFO_REQUEST_SIZE, &requestBytes);
        // Zero request bytes means the timeout struck before any connection, so the address is
        // reported as having no listener.
        if (requestBytes <= 0)
            return Fail(Failure::NoListener, "no WinRM listener at " + url_ + " (no connection in time)");
        return Fail(Failure::Timeout, "no answer from " + url_ + " in time");
    }
    default:
        if (IsTlsError(rc)) return Fail(Failure::Tls, "TLS failure with " + url_ + " (" + what + ")");
        return Fail(Failure::Protocol, "HTTP exchange with " + url_ + " failed (" + what + ")");
    }
    char* ct = nullptr;
    if (curl_easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) r.contentType = ct;
    // curl_easy_header returns the i-th of the 'amount' headers with this name in the last
    // response; the loop stops after the last one or at the first error.
    for (size_t i = 0;; ++i) {
        curl_header* h = nullptr;
        if (curl_easy_header(curl_, "WWW-Authenticate", i, CURLH_HEADER, -1, &h) != CURLHE_OK || !h) break;
        r.authenticate.emplace_back(h->value);
        if (i + 1 >= h->amount) break;
    }
    return true;
}

bool WinRmTransport::Authenticate() {
    // An empty request shows whether a WS-Management endpoint listens and what it offers.
    Response r;
    // Status 200 means no authentication is needed, 401 leads to the choice of scheme below, and
    // any other status means no WS-Management endpoint answers.
    if (!Perform("", {"Content-Type: application/soap+xml;charset=UTF-8"}, r)) return false;
    if (r.status == 200) {  // no authentication asked for
        scheme_ = Scheme::None;
        authenticated_ = true;
        return true;
    }
    if (r.status != 401)
        return Fail(Failure::NoListener, "no WinRM listener at " + url_ + " (HTTP status " + std::to_string(r.status) + ")");
    const AuthOffer offer = ParseAuthenticate(r.authenticate);
    // kerberosScheme_ is true only when 'Kerberos' is offered without 'Negotiate', so GssHandshake
    // then sends 'Kerberos <token>'. Both flags are kept for re-authentication in Exchange.
    negotiateOffered_ = offer.negotiate || offer.kerberos;
    kerberosScheme_ = !offer.negotiate && offer.kerberos;
    // Basic hands over the password itself: only to a computer whose certificate was
    // verified, or where the address asks for Basic with "#basic".
    const bool basicAllowed =
        offer.basic && !target_.user.empty() && ((https_ && target_.tls.verifyPeer) || basicOverHttp_);
    if (negotiateOffered_) {
        // Negotiate whenever the computer offers it; Basic only when that login is refused
        // and Basic is allowed at all.
        if (GssHandshake(kerberosScheme_)) return true;
        // Only a refused login falls back to Basic; a timeout, TLS or listener failure ends here.
        // The failure state and the context are cleared so the Basic path starts without them.
        if (!basicAllowed || kind_ != Failure::Authentication) return false;
        kind_ = Failure::None;
        error_.clear();
        gss_.reset();
    }
    if (basicAllowed) {
        // Basic is checked with the first real message (per request, no state).
        scheme_ = Scheme::Basic;
        authenticated_ = true;
        return true;
    }
    // The three messages tell why Basic is not used: plain HTTP without #basic, HTTPS without
    // certificate verification, or no user name.
    if (offer.basic && !target_.user.empty() && !https_)
        return Fail(Failure::Authentication,
                    "the computer offers only Basic authentication, which goes over HTTP only when the address "
                    "ends in #basic; use HTTPS or enable Negotiate");
    if (offer.basic && !target_.user.empty())
        return Fail(Failure::Authentication,
                    "the computer offers only Basic authentication, which goes over HTTPS only when the certificate "
                    "is verified or the address ends in #basic; turn verification on or enable Negotiate");
    if (offer.basic)
        return Fail(Failure::Authentication, "the computer asks for Basic authentication and no user is given");
    return Fail(Failure::Authentication, "the computer offers no authentication this client speaks");
}

bool WinRmTransport::GssHandshake(bool kerberosScheme) {
    // An empty user goes to Kerberos with an empty principal.
    const WinRmUser user = target_.user.empty() ? WinRmUser{net::GssMechanism::Kerberos, ""} : ParseUser(target_.user);
    const std::string mech = MechanismText(user.mechanism);
    const std::string scheme = kerberosScheme ? "Kerberos " : "Negotiate ";
    try {
        gss_ = std::make_unique<net::GssContext>(user.mechanism, user.principal, target_.password, "HTTP@" + host_);
        std::string input;
        // Each round passes the last server token to Step and posts the result; the first round
        // starts from an empty input. Six rounds bound a handshake that never ends.
        for (int round = 0; round < 6; ++round) {
            const std::string token = gss_->Step(input);
            Response r;
            if (!Perform("", {"Content-Type: application/soap+xml;charset=UTF-8", "Authorization: " + scheme +
                                                                                   Base64Encode(token)},
                         r))
                return false;
            const AuthOffer offer = ParseAuthenticate(r.authenticate);
            if (r.status == 401) {
                // A 401 without a token, or one arriving when the local side is already complete,
                // is a refusal; otherwise the decoded token becomes the next round's input.
                if (offer.token.empty() || gss_->Complete())
                    return Fail(Failure::Authentication,
                                "authentication refused for " + UserText() + " (" + mech + ")");
                if (!Base64Decode(offer.token, input))
                    return Fail(Failure::Authentication, "the computer sent a damaged authentication token");
                continue;
            }
            if (r.status != 200)
                return Fail(Failure::NoListener,
                            "no WinRM listener at " + url_ + " (HTTP status " + std::to_string(r.status) + ")");
            // A context still incomplete after the 200 gets one more Step with the reply's token;
            // without a decodable token the login is refused.
            if (!gss_->Complete()) {
                // The computer's last token completes (and proves) the context.
                if (offer.token.empty() || !Base64Decode(offer.token, input))
                    return Fail(Failure::Authentication, "the computer accepted the login without proving itself (" +
                                                             mech + ")");
                gss_->Step(input);
            }
            if (!gss_->Complete()) return Fail(Failure::Authentication, "the " + mech + " handshake did not complete");
            // Over plain HTTP every message is sealed with this context, so a context without
            // confidentiality cannot be used; over HTTPS, TLS does the protecting.
            if (!https_ && !gss_->Confidential())
                return Fail(Failure::Encryption, "the " + mech + " security context grants no message encryption");
            scheme_ = Scheme::Gss;
            authenticated_ = true;
            return true;
        }
        return Fail(Failure::Authentication, "the " + mech + " handshake did not end");
    } catch (const net::GssError& e) {
        gss_.reset();
        return Fail(Failure::Authentication, "authentication failed for " + UserText() + " (" + e.what() + ")");
    }
}

bool WinRmTransport::Exchange(const std::string& envelope, long long timeoutMs, std::string& reply, long& status) {
    kind_ = Failure::None;
    error_.clear();
    // A timeout of zero or less is raised to 1 ms.
    deadlineMs_ = NowMs() + std::max<long long>(1, timeoutMs);
    if (!authenticated_ && !Authenticate()) return false;
    // At most two attempts; the second runs only after a new handshake that followed a 401 on a
    // newly opened connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool seal = scheme_ == Scheme::Gss && !https_;
        std::vector<std::string> headers;
        std::string body;
        try {
            if (seal) {
                const net::GssContext::Sealed s = gss_->Seal(envelope);
                body = BuildEncryptedBody(s.header, s.data, envelope.size());
                headers.push_back("Content-Type: " + EncryptedContentType());
            } else {
                body = envelope;
                headers.push_back("Content-Type: application/soap+xml;charset=UTF-8");
            }
        } catch (const net::GssError& e) {
            return Fail(Failure::Encryption, e.what());
        }
        // Basic keeps no state on the connection, so every request carries user:password in
        // base64.
        if (scheme_ == Scheme::Basic)
            headers.push_back("Authorization: Basic " + Base64Encode(target_.user + ":" + target_.password));
        Response r;
        if (!Perform(body, headers, r)) return false;
        // Only a 401 on a new connection counts as a lost context. A 401 on the same connection,
        // or on the retry, goes on to the status handling below.
        if (r.status == 401 && scheme_ == Scheme::Gss && r.newConnections > 0 && attempt == 0) {
            // The connection was opened anew and its context is gone: authenticate again.
            authenticated_ = false;
            if (!GssHandshake(kerberosScheme_)) return false;
            continue;
        }
        if (r.status == 401 && scheme_ == Scheme::Basic)
            return Fail(Failure::Authentication, "authentication refused for " + UserText() + " (Basic)");
        if (r.status == 401 && scheme_ == Scheme::None)
            return Fail(Failure::Authentication, "authentication refused");
        status = r.status;
        if (!seal) {
            reply = std::move(r.body);
            return true;
        }
        // A sealed request must get a sealed reply; any other content type is reported with its
        // HTTP status.
        if (!IsEncryptedContentType(r.contentType))
            return Fail(Failure::Encryption, "the computer refused the encrypted message (HTTP status " +
                                                 std::to_string(r.status) + ")");
        EncryptedMessage m;
        std::string why;
        if (!ParseEncryptedBody(r.body, m, why)) return Fail(Failure::Encryption, why);
        try {
            reply = gss_->Unseal(m.signature, m.sealed);
        } catch (const net::GssError& e) {
            return Fail(Failure::Encryption, std::string("the encrypted reply did not verify (") + e.what() + ")");
        }
        // plainLength is the length announced in the reply's framing; the unsealed text must match
        // it exactly.
        if (reply.size() != m.plainLength)
            return Fail(Failure::Encryption, "the encrypted reply has another length than announced");
        return true;
    }
    return Fail(Failure::Authentication, "authentication refused for " + UserText());
}

} // namespace velmora::wmi
