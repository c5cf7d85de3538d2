/*
 * Runs the HTTP check through libcurl. The builder maps service row columns into URLCheckSettings.
 * The constructor turns those settings into the method, the body, the header lines, the redirect
 * limit and the effective timeouts. Probe sets up one easy handle and follows redirects itself,
 * one request per loop pass. It turns credentials and the cookie on only while the URL is on the
 * first request's origin, and it drops the body when a redirect leaves that origin. After the
 * final response, the optional content rule can turn a pass into a failure.
 */
#include "checks/ThreadURLCheck.h"

#include "checks/CheckBuilders.h"
#include "checks/CheckSupport.h"
#include "checks/ContentMatch.h"
#include "checks/PageText.h"
#include "net/CurlSupport.h"
#include "net/HttpResponseHeaders.h"

#include <algorithm>
#include <curl/curl.h>
#include <cctype>
#include <strings.h>

namespace velmora {

namespace {

// Each received header line is passed to the ResponseHeaders given as user data. Returning the
// full size tells curl the line was consumed; a smaller return would abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    static_cast<net::ResponseHeaders*>(user)->Take(std::string_view(data, size * count));
    return size * count;
}

// Reports every byte as consumed, so the transfer goes on without storing the body.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// The part of a page the content rule reads; the rest is received and discarded.
constexpr size_t kMaxPageBytes = 1 << 20;

// Keeps at most kMaxPageBytes (1,048,576) bytes. If the page holds 1,048,000 bytes and a
// 1,000-byte chunk arrives, only 576 bytes are appended. The chunk's full size is still returned
// so curl does not stop with a write error.
size_t KeepBody(char* data, size_t size, size_t count, void* user) {
    auto* page = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (page->size() < kMaxPageBytes) {
        page->append(data, std::min(n, kMaxPageBytes - page->size()));
    }
    return n;
}

// Uses curl's detailed message when the error buffer was filled, otherwise curl's generic text for
// the code. Resolve and connect failures become Socket errors; every other code becomes Other.
[[noreturn]] void ThrowCurlError(CURLcode rc, const char* errbuf) {
    const std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        throw net::NetError(net::NetErrorKind::Socket, text);
    default:
        throw net::NetError(net::NetErrorKind::Other, text);
    }
}

// Owns the easy handle and the header list, so every throw in Probe frees both.
struct CurlHandle {
    CURL* h = nullptr;
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        if (h) curl_easy_cleanup(h);
        if (headers) curl_slist_free_all(headers);
    }
};

} // namespace

// Each byte outside A-Z, a-z, 0-9 and "-._~" becomes "%" plus two upper-case hex digits, so "a b"
// becomes "a%20b". A multi-byte character is encoded byte by byte.
std::string UrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string UrlEncodedFormBody(const std::vector<std::string>& lines) {
    std::string body;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) body += "&";
        const size_t eq = lines[i].find('=');
        // Only the value after the first "=" is encoded, and a line without "=" is copied as it
        // is. For example, {"q=a b", "x"} gives "q=a%20b&x".
        body += eq == std::string::npos ? lines[i] : lines[i].substr(0, eq + 1) + UrlEncode(lines[i].substr(eq + 1));
    }
    return net::Trim(body);
}

