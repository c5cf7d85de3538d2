/*
 * Runs the NNTP check: the constructor configures the line client, and Probe connects, accepts a
 * greeting of 200, 201 or 400, sends MODE READER and optionally asks for a group's message count.
 * CommandWithAuth wraps each command so that a 480 or 450 answer leads to an AUTHINFO login and
 * one resend. A failure in the group question keeps the check's connection text and appends an
 * error. CleanUp sends Quit without waiting and releases the client.
 */
#include "ThreadNNTPCheck.h"

#include "checks/CheckBuilders.h"

#include "net/NetError.h"

namespace velmora {

using net::NetError;
using net::NetErrorKind;
using net::NumericReply;

namespace {
// The text comes from the reply's last line, or "(empty reply)" when there are no lines.
[[noreturn]] void Unexpected(const NumericReply& r) {
    std::string text = r.lines.empty() ? std::string("(empty reply)") : r.lines.back();
    throw NetError(NetErrorKind::Protocol, "Unexpected reply: " + net::Trim(text));
}
} // namespace

ThreadNNTPCheck::ThreadNNTPCheck(CheckContext context, std::unique_ptr<net::LineClient> client,
                                 std::string host, long long port, NntpCheckSettings settings)
    : ProbeCheck("NNTP", std::move(context), host, std::to_string(port)),
      client_(client ? std::move(client) : std::make_unique<net::LineClient>()),
      settings_(std::move(settings)) {
    client_->SetHost(std::move(host));
    client_->SetPort(port);
    // The connect timeout falls back to 5000 below 1; the read timeout is passed on as stored.
    client_->SetConnectTimeout(settings_.timeout < 1 ? 5000 : settings_.timeout);
    client_->SetReadTimeout(settings_.readTimeout);
}

ThreadNNTPCheck::ThreadNNTPCheck(CheckContext context, std::unique_ptr<net::LineClient> client,
                                 std::string host, long long port, NntpCheckSettings settings,
                                 std::unique_ptr<net::TlsLayer> tls)
    : ThreadNNTPCheck(std::move(context), std::move(client), std::move(host), port, std::move(settings)) {
    // A null TLS layer leaves the client in plain mode.
    if (tls) client_->SetTls(std::move(tls));
}

NumericReply ThreadNNTPCheck::CommandWithAuth(const std::string& line) {
    NumericReply r = client_->Command(line);
    // Only 480 and 450 count as a request for authentication; any other reply returns as is,
    // errors included.
    if (r.Number() != 480 && r.Number() != 450) return r;
    const NumericReply user = client_->Command(net::CommandLine("AUTHINFO USER", settings_.username));
    // A 281 to USER means authenticated at once, and PASS is skipped; anything other than 381 or
    // 281 raises.
    if (user.Number() != 381 && user.Number() != 281) Unexpected(user);
    if (user.Number() == 381) {
        const NumericReply pass = client_->Command(net::CommandLine("AUTHINFO PASS", settings_.password));
        if (pass.Number() != 281) Unexpected(pass);
    }
    // The original line is sent once more and its reply is returned unchecked, even if the server
    // again answers 480.
    return client_->Command(line);
}

void ThreadNNTPCheck::Probe() {
    const std::string target = TargetText();
    bool connected = false;
    try {
        client_->Connect();
        const NumericReply greeting = client_->ReadNumericReply();
        const int code = greeting.Number();
        // A 502 gets its own message; any greeting other than 200, 201 or 400 raises through
        // Unexpected.
        if (code == 502) throw NetError(NetErrorKind::Other, "Connection explicitly refused by NNTP server.");
        if (code != 200 && code != 201 && code != 400) Unexpected(greeting);
        // The reply is ignored, but a login failure inside CommandWithAuth still raises and fails
        // the connection.
        CommandWithAuth("MODE READER");  // any answer will do
        connected = client_->Connected();
    } catch (const std::exception& e) {
        SetFailed();
        result_text = ConnectError(" NNTP Connection Error:", e);
        return;  // "Quit" goes out in the clean-up while the connection is open
    }
    // An open connection after MODE READER is required as well, since a server that closed without
    // an error would otherwise pass.
    if (!connected) {
        SetFailed();
        result_text = target + " NNTP Connection Error]";
        return;
    }
    SetPassed();
    result_text = target + " NNTP Connection Succeed]";
    // A group that is blank after trimming ends the check passed, with the connection text only.
    if (net::Trim(settings_.group).empty()) return;
    try {
        const NumericReply r = CommandWithAuth(net::CommandLine("Group", settings_.group));
        if (r.Number() != 211) Unexpected(r);
        // "211 <count> <first> <last> <group>"
        const std::string text = net::Trim(ServerText(r.text));
        // The count is the first word of the trimmed reply text; for example, text "3 1 3 g" gives
        // "3".
        const std::string count = text.substr(0, text.find(' '));
        result_text += " [Number Of Messages = " + count + "]";
    } catch (const std::exception& e) {
        // A failure here fails the check but keeps the earlier "Connection Succeed" text, with the
        // error appended.
        SetFailed();
        result_text += " " + target + " Get Number of Messages Error:" + ErrorMessage(e) + "]";
    }
}

std::string ThreadNNTPCheck::EscapedErrorText(const std::exception& e) const {
    return ConnectError(" NNTP Connection Error:", e);
}

void ThreadNNTPCheck::CleanUp() noexcept {
    // Farewell without waiting for the answer.
    try {
        // Quit is written only on an open connection, and any error while writing is swallowed so
        // that the reset below always runs.
        if (client_->Connected()) client_->Write("Quit\r\n");
    } catch (...) {
    }
    client_.reset();
}

std::unique_ptr<CheckItem> BuildNNTPCheck(const ServiceRow& row, const CheckBuild& b) {
    NntpCheckSettings s;
    s.username = row.Get("username");
    s.password = row.Get("password");
    s.group = row.Get("nntp_group");
    s.timeout = row.GetInt("timeout");
    s.readTimeout = row.GetInt("read_timeout");
    auto client = std::make_unique<net::LineClient>();
    // With TLS, the builder creates a new layer from the build's TLS settings and uses the
    // constructor that attaches it.
    if (b.tls)
        return std::make_unique<ThreadNNTPCheck>(b.context, std::move(client), row.Get("ip"), row.GetInt("port"),
                                                 std::move(s), std::make_unique<net::TlsLayer>(b.tlsSettings));
    return std::make_unique<ThreadNNTPCheck>(b.context, std::move(client), row.Get("ip"), row.GetInt("port"),
                                             std::move(s));
}

} // namespace velmora
