// The GSM 03.38 encoder: every octet is a 7-bit code, an escape is always followed by its
// extension code, plain ASCII letters and digits keep their codes, text that is all basic
// characters gives one octet per character, and the short message is the longest prefix of
// whole characters within 160 octets.
#include "FuzzCheck.h"
#include "alarms/SmppPdu.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string text(fuzz::AsText(data, size));
    const std::string gsm = smpp::EncodeGsm(text);
    FUZZ_CHECK(gsm.size() <= 2 * text.size());
    for (size_t i = 0; i < gsm.size(); ++i) {
        const auto c = static_cast<unsigned char>(gsm[i]);
        FUZZ_CHECK(c < 0x80);
        if (c == 0x1B) {
            FUZZ_CHECK(i + 1 < gsm.size() && static_cast<unsigned char>(gsm[i + 1]) != 0x1B);
            ++i;
        }
    }
    bool alnum = true;
    for (char c : text) {
        alnum = alnum && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    }
    if (alnum) {
        FUZZ_CHECK(gsm == text);
    }
    if (fuzz::ValidUtf8(text)) {
        // One or two octets per character.
        size_t chars = 0;
        for (unsigned char c : text) {
            chars += (c & 0xC0) != 0x80 ? 1 : 0;
        }
        FUZZ_CHECK(gsm.size() >= chars && gsm.size() <= 2 * chars);
    }

    const std::string sm = smpp::EncodeShortMessage(text);
    FUZZ_CHECK(sm.size() <= smpp::kMaxMessageOctets);
    FUZZ_CHECK(gsm.compare(0, sm.size(), sm) == 0);
    if (gsm.size() <= smpp::kMaxMessageOctets) {
        FUZZ_CHECK(sm == gsm);
    } else {
        // Cut only where the next whole character would not fit.
        const size_t next = gsm[sm.size()] == '\x1B' ? 2 : 1;
        FUZZ_CHECK(sm.size() + next > smpp::kMaxMessageOctets);
    }
    return 0;
}
