#pragma once
// The SMPP client of the SMS sender: one TCP connection, bound as a transmitter, with a
// receiver thread and a keep-alive watch. Every operation returns an integer result.
//
// Nothing waits longer than the response timeout: the connect (name lookup included), the
// turn at the connection (the write lock), every write and every wait for a response. An
// SMSC that stops reading while it keeps sending thus ends a request with kTimeout instead
// of holding the delivery; a request whose PDU could not be written in time leaves the
// connection unusable, so it is dropped at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora {

class SmppClient {
public:
    // Results besides 0 (success), a socket error number (failed Connect) and the SMSC's
    // command_status.
    static constexpr int kTimeout = -1;       // no response within the response timeout
    static constexpr int kWrongState = -2;    // the client is not in the state the call needs
    static constexpr int kGenericNack = -3;   // the SMSC answered with generic_nack
    static constexpr int kConnectionLost = -4;// the connection ended while the request waited

    enum class State { Disconnected, Connected, Binding, Bound };

    SmppClient() = default;
    ~SmppClient();
    SmppClient(const SmppClient&) = delete;
    SmppClient& operator=(const SmppClient&) = delete;

    void SetResponseTimeout(int ms) { responseTimeoutMs_ = ms; }
    void SetKeepAlive(bool on, int intervalMs = 10000) {
        keepAlive_ = on;
        keepAliveIntervalMs_ = intervalMs;
    }

    // Opens the TCP connection within the response timeout. 0, or the errno of the failure
    // (EHOSTUNREACH when the host name does not resolve, ETIMEDOUT when the lookup or the
    // connection did not finish in time).
    int Connect(const std::string& host, int port);
    int BindTransmitter(const std::string& systemId, const std::string& password,
                        const std::string& systemType, int version, int ton, int npi,
                        const std::string& addressRange);
    // `text` is UTF-8; it is sent in GSM 03.38, cut as EncodeShortMessage says.
    int SubmitMessage(const std::string& destination, int destTon, int destNpi,
                      const std::string& source, int sourceTon, int sourceNpi,
                      const std::string& text);
    // `limitMs` bounds the whole request (write and wait); -1: the response timeout.
    int Unbind(int limitMs = -1);
    void Disconnect();

    State GetState() const { return state_.load(); }
    const std::string& MessageId() const { return messageId_; }
    int LastStatus() const { return lastStatus_; }

private:
    // Writes one PDU by `deadline`; throws WriteTimeout when the write lock or the
    // connection's buffer did not become free in time, std::runtime_error with the system's
    // text when writing fails.
    struct WriteTimeout : std::runtime_error {
        WriteTimeout() : std::runtime_error("Connection timed out") {}
    };
    void Write(const std::string& pdu, std::chrono::steady_clock::time_point deadline);
    // The connection can no longer be used: the receiver stops, the state is disconnected.
    void Abandon();
    // Sends a request and waits for the response of kind `respId`.
    int Request(const std::string& pdu, uint32_t respId, int limitMs = -1);
    void StartThreads();
    void StopThreads();
    void ReceiveLoop();
    void KeepAliveLoop();
    void EndWaits(int result);
    // The next bytes the SMSC sent (at most 4 KiB); false when the connection ended or the
    // client stops.
    bool ReadSome(std::string& out);

    int fd_ = -1;
    std::atomic<State> state_{State::Disconnected};
    int responseTimeoutMs_ = 5000;
    bool keepAlive_ = true;
    int keepAliveIntervalMs_ = 10000;

    std::timed_mutex writeMutex_;
    std::mutex mutex_;                 // guards the wait state below
    std::condition_variable cv_;
    bool waiting_ = false;
    uint32_t waitFor_ = 0;
    bool answered_ = false;
    int answer_ = 0;
    std::string answerBody_;
    bool kaWaiting_ = false;
    bool kaAnswered_ = false;
    bool stop_ = false;
    std::chrono::steady_clock::time_point lastSend_;

    std::thread receiver_;
    std::thread keepAliveThread_;
    std::string messageId_;
    int lastStatus_ = 0;
};

} // namespace velmora
