#pragma once
// "Ping": one ICMP echo request; an answer within the timeout passes.
#include "checks/ProbeCheck.h"
#include "net/IcmpClient.h"

#include <memory>

namespace velmora {

struct PingCheckSettings {
    long long timeout = 0;  // wait for the answer, ms (<= 0: 5000)
};

class ThreadPingCheck : public ProbeCheck {
public:
    // `port` is not used by ICMP; it shows in the result text when it is not 0.
    ThreadPingCheck(CheckContext context, std::unique_ptr<net::IcmpClient> client, std::string host,
                    std::string port, PingCheckSettings settings);
    const net::IcmpClient* Client() const { return client_.get(); }

private:
    void Probe() override;
    std::string EscapedErrorText(const std::exception& e) const override;
    void OnEscapedError(const std::exception& e) override;
    void CleanUp() noexcept override { client_.reset(); }
    void OnReply(size_t bytes);
    // "[" + host, and ":" + port when the port is not 0.
    std::string PingTarget() const;

    PingCheckSettings settings_;
    std::unique_ptr<net::IcmpClient> client_;
    bool replyRecorded_ = false;
    size_t replyBytes_ = 0;
};

} // namespace velmora
