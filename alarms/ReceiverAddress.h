#pragma once
// The address of a datagram receiver (syslog server, SNMP trap receiver): an IPv4 or IPv6
// address or a host name, looked up within the delivery's time limit so that a slow name
// server cannot hold a delivery (or a lock it shares) for the system's own retries.
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace velmora {

struct ReceiverAddress {
    sockaddr_storage addr{};
    socklen_t length = 0;
    int family = AF_UNSPEC;
    std::string numeric;   // the address as text, without brackets or port
};

// The first IPv4 address of `host`, else its first address (port set to `port`); throws std::runtime_error with the
// resolver's text ("name lookup timed out" when `timeoutMs` passed first).
ReceiverAddress ResolveReceiver(const std::string& host, int port, int timeoutMs);

} // namespace velmora
