#include "ApiJson.h"

#include "foundation/CleanText.h"

#include <cstdio>

namespace velmora {

namespace {

// A stored time, or null for none ("0000-00-00 00:00:00" before the first result).
std::string TimeOrNull(const std::string& t) {
    return t.empty() || t.rfind("0000-00-00", 0) == 0 ? "null" : JsonString(t);
}

} // namespace

std::string JsonString(std::string_view text) {
    const std::string clean = CleanText(text, kNoCharLimit);
    std::string out;
    out.reserve(clean.size() + 2);
    out += '"';
    for (const char c : clean) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string ServiceJson(const ServiceStatus& s) {
    std::string o = "{\"id\":" + std::to_string(s.id);
    o += ",\"title\":" + JsonString(s.title);
    o += ",\"type\":" + JsonString(s.type);
    o += ",\"host\":" + JsonString(s.host);
    o += ",\"port\":" + std::to_string(s.port);
    o += ",\"monitoring\":" + JsonString(s.monitoring);
    o += ",\"status\":" + JsonString(s.status);
    o += ",\"last_result_time\":" + TimeOrNull(s.lastAccess);
    o += ",\"last_result_text\":" + (s.resultText ? JsonString(*s.resultText) : "null");
    o += ",\"response_time_ms\":" + (s.responseMs ? std::to_string(*s.responseMs) : "null");
    o += ",\"consecutive_failures\":" + std::to_string(s.consecutiveFailures);
    o += '}';
    return o;
}

std::string ServicesJson(const std::vector<ServiceStatus>& services) {
    std::string o = "{\"services\":[";
    for (size_t i = 0; i < services.size(); ++i) {
        if (i > 0) {
            o += ',';
        }
        o += ServiceJson(services[i]);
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
        o += "{\"time\":" + TimeOrNull(entries[i].time) +
             ",\"status\":" + JsonString(entries[i].status) +
             ",\"response_time_ms\":" + std::to_string(entries[i].responseMs) + "}";
    }
    o += "]}";
    return o;
}

std::string ErrorJson(std::string_view message) {
    return "{\"error\":" + JsonString(message) + "}";
}

} // namespace velmora
