/*
 * Turns lines from a line-protocol peer into replies: NumericReplyParser gathers a coded reply
 * until its closing line, and ParseOkReply splits a +OK/-ERR line. LineClient's Command and
 * CommandOk refuse a command holding a line break, write it, then read the matching reply form.
 */
#include "LineClient.h"

#include "foundation/CleanText.h"
#include "net/NetError.h"

#include <cctype>
#include <strings.h>

namespace velmora::net {

int NumericReply::Number() const {
    // The unsigned char casts keep std::isdigit defined for bytes above 127; after this check
    // std::stoi sees exactly three digits, e.g. "25x" gives 0.
    if (code.size() != 3 || !std::isdigit(static_cast<unsigned char>(code[0])) ||
        !std::isdigit(static_cast<unsigned char>(code[1])) ||
        !std::isdigit(static_cast<unsigned char>(code[2]))) {
        return 0;
    }
    return std::stoi(code);
}

bool NumericReplyParser::Add(const std::string& line) {
    if (complete_) {
        return true;
    }
    if (line.empty()) {
        return false;
    }
    lines_.push_back(line);
    const std::string& first = lines_.front();
    if (lines_.size() == 1) {
        // "250-a" opens a multi-line reply; "250 a" or "250" ends it at once.
        complete_ = !(first.size() >= 4 && first[3] == '-');
        return complete_;
    }
    // With first line "250-a", "251 b" does not end the reply because its code differs, while "25"
    // does.
    complete_ = line.size() < 4 || (line.compare(0, 3, first, 0, 3) == 0 && line[3] == ' ');
    return complete_;
}

NumericReply NumericReplyParser::Take() {
    NumericReply r;
    if (!lines_.empty()) {
        // The code is taken from the last line, so a short closing line such as "25" gives a short
        // code.
        r.code = lines_.back().substr(0, 3);
    }
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) {
            r.text += "\r\n";
        }
        if (lines_[i].size() > 4) {
            r.text += lines_[i].substr(4);
        }
    }
    r.lines = std::move(lines_);
    // Clearing after the move leaves the vector surely empty, so the parser can gather the next
    // reply.
    lines_.clear();
    complete_ = false;
    return r;
}

OkReply ParseOkReply(const std::string& line) {
    OkReply r;
    r.line = line;
    size_t skip = 0;
    if (line.size() >= 3 && strncasecmp(line.c_str(), "+OK", 3) == 0) {
        r.ok = true;
        skip = 3;
    } else if (line.size() >= 4 && strncasecmp(line.c_str(), "-ERR", 4) == 0) {
        skip = 4;
    }
    // This also drops one leading blank from a line with neither prefix, e.g. " hi" gives "hi".
    if (skip < line.size() && line[skip] == ' ') {
        ++skip;
    }
    r.text = skip ? line.substr(skip) : line;
    return r;
}

NumericReply LineClient::ReadNumericReply() { return ReadNumericReply(ReadDeadline()); }

NumericReply LineClient::ReadNumericReply(const Deadline& deadline) {
    NumericReplyParser parser;
    size_t kept = 0;
    for (;;) {
        const std::string line = ReadLine(deadline);
        // Each line counts with its CR LF, so an endless "250-" stream hits the 1 MiB cap.
        kept += line.size() + 2;
        if (kept > kMaxReplyBytes) {
            throw NetError(NetErrorKind::Protocol, kReplyTooLong);
        }
        if (parser.Add(line)) {
            return parser.Take();
        }
    }
}

OkReply LineClient::ReadOkReply() { return ParseOkReply(ReadLine()); }

std::string CommandLine(std::string_view verb, std::string_view argument) {
    if (HasLineBreakOrNul(argument)) {
        throw NetError(NetErrorKind::Other, LineValueRefusal(verb));
    }
    std::string line(verb);
    line += " ";
    line += argument;
    return line;
}

namespace {

// A command is one line: whatever a caller composed, nothing after a line break goes out.
void RequireOneLine(const std::string& line) {
    if (HasLineBreakOrNul(line)) {
        // The length 4 keeps the NUL in the set; the message names only the text before the first
        // blank or break, not the argument.
        throw NetError(NetErrorKind::Other, LineValueRefusal(line.substr(0, line.find_first_of(std::string_view(" \r\n\0", 4)))));
    }
}

} // namespace

NumericReply LineClient::Command(const std::string& line) {
    RequireOneLine(line);
    WriteLine(line);
    return ReadNumericReply();
}

OkReply LineClient::CommandOk(const std::string& line) {
    RequireOneLine(line);
    WriteLine(line);
    return ReadOkReply();
}

} // namespace velmora::net
