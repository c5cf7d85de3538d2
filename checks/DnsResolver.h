#pragma once
// The DNS client of the DNS check (c-ares): one query of type A or PTR, recursion desired,
// over UDP to one name server at a chosen address and port, bounded by a timeout. Replies
// of up to 65,535 bytes are taken: the query announces that size (EDNS0), a UDP reply is
// read whole, and a truncated reply makes the query go again over TCP to the same address
// and port, within the same timeout. The answer is the data of the first answer record:
// the address of an A record, the name of a PTR record.
//
// Errors are thrown as net::NetError: no host -> NoHost, port 0 -> NoPort, a server name
// that does not resolve or a server port that cannot be reached (closed, unreachable) ->
// Socket; no usable reply within the timeout -> Other "TimedOut"; a failure reply (SERVFAIL,
// REFUSED, NOTIMP, FORMERR) -> Other naming what the server answered; any other error reply
// or one without an answer -> Other with the resolver's message.
#include <cstddef>
#include <string>

namespace velmora {

class DnsResolver {
public:
    enum class Type { A, PTR };

    void SetServer(std::string host, long long port) {
        host_ = std::move(host);
        port_ = port;
    }
    void SetTimeout(long long ms);  // 0 or less means 5000
    long long Timeout() const { return timeoutMs_; }
    const std::string& Host() const { return host_; }
    long long Port() const { return port_; }

    std::string Query(const std::string& request, Type type);
    // The size in bytes of the reply the last Query got (0 when none came).
    size_t ReplyBytes() const { return replyBytes_; }

    // The name a PTR query asks for: an IPv4 or IPv6 address turned into its in-addr.arpa /
    // ip6.arpa form; any other text is asked for as it is.
    static std::string ReverseName(const std::string& request);
    // The first answer of a reply (exposed for tests of damaged replies). Throws as Query.
    static std::string FirstAnswer(const unsigned char* reply, int length, Type type);

private:
    std::string host_;
    long long port_ = 0;
    long long timeoutMs_ = 5000;
    size_t replyBytes_ = 0;
};

} // namespace velmora
