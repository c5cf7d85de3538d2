#pragma once
// The content rule of the URL check: the text a page must (or must not) contain, as a plain
// substring or as a regular expression. Matching runs in time linear in the page, whatever
// the pattern, so no pattern can hold a pool thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace velmora {

class ContentMatch {
public:
    // `text` empty: no rule. `regex`: the text is a regular expression, else a plain
    // substring. `absent`: the page must not contain it.
    ContentMatch(std::string text, bool regex, bool absent);
    ~ContentMatch();
    ContentMatch(const ContentMatch&) = delete;
    ContentMatch& operator=(const ContentMatch&) = delete;

    bool Active() const { return !text_.empty(); }
    // "" when the page keeps the rule; otherwise the text appended to the result:
    // " [Content check failed: 'TEXT' not found]", "... 'TEXT' found]", or for an expression
    // that does not compile " [Content check failed: invalid regular expression: ...]".
    std::string Verdict(std::string_view page) const;

    // Why `pattern` is no usable regular expression ("invalid regular expression: ..."), or
    // nothing when it is one. The forms and velmoractl refuse such a pattern with it.
    static std::optional<std::string> PatternProblem(const std::string& pattern);

private:
    std::string text_;
    bool absent_ = false;
    std::unique_ptr<re2::RE2> re_;
};

} // namespace velmora
