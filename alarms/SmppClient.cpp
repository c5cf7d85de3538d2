/*
 * Implements the SMPP client over one socket. Connect resolves the host and opens a nonblocking
 * TCP socket within the response timeout. BindTransmitter starts the receiver thread, plus the
 * keep-alive thread when enabled, and then sends its bind through Request, which writes one PDU
 * and waits on cv_ until ReceiveLoop posts the matching answer. Request, ReceiveLoop,
 * KeepAliveLoop and EndWaits share the wait fields and lastSend_ under mutex_, while writeMutex_
 * keeps whole PDUs from interleaving on the socket. Connect, BindTransmitter and SubmitMessage
 * each check state_ and return kWrongState when called out of order; Unbind and Disconnect close
 * the session.
 */
#include "alarms/SmppClient.h"

#include "alarms/SmppPdu.h"
#include "net/Resolver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

using namespace std::chrono;

// Disconnect joins both threads before the object is gone, since each thread runs a lambda that
// captured this.
SmppClient::~SmppClient() { Disconnect(); }

int SmppClient::Connect(const std::string& host, int port) {
    if (state_ != State::Disconnected) return kWrongState;
    if (host.empty()) return EHOSTUNREACH;
    // One deadline covers the name lookup and every connect attempt, so several resolved addresses
    // share the response timeout rather than each getting its own.
    const auto deadline = steady_clock::now() + milliseconds(responseTimeoutMs_);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const net::Resolved found =
        net::Resolved::Lookup(host, std::to_string(port), hints, net::Deadline(deadline));
    if (!found.Ok()) return found.TimedOut() ? ETIMEDOUT : EHOSTUNREACH;
    int err = ECONNREFUSED;
    // Tries the resolved addresses in order; the fd_ < 0 condition ends the loop once one
    // connected. err keeps the errno of the last failure, or ECONNREFUSED when the list gives
    // nothing to try.
    for (const addrinfo* a = found.List(); a && fd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A nonblocking connect reports EINPROGRESS; completion shows as POLLOUT, and SO_ERROR
        // then tells success (0) from the failure, whose code is copied into errno so that err
        // picks it up below.
        if (r != 0 && errno == EINPROGRESS) {
            // Wait for the handshake, at most until the deadline.
            for (;;) {
                const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
                if (left <= 0) {
                    errno = ETIMEDOUT;
                    break;
                }
                pollfd p{fd, POLLOUT, 0};
                const int n = ::poll(&p, 1, static_cast<int>(left));
                // An interrupted poll is simply repeated, with the time left computed again.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // A poll result of 0 means the wait ran out; a failing poll keeps its own
                    // errno.
                    errno = n == 0 ? ETIMEDOUT : errno;
                    break;
                }
                int soErr = 0;
                socklen_t len = sizeof soErr;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
                if (soErr == 0) r = 0;
                errno = soErr;
                break;
            }
        }
        if (r == 0) {
            fd_ = fd;
            break;
        }
        err = errno;
        ::close(fd);
        // Once the shared deadline has passed, the remaining addresses are not tried and the last
        // error is returned.
        if (steady_clock::now() >= deadline) break;
    }
    if (fd_ < 0) return err;
    const int one = 1;
    // Disables Nagle's algorithm so that each small PDU goes out at once instead of waiting to be
    // coalesced with later data.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    state_ = State::Connected;
    return 0;
}

void SmppClient::Write(const std::string& pdu, steady_clock::time_point deadline) {
    // The timed lock makes the wait for the turn at the connection count against the same
    // deadline; failing to get it throws WriteTimeout, which Request treats like a stalled write.
    std::unique_lock lock(writeMutex_, deadline);
    if (!lock.owns_lock()) throw WriteTimeout();
    if (fd_ < 0) throw std::runtime_error("Socket is not connected.");
    size_t done = 0;
    while (done < pdu.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than SIGPIPE, and
        // MSG_DONTWAIT makes a full send buffer return EAGAIN so the deadline can be checked. A
        // partial send advances done, and the loop sends the rest.
        const ssize_t n = ::send(fd_, pdu.data() + done, pdu.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw std::runtime_error(std::strerror(errno));
        // The peer does not read: wait for room, at most until the deadline.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) throw WriteTimeout();
        pollfd p{fd_, POLLOUT, 0};
        // Waits in slices of at most 100 ms before trying the send again; for example, 750 ms left
        // gives a 100 ms poll, and the deadline is checked anew on each turn.
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) < 0 && errno != EINTR)
            throw std::runtime_error(std::strerror(errno));
    }
    // lastSend_ is guarded by mutex_ because KeepAliveLoop reads it to time its next probe, so
    // every completed write postpones the keep-alive.
    std::lock_guard l2(mutex_);
    lastSend_ = steady_clock::now();
}

