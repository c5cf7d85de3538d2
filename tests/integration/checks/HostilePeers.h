#pragma once
// Hostile peers for the hard limits of the checks: handlers for FixtureTcpServer that stream
// endless lines, trickle, flood, send binary, and answer WS-Management requests with a wide or
// deep reply. Each one runs until the client closes or the server stops.
#include "FixtureServers.h"

#include <string>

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
