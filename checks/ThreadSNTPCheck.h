#pragma once
// "SNTP": asks a time server for the time with one 48-byte request and, when asked to,
// compares the answer with the local clock.
#include "checks/ProbeCheck.h"
#include "net/UdpClient.h"

#include <memory>

namespace velmora {

struct SntpCheckSettings {
    long long bufferSize = 8192;    // kept for the client; the exchange uses 48-byte datagrams
    bool compareTime = false;
    long long timeDifferent = 0;    // largest accepted difference, ms
    long long timeout = 5000;       // ms; 0 or less means 5000
};

class ThreadSNTPCheck : public ProbeCheck {
public:
    ThreadSNTPCheck(CheckContext context, std::unique_ptr<net::UdpClient> client, std::string host,
                    long long port, SntpCheckSettings settings);

private:
    void Probe() override;
    std::string EscapedErrorText(const std::exception& e) const override;
    void CleanUp() noexcept override;
    std::unique_ptr<net::UdpClient> client_;
    long long port_;
    SntpCheckSettings settings_;
    bool opened_ = false;  // the socket is open: later errors are time errors
};

} // namespace velmora