// Setting stop_ makes ReadSome return false and so ends ReceiveLoop; the shutdown ends traffic in
// both directions but leaves fd_ open for Disconnect to close, and the notify wakes KeepAliveLoop.
void SmppClient::Abandon() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    state_ = State::Disconnected;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    cv_.notify_all();
}

// The wait is armed before the PDU is written, so a response that the receiver reads right after
// the write is already matched against waitFor_.
int SmppClient::Request(const std::string& pdu, uint32_t respId, int limitMs) {
    {
        std::lock_guard lock(mutex_);
        waiting_ = true;
        waitFor_ = respId;
        answered_ = false;
        answerBody_.clear();
    }
    // One limit for the whole request: the turn at the connection, the write and the wait.
    const auto deadline = steady_clock::now() + milliseconds(limitMs < 0 ? responseTimeoutMs_ : limitMs);
    try {
        Write(pdu, deadline);
    } catch (const WriteTimeout&) {
        {
            std::lock_guard lock(mutex_);
            waiting_ = false;
        }
        // Part of the PDU may have gone out: the stream cannot be trusted any more.
        Abandon();
        return kTimeout;
    } catch (...) {
        std::lock_guard lock(mutex_);
        waiting_ = false;
        throw;
    }
    std::unique_lock lock(mutex_);
    // answered_ is set by ReceiveLoop or EndWaits; answer_ then holds the command_status,
    // kGenericNack or kConnectionLost.
    const bool got = cv_.wait_until(lock, deadline, [&] { return answered_; });
    waiting_ = false;
    if (!got) return kTimeout;
    return answer_;
}

// answer_ is only filled while a request waits without an answer, so a real response that is
// already posted is never overwritten; the notify also wakes KeepAliveLoop.
void SmppClient::EndWaits(int result) {
    std::lock_guard lock(mutex_);
    if (waiting_ && !answered_) {
        answered_ = true;
        answer_ = result;
    }
    cv_.notify_all();
}

// Polls in 100 ms steps so that stop_ is noticed within about that time even when the SMSC sends
// nothing. A recv of 0 (peer closed) or a hard error returns false.
bool SmppClient::ReadSome(std::string& out) {
    out.clear();
    char buf[4096];
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return false;
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
        if (got <= 0) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return false;
        }
        out.assign(buf, static_cast<size_t>(got));
        return true;
    }
}

void SmppClient::ReceiveLoop() {
    smpp::PduStream stream;
    std::string chunk, body;
    smpp::Header h;
    for (;;) {
        // Every complete buffered PDU is taken before more bytes are read, which is the order
        // PduStream::Append relies on to keep its buffer small.
        const auto next = stream.Take(h, body);
        if (next == smpp::PduStream::Next::Broken) break;
        if (next == smpp::PduStream::Next::More) {
            if (!ReadSome(chunk)) break;
            stream.Append(chunk);
            continue;
        }
        // An enquire_link from the SMSC is answered with its own sequence. Write runs before
        // mutex_ is taken because Write itself locks mutex_ to stamp lastSend_; a failed reply
        // ends the loop as a lost connection.
        if (h.id == smpp::kEnquireLink) {
            try {
                Write(smpp::EnquireLinkResp(h.sequence), steady_clock::now() + milliseconds(responseTimeoutMs_));
            } catch (...) {
                break;
            }
            continue;
        }
        std::lock_guard lock(mutex_);
        // An enquire_link_resp is only consumed while KeepAliveLoop waits for one; otherwise it
        // goes on to the request check below.
        if (h.id == smpp::kEnquireLinkResp && kaWaiting_) {
            kaAnswered_ = true;
            cv_.notify_all();
            continue;
        }
        // Responses that arrive while no request waits, or after it was answered, are dropped.
        if (!waiting_ || answered_) continue;
        const bool bindResp = h.id == smpp::kBindTransmitterResp || h.id == smpp::kBindReceiverResp ||
                              h.id == smpp::kBindTransceiverResp;
        if (h.id == smpp::kGenericNack) {
            answer_ = kGenericNack;
        } else if (h.id == waitFor_ || (bindResp && waitFor_ == smpp::kBindTransmitterResp)) {
            answer_ = static_cast<int>(h.status);
            if (h.id == smpp::kSubmitSmResp) answerBody_ = body;
        } else {
            continue;
        }
        answered_ = true;
        cv_.notify_all();
    }
    // The connection failed, was closed, or carried a PDU with an impossible length.
    bool stopping;
    {
        std::lock_guard lock(mutex_);
        stopping = stop_;
        stop_ = true;   // ends the keep-alive watch
    }
    // When stop_ was already set by StopThreads, Abandon or the keep-alive, the state is left to
    // that code; otherwise the loop ended on its own and marks the client disconnected.
    if (!stopping) state_ = State::Disconnected;
    EndWaits(kConnectionLost);
}

