// SMPP: any byte stream from the SMSC is cut into PDUs as the receiver does (a length outside
// 16..64 KiB ends the stream, each PDU exactly as long as its header says, the message id a
// prefix of the body up to a zero octet); and any text goes out as a submit_sm whose length
// field is the PDU's size, whose addresses read back as C strings and whose short message
// is the encoded, cut text.
#include "FuzzCheck.h"
#include "alarms/SmppPdu.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace velmora;

namespace {

// Reads a C-Octet String at `at` in `body`; false when no zero octet ends it.
bool CString(const std::string& body, size_t& at, std::string& out) {
    const size_t z = body.find('\0', at);
    if (z == std::string::npos) {
        return false;
    }
    out = body.substr(at, z - at);
    at = z + 1;
    return true;
}

void Decode(const std::string& stream) {
    size_t pos = 0;
    while (stream.size() - pos >= smpp::kHeaderLength) {
        const auto h = smpp::ParseHeader(stream.substr(pos, smpp::kHeaderLength));
        FUZZ_CHECK(h.has_value());
        if (h->length < smpp::kHeaderLength || h->length > smpp::kMaxPduLength) {
            return;  // broken stream: the connection is dropped
        }
        if (stream.size() - pos < h->length) {
            return;  // waits for the rest
        }
        const std::string body = stream.substr(pos + smpp::kHeaderLength, h->length - smpp::kHeaderLength);
        const std::string id = smpp::FirstCString(body);
        FUZZ_CHECK(id.size() <= body.size() && body.compare(0, id.size(), id) == 0);
        FUZZ_CHECK(id.find('\0') == std::string::npos);
        pos += h->length;
    }
}

void Encode(FuzzedDataProvider& in) {
    const std::string source = in.ConsumeRandomLengthString(32);
    const std::string destination = in.ConsumeRandomLengthString(32);
    const int ton = in.ConsumeIntegral<int>();
    const int npi = in.ConsumeIntegral<int>();
    const uint32_t seq = in.ConsumeIntegral<uint32_t>();
    const std::string text = in.ConsumeRemainingBytesAsString();

    const std::string sm = smpp::EncodeShortMessage(text);
    const std::string pdu = smpp::SubmitSm(seq, ton, npi, source, ton, npi, destination, sm);
    const auto h = smpp::ParseHeader(pdu);
    FUZZ_CHECK(h && h->length == pdu.size() && h->id == smpp::kSubmitSm && h->sequence == seq &&
               h->status == 0);
    const std::string body = pdu.substr(smpp::kHeaderLength);
    size_t at = 0;
    std::string field;
    FUZZ_CHECK(CString(body, at, field) && field.empty());  // service_type
    FUZZ_CHECK(at + 2 <= body.size());
    FUZZ_CHECK(static_cast<unsigned char>(body[at]) == (ton & 0xFF));
    at += 2;
    FUZZ_CHECK(CString(body, at, field) && field == source.substr(0, source.find('\0')));
    at += 2;
    FUZZ_CHECK(CString(body, at, field) && field == destination.substr(0, destination.find('\0')));
    at += 3;  // esm_class, protocol_id, priority_flag
    FUZZ_CHECK(CString(body, at, field) && field.empty());
    FUZZ_CHECK(CString(body, at, field) && field.empty());
    at += 4;  // registered_delivery, replace_if_present_flag, data_coding, sm_default_msg_id
    FUZZ_CHECK(at < body.size());
    const size_t smLength = static_cast<unsigned char>(body[at]);
    FUZZ_CHECK(smLength == sm.size() && smLength <= smpp::kMaxMessageOctets);
    FUZZ_CHECK(body.size() == at + 1 + smLength && body.compare(at + 1, smLength, sm) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    Decode(std::string(fuzz::AsText(data, size)));
    FuzzedDataProvider in(data, size);
    Encode(in);
    return 0;
}
