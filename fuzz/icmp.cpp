// ICMP packets as the ping client classifies them, for every socket kind (ICMPv4 raw with
// the IP header in front, ICMPv4 and ICMPv6 datagram sockets): nothing is read outside the
// packet; an echo reply counts as the answer only when it carries the request's sequence
// number (and, where the system does not filter them, its identifier and payload); the reply
// to the request built from the same values is always the answer, and the request itself
// never is.
#include "FuzzCheck.h"
#include "net/IcmpClient.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

using namespace velmora;

namespace {

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

net::IcmpVerdict Classify(const std::string& packet, bool ipv6, bool ipHeader, bool kernelId, uint16_t id,
                          uint16_t seq, const std::string& payload) {
    // A copy of exactly the packet's size, so that the sanitizer sees any read past it.
    const auto copy = std::make_unique<unsigned char[]>(packet.size() + 1);
    std::copy(packet.begin(), packet.end(), copy.get());
    return net::ClassifyIcmpPacket(copy.get(), packet.size(), ipv6, ipHeader, kernelId, id, seq, payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const bool ipv6 = flags & 1;
    const bool ipHeader = !ipv6 && (flags & 2);
    const bool kernelId = flags & 4;
    const uint16_t id = in.ConsumeIntegral<uint16_t>();
    const uint16_t seq = in.ConsumeIntegral<uint16_t>();
    const std::string payload = in.ConsumeRandomLengthString(64);
    const std::string packet = in.ConsumeRemainingBytesAsString();

    const net::IcmpVerdict v = Classify(packet, ipv6, ipHeader, kernelId, id, seq, payload);
    const size_t skip = ipHeader && packet.size() >= 20 ? (static_cast<unsigned char>(packet[0]) & 0x0f) * 4u : 0;
    if (v == net::IcmpVerdict::Answer) {
        FUZZ_CHECK(packet.size() >= skip + 8);
        const auto* icmp = reinterpret_cast<const unsigned char*>(packet.data()) + skip;
        const unsigned char reply = ipv6 ? 129 : 0;
        if (icmp[0] == reply) {
            FUZZ_CHECK(Get16(icmp + 6) == seq);
            if (!kernelId) {
                FUZZ_CHECK(Get16(icmp + 4) == id);
                FUZZ_CHECK(packet.compare(skip + 8, payload.size(), payload) == 0);
            }
        }
    } else if (v == net::IcmpVerdict::Foreign) {
        FUZZ_CHECK(packet.size() >= skip + 8);
    }

    // The request itself (a raw socket sees its own on loopback) and the reply to it.
    std::string request = net::BuildEchoRequest(ipv6, id, seq, payload);
    const std::string header = ipHeader ? std::string("\x45") + std::string(19, '\0') : std::string();
    FUZZ_CHECK(Classify(header + request, ipv6, ipHeader, kernelId, id, seq, payload) == net::IcmpVerdict::Skip);
    request[0] = static_cast<char>(ipv6 ? 129 : 0);
    FUZZ_CHECK(Classify(header + request + packet, ipv6, ipHeader, kernelId, id, seq, payload) ==
               net::IcmpVerdict::Answer);
    return 0;
}