// Sleeps until keepAliveIntervalMs_ after the last write, and the recheck sends it back to sleep
// when a write moved lastSend_ meanwhile; for example, with a 10000 ms interval, a submit at 4 s
// pushes the probe to 14 s.
void SmppClient::KeepAliveLoop() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        const auto due = lastSend_ + milliseconds(keepAliveIntervalMs_);
        if (cv_.wait_until(lock, due, [&] { return stop_; })) break;
        if (steady_clock::now() < lastSend_ + milliseconds(keepAliveIntervalMs_)) continue;
        // No probe is sent while a request waits or the client is not bound; the timer just starts
        // over.
        if (waiting_ || state_ != State::Bound) {
            lastSend_ = steady_clock::now();
            continue;
        }
        kaWaiting_ = true;
        kaAnswered_ = false;
        // mutex_ is released for the write because Write takes mutex_ itself to stamp lastSend_.
        lock.unlock();
        bool ok = true;
        try {
            Write(smpp::EnquireLink(smpp::NextSequence()), steady_clock::now() + milliseconds(responseTimeoutMs_));
        } catch (...) {
            ok = false;
        }
        lock.lock();
        // Waits up to the response timeout for ReceiveLoop to flag the enquire_link_resp, or for
        // stop_.
        if (ok) ok = cv_.wait_for(lock, milliseconds(responseTimeoutMs_), [&] { return kaAnswered_ || stop_; });
        kaWaiting_ = false;
        if (stop_) break;
        if (!ok || !kaAnswered_) {
            // No answer to the keep-alive: stop receiving; the connection counts as lost.
            stop_ = true;
            state_ = State::Disconnected;
            cv_.notify_all();
            break;
        }
    }
}

// stop_ is cleared and lastSend_ stamped before the threads start, so the first keep-alive probe
// comes a full interval after this point.
void SmppClient::StartThreads() {
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
        lastSend_ = steady_clock::now();
    }
    receiver_ = std::thread([this] { ReceiveLoop(); });
    if (keepAlive_) keepAliveThread_ = std::thread([this] { KeepAliveLoop(); });
}

// The notify wakes the keep-alive at once; the receiver sees stop_ within its 100 ms poll, so both
// joins return.
void SmppClient::StopThreads() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (receiver_.joinable()) receiver_.join();
    if (keepAliveThread_.joinable()) keepAliveThread_.join();
}

// The threads start before the bind because only ReceiveLoop reads the response. Bound is set only
// if the state is still Binding, since a lost connection may have set Disconnected meanwhile.
int SmppClient::BindTransmitter(const std::string& systemId, const std::string& password,
                                const std::string& systemType, int version, int ton, int npi,
                                const std::string& addressRange) {
    if (state_ != State::Connected) return kWrongState;
    StartThreads();
    state_ = State::Binding;
    const int r = Request(smpp::BindTransmitter(smpp::NextSequence(), systemId, password, systemType,
                                                version, ton, npi, addressRange),
                          smpp::kBindTransmitterResp);
    lastStatus_ = r;
    if (r == 0 && state_ == State::Binding) state_ = State::Bound;
    return r;
}

int SmppClient::SubmitMessage(const std::string& destination, int destTon, int destNpi,
                              const std::string& source, int sourceTon, int sourceNpi,
                              const std::string& text) {
    if (state_ != State::Bound) return kWrongState;
    const int r = Request(smpp::SubmitSm(smpp::NextSequence(), sourceTon, sourceNpi, source, destTon,
                                         destNpi, destination, smpp::EncodeShortMessage(text)),
                          smpp::kSubmitSmResp);
    lastStatus_ = r;
    // On success messageId_ takes the message_id from the submit_sm_resp body that ReceiveLoop
    // stored in answerBody_, read under mutex_.
    if (r == 0) {
        std::lock_guard lock(mutex_);
        messageId_ = smpp::FirstCString(answerBody_);
    }
    return r;
}

// Not being bound counts as success. Only a confirmed unbind_resp stops the threads and returns
// the client to Connected; on any other result the threads run until Disconnect.
int SmppClient::Unbind(int limitMs) {
    if (state_ != State::Bound) return 0;
    const int r = Request(smpp::Unbind(smpp::NextSequence()), smpp::kUnbindResp, limitMs);
    lastStatus_ = r;
    if (r == 0) {
        StopThreads();
        state_ = State::Connected;
    }
    return r;
}

// The shutdown makes the receiver's recv return and end before the join, and fd_ is closed only
// after both threads are joined. A second call, as from the destructor, finds fd_ at -1 and no
// threads left to join.
void SmppClient::Disconnect() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    StopThreads();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    state_ = State::Disconnected;
}

} // namespace velmora
