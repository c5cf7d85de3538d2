/*
 * Posts one alarm as a JSON body to the method's URL with libcurl and reports the outcome through
 * SetSent or SetError. The constructor fills the body from the template once. Execute checks the
 * extra headers and the target, then runs a single POST that does not follow redirects and ignores
 * any proxy from the environment, under the connect and read timeouts. Only a 2xx status counts as
 * sent. A timeout, a curl failure or any other status becomes the error text, and the first bytes
 * of the answer are kept in answer_.
 */
#include "alarms/ThreadWebhook.h"

#include "alarms/SenderHttp.h"
#include "alarms/SenderTls.h"
#include "alarms/TextUtil.h"
#include "alarms/WebhookHeaders.h"
#include "net/CurlSupport.h"
#include "net/NetError.h"

#include <curl/curl.h>

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

// The error text is left open so that a reason and the closing "]" can follow it, as the catch-all
// below shows.
constexpr const char* kSentText = "[Webhook Alarm Sent Succeed]";
constexpr const char* kErrorText = "[Webhook Alarm Sent Error:";

// The libcurl write callback keeps at most kMaxResponseBody bytes, yet always reports the whole
// chunk as taken, because a smaller return would make libcurl abort the transfer. For example,
// with 16380 bytes kept and a 10-byte chunk, room is 4, so 4 bytes are appended and 10 is
// returned.
size_t KeepAnswer(char* data, size_t size, size_t n, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t room = ThreadWebhook::kMaxResponseBody - std::min(body->size(), ThreadWebhook::kMaxResponseBody);
    body->append(data, std::min(room, size * n));
    return size * n;
}

} // namespace

// service_id becomes decimal text, so Fill writes it unquoted as a JSON number when it sits
// outside a string, for example 42 rather than "42".
WebhookTemplate::Values ThreadWebhook::ValuesOf(const std::string& text, const AlarmParams& p) {
    WebhookTemplate::Values v;
    v.message = text;
    v.time = p.time;
    v.service_id = std::to_string(p.service_id);
    v.title = p.title;
    v.host = p.host;
    v.port = p.port;
    v.type = p.type;
    v.kind = p.kind;
    return v;
}

// For "HTTP/1.1 404 Not Found", the text after the first blank gives "HTTP 404 Not Found". An
// empty line, a line without "HTTP/" or one with nothing after the blank falls back to the numeric
// code.
std::string ThreadWebhook::StatusText(const std::string& statusLine, long code) {
    const auto blank = statusLine.find(' ');
    if (statusLine.rfind("HTTP/", 0) == 0 && blank != std::string::npos) {
        const std::string rest = Trim(statusLine.substr(blank + 1));
        if (!rest.empty()) return "HTTP " + rest;
    }
    return "HTTP " + std::to_string(code);
}

ThreadWebhook::ThreadWebhook(const AlarmMethodSettings::Webhook& settings, const std::string& text,
                             const AlarmParams& params)
    : AlarmSender(kMethodWebhook), settings_(settings), body_(WebhookTemplate::Fill(settings.body, ValuesOf(text, params))) {
    // Fill has already read the parameter's template, and Execute posts only body_, so the kept
    // copy of the template is dropped.
    settings_.body.clear();
}

void ThreadWebhook::Execute() {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = "";
    const long connectMs = EffectiveTimeout(settings_.timeout);
    const long readMs = EffectiveTimeout(settings_.read_timeout);
    // The value stays -1 when no status arrives, as with a header error, a refused target or a
    // failed connect.
    response_code = -1;   // until an answer is read
    try {
        std::vector<std::string> extra;
        const std::string problem = WebhookHeaders::Parse(settings_.headers, extra);
        // A bad header line stops the delivery before any network use, and Parse's message becomes
        // the reason.
        if (!problem.empty()) throw std::runtime_error(problem);
        const std::string& url = settings_.url;
        CheckUrlTarget(url);
        net::CurlGlobalInit();
        curl = curl_easy_init();
        if (!curl) throw std::runtime_error("Cannot create the HTTP client.");
        HttpAnswerHead head;
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // A redirect is an answer like any other that is not 2xx: the alarm is not posted
        // to wherever it points.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // ReadHttpAnswerHead fills head.statusLine, which StatusText turns into the error text for
        // a non-2xx answer.
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHttpAnswerHead);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepAnswer);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer_);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");   // no proxy from the environment
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
        // libcurl does not copy POSTFIELDS, so the request reads body_ directly; body_ is a member
        // and outlives the transfer.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body_.c_str());
        // The empty "Expect:" stops libcurl from sending "Expect: 100-continue". WebhookHeaders
        // refuses Content-Type, so the JSON type is never sent twice.
        for (const std::string& l : {std::string("Content-Type: application/json"), std::string("Expect:")})
            headers = curl_slist_append(headers, l.c_str());
        for (const std::string& l : extra) headers = curl_slist_append(headers, l.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // https:// receivers are verified when the method asks for it. The settings stay alive
        // through the transfer: the handshake's callback reads them.
        const net::TlsSettings tls = SenderTlsSettings(settings_.tls_verify, settings_.tls_ca);
        net::ApplyTlsToCurl(curl, tls);

        net::CurlExchange exchange(curl, connectMs, readMs, net::Deadline::In(connectMs + readMs));
        const auto rc = static_cast<CURLcode>(exchange.Perform());
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The status is recorded before the error checks, so a failure after the answer's head
        // still leaves its code in response_code.
        if (status > 0) response_code = static_cast<int>(status);
        // Checks run in a set order: first a timeout, then any other curl failure, and only then
        // the status, so that for example a 302 answer fails as "HTTP 302 Found".
        if (rc == CURLE_OPERATION_TIMEDOUT) throw exchange.TimeoutError(false, "");
        if (rc != CURLE_OK) ThrowCurlFailure(rc, errorText);
        if (status < 200 || status > 299) throw std::runtime_error(StatusText(head.statusLine, status));
        SetSent(kSentText);
    } catch (const std::exception& e) {
        // The URL is not part of the text: a receiver's URL often is its secret.
        SetError(kErrorText + net::ConnectErrorEnding(e));
    } catch (...) {
        SetError(std::string(kErrorText) + "]");
    }
    // Cleanup runs on both the success and the error path. The header list is freed only after the
    // transfer, since libcurl reads it during the transfer.
    if (curl) curl_easy_cleanup(curl);
    if (headers) curl_slist_free_all(headers);
}

} // namespace velmora
