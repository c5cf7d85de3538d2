/*
 * Gives the libcurl users one-time global setup, a mapping of TlsSettings onto curl options and a
 * TLS context hook, and a by-hand redirect toolkit. It also provides CurlExchange, which drives
 * one easy handle through a private multi handle. CurlExchange lets curl enforce the connect
 * timeout and the overall deadline itself. It measures idle time between byte movements to enforce
 * the read timeout. Perform records which limit fired in stopped_, and TimeoutError turns that
 * into a NetError. ResolveLocation, UrlOrigin, SameOrigin and WithoutBodyHeaders let the caller
 * decide what may follow a redirect.
 */
#include "CurlSupport.h"

#include "PeerCertificates.h"
#include "TlsTrust.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace velmora::net {

namespace {

// curl calls this with the SSL_CTX it is about to use for the handshake, and userdata is the
// TlsSettings that ApplyTlsToCurl stored as CURLOPT_SSL_CTX_DATA.
CURLcode SslContextHook(CURL*, void* sslctx, void* userdata) {
    const auto* s = static_cast<const TlsSettings*>(userdata);
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    s->ApplyVerifyDepth(ctx);
    // The same roots as the own TLS layer: the named file and folder, or the system's roots
    // when verifying without them.
    try {
        ApplyTrustRoots(ctx, *s);
    } catch (const NetError&) {
        // Returning an error code here makes curl abort the transfer before any handshake traffic,
        // so a bad roots file surfaces as a curl error.
        return CURLE_SSL_CACERT_BADFILE;
    }
    // Only settings that carry a peerCertificates collector get the context watched; otherwise
    // nothing more is attached.
    if (s->peerCertificates) {
        s->peerCertificates->Watch(ctx);
    }
    return CURLE_OK;
}

} // namespace

// curl_global_init is not thread-safe, so call_once lets any number of threads call this and runs
// the init exactly once.
void CurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

int ApplyTlsToCurl(CURL* curl, const TlsSettings& s) {
    CURLcode rc = CURLE_OK;
    // Once one setopt fails, every later call is skipped, so rc holds the first refused option and
    // the function returns that code.
    const auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK) {
            rc = curl_easy_setopt(curl, opt, value);
        }
    };
    // Every stored method negotiates the best version both ends offer.
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_DEFAULT));
    if (!s.certFile.empty()) {
        set(CURLOPT_SSLCERT, s.certFile.c_str());
        set(CURLOPT_SSLCERTTYPE, "PEM");
    }
    if (!s.keyFile.empty()) {
        set(CURLOPT_SSLKEY, s.keyFile.c_str());
        set(CURLOPT_SSLKEYTYPE, "PEM");
    }
    if (!s.rootCertFile.empty()) {
        set(CURLOPT_CAINFO, s.rootCertFile.c_str());
    }
    if (!s.verifyDirs.empty()) {
        set(CURLOPT_CAPATH, s.verifyDirs.c_str());
    }
    if (!s.cipherList.empty()) {
        set(CURLOPT_SSL_CIPHER_LIST, s.cipherList.c_str());
    }
    set(CURLOPT_SSL_VERIFYPEER, s.verifyPeer ? 1L : 0L);
    set(CURLOPT_SSL_VERIFYHOST, s.verifyPeer ? 2L : 0L);
    set(CURLOPT_SSL_CTX_FUNCTION, &SslContextHook);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(const_cast<TlsSettings*>(&s)));
    return rc;
}

void ValidateTlsSettings(const TlsSettings& s) {
    // Building the same context the own TLS layer builds makes MakeContext throw on a bad setting;
    // on success the context is only freed.
    SSL_CTX_free(TlsLayer::MakeContext(s));
}

CurlExchange::CurlExchange(CURL* handle, long long connectMs, long long readMs, Deadline deadline)
    : h_(handle), multi_(curl_multi_init()), connectMs_(connectMs), readMs_(readMs), deadline_(deadline) {}

// Only the multi handle is cleaned up here; the easy handle h_ came from the caller and is not
// released.
CurlExchange::~CurlExchange() {
    if (multi_) curl_multi_cleanup(multi_);
}

// Installed as curl's pre-request callback, which runs once the connection stands and before the
// request goes out; it flips connected_ so Perform starts the read clock.
int CurlExchange::OnConnected(void* self, char*, char*, int, int) {
    static_cast<CurlExchange*>(self)->connected_ = true;
    return CURL_PREREQFUNC_OK;
}

