/*
 * Checks webhook header text line by line. Parse stops at the first bad line with a message that
 * names its line number, and only on full success moves the collected "Name: value" lines to the
 * caller. Problem runs the same check and discards the lines.
 */
#include "alarms/WebhookHeaders.h"

#include "foundation/CleanText.h"

#include <strings.h>

#include <cstring>

namespace velmora {

namespace {

bool TokenChar(unsigned char c) {
    // The c != 0 test is needed because strchr would otherwise match the string's terminating NUL.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Only spaces and tabs are trimmed; a CR at the line's end is removed separately by Parse.
std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

} // namespace

std::string WebhookHeaders::Parse(const std::string& text, std::vector<std::string>& lines) {
    lines.clear();
    std::vector<std::string> out;
    size_t start = 0;
    int number = 0;
    // The <= reads the last segment too. For "A: 1\n", the empty segment after the LF is read and
    // skipped, and start then passes the end.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Blank lines are counted too, so the numbers in messages match the lines of the stored
        // text.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (TrimBlanks(line).empty()) continue;
        const std::string where = "Webhook header line " + std::to_string(number);
        // Splitting at the first colon lets values contain colons. The name is not trimmed, so
        // "X-Key : v" fails on the blank in its name.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) return where + " is not \"Name: value\".";
        const std::string name = line.substr(0, colon);
        if (name.empty()) return where + " has no header name.";
        for (unsigned char c : name)
            if (!TokenChar(c)) return where + ": the header name \"" + OneLineRecord(name) + "\" is not valid.";
        for (const char* own : {"Content-Type", "Content-Length", "Transfer-Encoding", "Host"})
            if (strcasecmp(name.c_str(), own) == 0) return where + ": " + name + " is set by the sender.";
        const std::string value = TrimBlanks(line.substr(colon + 1));
        const std::string problem = LineValueProblem("Header " + name, value);
        if (!problem.empty()) return where + ": " + problem;
        out.push_back(name + ": " + value);
    }
    // lines was cleared on entry and is filled only here, so any early return leaves it empty.
    lines = std::move(out);
    return {};
}

std::string WebhookHeaders::Problem(const std::string& text) {
    std::vector<std::string> lines;
    return Parse(text, lines);
}

} // namespace velmora
