#include "checks/ContentMatch.h"

#include <re2/re2.h>

namespace velmora {

namespace {

std::unique_ptr<re2::RE2> Compile(const std::string& text, bool literal) {
    re2::RE2::Options o;
    // A plain text is matched byte for byte (the page and the text are both UTF-8, so a byte
    // match is a character match), which takes any bytes the text may hold; an expression
    // reads both as UTF-8, so "." is one character.
    o.set_encoding(literal ? re2::RE2::Options::EncodingLatin1 : re2::RE2::Options::EncodingUTF8);
    o.set_literal(literal);
    o.set_log_errors(false);
    // Enough for any pattern of the column's 500 characters; a larger program is refused
    // rather than given memory without bound.
    o.set_max_mem(32 << 20);
    return std::make_unique<re2::RE2>(text, o);
}

std::string InvalidText(const re2::RE2& re) {
    return "invalid regular expression: " + re.error();
}

} // namespace

ContentMatch::ContentMatch(std::string text, bool regex, bool absent)
    : text_(std::move(text)), absent_(absent) {
    if (!text_.empty()) {
        re_ = Compile(text_, !regex);
    }
}

ContentMatch::~ContentMatch() = default;

std::string ContentMatch::Verdict(std::string_view page) const {
    if (!re_) {
        return {};
    }
    if (!re_->ok()) {
        return " [Content check failed: " + InvalidText(*re_) + "]";
    }
    const bool found = re2::RE2::PartialMatch(re2::StringPiece(page.data(), page.size()), *re_);
    if (found == absent_) {
        return " [Content check failed: '" + text_ + (found ? "' found]" : "' not found]");
    }
    return {};
}

std::optional<std::string> ContentMatch::PatternProblem(const std::string& pattern) {
    const auto re = Compile(pattern, false);
    if (re->ok()) {
        return std::nullopt;
    }
    return InvalidText(*re);
}

} // namespace velmora