// Sums bytes downloaded, uploaded and header bytes received; Perform only compares successive
// values, so any change at all counts as data moving.
long long CurlExchange::Progress() const {
    curl_off_t down = 0, up = 0;
    long head = 0;
    curl_easy_getinfo(h_, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(h_, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(h_, CURLINFO_HEADER_SIZE, &head);
    return static_cast<long long>(down) + static_cast<long long>(up) + head;
}

int CurlExchange::Perform() {
    using Clock = Deadline::Clock;
    stopped_ = Limit::None;
    connected_ = false;
    if (!multi_) return CURLE_OUT_OF_MEMORY;
    // Milliseconds left on the shared deadline, e.g. 4000 with connectMs_ 10000 gives curl a 4000
    // ms connect timeout and a 4000 ms total timeout.
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_.At() - Clock::now()).count();
    if (left <= 0) {
        stopped_ = Limit::Deadline;
        return CURLE_OPERATION_TIMEDOUT;
    }
    // curl keeps the connect timeout and the deadline itself; the read timeout is kept below,
    // because curl knows no limit for one wait.
    curl_easy_setopt(h_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(connectMs_, left)));
    // The whole remaining deadline becomes curl's total limit, so curl itself ends a transfer that
    // would run past it.
    curl_easy_setopt(h_, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    curl_easy_setopt(h_, CURLOPT_PREREQFUNCTION, &CurlExchange::OnConnected);
    curl_easy_setopt(h_, CURLOPT_PREREQDATA, static_cast<void*>(this));
    // The handle is added for this one request and removed after the loop, so the next redirect
    // can reuse the same multi handle and its connection cache.
    if (curl_multi_add_handle(multi_, h_) != CURLM_OK) return CURLE_FAILED_INIT;

    CURLcode result = CURLE_OK;
    bool reading = false;          // the read clock runs once the connection stands
    long long seen = 0;            // bytes moved when last looked at
    Clock::time_point lastData{};  // when bytes last moved (or the connection was made)
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &queued)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == h_) {
                result = m->data.result;
                done = true;
            }
        }
        // The loop ends on curl's DONE message for our handle or when nothing is running any more;
        // result keeps curl's own code.
        if (done || running == 0) break;
        const Clock::time_point now = Clock::now();
        long long waitMs = 1000;
        if (connected_) {
            const long long moved = Progress();
            // The first pass after connecting starts the read clock, and any later change in
            // Progress restarts it.
            if (!reading || moved != seen) {
                reading = true;
                seen = moved;
                lastData = now;
            }
            const long long idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastData).count();
            if (idle >= readMs_) {
                stopped_ = Limit::Read;
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // The poll wait is capped by what is left of the read timeout, e.g. readMs_ 3000 and
            // idle 1200 give min(1000, 1800) = 1000 ms.
            waitMs = std::min(waitMs, readMs_ - idle);
        }
        long curlWait = -1;
        if (curl_multi_timeout(multi_, &curlWait) == CURLM_OK && curlWait >= 0) {
            waitMs = std::min<long long>(waitMs, curlWait);
        }
        // curl_multi_timeout may return 0, which makes waitMs 0; the max keeps the poll timeout
        // from going negative.
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max<long long>(waitMs, 0)), nullptr);
    }
    curl_multi_remove_handle(multi_, h_);
    // A timeout that Perform did not stop itself came from one of curl's limits, so it is
    // attributed here.
    if (result == CURLE_OPERATION_TIMEDOUT && stopped_ == Limit::None) {
        // curl's own limit: the connect timeout before the connection stood, else the deadline
        // (which also ends a connect that began too late to finish in time).
        stopped_ = !connected_ && !deadline_.Expired() ? Limit::Connect : Limit::Deadline;
    }
    return result;
}

NetError CurlExchange::TimeoutError(bool redirected, const std::string& redirectText) const {
    if (stopped_ == Limit::Connect) return NetError(NetErrorKind::ConnectTimeout, "Connect timed out.");
    if (stopped_ == Limit::Deadline && redirected) return NetError(NetErrorKind::Other, redirectText);
    // Any other state, Read included, yields the read-timeout error.
    return NetError(NetErrorKind::ReadTimeout, "Read timed out.");
}

std::string ResolveLocation(const std::string& base, const std::string& location) {
    // A fresh CURLU is created for each call and freed by the unique_ptr on every path. Setting
    // `location` after `base` makes curl resolve a relative location against the base.
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    std::string out;
    if (u && curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
        char* full = nullptr;
        if (curl_url_get(u.get(), CURLUPART_URL, &full, 0) == CURLUE_OK && full) out = full;
        curl_free(full);
    }
    return out;
}

std::string UrlOrigin(const std::string& url) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    std::string out;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (u && curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        out = std::string(scheme) + "://" + host + ":" + port;
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    return out;
}

bool SameOrigin(const std::string& origin, const std::string& url) {
    return !origin.empty() && UrlOrigin(url) == origin;
}

std::vector<std::string> WithoutBodyHeaders(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        // The match is a case-insensitive prefix of eight characters, so "content-length: 5" and
        // "Content-Type: x" are both dropped and every other line is kept in order.
        if (strncasecmp(line.c_str(), "Content-", 8) != 0) out.push_back(line);
    }
    return out;
}

} // namespace velmora::net
