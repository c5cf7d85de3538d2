/*
 * Builds the API's JSON texts by string concatenation: the service list, one service, a service's
 * history, and error objects. Every text value goes through AppendString. It passes printable
 * ASCII straight to JsonEscape and runs any other text through CleanText first. Stored times that
 * are empty or start with the all-zero placeholder, a missing result text and a missing response
 * time are written as null.
 */
#include "ApiJson.h"

#include "foundation/CleanText.h"
#include "foundation/JsonEscape.h"

#include <cstdio>

namespace velmora {

namespace {

// Bytes from 0x80 fail one of the two tests whether char is signed or not.
bool PlainAscii(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// cleaned is declared at function scope because text may point into it until JsonEscape returns.
void AppendString(std::string& out, std::string_view text) {
    std::string cleaned;
    if (!PlainAscii(text)) {
        cleaned = CleanText(text, kNoCharLimit);
        text = cleaned;
    }
    out += '"';
    out += JsonEscape(text);
    out += '"';
}

// A stored time, or null for none ("0000-00-00 00:00:00" before the first result).
void AppendTime(std::string& out, const std::string& t) {
    // rfind with position 0 only tests whether t starts with the placeholder.
    if (t.empty() || t.rfind("0000-00-00", 0) == 0) {
        out += "null";
    } else {
        AppendString(out, t);
    }
}

void AppendService(std::string& o, const ServiceStatus& s) {
    o += "{\"id\":";
    o += std::to_string(s.id);
    o += ",\"title\":";
    AppendString(o, s.title);
    o += ",\"type\":";
    AppendString(o, s.type);
    o += ",\"host\":";
    AppendString(o, s.host);
    o += ",\"port\":";
    o += std::to_string(s.port);
    o += ",\"monitoring\":";
    AppendString(o, s.monitoring);
    o += ",\"status\":";
    AppendString(o, s.status);
    o += ",\"last_result_time\":";
    AppendTime(o, s.lastAccess);
    o += ",\"last_result_text\":";
    if (s.resultText) {
        AppendString(o, *s.resultText);
    } else {
        o += "null";
    }
    o += ",\"response_time_ms\":";
    // History entries always write a number, but here a missing value is written as null.
    o += s.responseMs ? std::to_string(*s.responseMs) : "null";
    o += ",\"consecutive_failures\":";
    o += std::to_string(s.consecutiveFailures);
    o += '}';
}

} // namespace

std::string JsonString(std::string_view text) {
    std::string out;
    AppendString(out, text);
    return out;
}

std::string ServiceJson(const ServiceStatus& s) {
    std::string o;
    AppendService(o, s);
    return o;
}

std::string ServicesJson(const std::vector<ServiceStatus>& services) {
    std::string o;
    // Only a capacity hint of about 300 bytes per service; the output is not limited to it.
    o.reserve(services.size() * 300 + 16);
    o += "{\"services\":[";
    for (size_t i = 0; i < services.size(); ++i) {
        if (i > 0) {
            o += ',';
        }
        AppendService(o, services[i]);
    }
    o += "]}";
    return o;
}

std::string HistoryJson(long long id, const std::vector<HistoryEntry>& entries) {
    std::string o = "{\"id\":" + std::to_string(id) + ",\"history\":[";
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            o += ',';
        }
        o += "{\"time\":";
        AppendTime(o, entries[i].time);
        o += ",\"status\":";
        AppendString(o, entries[i].status);
        o += ",\"response_time_ms\":" + std::to_string(entries[i].responseMs) + "}";
    }
    o += "]}";
    return o;
}

// The message goes through JsonString, so quotes and control characters are escaped in errors too.
std::string ErrorJson(std::string_view message) {
    return "{\"error\":" + JsonString(message) + "}";
}

} // namespace velmora
