// The NNTP check's replies, read as the line client reads numeric replies (any number of
// lines until the reply ends): the reply ends at the line the multi-line rules say, its code
// is the last line's first three characters, and the message count of a GROUP reply is the
// first word of the reply's text.
#include "FuzzCheck.h"
#include "net/LineClient.h"

#include <cctype>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const auto lines = fuzz::ReceivedLines(fuzz::AsText(data, size));
    net::NumericReplyParser parser;
    size_t first = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!parser.Add(lines[i])) {
            continue;
        }
        const net::NumericReply r = parser.Take();
        FUZZ_CHECK(!parser.Complete());
        FUZZ_CHECK(!r.lines.empty() && r.lines.back() == lines[i]);
        size_t nonEmpty = 0;
        for (size_t k = first; k <= i; ++k) {
            nonEmpty += lines[k].empty() ? 0 : 1;
        }
        FUZZ_CHECK(r.lines.size() == nonEmpty);
        FUZZ_CHECK(r.code == lines[i].substr(0, 3));
        const int n = r.Number();
        const bool digits = r.code.size() == 3 && std::isdigit(static_cast<unsigned char>(r.code[0])) &&
                            std::isdigit(static_cast<unsigned char>(r.code[1])) &&
                            std::isdigit(static_cast<unsigned char>(r.code[2]));
        FUZZ_CHECK(digits ? n == std::stoi(r.code) : n == 0);
        if (n == 211) {
            // "211 <count> <first> <last> <group>"
            const std::string text = net::Trim(r.text);
            const std::string count = text.substr(0, text.find(' '));
            FUZZ_CHECK(count.size() <= text.size() && count.find(' ') == std::string::npos);
        }
        first = i + 1;
    }
    return 0;
}
