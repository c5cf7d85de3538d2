#pragma once
// Text hygiene for result texts. Bytes a server sent (a greeting, a reply, command output, an
// error message of a client library) pass through CleanText before they become part of a
// result: a hostile or broken peer must not be able to put NUL bytes, terminal escapes,
// invalid UTF-8 or megabytes of text into stored results and alarm messages.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Longest piece of server text kept in a result, in characters (before the "…" mark).
inline constexpr size_t kMaxServerChars = 1000;

// `raw` as valid UTF-8: every byte that does not start a valid sequence becomes U+FFFD; NUL,
// DEL and the other control characters become a blank, except TAB, CR and LF (the line
// breaks of a multi-line reply stay); text longer than `maxChars` characters is cut there and
// marked with "…". Clean text comes back unchanged, so cleaning twice changes nothing.
std::string CleanText(std::string_view raw, size_t maxChars = kMaxServerChars);

// "[" + host + ":" + port, the head of every check's result.
std::string Target(std::string_view host, std::string_view port);

} // namespace velmora
