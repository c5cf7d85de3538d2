/*
 * Checks a Telnet service by connecting and, when a user name or password is set, typing both
 * blind between pauses. During each pause the server's data is read and its negotiation answered.
 * The constructor normalises both timeouts before handing them to the client, and the TLS
 * constructor then installs the layer. Probe runs Pause, Type, Pause, Type, Pause. peerClosed_,
 * set by Pause when the server closes, makes later pauses only sleep and makes Type throw.
 */
#include "ThreadTelnetCheck.h"

#include "checks/CheckBuilders.h"

#include "net/NetError.h"

#include <thread>

namespace velmora {

using net::NetError;
using net::NetErrorKind;

ThreadTelnetCheck::ThreadTelnetCheck(CheckContext context, std::unique_ptr<net::TcpClient> client,
                                     std::string host, long long port, TelnetCheckSettings settings)
    : ProbeCheck("Telnet", std::move(context), host, std::to_string(port)),
      client_(client ? std::move(client) : std::make_unique<net::TcpClient>()),
      settings_(std::move(settings)) {
    // Less than 1 means 5000; no stored value makes a pause longer than the longest timeout.
    settings_.timeout = net::EffectiveTimeout(settings_.timeout);
    // The read timeout is also the length of every pause in Probe.
    settings_.readTimeout = net::EffectiveTimeout(settings_.readTimeout);
    client_->SetHost(std::move(host));
    client_->SetPort(port);
    client_->SetConnectTimeout(settings_.timeout);
    client_->SetReadTimeout(settings_.readTimeout);
}

ThreadTelnetCheck::ThreadTelnetCheck(CheckContext context, std::unique_ptr<net::TcpClient> client,
                                     std::string host, long long port, TelnetCheckSettings settings,
                                     std::unique_ptr<net::TlsLayer> tls)
    : ThreadTelnetCheck(std::move(context), std::move(client), std::move(host), port, std::move(settings)) {
    if (tls) client_->SetTls(std::move(tls));
}

// A read timeout ends the pause early. A close sets peerClosed_ and loops back, so the rest of the
// pause is slept through. Any other NetError leaves the method.
void ThreadTelnetCheck::Pause(long long ms) {
    const auto end = net::Deadline::In(ms);
    while (!end.Expired()) {
        if (peerClosed_) {
            // Sleeping out the rest keeps each pause its full length even after the server has
            // closed.
            std::this_thread::sleep_until(end.At());
            break;
        }
        try {
            const std::string data = client_->ReadSome(16384, end);
            // Feed returns the replies owed to the server's negotiation; an empty string means
            // nothing to send.
            const std::string answer = negotiation_.Feed(data);
            // Answers go out within what is left of the pause; a peer that does not read
            // them cannot stretch it.
            if (!answer.empty() && !end.Expired()) client_->Write(answer, end);
        } catch (const NetError& e) {
            if (e.kind() == NetErrorKind::ReadTimeout) break;  // the pause is over
            if (e.kind() == NetErrorKind::Closed) {
                peerClosed_ = true;
                continue;
            }
            throw;
        }
    }
}

void ThreadTelnetCheck::Type(const std::string& text) {
    if (peerClosed_) throw NetError(NetErrorKind::Closed, "The server closed the connection.");
    // The text is escaped for Telnet and ended with CR LF.
    client_->Write(TelnetNegotiation::Escape(text) + "\r\n");
}

void ThreadTelnetCheck::Probe() {
    const std::string target = TargetText();
    // Exceptions from Connect are not caught here and leave Probe.
    client_->Connect();
    if (!client_->Connected()) {
        SetFailed();
        result_text = target + " Telnet Connection Error]";
        return;
    }
    SetPassed();
    result_text = target + " Telnet Connection Succeed]";
    // Only both blank skips the login; with one set, the other is typed as an empty line.
    if (net::Trim(settings_.username).empty() && net::Trim(settings_.password).empty()) return;
    try {
        Pause(settings_.readTimeout);
        Type(settings_.username);
        Pause(settings_.readTimeout);
        Type(settings_.password);
        Pause(settings_.readTimeout);
        // On success the connection text is replaced, not appended to.
        result_text = "[Telnet Login Succeed]";
    } catch (const std::exception& e) {
        SetFailed();
        // A failure is appended after the connection text, so both show.
        result_text += " [Telnet Login Error:" + ErrorMessage(e) + "]";
    }
}

std::string ThreadTelnetCheck::EscapedErrorText(const std::exception& e) const {
    return ConnectError(" Telnet Connection Error:", e);
}

void ThreadTelnetCheck::CleanUp() noexcept { client_.reset(); }

std::unique_ptr<CheckItem> BuildTelnetCheck(const ServiceRow& row, const CheckBuild& b) {
    TelnetCheckSettings s;
    s.username = row.Get("username");
    s.password = row.Get("password");
    s.timeout = row.GetInt("timeout");
    s.readTimeout = row.GetInt("read_timeout");
    auto client = std::make_unique<net::TcpClient>();
    if (b.tls)
        return std::make_unique<ThreadTelnetCheck>(b.context, std::move(client), row.Get("ip"), row.GetInt("port"),
                                                   std::move(s), std::make_unique<net::TlsLayer>(b.tlsSettings));
    return std::make_unique<ThreadTelnetCheck>(b.context, std::move(client), row.Get("ip"), row.GetInt("port"),
                                               std::move(s));
}

} // namespace velmora
