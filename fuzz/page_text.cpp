// A page as the URL check's content rule reads it: the first line is the response's
// Content-Type, the second the configured text, the rest the body. The charset found is a
// part of the Content-Type; decoding ends whatever the bytes; the rule gives nothing or one
// of its failure texts, as text and as expression, present or absent.
#include "FuzzCheck.h"
#include "checks/ContentMatch.h"
#include "checks/PageText.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const size_t first = std::min(text.find('\n'), text.size());
    const std::string_view contentType = text.substr(0, first);
    const std::string_view rest = first < text.size() ? text.substr(first + 1) : std::string_view();
    const size_t second = std::min(rest.find('\n'), rest.size());
    const std::string pattern(rest.substr(0, second));
    const std::string_view body = second < rest.size() ? rest.substr(second + 1) : std::string_view();

    const std::string charset = PageText::Charset(contentType);
    FUZZ_CHECK(charset.empty() || contentType.find(charset) != std::string_view::npos);
    const std::string page = PageText::Decode(body, contentType);
    for (const bool regex : {false, true}) {
        for (const bool absent : {false, true}) {
            const std::string verdict = ContentMatch(pattern, regex, absent).Verdict(page);
            FUZZ_CHECK(verdict.empty() || (verdict.rfind(" [Content check failed: ", 0) == 0 && verdict.back() == ']'));
            FUZZ_CHECK(regex || !pattern.empty() || verdict.empty());
        }
    }
    return 0;
}
