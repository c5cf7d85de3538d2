// The SMPP receiver's framing: a byte stream from the SMSC, arriving in pieces of any size,
// gives the same PDUs as cutting the whole stream at once by the header lengths; a length
// outside 16..64 KiB ends the stream for good, and the receiver never holds more than the
// start of one PDU and the piece just received.
#include "FuzzCheck.h"
#include "alarms/SmppPdu.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace velmora;

namespace {

struct Cut {
    std::vector<std::pair<smpp::Header, std::string>> pdus;
    bool broken = false;
};

// The whole stream cut at once.
Cut Reference(const std::string& stream) {
    Cut cut;
    size_t pos = 0;
    while (stream.size() - pos >= smpp::kHeaderLength) {
        const auto h = smpp::ParseHeader(stream.substr(pos, smpp::kHeaderLength));
        if (h->length < smpp::kHeaderLength || h->length > smpp::kMaxPduLength) {
            cut.broken = true;
            break;
        }
        if (stream.size() - pos < h->length) break;
        cut.pdus.emplace_back(*h, stream.substr(pos + smpp::kHeaderLength, h->length - smpp::kHeaderLength));
        pos += h->length;
    }
    return cut;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Piece sizes come from a small generator seeded by the first bytes; the rest is the stream.
    uint32_t state = in.ConsumeIntegral<uint32_t>() | 1u;
    const uint32_t largest = in.ConsumeIntegralInRange<uint32_t>(1, 4096);
    const std::string stream = in.ConsumeRemainingBytesAsString();
    const Cut expected = Reference(stream);

    smpp::PduStream receiver;
    Cut got;
    size_t pos = 0;
    smpp::Header h;
    std::string body;
    while (true) {
        const auto next = receiver.Take(h, body);
        if (next == smpp::PduStream::Next::Broken) {
            got.broken = true;
            FUZZ_CHECK(receiver.Take(h, body) == smpp::PduStream::Next::Broken);
            break;
        }
        if (next == smpp::PduStream::Next::Pdu) {
            FUZZ_CHECK(h.length == smpp::kHeaderLength + body.size());
            got.pdus.emplace_back(h, body);
            continue;
        }
        if (pos == stream.size()) break;
        state = state * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>(stream.size() - pos, 1 + (state >> 8) % largest);
        receiver.Append(std::string_view(stream).substr(pos, piece));
        pos += piece;
        FUZZ_CHECK(receiver.Buffered() <= smpp::kMaxPduLength + piece);
    }
    FUZZ_CHECK(got.broken == expected.broken);
    FUZZ_CHECK(got.pdus.size() == expected.pdus.size());
    for (size_t i = 0; i < got.pdus.size(); ++i) {
        const auto& [gh, gb] = got.pdus[i];
        const auto& [eh, eb] = expected.pdus[i];
        FUZZ_CHECK(gh.length == eh.length && gh.id == eh.id && gh.status == eh.status && gh.sequence == eh.sequence);
        FUZZ_CHECK(gb == eb);
    }
    return 0;
}
