/*
 * Runs the POP3 check: Pop3CheckClient reads the greeting and logs in with APOP or USER/PASS, and
 * can ask STAT for the message count. The constructor picks APOP from the stored auth type. Probe
 * runs Connect and Login inside Opened with "QUIT" as the farewell, runs the count as a separate
 * Step when configured, and ends with a quiet QUIT. BuildPOP3Check fills the settings from the
 * service row.
 */
#include "ThreadPOP3Check.h"

#include "MailFtpBuild.h"
#include "MailFtpReplies.h"
#include "MailFtpText.h"
#include "Pop3Apop.h"
#include "checks/CheckBuilders.h"
#include "checks/CheckSupport.h"

#include <chrono>

namespace velmora {

using namespace mailftp;

void Pop3CheckClient::Login() {
    // A -ERR greeting raises with the server's text before any credentials are sent.
    const net::OkReply greeting = ReadOkOrErr(*this);
    if (!greeting.ok) {
        throw ReplyError(CleanText(greeting.text));
    }
    if (apop) {
        // APOP needs the timestamp from the greeting line; a greeting without one raises rather
        // than falling back to USER/PASS.
        const auto timestamp = pop3::ApopTimestamp(greeting.line);
        if (!timestamp) {
            throw ReplyError("Server do not support APOP (no timestamp)");
        }
        CommandLine("APOP", username); // refuses a user name that would break the line
        // One APOP command, built from the user name, the timestamp and the password, takes the
        // place of USER and PASS.
        ExpectOk(*this, pop3::ApopCommand(username, *timestamp, password));
        return;
    }
    // Each of USER and PASS must be answered +OK, so PASS goes out only after USER was accepted.
    ExpectOk(*this, CommandLine("USER", username));
    ExpectOk(*this, CommandLine("PASS", password));
}

long long Pop3CheckClient::MessageCount() {
    const net::OkReply reply = ExpectOk(*this, "STAT");
    // A +OK whose text yields no count still raises, with the text shortened for the message.
    const auto count = pop3::StatMessageCount(reply.text);
    if (!count) {
        throw net::NetError(net::NetErrorKind::Protocol,
                            "Invalid STAT reply: \"" + CleanText(reply.text, 200) + "\"");
    }
    return *count;
}

ThreadPOP3Check::ThreadPOP3Check(CheckContext context, std::unique_ptr<Pop3CheckClient> client,
                                 std::string host, long long port, Pop3CheckSettings settings)
    : MailFtpCheck("POP3", kPop3, std::move(context), std::move(client), std::move(host), port,
                   settings),
      settings_(std::move(settings)) {
    // Only auth type 1 selects APOP; every other value uses USER/PASS.
    client_->apop = settings_.authType == 1;
}

ThreadPOP3Check::ThreadPOP3Check(CheckContext context, std::unique_ptr<Pop3CheckClient> client,
                                 std::string host, long long port, Pop3CheckSettings settings,
                                 std::unique_ptr<net::TlsLayer> tls, net::TlsSettings tlsSettings)
    : ThreadPOP3Check(std::move(context), std::move(client), std::move(host), port,
                      std::move(settings)) {
    UseTls(std::move(tls), std::move(tlsSettings));
}

void ThreadPOP3Check::Probe() {
    if (!Opened(
            [this] {
                client_->Connect();
                client_->Login();
            },
            "QUIT")) {
        return;
    }
    // The count runs as its own Step, so a STAT failure is reported with its own label and QUIT
    // still follows.
    if (settings_.checkTotalMsg) {
        Step("POP3 Check Message Error:", [this] {
            const long long n = client_->MessageCount();
            result_text += " [Number Of Messages = " + std::to_string(n) + "]";
        });
    }
    // QUIT goes out quietly, so an error while sending it does not change the result.
    SendQuietly(*client_, "QUIT");
}

std::unique_ptr<CheckItem> BuildPOP3Check(const ServiceRow& row, const CheckBuild& b) {
    Pop3CheckSettings s;
    s.username = row.Get("username");
    s.password = row.Get("password");
    s.authType = row.GetInt("auth_type");
    s.checkTotalMsg = row.GetInt("pop3_check_total_msg") != 0;
    s.timeout = row.GetInt("timeout");
    s.readTimeout = row.GetInt("read_timeout");
    s.tlsType = row.GetInt("tls_type");
    return MakeMailFtpCheck<ThreadPOP3Check, Pop3CheckClient>(row, b, std::move(s));
}

} // namespace velmora
