/*
 * Turns an HttpRequest into an HttpResponse without any networking. It checks the bearer token
 * first, then refuses any method other than GET and HEAD, then routes by path to the Prometheus
 * text, the service list, one service or that service's history. Everything but history is read
 * from EngineMetrics. History goes through the HistorySource, whose exceptions become a 503. The
 * MetricsTextBuilder keeps its lines between scrapes and is not thread-safe, so every /metrics
 * call holds textMutex_ while it builds.
 */
#include "WebApi.h"

#include <cctype>

namespace velmora {

namespace {

constexpr const char* kJson = "application/json";

HttpResponse Json(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.contentType = kJson;
    r.body = std::move(body);
    return r;
}

HttpResponse NotFound() { return Json(404, ErrorJson("not found")); }

// A decimal number of up to 18 digits without sign or blanks.
bool ParseId(const std::string& text, long long& out) {
    // Capping at 18 digits keeps n * 10 + digit inside long long: "999999999999999999" parses,
    // while a 19-digit id is rejected instead of overflowing.
    if (text.empty() || text.size() > 18) {
        return false;
    }
    long long n = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        n = n * 10 + (c - '0');
    }
    out = n;
    return true;
}

} // namespace

WebApi::WebApi(const EngineMetrics& metrics, std::string token, HistorySource history,
               ProcessInfo info)
    : metrics_(metrics), token_(std::move(token)), history_(std::move(history)),
      info_(std::move(info)) {}

bool WebApi::Authorized(const std::string& header) const {
    // An empty token turns the check off, so every request passes.
    if (token_.empty()) {
        return true;
    }
    const std::string expected = "Bearer " + token_;
    // Compared in full whatever the first difference, so the time taken tells nothing.
    unsigned char diff = header.size() == expected.size() ? 0 : 1;
    // A header shorter than the expected text is read as zero bytes past its end; a longer one,
    // such as "Bearer abcd" against token "abc", already set diff through the size test.
    for (size_t i = 0; i < expected.size(); ++i) {
        diff |= static_cast<unsigned char>(expected[i] ^ (i < header.size() ? header[i] : 0));
    }
    return diff == 0;
}

HttpResponse WebApi::Handle(const HttpRequest& request) const {
    if (!Authorized(request.authorization)) {
        HttpResponse r = Json(401, ErrorJson("unauthorized"));
        r.headers.emplace_back("WWW-Authenticate", "Bearer");
        return r;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        HttpResponse r = Json(405, ErrorJson("method not allowed: the API is read-only"));
        r.headers.emplace_back("Allow", "GET, HEAD");
        return r;
    }
    if (request.path == "/metrics") {
        HttpResponse r;
        r.contentType = "text/plain; version=0.0.4; charset=utf-8";
        // Both snapshots are taken before locking, so the lock covers only building the text.
        const auto services = metrics_.Services();
        const EngineMetrics::Counters counters = metrics_.CountersNow();
        std::lock_guard lk(textMutex_);
        r.body = text_.Build(*services, counters, info_);
        return r;
    }
    if (request.path == "/api/v1/services") {
        return Json(200, ServicesJson(*metrics_.Services()));
    }
    const std::string prefix = "/api/v1/services/";
    // rfind from position 0 can only match at the start, which makes this a prefix test.
    if (request.path.rfind(prefix, 0) == 0) {
        return ServiceRequest(request.path.substr(prefix.size()), request);
    }
    return NotFound();
}

HttpResponse WebApi::ServiceRequest(const std::string& rest, const HttpRequest& request) const {
    // For "42/history" the id is "42"; with no slash the whole of rest is the id.
    const auto slash = rest.find('/');
    long long id = 0;
    if (!ParseId(rest.substr(0, slash), id)) {
        return NotFound();
    }
    const auto service = metrics_.Service(id);
    if (!service) {
        return NotFound();
    }
    if (slash == std::string::npos) {
        return Json(200, ServiceJson(*service));
    }
    // Only exactly "/history" is accepted, so "42/" and "42/history/x" both give 404.
    if (rest.substr(slash) != "/history") {
        return NotFound();
    }
    long long last = kDefaultHistory;
    if (const auto it = request.query.find("last"); it != request.query.end()) {
        // "-5" fails ParseId because no sign is allowed, and "0" or "1001" fail the range; each of
        // them gets a 400.
        if (!ParseId(it->second, last) || last < 1 || last > kMaxHistory) {
            return Json(400, ErrorJson("last must be a number from 1 to " +
                                       std::to_string(kMaxHistory)));
        }
    }
    try {
        // The cast is safe in range, since last is at most kMaxHistory.
        return Json(200, HistoryJson(id, history_(id, static_cast<int>(last))));
    } catch (const std::exception& e) {
        return Json(503, ErrorJson(std::string("the database cannot answer: ") + e.what()));
    }
}

} // namespace velmora
