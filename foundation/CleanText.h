#pragma once
// Text hygiene for everything a peer sent. Bytes from a server (a greeting, a reply, command
// output, a gateway's status line, an error message of a client library) pass through
// CleanText before they become part of a result, a delivery outcome, a log line or terminal
// output: a hostile or broken peer must not be able to put NUL bytes, terminal escapes,
// invisible direction marks, invalid UTF-8 or megabytes of text into stored results, alarm
// messages and logs. Records that are one line each (the system log, the alarm message log,
// a syslog datagram) also fold line breaks with OneLine, so a peer cannot forge a record.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace velmora {

// Longest piece of server text kept in a result, in characters (before the "…" mark).
inline constexpr size_t kMaxServerChars = 1000;
// No limit for CleanText.
inline constexpr size_t kNoCharLimit = std::numeric_limits<size_t>::max();

// `raw` as valid UTF-8: every byte that does not start a valid sequence becomes U+FFFD; NUL,
// DEL, the other C0 controls and the C1 controls (U+0080..U+009F) become a blank, except
// TAB, CR and LF (the line breaks of a multi-line reply stay); the marks and overrides that
// change the direction of displayed text (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069) are dropped; text longer than `maxChars` characters is cut there and
// marked with "…". Clean text comes back unchanged, so cleaning twice changes nothing.
std::string CleanText(std::string_view raw, size_t maxChars = kMaxServerChars);

// The text as one line: every CR LF, lone CR or lone LF becomes one blank.
std::string OneLine(std::string_view text);

// The text of a one-line record: cleaned (no length limit) and folded into one line.
std::string OneLineRecord(std::string_view text);

// Whether the text holds CR, LF or NUL. Such a value cannot go into a protocol line or a
// header without ending it early or adding lines of its own.
bool HasLineBreakOrNul(std::string_view text);

// "<field> must not contain a line break or NUL character." when the value holds CR, LF or
// NUL, else "". The rule for values saved from the forms, velmoractl and imports.
std::string LineValueProblem(std::string_view field, std::string_view value);

// "The value sent with <what> contains a line break or NUL character.": the error of a run
// that refuses to send such a value.
std::string LineValueRefusal(std::string_view what);

} // namespace velmora
