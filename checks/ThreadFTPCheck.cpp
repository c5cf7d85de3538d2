/*
 * Runs the FTP check: the client connects and logs in following a plan built by ftp::PlanLogin
 * from the proxy settings, then sets binary type, sends SYST and optionally changes directory.
 * Probe runs Open and Prepare inside the base class's Opened with "QUIT" as the farewell, adds the
 * change of directory as a separate Step, and ends with a quiet QUIT. The constructors copy the
 * passive flag and proxy settings onto the client before any of this runs. BuildFTPCheck fills the
 * settings from the service row and leaves construction to MakeMailFtpCheck.
 */
#include "ThreadFTPCheck.h"

#include "MailFtpBuild.h"
#include "MailFtpReplies.h"
#include "MailFtpText.h"
#include "checks/CheckBuilders.h"
#include "checks/CheckSupport.h"

#include <chrono>

namespace velmora {

using namespace mailftp;

namespace {

// A whole command line built from stored values must not carry a line break or NUL.
const std::string& LineSafe(const std::string& line) {
    // Splits at the first space into verb and rest and hands both to CommandLine only so that it
    // refuses a bad line; its result is dropped and the line goes out unchanged. For example,
    // "USER x" gives verb "USER" and rest "x", and "SYST" gives rest "".
    const size_t sp = line.find(' ');
    CommandLine(line.substr(0, sp), sp == std::string::npos ? std::string() : line.substr(sp + 1));
    return line;
}

} // namespace

void FtpCheckClient::Open(const std::string& serverHost, long long serverPort) {
    // Connect uses the plan's host and port, which PlanLogin derives from the proxy settings,
    // while the steps below come from the same plan.
    const ftp::LoginPlan plan = ftp::PlanLogin(proxy, serverHost, serverPort, username, password);
    Connect(plan.connectHost, plan.connectPort);
    // A server that is not ready yet says so first ("120 ... ready in n minutes"); its 220 is
    // awaited within one read timeout.
    const net::Deadline greetingBy = ReadDeadline();
    // The deadline is taken once, so every 120 and the final reply must all arrive before it; a
    // server that keeps sending 120 ends in a read timeout instead of an endless loop.
    net::NumericReply greeting = ReadCodedReply(*this, greetingBy);
    while (greeting.Number() == 120) {
        greeting = ReadCodedReply(*this, greetingBy);
    }
    ExpectCode(greeting, {220});
    // An unsupported plan is reported only after the connection and the 220 greeting succeeded,
    // with kCommandNotSupported as the text.
    if (plan.unsupported) {
        throw net::NetError(net::NetErrorKind::Other, ftp::kCommandNotSupported);
    }
    // USER expects 230 (logged in, no password wanted) or 331 (password needed); PASS goes
    // out only after 331 and expects 230.
    bool passWanted = false;
    // Steps run in plan order; passWanted carries the USER answer forward to the PASS step that
    // follows it.
    for (const ftp::Step& step : plan.steps) {
        switch (step.kind) {
        case ftp::Step::Kind::User: {
            const net::NumericReply r = CodedCommand(*this, LineSafe(step.command));
            ExpectCode(r, {230, 331});
            passWanted = r.Number() == 331;
            break;
        }
        // After a 230 to USER, PASS is skipped entirely rather than sent and checked.
        case ftp::Step::Kind::Pass:
            if (passWanted) {
                ExpectCode(CodedCommand(*this, LineSafe(step.command)), {230});
                passWanted = false;
            }
            break;
        // Steps of this kind are sent and their reply code is not checked.
        case ftp::Step::Kind::Any:
            CodedCommand(*this, LineSafe(step.command));
            break;
        }
    }
}

void FtpCheckClient::Prepare() {
    ExpectCode(CodedCommand(*this, "TYPE I"), {200});
    ExpectCode(CodedCommand(*this, "SYST"), {200, 215, 500});
}

void FtpCheckClient::ChangeDir(const std::string& dir) {
    // CommandLine also vets the directory, so a stored directory with a line break or NUL is
    // refused before anything is sent.
    ExpectCode(CodedCommand(*this, CommandLine("CWD", dir)), {200, 250});
}

ThreadFTPCheck::ThreadFTPCheck(CheckContext context, std::unique_ptr<FtpCheckClient> client,
                               std::string host, long long port, FtpCheckSettings settings)
    : MailFtpCheck("FTP", kFtp, std::move(context), std::move(client), std::move(host), port,
                   settings),
      settings_(std::move(settings)), port_(port) {
    // Open reads these from the client, so they must be set here; a passive or proxy value changed
    // later in settings_ does not reach the client.
    client_->passive = settings_.passive;
    client_->proxy = settings_.proxy;
}

ThreadFTPCheck::ThreadFTPCheck(CheckContext context, std::unique_ptr<FtpCheckClient> client,
                               std::string host, long long port, FtpCheckSettings settings,
                               std::unique_ptr<net::TlsLayer> tls, net::TlsSettings tlsSettings)
    : ThreadFTPCheck(std::move(context), std::move(client), std::move(host), port,
                     std::move(settings)) {
    // TLS is attached after the delegated constructor has already set up the client.
    UseTls(std::move(tls), std::move(tlsSettings));
}

void ThreadFTPCheck::Probe() {
    // The texts name the service's own host and port, also when a proxy was used.
    if (!Opened(
            [this] {
                // Host() and port_ are the service's own address; any proxy address comes in only
                // through the plan inside Open.
                client_->Open(Host(), port_);
                client_->Prepare();
            },
            "QUIT")) {
        return;
    }
    // An empty directory, which BuildFTPCheck sets for "Setup" runs, skips the CWD step.
    if (!settings_.directory.empty()) {
        Step("FTP Change Dir Error:", [this] {
            client_->ChangeDir(settings_.directory);
            // The success note is appended only when ChangeDir returned without raising.
            result_text += " [FTP Change Dir Succeed]";
        });
    }
    // QUIT also follows a failed change of directory, since Step handles that failure itself.
    SendQuietly(*client_, "QUIT");
}

std::unique_ptr<CheckItem> BuildFTPCheck(const ServiceRow& row, const CheckBuild& b) {
    FtpCheckSettings s;
    s.account = row.Get("ftp_account");
    s.username = row.Get("username");
    s.password = row.Get("password");
    s.authType = row.GetInt("auth_type");
    s.passive = row.GetInt("ftp_is_passive") != 0;
    s.timeout = row.GetInt("timeout");
    s.readTimeout = row.GetInt("read_timeout");
    s.tlsType = row.GetInt("tls_type");
    s.clientName = row.Get("ftp_client_name");
    s.clientVersion = row.Get("ftp_client_version");
    s.platformDescription = row.Get("ftp_platform_description");
    // The proxy fields go into s.proxy, which the constructor copies onto the client for
    // PlanLogin.
    s.proxy.type = row.GetInt("ftp_proxytype");
    s.proxy.host = row.Get("proxy_ip");
    s.proxy.port = row.GetInt("proxy_port");
    s.proxy.username = row.Get("proxy_username");
    s.proxy.password = row.Get("proxy_password");
    // Scheduled runs change to the root directory; test runs ("Setup") do not.
    s.directory = b.context.origin == "Setup" ? "" : "/";
    return MakeMailFtpCheck<ThreadFTPCheck, FtpCheckClient>(row, b, std::move(s));
}

} // namespace velmora
