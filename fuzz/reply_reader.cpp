// The numeric reply reader of the SMTP and FTP checks over any byte stream a server could
// send: a reply it accepts has a three-digit code taken from its last line, stays within the
// line and byte bounds, ends where the multi-line rules say, and its text is the lines
// without their first four characters. A refused reply's message is safe text.
#include "FuzzCheck.h"
#include "checks/MailFtpReplies.h"
#include "checks/MailFtpText.h"
#include "checks/ResultText.h"
#include "net/NetError.h"

#include <cctype>

using namespace velmora;

namespace {

bool Ends(const std::string& line, const std::string& first, bool single) {
    if (single) {
        return !(line.size() >= 4 && line[3] == '-');
    }
    return line.size() < 4 || (line.compare(0, 3, first, 0, 3) == 0 && line[3] == ' ');
}

void CheckReply(const net::NumericReply& r) {
    FUZZ_CHECK(!r.lines.empty() && r.lines.size() <= mailftp::kMaxReplyLines);
    size_t bytes = 0;
    std::string text;
    for (size_t i = 0; i < r.lines.size(); ++i) {
        const std::string& line = r.lines[i];
        FUZZ_CHECK(!line.empty());
        bytes += line.size();
        const bool last = i + 1 == r.lines.size();
        if (i > 0) {
            FUZZ_CHECK(Ends(line, r.lines.front(), false) == last);
            text += "\r\n";
        } else {
            FUZZ_CHECK(Ends(line, line, true) == last);
        }
        if (line.size() > 4) {
            text += line.substr(4);
        }
    }
    FUZZ_CHECK(bytes <= mailftp::kMaxReplyBytes);
    FUZZ_CHECK(r.text == text);
    FUZZ_CHECK(r.code == r.lines.back().substr(0, 3));
    FUZZ_CHECK(r.code.size() == 3 && std::isdigit(static_cast<unsigned char>(r.code[0])) &&
               std::isdigit(static_cast<unsigned char>(r.code[1])) &&
               std::isdigit(static_cast<unsigned char>(r.code[2])));
    FUZZ_CHECK(r.Number() == std::stoi(r.code));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const auto lines = fuzz::ReceivedLines(fuzz::AsText(data, size));
    size_t next = 0;
    const auto source = [&]() -> std::string {
        if (next == lines.size()) {
            throw net::NetError(net::NetErrorKind::Closed, "Connection closed by peer.");
        }
        return lines[next++];
    };
    // Replies one after the other, as a dialogue reads them, until the stream ends or breaks.
    for (;;) {
        try {
            const net::NumericReply r = mailftp::ReadCodedReply(source);
            CheckReply(r);
            try {
                mailftp::ExpectCode(r, {220, 250});
                FUZZ_CHECK(r.Number() == 220 || r.Number() == 250);
            } catch (const mailftp::ReplyError& e) {
                const std::string message = e.what();
                FUZZ_CHECK(!message.empty() && fuzz::ValidUtf8(message));
                // The server's text is cut at a fixed number of characters, plus the words
                // around it.
                FUZZ_CHECK(fuzz::Utf8Chars(message) <= kMaxServerChars + 64 ||
                           message == "Unexpected reply " + r.code + ".");
            }
        } catch (const net::NetError& e) {
            FUZZ_CHECK(fuzz::ValidUtf8(e.what()));
            return 0;
        }
    }
}
