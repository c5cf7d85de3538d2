// The IMAP response lines and the literal announced at a line's end: the kind, tag, status
// and text a line parses to are pieces of that line, and a literal size is the number
// written inside the final braces.
#include "FuzzCheck.h"
#include "checks/ImapResponse.h"

#include <string>

using namespace velmora;
using imap::Response;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    for (const std::string& line : fuzz::ReceivedLines(fuzz::AsText(data, size))) {
        const Response r = imap::ParseResponse(line);
        FUZZ_CHECK(r.text.size() <= line.size());
        FUZZ_CHECK(line.find(r.text) != std::string::npos);
        switch (r.kind) {
        case Response::Kind::Continuation:
            FUZZ_CHECK(line[0] == '+' && r.tag.empty() && r.status.empty());
            break;
        case Response::Kind::Untagged:
            FUZZ_CHECK(line.rfind("* ", 0) == 0 || line == "*");
            FUZZ_CHECK(r.tag.empty());
            break;
        case Response::Kind::Tagged:
            FUZZ_CHECK(!r.tag.empty() && line.rfind(r.tag + " ", 0) == 0);
            FUZZ_CHECK(r.status == "OK" || r.status == "NO" || r.status == "BAD" ||
                       r.status == "PREAUTH" || r.status == "BYE");
            break;
        case Response::Kind::Invalid:
            FUZZ_CHECK(r.status.empty());
            break;
        }
        if (r.exists) {
            FUZZ_CHECK(r.kind == Response::Kind::Untagged && r.status.empty());
        }

        if (const auto literal = imap::LiteralSize(line)) {
            const size_t open = line.rfind('{');
            FUZZ_CHECK(open != std::string::npos && line.back() == '}');
            std::string digits = line.substr(open + 1, line.size() - open - 2);
            if (!digits.empty() && digits.back() == '+') {
                digits.pop_back();
            }
            FUZZ_CHECK(!digits.empty() &&
                       digits.find_first_not_of("0123456789") == std::string::npos);
            FUZZ_CHECK(std::stoull(digits) == *literal);
        }
        // What the check sends: one argument, never a line break that would end it early
        // unquoted, and a quoted string that reads back as the value.
        const std::string arg = imap::Argument(line);
        if (arg != line) {
            FUZZ_CHECK(arg == imap::Quoted(line));
        }
        const std::string quoted = imap::Quoted(line);
        std::string unquoted;
        for (size_t i = 1; i + 1 < quoted.size(); ++i) {
            if (quoted[i] == '\\') {
                ++i;
            }
            unquoted += quoted[i];
        }
        FUZZ_CHECK(unquoted == line);
    }
    return 0;
}
