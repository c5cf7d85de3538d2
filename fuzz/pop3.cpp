// The POP3 replies: the +OK / -ERR line check, the APOP timestamp of the greeting and the
// message count of STAT. The timestamp is the "<...>" part of the line and the APOP command
// built with it is one line; an accepted status line starts with its status word.
#include "FuzzCheck.h"
#include "checks/MailFtpReplies.h"
#include "checks/Pop3Apop.h"
#include "net/NetError.h"

#include <strings.h>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    for (const std::string& line : fuzz::ReceivedLines(fuzz::AsText(data, size))) {
        try {
            const net::OkReply r = mailftp::OkOrErr(line);
            FUZZ_CHECK(r.line == line);
            FUZZ_CHECK(r.ok == (strncasecmp(line.c_str(), "+OK", 3) == 0));
            FUZZ_CHECK(r.ok || strncasecmp(line.c_str(), "-ERR", 4) == 0);
            FUZZ_CHECK(line.size() >= r.text.size() &&
                       line.compare(line.size() - r.text.size(), r.text.size(), r.text) == 0);
            if (const auto count = pop3::StatMessageCount(r.text)) {
                FUZZ_CHECK(std::to_string(*count) == r.text.substr(0, r.text.find(' ')) ||
                           r.text[0] == '-' || r.text[0] == '0');
            }
        } catch (const net::NetError& e) {
            FUZZ_CHECK(fuzz::ValidUtf8(e.what()));
        }

        const auto timestamp = pop3::ApopTimestamp(line);
        const size_t open = line.find('<');
        FUZZ_CHECK(timestamp.has_value() ==
                   (open != std::string::npos && line.find('>', open + 1) != std::string::npos));
        if (timestamp) {
            FUZZ_CHECK(timestamp->size() >= 2 && timestamp->front() == '<' &&
                       timestamp->back() == '>');
            FUZZ_CHECK(timestamp->find('>') == timestamp->size() - 1);
            FUZZ_CHECK(line.find(*timestamp) == open);
            const std::string command = pop3::ApopCommand("user", *timestamp, "secret");
            FUZZ_CHECK(command.size() == 5 + 4 + 1 + 32 && command.rfind("APOP user ", 0) == 0);
            FUZZ_CHECK(command.find_first_not_of("0123456789abcdef", 10) == std::string::npos);
        }
    }
    return 0;
}
