// The FTP control dialogue's replies, one after the other as the check reads them (greeting,
// USER, PASS, TYPE I, SYST, CWD), each checked against the codes its step accepts: an
// accepted reply has one of them, a refused one raises a safe, bounded message, and nothing
// else escapes.
#include "FuzzCheck.h"
#include "checks/ResultText.h"
#include "checks/MailFtpReplies.h"
#include "checks/MailFtpText.h"
#include "net/NetError.h"

#include <initializer_list>
#include <vector>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const auto lines = fuzz::ReceivedLines(fuzz::AsText(data, size));
    size_t next = 0;
    const auto source = [&]() -> std::string {
        if (next == lines.size()) {
            throw net::NetError(net::NetErrorKind::Closed, "Connection closed by peer.");
        }
        return lines[next++];
    };
    const std::vector<std::vector<int>> steps = {
        {220}, {230, 331}, {230}, {200}, {200, 215, 500}, {200, 250}};
    for (const auto& codes : steps) {
        net::NumericReply reply;
        try {
            reply = mailftp::ReadCodedReply(source);
        } catch (const net::NetError& e) {
            FUZZ_CHECK(fuzz::ValidUtf8(e.what()));
            return 0;
        }
        FUZZ_CHECK(reply.Number() >= 0 && reply.Number() <= 999);
        bool accepted = false;
        try {
            switch (codes.size()) {
            case 1:
                mailftp::ExpectCode(reply, {codes[0]});
                break;
            case 2:
                mailftp::ExpectCode(reply, {codes[0], codes[1]});
                break;
            default:
                mailftp::ExpectCode(reply, {codes[0], codes[1], codes[2]});
                break;
            }
            accepted = true;
        } catch (const mailftp::ReplyError& e) {
            const std::string message = e.what();
            FUZZ_CHECK(fuzz::ValidUtf8(message) && !message.empty());
            // The server's text is cut at a fixed number of characters, plus the words around it.
            FUZZ_CHECK(fuzz::Utf8Chars(message) <= kMaxServerChars + 64);
            FUZZ_CHECK(message.find('\0') == std::string::npos);
        }
        bool listed = false;
        for (int c : codes) {
            listed = listed || reply.Number() == c;
        }
        FUZZ_CHECK(accepted == listed);
        if (!accepted) {
            return 0;
        }
    }
    return 0;
}
