#include "alarms/WebhookTemplate.h"

#include "foundation/CleanText.h"
#include "foundation/JsonEscape.h"

namespace velmora {

namespace {

// The value of a placeholder name, or nullptr for an unknown one.
const std::string* Lookup(std::string_view name, const WebhookTemplate::Values& v) {
    if (name == "message") return &v.message;
    if (name == "time") return &v.time;
    if (name == "service_id") return &v.service_id;
    if (name == "title") return &v.title;
    if (name == "host") return &v.host;
    if (name == "port") return &v.port;
    if (name == "type") return &v.type;
    if (name == "kind") return &v.kind;
    return nullptr;
}

bool Blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

} // namespace

std::string WebhookTemplate::JsonEscape(std::string_view text) {
    // Invalid UTF-8 becomes U+FFFD and NUL and the other odd controls become blanks; tabs
    // and line breaks stay and are escaped.
    return ::velmora::JsonEscape(CleanText(text, kNoCharLimit));
}

bool WebhookTemplate::IsWholeNumber(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size()) return false;
    if (t[i] == '0') return i + 1 == t.size();
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

std::string WebhookTemplate::Fill(std::string_view tmpl, const Values& values) {
    if (Blank(tmpl)) tmpl = kDefaultBody;
    std::string out;
    out.reserve(tmpl.size() + values.message.size() + values.title.size() + 64);
    bool inString = false;
    for (size_t i = 0; i < tmpl.size();) {
        const char c = tmpl[i];
        if (c == '{' && tmpl.compare(i, 2, "{{") == 0) {
            const size_t end = tmpl.find("}}", i + 2);
            if (end != std::string_view::npos) {
                const std::string* value = Lookup(tmpl.substr(i + 2, end - i - 2), values);
                if (value) {
                    if (inString) out += JsonEscape(*value);
                    else if (IsWholeNumber(*value)) out += *value;
                    else if (value->empty()) out += "null";
                    else out += "\"" + JsonEscape(*value) + "\"";
                    i = end + 2;
                    continue;
                }
            }
        }
        if (inString && c == '\\' && i + 1 < tmpl.size()) {
            // An escape of the template's own text: the next character never ends the string.
            out.append(tmpl.substr(i, 2));
            i += 2;
            continue;
        }
        if (c == '"') inString = !inString;
        out.push_back(c);
        ++i;
    }
    return out;
}

} // namespace velmora
