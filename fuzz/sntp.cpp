// SNTP answers: any datagram of 48 bytes or more gives the server time from its transmit
// timestamp, which converts back to the same NTP timestamp (to the microsecond the clock
// keeps), and says whether the server's clock is synchronised; shorter ones give neither.
// The time and comparison texts are made for any time.
#include "FuzzCheck.h"
#include "checks/SntpPacket.h"

#include <chrono>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view answer = fuzz::AsText(data, size);
    const auto t = sntp::TransmitTime(answer);
    FUZZ_CHECK(t.has_value() == (size >= sntp::kPacketSize));
    // The server's word on its clock: leap indicator 3, stratum 0 or 16 say "not synchronised".
    const auto note = sntp::NotSynchronisedText(answer);
    FUZZ_CHECK(note.has_value() ==
               (t.has_value() && ((data[0] >> 6) == 3 || data[1] == 0 || data[1] == 16)));
    if (note) {
        FUZZ_CHECK(*note == " [SNTP server not synchronised (stratum " + std::to_string(data[1]) + ")]");
    }
    if (!t) {
        return 0;
    }
    const auto be32 = [&](size_t at) {
        return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
               (uint32_t{data[at + 2]} << 8) | uint32_t{data[at + 3]};
    };
    const uint32_t seconds = be32(40), fraction = be32(44);
    uint32_t s2 = 0, f2 = 0;
    sntp::ToNtp(*t, s2, f2);
    if (seconds != 0 || fraction != 0) {
        FUZZ_CHECK(s2 == seconds);
        FUZZ_CHECK(f2 <= fraction && fraction - f2 <= 4295 + 1);
    }
    // The request built for that time carries it again (except the instant that converts to
    // the all-zero timestamp, which reads as "no time": the era origin).
    const std::string request = sntp::BuildRequest(*t);
    FUZZ_CHECK(request.size() == sntp::kPacketSize && request[0] == 0x1B);
    const auto again = sntp::TransmitTime(request);
    FUZZ_CHECK(again.has_value());
    if (s2 != 0 || f2 != 0) {
        FUZZ_CHECK(std::chrono::abs(*again - *t) < std::chrono::microseconds(2));
    }

    const std::string shown = sntp::FormatServerTime(*t);
    FUZZ_CHECK(shown.size() >= 23);
    const auto c = sntp::Compare(*t, std::chrono::system_clock::now(), 5000);
    FUZZ_CHECK(c.text.rfind(" [SNTP Server Time = " + shown, 0) == 0);
    return 0;
}
