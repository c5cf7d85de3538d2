/*
 * Checks a TCP service by connecting through a LineClient, optionally over TLS, and, when a
 * command is set, sending it and reading one numeric-form reply. The constructors give the client
 * the host, the port and both timeouts. The TLS constructor then configures the layer and installs
 * it, all before Probe connects. Probe words connection and command failures itself, and CleanUp
 * drops the client.
 */
#include "checks/ThreadTCPCheck.h"

#include "checks/CheckBuilders.h"
#include "checks/CheckSupport.h"

namespace velmora {

ThreadTCPCheck::ThreadTCPCheck(CheckContext context, std::unique_ptr<net::LineClient> client, std::string host,
                               std::string port, TCPCheckSettings settings)
    : ProbeCheck("TCP", std::move(context), std::move(host), std::move(port)), settings_(std::move(settings)),
      client_(std::move(client)) {
    client_->SetHost(Host());
    client_->SetPort(PortNumber(Port()));
    client_->SetConnectTimeout(settings_.timeout);
    client_->SetReadTimeout(settings_.read_timeout);
}

ThreadTCPCheck::ThreadTCPCheck(CheckContext context, std::unique_ptr<net::LineClient> client, std::string host,
                               std::string port, TCPCheckSettings settings, std::unique_ptr<net::TlsLayer> tls,
                               const net::TlsSettings& tlsSettings)
    : ThreadTCPCheck(std::move(context), std::move(client), std::move(host), std::move(port), std::move(settings)) {
    // A null layer leaves the client on a plain connection.
    if (tls) {
        tls->Configure(tlsSettings);
        client_->SetTls(std::move(tls));
    }
}

void ThreadTCPCheck::Probe() {
    const std::string target = TargetText();
    try {
        // A failed connect is caught here, so it is worded with ConnectError rather than left to
        // EscapedErrorText.
        client_->Connect();
    } catch (const std::exception& e) {
        SetFailed();
        result_text = ConnectError(" TCP Connection Error:", e);
        return;
    }
    if (!client_->Connected()) {
        SetFailed();
        result_text = target + " TCP Connection Error]";
        return;
    }
    result_text = target + " TCP Connection Succeed]";
    // A command of only whitespace counts as none: the run is connect-only.
    if (net::Trim(settings_.command).empty()) {
        return;
    }
    try {
        client_->WriteLine(settings_.command);
        const net::NumericReply reply = client_->ReadNumericReply();
        // Code and text are trimmed and upper-cased before they are shown.
        result_text += " [Send Command succeed: Response Code=" + net::ToUpper(net::Trim(ServerText(reply.code))) +
                       "|Response Text=" + net::ToUpper(net::Trim(ServerText(reply.text))) + "]";
    } catch (const std::exception& e) {
        SetFailed();
        // The error is appended after the connection text, so the result shows both that the
        // connect worked and that the command failed.
        result_text += " " + target + " Send Command Error:" + ErrorMessage(e) + "]";
    }
}

std::string ThreadTCPCheck::EscapedErrorText(const std::exception& e) const {
    return TargetText() + " TCP Connection Error:" + ErrorMessage(e) + "]";
}

std::unique_ptr<CheckItem> BuildTCPCheck(const ServiceRow& row, const CheckBuild& b) {
    TCPCheckSettings s;
    s.command = row.Get("command");
    s.timeout = row.GetInt("timeout");
    s.read_timeout = row.GetInt("read_timeout");
    auto client = std::make_unique<net::LineClient>();
    // b.tls decides between the TLS constructor and the plain one.
    if (b.tls) {
        return std::make_unique<ThreadTCPCheck>(b.context, std::move(client), row.Get("ip"), PortFromRow(row),
                                                std::move(s), std::make_unique<net::TlsLayer>(), b.tlsSettings);
    }
    return std::make_unique<ThreadTCPCheck>(b.context, std::move(client), row.Get("ip"), PortFromRow(row),
                                            std::move(s));
}

} // namespace velmora
