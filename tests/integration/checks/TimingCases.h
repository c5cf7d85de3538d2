#pragma once
// Every check type that speaks TCP or UDP and every sender that waits for an answer, each
// against the peers that test its time limits: one that answers just after the read timeout,
// one that accepts and stays silent, one that trickles its answer a byte at a time, one that
// answers the first command just after the read timeout, and for the HTTP clients redirect
// chains. One table, used by the test of the limits and by bench/hostile_peers.
//
// Each case names the limits it may use (budgetMs) and, where a timeout must be what ends
// it, the time it may not end before (atLeastMs). The connect to a listener on loopback
// completes at once, so the budget of a case is the waits the peer can make it spend: the
// read timeouts of the reads it runs into, and for the HTTP clients their one deadline of
// connection timeout + read timeout.
#include <functional>
#include <string>
#include <vector>

namespace velmora::test::timing {

struct Outcome {
    long long ms = 0;     // wall time of Execute
    std::string text;     // result_text, the peer's port written as "{P}"
    bool passed = false;  // passed (checks) or sent (senders)
};

struct Case {
    std::string name;                 // "SMTP check: silent after accept"
    long long budgetMs = 0;           // the limits the case may use
    long long atLeastMs = 0;          // a timeout ends it: not before this
    std::string text;                 // the expected text ("{P}" for the peer's port)
    bool prefix = false;              // the text is a prefix (the rest is a library's wording)
    bool passes = false;              // the check passes / the message is sent
    bool reservedPort = false;        // needs the privilege to bind a reserved local port
    std::function<Outcome()> run;     // starts the peer, runs the check or sender once
};

// The table, with the connection timeout and read timeout every case is configured with
// (milliseconds; the datagram checks and the SMPP sender take the read timeout as their one
// timeout). The MySQL check counts its limits in whole seconds and uses 1 s + 1 s.
std::vector<Case> Cases(long long connectMs, long long readMs);

// Runs the cases on `threads` threads at once; the outcomes in table order.
std::vector<Outcome> RunAll(const std::vector<Case>& cases, int threads);

} // namespace velmora::test::timing
