/*
 * Runs the UDP check, which sends one datagram and reports the answer. The constructor normalises
 * the timeout and clamps the buffer size once. Probe then opens the client, sends the command,
 * receives one answer of at most buffer_size bytes and writes the result text. The builder fills
 * the settings from a service row.
 */
#include "checks/ThreadUDPCheck.h"

#include "checks/CheckBuilders.h"
#include "checks/CheckSupport.h"

namespace velmora {

ThreadUDPCheck::ThreadUDPCheck(CheckContext context, std::unique_ptr<net::UdpClient> client, std::string host,
                               std::string port, UDPCheckSettings settings)
    : ProbeCheck("UDP", std::move(context), std::move(host), std::move(port)), settings_(std::move(settings)),
      client_(std::move(client)) {
    // Probe builds its deadlines from this normalised value.
    settings_.timeout = net::EffectiveTimeout(settings_.timeout);
    // A buffer of no bytes could never hold an answer; such a stored value takes the default.
    if (settings_.buffer_size < 1) {
        settings_.buffer_size = 8192;
    }
    // No datagram is larger than 65,535 bytes: a larger stored value would only cost memory.
    if (settings_.buffer_size > static_cast<long long>(net::UdpClient::kMaxDatagram)) {
        settings_.buffer_size = static_cast<long long>(net::UdpClient::kMaxDatagram);
    }
}

void ThreadUDPCheck::Probe() {
    if (net::Trim(settings_.command).empty()) {
        return;
    }
    try {
        // The open and the receive each get their own deadline from the same timeout, so the two
        // waits are counted separately.
        client_->Open(Host(), PortNumber(Port()), net::Deadline::In(settings_.timeout));
    } catch (const std::exception& e) {
        SetFailed();
        // A failed open is reported here and not thrown. Exceptions from Send or Receive are not
        // caught in Probe.
        result_text = ConnectError(" UDP Connection Error:", e);
        return;
    }
    client_->Send(settings_.command);
    const auto answer =
        client_->Receive(static_cast<size_t>(settings_.buffer_size), net::Deadline::In(settings_.timeout));
    // No answer gives an empty response. An answer of "ok\n" is trimmed and upper-cased to "OK".
    result_text = TargetText() + " UDP Send Data succeed: Response =" +
                  net::ToUpper(net::Trim(ServerText(answer.value_or("")))) + "]";
}

std::string ThreadUDPCheck::EscapedErrorText(const std::exception& e) const {
    return " " + TargetText() + " UDP Send Data Error:" + ErrorMessage(e) + "]";
}

std::unique_ptr<CheckItem> BuildUDPCheck(const ServiceRow& row, const CheckBuild& b) {
    UDPCheckSettings s;
    s.command = row.Get("command");
    // The second argument is the value used when the column gives none.
    s.buffer_size = row.GetInt("buffer_size", 8192);
    s.timeout = row.GetInt("timeout");
    return std::make_unique<ThreadUDPCheck>(b.context, std::make_unique<net::UdpClient>(), row.Get("ip"),
                                            PortFromRow(row), std::move(s));
}

} // namespace velmora
