// The webhook's body and header lines: a filled default body is one JSON object whose strings
// hold no raw control character and whose quotes pair up, in valid UTF-8, whatever the
// values; header lines that pass cannot end a header early.
#include "FuzzCheck.h"
#include "alarms/WebhookHeaders.h"
#include "alarms/WebhookTemplate.h"
#include "foundation/CleanText.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace velmora;

namespace {

// Whether `json` is a sequence of strings and other tokens in which every string closes and
// no byte below 0x20 stands anywhere.
bool StringsClose(const std::string& json) {
    bool in = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        if (c < 0x20) return false;
        if (in && c == '\\') {
            ++i;
            continue;
        }
        if (c == '"') in = !in;
    }
    return !in;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider in(data, size);
    WebhookTemplate::Values v;
    for (std::string* s : {&v.message, &v.time, &v.service_id, &v.title, &v.host, &v.port, &v.type, &v.kind})
        *s = in.ConsumeRandomLengthString(200);
    const std::string headers = in.ConsumeRandomLengthString(300);
    const std::string tmpl = in.ConsumeRemainingBytesAsString();

    const std::string body = WebhookTemplate::Fill("", v);
    FUZZ_CHECK(body.front() == '{' && body.back() == '}');
    FUZZ_CHECK(StringsClose(body));
    FUZZ_CHECK(CleanText(body, kNoCharLimit) == body);

    // Any template: placeholders replaced, the rest as written.
    const std::string filled = WebhookTemplate::Fill(tmpl, v);
    if (tmpl.find("{{") == std::string::npos && tmpl.find_first_not_of(" \t\r\n") != std::string::npos)
        FUZZ_CHECK(filled == tmpl);
    // A template whose strings close keeps them closed once filled (values never open one).
    if (StringsClose(tmpl)) FUZZ_CHECK(StringsClose(filled));

    std::vector<std::string> lines;
    const std::string problem = WebhookHeaders::Parse(headers, lines);
    FUZZ_CHECK(problem.empty() || lines.empty());
    for (const std::string& l : lines) {
        FUZZ_CHECK(!HasLineBreakOrNul(l));
        FUZZ_CHECK(l.find(": ") != std::string::npos && l.find(':') > 0);
    }
    return 0;
}