ThreadURLCheck::ThreadURLCheck(CheckContext context, std::string address, std::string port,
                               URLCheckSettings settings)
    : ProbeCheck("URL", std::move(context), std::move(address), std::move(port)), settings_(std::move(settings)) {
    // The match is exact and case-sensitive.
    const std::string& m = settings_.url_method;
    if (m == "Get") method_ = "GET";
    else if (m == "Post") method_ = "POST";
    else if (m == "Put") method_ = "PUT";
    else if (m == "Trace") method_ = "TRACE";
    else if (m == "Delete") method_ = "DELETE";
    else if (m == "Options") method_ = "OPTIONS";
    else method_ = "HEAD";  // "Head" and every other text, also "GET" in upper case

    // Less than 1 means 5; more than the form's 99 is taken as 99, so no stored value makes
    // a redirect loop run for hours.
    maxRedirects_ = settings_.url_max_redirect < 1 ? 5 : std::min<long long>(settings_.url_max_redirect, 99);
    // Probe's overall deadline is the sum of these two normalised values.
    settings_.timeout = net::EffectiveTimeout(settings_.timeout);
    settings_.read_timeout = net::EffectiveTimeout(settings_.read_timeout);

    // This is a local copy, so the form default below never changes settings_.url_content_type,
    // which Probe checks again for PUT.
    std::string contentType = settings_.url_content_type;
    if (method_ == "POST") {
        body_ = UrlEncodedFormBody(settings_.form_fields);
        // The comparison ignores case, so "TEXT/HTML" is also replaced.
        if (contentType.empty() || strcasecmp(contentType.c_str(), "text/html") == 0) {
            contentType = "application/x-www-form-urlencoded";
        }
    } else if (method_ == "PUT") {
        // The PUT body is the raw field lines, each ending in CRLF, with no encoding.
        for (const std::string& line : settings_.form_fields) {
            body_ += line + "\r\n";
        }
    }
    for (const std::string& line : settings_.extra_headers) {
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        // The first "=" becomes ": ", so "X-Id=7" turns into "X-Id: 7". A line without "=" is sent
        // unchanged.
        headers_.push_back(eq == std::string::npos ? line : line.substr(0, eq) + ": " + line.substr(eq + 1));
    }
    // Header fields go out in this order, and only fields with a non-empty value are added. The
    // pointer to the local contentType is used only inside this constructor.
    const std::pair<const char*, const std::string*> fields[] = {
        {"Accept", &settings_.url_accept},
        {"Accept-Charset", &settings_.url_accept_charSet},
        {"Accept-Encoding", &settings_.url_accept_encoding},
        {"Accept-Language", &settings_.url_accept_language},
        {"Content-Encoding", &settings_.url_content_encoding},
        {"Content-Language", &settings_.url_content_language},
        {"Content-Type", &contentType},
        {"Content-Version", &settings_.url_content_version},
        {"Referer", &settings_.url_referer},
        {"User-Agent", &settings_.url_user_agent},
    };
    for (const auto& [name, value] : fields) {
        if (!value->empty()) {
            headers_.push_back(std::string(name) + ": " + *value);
        }
    }
}

ThreadURLCheck::ThreadURLCheck(CheckContext context, std::string address, std::string port,
                               URLCheckSettings settings, std::unique_ptr<net::TlsLayer> tls,
                               const net::TlsSettings& tlsSettings)
    : ThreadURLCheck(std::move(context), std::move(address), std::move(port), std::move(settings)) {
    // Without a TLS layer the check stays plain, and Probe allows only http.
    if (tls) {
        tls->Configure(tlsSettings);
        tls_ = std::move(tls);
    }
}

ThreadURLCheck::~ThreadURLCheck() = default;

