#include "alarms/ReceiverAddress.h"

#include "net/Resolver.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <stdexcept>

namespace velmora {

ReceiverAddress ResolveReceiver(const std::string& host, int port, int timeoutMs) {
    if (host.empty()) throw std::runtime_error(gai_strerror(EAI_NONAME));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // "[::1]" as typed into a settings field is the address ::1.
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    const net::Resolved r = net::Resolved::Lookup(name, "", hints, net::Deadline::In(timeoutMs));
    if (!r.Ok()) throw std::runtime_error(r.Error());
    // A name with both kinds of address is reached over IPv4, as it always was; IPv6 when
    // it has nothing else (or is an IPv6 address).
    const addrinfo* a = r.List();
    for (const addrinfo* p = r.List(); p; p = p->ai_next) {
        if (p->ai_family == AF_INET) {
            a = p;
            break;
        }
    }
    ReceiverAddress out;
    std::memcpy(&out.addr, a->ai_addr, a->ai_addrlen);
    out.length = a->ai_addrlen;
    out.family = a->ai_family;
    char text[INET6_ADDRSTRLEN] = "";
    if (a->ai_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out.addr);
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&out.addr);
        in4->sin_port = htons(static_cast<uint16_t>(port));
        inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
    }
    out.numeric = text;
    return out;
}

} // namespace velmora
