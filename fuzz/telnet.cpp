// The Telnet option stream: every answer is IAC WONT/DONT <option> for a DO/WILL that came
// in, each pair at most once per connection (so at most 512 answers), the answers do not
// depend on how the stream is cut into reads, and data the check sends escaped reads back
// as the same number of data bytes.
#include "FuzzCheck.h"
#include "checks/TelnetNegotiation.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <set>
#include <utility>

using velmora::TelnetNegotiation;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view stream = velmora::fuzz::AsText(data, size);

    TelnetNegotiation whole;
    size_t dataWhole = 0;
    const std::string answer = whole.Feed(stream, &dataWhole);
    FUZZ_CHECK(dataWhole <= stream.size());
    FUZZ_CHECK(answer.size() % 3 == 0 && answer.size() <= 512 * 3);
    std::set<std::pair<unsigned char, unsigned char>> seen;
    for (size_t i = 0; i < answer.size(); i += 3) {
        const auto iac = static_cast<unsigned char>(answer[i]);
        const auto verb = static_cast<unsigned char>(answer[i + 1]);
        const auto option = static_cast<unsigned char>(answer[i + 2]);
        FUZZ_CHECK(iac == TelnetNegotiation::IAC);
        FUZZ_CHECK(verb == TelnetNegotiation::WONT || verb == TelnetNegotiation::DONT);
        FUZZ_CHECK(seen.insert({verb, option}).second);
        // The request answered is in the stream.
        const char request[] = {static_cast<char>(TelnetNegotiation::IAC),
                                static_cast<char>(verb == TelnetNegotiation::WONT
                                                      ? TelnetNegotiation::DO
                                                      : TelnetNegotiation::WILL),
                                static_cast<char>(option)};
        FUZZ_CHECK(stream.find(std::string_view(request, 3)) != std::string_view::npos);
    }

    // The same stream in pieces of the sizes the input's own bytes suggest.
    FuzzedDataProvider cuts(data, size);
    TelnetNegotiation pieces;
    size_t dataPieces = 0;
    std::string answerPieces;
    size_t pos = 0;
    while (pos < stream.size()) {
        const size_t n = 1 + cuts.ConsumeIntegralInRange<size_t>(0, 16);
        answerPieces += pieces.Feed(stream.substr(pos, n), &dataPieces);
        pos += std::min(n, stream.size() - pos);
    }
    FUZZ_CHECK(answerPieces == answer && dataPieces == dataWhole);

    TelnetNegotiation fresh;
    size_t dataEscaped = 0;
    FUZZ_CHECK(fresh.Feed(TelnetNegotiation::Escape(stream), &dataEscaped).empty());
    FUZZ_CHECK(dataEscaped == stream.size());
    return 0;
}
