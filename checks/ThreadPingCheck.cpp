/*
 * Runs the ping check: the constructor points the ICMP client at the host and binds its reply
 * callback to OnReply, and Probe sends one echo request. OnReply sets the result from the reply
 * size, and OnEscapedError keeps a recorded non-empty reply from being overwritten by a later
 * error. The port only decorates the result text.
 */
#include "checks/ThreadPingCheck.h"

#include "checks/CheckBuilders.h"
#include "checks/CheckSupport.h"

namespace velmora {

ThreadPingCheck::ThreadPingCheck(CheckContext context, std::unique_ptr<net::IcmpClient> client, std::string host,
                                 std::string port, PingCheckSettings settings)
    : ProbeCheck("Ping", std::move(context), std::move(host), std::move(port)), settings_(settings),
      client_(std::move(client)) {
    client_->SetHost(Host());
    client_->SetTimeout(settings_.timeout);
    // The callback captures this; the client is owned by the check and released in CleanUp.
    client_->onReply = [this](size_t bytes) { OnReply(bytes); };
}

std::string ThreadPingCheck::PingTarget() const {
    const auto port = ParseInteger(Port());
    // The port is hidden when it is empty or parses to 0; for example, "0" gives "[h", "7" gives
    // "[h:7", and a port that does not parse is shown as it is.
    const bool showPort = !Port().empty() && !(port && *port == 0);
    return "[" + Host() + (showPort ? ":" + Port() : "");
}

void ThreadPingCheck::OnReply(size_t bytes) {
    replyRecorded_ = true;
    replyBytes_ = bytes;
    // A reply of 0 bytes counts as a failed ping.
    if (bytes < 1) {
        SetFailed();
        result_text = PingTarget() + " PING Failed]";
    } else {
        SetPassed();
        result_text = PingTarget() + " PING Succeed]";
    }
}

void ThreadPingCheck::Probe() {
    // This text holds only until OnReply writes its own.
    result_text = "[PING Succeed]";
    client_->Ping();
}

std::string ThreadPingCheck::EscapedErrorText(const std::exception& e) const {
    return PingTarget() + " PING Error:" + ConnectEnding(e);
}

void ThreadPingCheck::OnEscapedError(const std::exception& e) {
    // An error after a reply was recorded leaves the check passed with the reply's text.
    if (!replyRecorded_ || replyBytes_ < 1) {
        ProbeCheck::OnEscapedError(e);
    }
}

std::unique_ptr<CheckItem> BuildPingCheck(const ServiceRow& row, const CheckBuild& b) {
    PingCheckSettings s;
    s.timeout = row.GetInt("timeout");
    return std::make_unique<ThreadPingCheck>(b.context, std::make_unique<net::IcmpClient>(), row.Get("ip"),
                                             PortFromRow(row), s);
}

} // namespace velmora
