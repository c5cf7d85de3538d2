/*
 * Converts between system time points and 64-bit NTP timestamps, builds the client request and
 * reads an answer's transmit time and stratum. The timestamps sit as big-endian seconds and
 * fraction at bytes 40 and 44. The comparison texts come from DifferenceMs and FormatServerTime.
 */
#include "SntpPacket.h"

#include <cmath>

namespace velmora::sntp {

using namespace std::chrono;

TimePoint FromNtp(uint32_t ntpSeconds, uint32_t fraction) {
    long long secs = ntpSeconds;
    // The all-zero timestamp is kept at the 1900 origin instead of being moved into era 1.
    if (ntpSeconds == 0 && fraction == 0) {
        secs = 0;
    } else if ((ntpSeconds & 0x80000000u) == 0) {
        secs += 1LL << 32;  // era 1: from 2036-02-07
    }
    const long long unixSecs = secs - kNtpToUnix;
    // fraction is below 2^32 and 1000000 is below 2^20, so the product fits in a long long; for
    // example 0x80000000 gives 500000 µs.
    const long long micros = (static_cast<long long>(fraction) * 1000000LL) >> 32;
    return TimePoint(duration_cast<system_clock::duration>(seconds(unixSecs) + microseconds(micros)));
}

void ToNtp(TimePoint t, uint32_t& ntpSeconds, uint32_t& fraction) {
    const long long us = duration_cast<microseconds>(t.time_since_epoch()).count();
    long long secs = us / 1000000;
    long long rest = us % 1000000;
    // The % operator truncates toward zero, so a time before 1970 is moved into the previous
    // second. For example, -1 µs becomes secs -1 and rest 999999.
    if (rest < 0) {
        rest += 1000000;
        --secs;
    }
    // Masking to 32 bits wraps times after 2036 into era 1, which FromNtp undoes because their top
    // bit is clear.
    ntpSeconds = static_cast<uint32_t>((secs + kNtpToUnix) & 0xFFFFFFFFLL);
    // rest is below 10^6, so shifting it left by 32 still fits in 64 bits; 500000 µs gives
    // 0x80000000.
    fraction = static_cast<uint32_t>((static_cast<unsigned long long>(rest) << 32) / 1000000ULL);
}

// Lies -kNtpToUnix seconds from the Unix epoch, which is the same point FromNtp(0, 0) returns.
TimePoint ZeroTime() { return TimePoint(duration_cast<system_clock::duration>(seconds(-kNtpToUnix))); }

static void PutBe32(std::string& out, size_t at, uint32_t v) {
    out[at] = static_cast<char>(v >> 24);
    out[at + 1] = static_cast<char>(v >> 16);
    out[at + 2] = static_cast<char>(v >> 8);
    out[at + 3] = static_cast<char>(v);
}

static uint32_t GetBe32(std::string_view in, size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(in[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(in[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(in[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(in[at + 3]));
}

std::string BuildRequest(TimePoint now) {
    std::string packet(kPacketSize, '\0');
    packet[0] = static_cast<char>(0x1B);  // LI 0, VN 3, mode 3 (client)
    uint32_t s = 0, f = 0;
    ToNtp(now, s, f);
    PutBe32(packet, 40, s);
    PutBe32(packet, 44, f);
    return packet;
}

std::optional<TimePoint> TransmitTime(std::string_view answer) {
    if (answer.size() < kPacketSize) return std::nullopt;
    return FromNtp(GetBe32(answer, 40), GetBe32(answer, 44));
}

std::optional<std::string> NotSynchronisedText(std::string_view answer) {
    if (answer.size() < kPacketSize) return std::nullopt;
    // The leap indicator is the top two bits of the first byte.
    const int leap = static_cast<unsigned char>(answer[0]) >> 6;
    const int stratum = static_cast<unsigned char>(answer[1]);
    if (leap != 3 && stratum != 0 && stratum != 16) return std::nullopt;
    return " [SNTP server not synchronised (stratum " + std::to_string(stratum) + ")]";
}

std::string FormatServerTime(TimePoint t) { return FormatDateTimeMs(t); }

long long DifferenceMs(TimePoint server, TimePoint local) {
    const double ms = duration<double, std::milli>(server - local).count();
    // The absolute value is taken before rounding, so -1.5 ms and +1.5 ms both give 2.
    return static_cast<long long>(std::llround(std::fabs(ms)));
}

Comparison Compare(TimePoint server, TimePoint local, long long limitMs) {
    Comparison c;
    const long long diff = DifferenceMs(server, local);
    const std::string shown = FormatServerTime(server);
    // A difference equal to the limit fails; for example, a difference of 1000 with a limit of
    // 1000 fails.
    if (diff < limitMs) {
        c.passed = true;
        c.text = " [SNTP Server Time = " + shown + "]";
    } else {
        c.text = " [SNTP Server Time = " + shown + ": Time Different greater than " +
                 std::to_string(limitMs) + "s]";
    }
    return c;
}

} // namespace velmora::sntp