void ThreadURLCheck::Probe() {
    const std::string target = TargetText();
    // The whole check, redirects included, ends within the connection and the read timeout.
    const net::Deadline deadline = net::Deadline::In(settings_.timeout + settings_.read_timeout);
    if (Host().empty()) {
        throw net::NetError(net::NetErrorKind::NoHost, "Host/IP required.");
    }
    // Checked before any handle exists, so a refused request never reaches the network.
    RefuseBrokenHeaderValues();
    // Runs before curl_easy_init creates the handle.
    net::CurlGlobalInit();
    CurlHandle c;
    c.h = curl_easy_init();
    if (!c.h) {
        throw net::NetError(net::NetErrorKind::Other, "HTTP client cannot be created.");
    }
    CURL* h = c.h;
    // The buffer is zeroed so ThrowCurlError falls back on curl's generic text. It is registered
    // first, so failures of later options can fill it.
    char errbuf[CURL_ERROR_SIZE] = {0};
    net::ResponseHeaders x;
    // Every option goes through this lambda, so any setopt failure throws at once.
    const auto set = [&](CURLoption opt, auto value) {
        const CURLcode rc = curl_easy_setopt(h, opt, value);
        if (rc != CURLE_OK) ThrowCurlError(rc, errbuf);
    };
    set(CURLOPT_ERRORBUFFER, errbuf);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // Without the TLS variant an https address fails in the HTTP layer.
    set(CURLOPT_PROTOCOLS_STR, tls_ ? "http,https" : "http");
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&x));
    // Only an active content rule makes the body worth keeping.
    const ContentMatch content(settings_.content_match, settings_.content_match_regex,
                               settings_.content_match_absent);
    std::string page;
    if (content.Active()) {
        set(CURLOPT_WRITEFUNCTION, &KeepBody);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&page));
    } else {
        set(CURLOPT_WRITEFUNCTION, &DiscardBody);
    }
    // A proxy is used only when both the address and a non-zero port are set.
    if (!settings_.proxy_ip.empty() && settings_.proxy_port != 0) {
        set(CURLOPT_PROXY, settings_.proxy_ip.c_str());
        set(CURLOPT_PROXYPORT, static_cast<long>(settings_.proxy_port));
        set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (!settings_.proxy_username.empty() || !settings_.proxy_password.empty()) {
            set(CURLOPT_PROXYUSERNAME, settings_.proxy_username.c_str());
            set(CURLOPT_PROXYPASSWORD, settings_.proxy_password.c_str());
            set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
    } else {
        set(CURLOPT_PROXY, "");  // never a proxy from the environment
    }
    const bool credentials = !settings_.username.empty() || !settings_.password.empty();
    // An empty cookie file turns on curl's cookie engine without reading a file. The service
    // cookie is then loaded as a Set-Cookie line.
    const std::string serviceCookie = "Set-Cookie: " + settings_.url_cookie;
    if (!settings_.url_cookie.empty()) {
        set(CURLOPT_COOKIEFILE, "");
    }
    // The service's basic credentials and cookie belong to the scheme, host and port of
    // the first request: a redirect elsewhere gets neither, a way back gets both again.
    const std::string firstOrigin = net::UrlOrigin(Host());
    // Starts false, so the first call to arm(true) applies everything.
    bool armed = false;
    // Changes state only on a flip, so further hops inside the origin keep the cookies its server
    // set. Turning off clears authentication and erases all cookies.
    const auto arm = [&](bool on) {
        if (on == armed) return;
        armed = on;
        if (credentials) {
            set(CURLOPT_HTTPAUTH, static_cast<long>(on ? CURLAUTH_BASIC : CURLAUTH_NONE));
            set(CURLOPT_USERNAME, on ? settings_.username.c_str() : nullptr);
            set(CURLOPT_PASSWORD, on ? settings_.password.c_str() : nullptr);
        }
        if (!settings_.url_cookie.empty()) {
            // Leaving the origin drops every cookie of the run, also those its server set.
            set(CURLOPT_COOKIELIST, on ? serviceCookie.c_str() : "ALL");
        }
    };
    // Detaches the old list from the handle before freeing it, so the handle never points at freed
    // memory. If an append fails, the partial list stays in c.headers for CurlHandle to free.
    const auto headerList = [&](const std::vector<std::string>& fields) {
        std::vector<std::string> lines = fields;
        lines.push_back("Expect:");  // one round trip for a body, no 100 Continue
        if (method_ == "PUT" && settings_.url_content_type.empty()) {
            lines.push_back("Content-Type:");  // no content type of curl's own for an empty setting
        }
        if (c.headers) {
            set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
            curl_slist_free_all(c.headers);
            c.headers = nullptr;
        }
        for (const std::string& l : lines) {
            curl_slist* next = curl_slist_append(c.headers, l.c_str());
            if (!next) throw net::NetError(net::NetErrorKind::Other, "Out of memory.");
            c.headers = next;
        }
        set(CURLOPT_HTTPHEADER, c.headers);
    };
    headerList(headers_);
    // TRACE, DELETE and OPTIONS are sent as a GET with the custom verb in place of GET.
    if (method_ == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (method_ == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (method_ == "POST") {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        set(CURLOPT_POSTFIELDS, body_.c_str());
    } else if (method_ == "PUT") {
        set(CURLOPT_CUSTOMREQUEST, "PUT");
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        set(CURLOPT_POSTFIELDS, body_.c_str());
    } else {
        set(CURLOPT_HTTPGET, 1L);
        set(CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
    // A request with a body turns into a GET without it when a redirect leaves the origin of
    // the first request: the form goes nowhere but where it was configured to go.
    bool withBody = method_ == "POST" || method_ == "PUT";
    // Clears the custom verb, switches to GET and rebuilds the headers from the list
    // WithoutBodyHeaders returns. Once dropped, the body stays dropped even if a later redirect
    // returns to the first origin.
    const auto dropBody = [&] {
        withBody = false;
        set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
        set(CURLOPT_HTTPGET, 1L);
        headerList(net::WithoutBodyHeaders(headers_));
    };
    // TLS settings are validated and applied to the handle on each run.
    if (tls_) {
        net::ValidateTlsSettings(tls_->Settings());
        const int rc = net::ApplyTlsToCurl(h, tls_->Settings());
        if (rc != CURLE_OK) ThrowCurlError(static_cast<CURLcode>(rc), errbuf);
    }

    // Each transfer gets both timeouts and the overall deadline.
    net::CurlExchange exchange(h, settings_.timeout, settings_.read_timeout, deadline);
    std::string url = Host();
    long long followed = 0;
    for (;;) {
        // Credentials and cookie are on for the first request and for any later URL on the first
        // origin.
        arm(followed == 0 || net::SameOrigin(firstOrigin, url));
        if (withBody && followed > 0 && !net::SameOrigin(firstOrigin, url)) dropBody();
        set(CURLOPT_URL, url.c_str());
        // Reset on each pass, so the headers and page always belong to the last response.
        x = net::ResponseHeaders{};
        page.clear();
        errbuf[0] = 0;
        const CURLcode rc = static_cast<CURLcode>(exchange.Perform());
        // The flag tells TimeoutError whether redirects had been followed before the timeout.
        if (rc == CURLE_OPERATION_TIMEDOUT) {
            throw exchange.TimeoutError(followed > 0, "redirects took longer than the check's timeouts");
        }
        if (rc != CURLE_OK) ThrowCurlError(rc, errbuf);
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        // Any 3xx except 304 counts as a redirect, and so does any response with a Location
        // header, even a 200.
        const bool redirect = (code >= 300 && code < 400 && code != 304) || !x.location.empty();
        // With a limit of 5, five redirects are followed. A sixth redirect response then ends the
        // loop as completed at the break below.
        if (redirect && followed < maxRedirects_) {
            char* effective = nullptr;
            curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
            const std::string next =
                x.location.empty() ? std::string() : net::ResolveLocation(effective ? effective : url, x.location);
            if (next.empty()) {
                throw net::NetError(net::NetErrorKind::Other, x.statusLine);
            }
            url = next;
            ++followed;
            continue;
        }
        if (redirect || (code >= 200 && code < 300)) {
            break;  // completed: a success, or the last redirect allowed
        }
        // Any other status fails, with the status line or "HTTP status N" if no line was received.
        throw net::NetError(net::NetErrorKind::Other,
                            x.statusLine.empty() ? "HTTP status " + std::to_string(code) : x.statusLine);
    }
    // Starts as a pass; the content rule may still turn it into a failure.
    SetPassed();
    result_text = target + " HTTP Request Succeed:" + net::Trim(ServerText(x.statusLine)) + "]";
    if (content.Active()) {
        const char* contentType = nullptr;
        curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
        // The page is decoded with the response's content type. An empty verdict means the rule is
        // met.
        const std::string failure = content.Verdict(PageText::Decode(page, contentType ? contentType : ""));
        if (!failure.empty()) {
            SetFailed();
            result_text += failure;
        }
    }
}

void ThreadURLCheck::RefuseBrokenHeaderValues() const {
    // A line break in a header value would end the header and add lines of the sender's
    // choosing to the request; such a request is not sent at all.
    for (const std::string& line : headers_) {
        if (HasLineBreakOrNul(line)) {
            // The name is the text before the first ':', CR, LF or NUL. The string_view of length
            // 4 is needed so that NUL is part of the search set.
            const std::string name = line.substr(0, line.find_first_of(std::string_view(":\r\n\0", 4)));
            throw net::NetError(net::NetErrorKind::Other, LineValueRefusal(name.empty() ? "a header" : name));
        }
    }
    if (HasLineBreakOrNul(settings_.url_cookie)) {
        throw net::NetError(net::NetErrorKind::Other, LineValueRefusal("Cookie"));
    }
}

std::string ThreadURLCheck::EscapedErrorText(const std::exception& e) const {
    // Errors thrown from Probe are reported with the HTTP error prefix.
    return ConnectError(" HTTP Request Error:", e);
}

// Releases the TLS layer.
void ThreadURLCheck::CleanUp() noexcept { tls_.reset(); }

std::unique_ptr<CheckItem> BuildURLCheck(const ServiceRow& row, const CheckBuild& b) {
    URLCheckSettings s;
    s.url_method = row.Get("url_method");
    s.url_max_redirect = row.GetInt("url_max_redirect");
    s.timeout = row.GetInt("timeout");
    s.read_timeout = row.GetInt("read_timeout");
    s.proxy_ip = row.Get("proxy_ip");
    s.proxy_port = row.GetInt("proxy_port");
    s.proxy_username = row.Get("proxy_username");
    s.proxy_password = row.Get("proxy_password");
    s.username = row.Get("username");
    s.password = row.Get("password");
    s.url_cookie = row.Get("url_cookie");
    // At most one extra header line comes from url_header_data.
    if (!row.Get("url_header_data").empty()) {
        s.extra_headers.push_back(row.Get("url_header_data"));
    }
    s.url_accept = row.Get("url_accept");
    s.url_accept_charSet = row.Get("url_accept_charSet");
    s.url_accept_encoding = row.Get("url_accept_encoding");
    s.url_accept_language = row.Get("url_accept_language");
    s.url_content_encoding = row.Get("url_content_encoding");
    s.url_content_language = row.Get("url_content_language");
    s.url_content_type = row.Get("url_content_type");
    s.url_content_version = row.Get("url_content_version");
    s.url_referer = row.Get("url_referer");
    s.url_user_agent = row.Get("url_user_agent");
    // Each detail pair becomes a "name=value" form line, which the constructor encodes for POST or
    // sends raw for PUT.
    for (const auto& [name, value] : row.urlDetails) {
        s.form_fields.push_back(name + "=" + value);
    }
    s.content_match = row.Get("content_match");
    s.content_match_regex = row.GetYes("content_match_regex");
    s.content_match_absent = row.GetYes("content_match_absent");
    // The TLS variant gets a new TlsLayer, which its constructor configures with the build's TLS
    // settings.
    const std::string address = NormaliseUrl(row.Get("ip"), b.tls);
    if (b.tls) {
        return std::make_unique<ThreadURLCheck>(b.context, address, PortFromRow(row), std::move(s),
                                                std::make_unique<net::TlsLayer>(), b.tlsSettings);
    }
    return std::make_unique<ThreadURLCheck>(b.context, address, PortFromRow(row), std::move(s));
}

} // namespace velmora
