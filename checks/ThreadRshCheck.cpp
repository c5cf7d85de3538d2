/*
 * Runs the rsh check: the constructor configures the client, Probe connects and passes when the
 * connection is open, and then, when a command is configured, runs it and appends its output. Text
 * on the command's error channel, or an exception from running it, fails the check while keeping
 * the connection text. A connection error escapes Probe, and EscapedErrorText supplies its text.
 */
#include "ThreadRshCheck.h"

#include "checks/CheckBuilders.h"

namespace velmora {

ThreadRshCheck::ThreadRshCheck(CheckContext context, std::unique_ptr<RshClient> client, std::string host,
                               long long port, RshCheckSettings settings)
    : ProbeCheck("Rsh", std::move(context), host, std::to_string(port)),
      client_(client ? std::move(client) : std::make_unique<RshClient>()), settings_(std::move(settings)) {
    client_->SetHost(std::move(host));
    client_->SetPort(port);
    // Both timeouts are passed on as stored, with no default applied here.
    client_->SetConnectTimeout(settings_.timeout);
    client_->SetReadTimeout(settings_.readTimeout);
}

ThreadRshCheck::ThreadRshCheck(CheckContext context, std::unique_ptr<RshClient> client, std::string host,
                               long long port, RshCheckSettings settings, std::unique_ptr<net::TlsLayer> tls)
    : ThreadRshCheck(std::move(context), std::move(client), std::move(host), port, std::move(settings)) {
    if (tls) client_->SetTls(std::move(tls));
}

void ThreadRshCheck::Probe() {
    const std::string target = TargetText();
    // Errors from Connect are not caught here; they escape Probe and get their text from
    // EscapedErrorText.
    client_->Connect();
    if (!client_->Connected()) {
        SetFailed();
        result_text = target + " RSH Connection Error]";
        return;
    }
    SetPassed();
    result_text = target + " RSH Connection Succeed]";
    // A command that is blank after trimming ends the check passed with the connection text only.
    if (net::Trim(settings_.command).empty()) return;
    try {
        std::string clientUser = settings_.clientUsername;
        // A blank client user name falls back to CurrentUserName.
        if (net::Trim(clientUser).empty()) clientUser = CurrentUserName();
        const RshClient::Result r = client_->Run(clientUser, settings_.hostUsername, settings_.command);
        // The output is appended even when error text follows, so both can appear in one result.
        result_text += " [RSH Command Succeed:" + ServerText(r.output) + "]";
        // Only non-blank error text fails the check; for example, errors made only of spaces or
        // line ends are ignored.
        const std::string err = net::Trim(ServerText(r.errorText));
        if (!err.empty()) {
            SetFailed();
            result_text += " [RSH Command Error:" + err + "]";
        }
    } catch (const std::exception& e) {
        SetFailed();
        result_text += " [RSH Command Error:" + ErrorMessage(e) + "]";
    }
}

std::string ThreadRshCheck::EscapedErrorText(const std::exception& e) const {
    return ConnectError(" RSH Connection Error:", e);
}

// Releasing the client in CleanUp is all the clean-up there is; no farewell is sent.
void ThreadRshCheck::CleanUp() noexcept { client_.reset(); }

std::unique_ptr<CheckItem> BuildRshCheck(const ServiceRow& row, const CheckBuild& b) {
    RshCheckSettings s;
    s.hostUsername = row.Get("rsh_host_username");
    s.clientUsername = row.Get("rsh_client_username");
    s.command = row.Get("command");
    s.timeout = row.GetInt("timeout");
    s.readTimeout = row.GetInt("read_timeout");
    auto client = std::make_unique<RshClient>();
    if (b.tls)
        return std::make_unique<ThreadRshCheck>(b.context, std::move(client), row.Get("ip"), row.GetInt("port"),
                                                std::move(s), std::make_unique<net::TlsLayer>(b.tlsSettings));
    return std::make_unique<ThreadRshCheck>(b.context, std::move(client), row.Get("ip"), row.GetInt("port"),
                                            std::move(s));
}

} // namespace velmora
