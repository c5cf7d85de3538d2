/*
 * Sends one SMS through an HTTP gateway with libcurl. For a GET, the constructor substitutes the
 * encoded recipient and text into the URL template; for a POST, it keeps the URL and collects the
 * form fields. Execute configures curl and follows redirects itself under one deadline.
 * Credentials are sent only to the first request's origin, and a POST becomes a GET on leaving it.
 * A 2xx answer, or a redirect beyond kMaxRedirects, counts as sent. response_code holds the last
 * HTTP status received, and body_ holds at most kMaxResponseBody bytes of the last answer.
 */
#include "alarms/ThreadURL.h"

#include "alarms/SenderHttp.h"
#include "alarms/SenderTls.h"
#include "alarms/TextUtil.h"
#include "foundation/RedactUrl.h"
#include "net/CurlSupport.h"
#include "net/NetError.h"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <memory>

namespace velmora {

namespace {

// pos moves past the inserted text, so text inside the replacement is never searched again.
std::string ReplaceAll(std::string s, const std::string& what, const std::string& with) {
    for (size_t pos = 0; (pos = s.find(what, pos)) != std::string::npos; pos += with.size())
        s.replace(pos, what.size(), with);
    return s;
}

// Keeps the start of the answer's body; the rest is read and dropped.
size_t KeepBody(char* data, size_t size, size_t n, void* user) {
    auto* body = static_cast<std::string*>(user);
    // room is what remains below kMaxResponseBody and never goes negative. Once the body holds the
    // limit, room is 0 and nothing more is kept.
    const size_t room = ThreadURL::kMaxResponseBody - std::min(body->size(), ThreadURL::kMaxResponseBody);
    body->append(data, std::min(room, size * n));
    // Returning the full size tells curl the data was taken; returning a smaller number would make
    // curl abort the transfer.
    return size * n;
}

} // namespace

// Only ASCII letters and digits pass unchanged, and a space becomes "+". Every other byte,
// including "-" and each UTF-8 byte, becomes %XX in upper-case hex: "a&b é" gives "a%26b+%C3%A9".
std::string EncodeGatewayParam(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Both values are encoded before substitution. Since "$" becomes %24, neither value can introduce
// a placeholder for the other.
std::string GatewayGetUrl(const std::string& url, const std::string& msisdn, const std::string& text) {
    return ReplaceAll(ReplaceAll(url, "$MSISDN", EncodeGatewayParam(msisdn)), "$MESSAGE", EncodeGatewayParam(text));
}

// Fields are joined with "&". Only the part after the first "=" is encoded; the name is kept as
// given, and a field without "=" goes in raw. Blanks at both ends of the whole body are then
// trimmed: [" to=1 2", "x"] gives "to=1+2&x".
std::string GatewayPostBody(const std::vector<std::string>& fields) {
    std::string body;
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        const auto eq = f.find('=');
        if (i) body += "&";
        if (eq == std::string::npos) {
            body += f;
        } else {
            const std::string value = f.substr(eq + 1);
            body += f.substr(0, eq + 1) + (value.empty() ? value : EncodeGatewayParam(value));
        }
    }
    size_t b = 0, e = body.size();
    while (b < e && body[b] == ' ') ++b;
    while (e > b && body[e - 1] == ' ') --e;
    return body.substr(b, e - b);
}

ThreadURL::ThreadURL(const AlarmMethodSettings::SmsHttp& settings, const std::string& recipient,
                     const std::string& text)
    : AlarmSender(kMethodSmsHttp), settings_(settings), post_(settings.method_word != "Get") {
    if (!post_) {
        url_ = GatewayGetUrl(settings.url, recipient, text);
    } else {
        url_ = settings.url;
        // The values are stored raw here; GatewayPostBody encodes them when the body is built.
        fields_.push_back(settings.field_msisdn + "=" + recipient);
        fields_.push_back(settings.field_message + "=" + text);
        for (const auto& f : settings.ExtraPostFields) fields_.push_back(f);
    }
    // The extra fields now live in fields_, and the copy in settings_ is emptied.
    settings_.ExtraPostFields.clear();
}

void ThreadURL::Execute() {
    // The gateway URL often carries an account or an API key: shown without them.
    const std::string where = "[" + RedactUrl(url_) + ":" + std::to_string(settings_.port) + " HTTP Alarm Connection Error:";
    // The value -1 remains when no answer with a status arrives, for example when the connection
    // fails.
    response_code = -1;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = "";
    const long connectMs = EffectiveTimeout(settings_.timeout);
    const long readMs = EffectiveTimeout(settings_.read_timeout);
    // The delivery, redirects included, ends within the connection and the read timeout.
    const net::Deadline deadline = net::Deadline::In(connectMs + readMs);
    // The old list is detached from curl before it is freed, so curl never points at a freed list.
    // The empty "Expect:" header stops curl from sending Expect: 100-continue with a POST.
    const auto setHeaders = [&](bool withBody) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        curl_slist_free_all(headers);
        headers = nullptr;
        std::vector<std::string> lines = {"Accept: text/html, */*",
                                          post_ ? "Content-Type: application/x-www-form-urlencoded"
                                                : "Content-Type: text/html",
                                          "Expect:"};
        if (!withBody && post_) lines = net::WithoutBodyHeaders(lines);
        for (const auto& l : lines) headers = curl_slist_append(headers, l.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    };
    try {
        CheckUrlTarget(url_);
        net::CurlGlobalInit();
        curl = curl_easy_init();
        if (!curl) throw std::runtime_error("Cannot create the HTTP client.");
        HttpAnswerHead resp;
        const std::string body = post_ ? GatewayPostBody(fields_) : std::string();
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        // Without signals, curl's timeouts do not depend on process-wide signal handling in a
        // threaded program.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        // The protocol limit also applies to every redirect target, because each hop is a new
        // transfer on this handle.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed below, so that what belongs to the first request stays with
        // its origin and one deadline covers them all.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHttpAnswerHead);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &resp);
        body_.clear();
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body_);
        setHeaders(post_);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0");
        if (post_) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
            // COPYPOSTFIELDS makes curl copy the body, so the local string need not outlive the
            // setup.
            curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
        }
        // Credentials are sent only when authentication is on and at least one of the user name or
        // password is set.
        const bool credentials =
            settings_.authenticate && (!settings_.username.empty() || !settings_.password.empty());
        if (!settings_.proxy_host.empty() && settings_.proxy_port != 0) {
            curl_easy_setopt(curl, CURLOPT_PROXY, settings_.proxy_host.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(settings_.proxy_port));
            if (!settings_.proxy_username.empty() || !settings_.proxy_password.empty()) {
                curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
                curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, settings_.proxy_username.c_str());
                curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, settings_.proxy_password.c_str());
            }
        } else {
            curl_easy_setopt(curl, CURLOPT_PROXY, "");   // no proxy from the environment either
        }
        // Certificates of https:// gateways are verified when the method asks for it.
        const net::TlsSettings tls = SenderTlsSettings(settings_.tls_verify, settings_.tls_ca);
        net::ApplyTlsToCurl(curl, tls);

        net::CurlExchange exchange(curl, connectMs, readMs, deadline);
        const std::string firstOrigin = net::UrlOrigin(url_);
        std::string url = url_;
        bool withBody = post_;
        for (int followed = 0;; ++followed) {
            // Credentials go to the gateway's own origin only; a POST that is redirected to
            // another origin becomes a GET without the form.
            const bool home = followed == 0 || net::SameOrigin(firstOrigin, url);
            const bool authenticate = credentials && home;
            // Authentication is set again on each hop, so a foreign origin gets CURLAUTH_NONE and
            // null credentials rather than those of the previous hop.
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(authenticate ? CURLAUTH_BASIC : CURLAUTH_NONE));
            curl_easy_setopt(curl, CURLOPT_USERNAME, authenticate ? settings_.username.c_str() : nullptr);
            curl_easy_setopt(curl, CURLOPT_PASSWORD, authenticate ? settings_.password.c_str() : nullptr);
            // The switch happens once: withBody stays false for every later hop, even one that
            // returns to the first origin.
            if (withBody && !home) {
                withBody = false;
                curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
                setHeaders(false);
            }
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            // The answer head and body are reset on each hop, so a previous answer's Location or
            // status line is never reused.
            resp = HttpAnswerHead{};
            body_.clear();
            errorText[0] = 0;
            const CURLcode rc = static_cast<CURLcode>(exchange.Perform());
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            // A status of 0 means no answer was read, and response_code keeps the previous hop's
            // value.
            if (status > 0) response_code = static_cast<int>(status);
            if (rc == CURLE_OPERATION_TIMEDOUT) {
                // The first argument tells TimeoutError whether any redirect had been followed
                // when time ran out.
                throw exchange.TimeoutError(followed > 0, "redirects took longer than the alarm method's timeouts");
            }
            if (rc != CURLE_OK) ThrowCurlFailure(rc, errorText);
            // A 304, or a 3xx without Location, is a final answer rather than a redirect, and it
            // falls to the error branch below.
            const bool redirect = status >= 300 && status <= 399 && status != 304 && !resp.location.empty();
            if (redirect && followed < kMaxRedirects) {
                char* effective = nullptr;
                curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
                // Location is resolved against the URL curl actually used, or the current one when
                // curl reports none.
                const std::string next = net::ResolveLocation(effective ? effective : url, resp.location);
                // An unresolvable Location fails the delivery, with the redirect's status line as
                // the reason.
                if (next.empty()) throw std::runtime_error(resp.statusLine);
                url = next;
                continue;
            }
            if (redirect) {
                // Ten redirects followed and the next answer is again one: taken as final, sent.
                SetSent("[HTTP Alarm Sent Succeed]");
            } else if (status >= 200 && status <= 299) {
                SetSent("[HTTP Alarm Sent Succeed]");
            } else {
                // When the answer has no status line, the reason reads, for example, "HTTP 500".
                throw std::runtime_error(resp.statusLine.empty() ? "HTTP " + std::to_string(status) : resp.statusLine);
            }
            break;
        }
    } catch (const std::exception& e) {
        SetError(where + net::ConnectErrorEnding(e));
    } catch (...) {
        SetError(where + "]");
    }
    // Cleanup runs on every path, because every exception is caught above.
    if (curl) curl_easy_cleanup(curl);
    // The header list is freed only after curl_easy_cleanup, since the handle points at it until
    // then.
    if (headers) curl_slist_free_all(headers);
}

} // namespace velmora
