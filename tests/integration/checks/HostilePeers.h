#pragma once
// Hostile peers for the hard limits of the checks: handlers for FixtureTcpServer that stream
// endless lines, trickle, flood, send binary, and answer WS-Management requests with a wide or
// deep reply. Each one runs until the client closes or the server stops.
#include "FixtureServers.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test::hostile {

using Handler = FixtureTcpServer::Handler;

// `line` + CR LF again and again, as fast as the client reads (e.g. "220-" + 1 MB).
Handler EndlessLines(std::string line);
// `text` once, then one byte of `drip` every `everyMs` (a reply that never completes but
// never falls silent for long).
Handler Trickle(std::string text, std::string drip, int everyMs);
// Bytes without a line break, as fast as the client reads.
Handler Flood();
// `text` (binary bytes as they are), then silence until the client closes.
Handler Binary(std::string text);
// Reads one HTTP request and answers it with `body` (status 200, SOAP content type), then
// closes; for every request of the connection.
Handler HttpReply(std::string body);
// An HTTP answer whose body never ends (chunks of 'x' as fast as the client reads).
Handler HttpEndlessBody();
// Answers every HTTP request of the connection only after `delayMs`: with 200 OK, or, when
// `location` is given, with a 302 to it (a redirect chain that never ends when it leads back).
Handler HttpSlowAnswer(int delayMs, std::string location = "");

// `text` only after `delayMs` (e.g. a greeting just after the client's read timeout), then
// silence until the client closes.
Handler Late(std::string text, int delayMs);
// `greeting` at once; the client's first commands (each one read as what one receive gives)
// answered at once with `prompt` in order; the next one with `reply` only after `delayMs`;
// then silence until the client closes.
Handler LateReply(std::string greeting, std::string reply, int delayMs, std::vector<std::string> prompt = {});
// An SMSC that reads the first PDU (a bind) and answers it with a bind_transmitter_resp of
// the same sequence number only after `delayMs`.
Handler SmppLateBindResp(int delayMs);

// A UDP peer on 127.0.0.1 for the datagram checks. Silent: receives and never answers.
// Late: answers each datagram with `answer(request)` only after `delayMs`. Trickle: from the
// first datagram on, sends `junk` (never an answer) every `everyMs` until it stops.
class UdpPeer {
public:
    using Answer = std::function<std::string(const std::string& request)>;
    static UdpPeer Silent() { return UdpPeer(Mode::Silent, nullptr, "", 0); }
    static UdpPeer Late(Answer answer, int delayMs) { return UdpPeer(Mode::Late, std::move(answer), "", delayMs); }
    static UdpPeer Trickle(std::string junk, int everyMs) { return UdpPeer(Mode::Trickle, nullptr, std::move(junk), everyMs); }
    UdpPeer(UdpPeer&& other) = delete;
    ~UdpPeer();
    int Port() const { return port_; }

private:
    enum class Mode { Silent, Late, Trickle };
    UdpPeer(Mode mode, Answer answer, std::string junk, int ms);
    void Loop();
    Mode mode_;
    Answer answer_;
    std::string junk_;
    int ms_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A WS-Management EnumerateResponse with EndOfSequence and `emptyInstances` instances
// without properties after one instance with `properties` properties.
std::string WideWsManReply(int properties, int emptyInstances);
// An EnumerateResponse whose one instance holds one property nested `depth` elements deep.
std::string DeepWsManReply(int depth);

// A long line of `bytes` x characters (no line break).
std::string Filler(size_t bytes);
// Bytes that are not text: NUL, ESC sequences, invalid UTF-8, DEL.
std::string BinaryJunk();

} // namespace velmora::test::hostile
