// DNS answers through the resolver's parse path (the reply bytes a server sends, as the DNS
// check hands them on): the first answer of an A reply is a dotted IPv4 address, that of a
// PTR reply a name without blanks at either end; a damaged reply raises the resolver's error.
#include "FuzzCheck.h"
#include "checks/DnsResolver.h"
#include "net/NetError.h"

#include <arpa/inet.h>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size > 65535) {
        return 0;  // one UDP datagram at most
    }
    const int length = static_cast<int>(size);
    try {
        const std::string address = DnsResolver::FirstAnswer(data, length, DnsResolver::Type::A);
        in_addr parsed{};
        FUZZ_CHECK(inet_pton(AF_INET, address.c_str(), &parsed) == 1);
    } catch (const net::NetError& e) {
        FUZZ_CHECK(e.what()[0] != '\0');
    }
    try {
        const std::string name = DnsResolver::FirstAnswer(data, length, DnsResolver::Type::PTR);
        FUZZ_CHECK(!name.empty() && static_cast<unsigned char>(name.front()) > ' ' &&
                   static_cast<unsigned char>(name.back()) > ' ');
    } catch (const net::NetError& e) {
        FUZZ_CHECK(e.what()[0] != '\0');
    }
    // The name a PTR question asks for, from any request text.
    const std::string request(fuzz::AsText(data, size));
    const std::string reverse = DnsResolver::ReverseName(request);
    in_addr v4{};
    if (inet_pton(AF_INET, request.c_str(), &v4) == 1) {
        FUZZ_CHECK(reverse.size() > 13 &&
                   reverse.compare(reverse.size() - 13, 13, ".in-addr.arpa") == 0);
    }
    return 0;
}
