#pragma once
// A small HTTP client for the endpoint tests (libcurl), and raw sockets to 127.0.0.1.
#include <string>

namespace velmora::test {

struct WebReply {
    long status = 0;       // 0: no answer (see error)
    std::string body;
    std::string error;
};

// GET (or `method`) of `url`; `token` adds "Authorization: Bearer token"; `caFile` is the
// certificate trusted for https.
WebReply Fetch(const std::string& url, const std::string& token = "",
               const std::string& caFile = "", const std::string& method = "GET");

// A TCP connection to 127.0.0.1:port (-1 on failure).
int ConnectLoopback(int port);
// Sends `bytes` (as far as the peer takes them) and reads until the peer closes or
// `timeoutMs` passes; returns what arrived.
std::string Exchange(int fd, const std::string& bytes, int timeoutMs);

} // namespace velmora::test
