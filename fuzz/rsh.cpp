// The Rsh client's reading of a server: the answer on the main connection, in whatever
// pieces it arrives, starts with the byte that says accepted (0) or refused, and its text is
// every byte after that one up to the limit, the last piece cut there, after which no more
// is wanted; the error channel keeps its first bytes up to the limit. Both texts go into
// the result only as valid UTF-8 without control characters other than TAB, CR and LF.
#include "FuzzCheck.h"
#include "checks/ResultText.h"
#include "checks/RshClient.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace velmora;

namespace {

void CheckCleaned(const std::string& raw) {
    const std::string clean = CleanText(raw);
    FUZZ_CHECK(fuzz::ValidUtf8(clean));
    for (const char c : clean) {
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK(u >= 0x20 || c == '\t' || c == '\r' || c == '\n');
        FUZZ_CHECK(u != 0x7F);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const size_t limit = in.ConsumeIntegralInRange<size_t>(1, 512);
    const bool toErrorChannel = in.ConsumeBool();
    RshAnswer answer(limit);
    std::string sent, errorText, errorSent;
    bool wanted = true;
    while (in.remaining_bytes() > 0) {
        const std::string piece = in.ConsumeRandomLengthString(64);
        if (toErrorChannel && in.ConsumeBool()) {
            AppendCapped(errorText, piece, limit);
            errorSent += piece;
            FUZZ_CHECK(errorText.size() <= limit && errorSent.compare(0, errorText.size(), errorText) == 0);
            FUZZ_CHECK(errorText.size() == std::min(limit, errorSent.size()));
            continue;
        }
        if (!wanted) break;  // the client reads no more
        sent += piece;
        wanted = answer.Add(piece);
        FUZZ_CHECK(answer.Started() == !sent.empty());
        if (!sent.empty()) {
            FUZZ_CHECK(answer.Accepted() == (sent[0] == '\0'));
            const std::string expected = sent.substr(1, limit);
            FUZZ_CHECK(answer.Text() == expected);
            FUZZ_CHECK(wanted == (expected.size() < limit));
        }
    }
    CheckCleaned(answer.Text());
    CheckCleaned(errorText);
    return 0;
}
