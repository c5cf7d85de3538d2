/*
 * Runs the IMAP check: ImapCheckClient reads the greeting, logs in unless the server greets with
 * PREAUTH, selects a mailbox and logs out, all as tagged commands. Each reply is bounded by one
 * read deadline, a byte budget and a line count, with literals read inline. Open must come after
 * Connect and before Select, and Select relies on the authentication state Open leaves. Probe
 * wraps Connect and Open in Opened with no farewell, runs the mailbox selection as a Step, and
 * always ends with Logout.
 */
#include "ThreadIMAPCheck.h"

#include "MailFtpBuild.h"
#include "MailFtpReplies.h"
#include "MailFtpText.h"
#include "checks/CheckBuilders.h"
#include "checks/CheckSupport.h"

#include <chrono>

namespace velmora {

using namespace mailftp;

namespace {

// A value that goes on a command line must not carry a line break or NUL.
const std::string& LineSafe(const char* what, const std::string& value) {
    // CommandLine, with `what` as the verb, serves only to refuse a value that would break the
    // line; the value itself is returned for imap::Argument or imap::Quoted to format.
    CommandLine(what, value);
    return value;
}

} // namespace

std::string ImapCheckClient::ReadResponseLine(const net::Deadline& deadline, size_t& budget) {
    // The budget is shared with the caller and is lowered by the whole assembled line, literals
    // included, only when that line is returned.
    std::string line = ReadLine(deadline);
    for (;;) {
        if (line.size() > budget) {
            throw net::NetError(net::NetErrorKind::Protocol, "Reply too long.");
        }
        // LiteralSize gives the byte count a line announces; each round appends CRLF, exactly that
        // many bytes and the next line, then checks the grown line against the budget again. For
        // example, with a budget of 100, a 13-byte line announcing 5 bytes passes, since 5 <= 87,
        // and continues with the following line.
        const auto literal = imap::LiteralSize(line);
        if (!literal) {
            budget -= line.size();
            return line;
        }
        // The subtraction cannot wrap, because the line was just found to be no longer than the
        // budget.
        if (*literal > budget - line.size()) {
            throw net::NetError(net::NetErrorKind::Protocol, "Reply too long.");
        }
        line += "\r\n";
        line += ReadExact(static_cast<size_t>(*literal), deadline);
        line += ReadLine(deadline);
    }
}

ImapCheckClient::Result ImapCheckClient::Command(const std::string& command) {
    const std::string tag = tags_.Next();
    WriteLine(tag + " " + command);
    // One deadline covers every line of the reply, so a server that trickles untagged lines still
    // ends at the read timeout.
    const net::Deadline deadline = ReadDeadline();
    size_t budget = kMaxReplyBytes;
    Result result;
    std::string bye;
    // Every line read counts, empty ones too; one more than kMaxReplyLines raises.
    for (size_t lines = 0;; ++lines) {
        if (lines > kMaxReplyLines) {
            throw net::NetError(net::NetErrorKind::Protocol, "Reply too long.");
        }
        std::string line;
        try {
            line = ReadResponseLine(deadline, budget);
        } catch (const net::NetError& e) {
            // Logout reads this flag so that it does not wait a second time on a server that has
            // already timed out once.
            if (e.kind() == net::NetErrorKind::ReadTimeout) {
                readTimedOut_ = true;
            }
            // A server that said BYE and then closed: its BYE text says why.
            if (!bye.empty()) {
                throw ReplyError(bye);
            }
            throw;
        }
        // An empty line is skipped, but it still counted against the line limit above.
        if (line.empty()) {
            continue;
        }
        imap::Response r = imap::ParseResponse(line);
        switch (r.kind) {
        case imap::Response::Kind::Untagged:
            // An untagged BYE does not end the command; its text is kept in case the read that
            // follows fails.
            if (r.status == "BYE") {
                bye =
                    CleanText(net::Trim(r.text).empty() ? "Server said BYE." : net::Trim(r.text));
            }
            result.untagged.push_back(std::move(r));
            break;
        case imap::Response::Kind::Tagged:
            // Only a tagged line with this command's tag completes it; any other tag raises
            // instead of being skipped.
            if (r.tag != tag) {
                throw net::NetError(net::NetErrorKind::Protocol,
                                    "Reply with an unexpected tag: \"" + CleanText(line, 200) +
                                        "\"");
            }
            // The completion's status is not judged here; callers look at done.status themselves.
            result.done = std::move(r);
            return result;
        case imap::Response::Kind::Continuation:
            // Nothing of ours waits for a continuation: the command cannot go on.
            throw net::NetError(net::NetErrorKind::Protocol,
                                "Unexpected continuation request: \"" + CleanText(line, 200) + "\"");
        case imap::Response::Kind::Invalid:
            throw net::NetError(net::NetErrorKind::Protocol,
                                "Invalid IMAP reply: \"" + CleanText(line, 200) + "\"");
        }
    }
}

void ImapCheckClient::Open() {
    // Both are reset so that a client opened again starts without the previous session's state.
    authenticated_ = false;
    loginRefusal_.clear();
    size_t budget = kMaxReplyBytes;
    // The greeting gets a budget and deadline of its own, separate from any later command.
    const std::string line = ReadResponseLine(ReadDeadline(), budget);
    const imap::Response greeting = imap::ParseResponse(line);
    // An untagged OK, PREAUTH or BYE, or any other non-empty status except NO and BAD, gets past
    // this test; BYE is then raised with its own text.
    if (greeting.kind != imap::Response::Kind::Untagged || greeting.status.empty() ||
        greeting.status == "NO" || greeting.status == "BAD") {
        throw net::NetError(net::NetErrorKind::Protocol,
                            "Invalid IMAP greeting: \"" + CleanText(line, 200) + "\"");
    }
    if (greeting.status == "BYE") {
        throw ReplyError(
            CleanText(net::Trim(greeting.text).empty() ? "Server said BYE." : greeting.text));
    }
    if (greeting.status == "PREAUTH") {
        authenticated_ = true;
        return;
    }
    // Both values are vetted before imap::Argument formats them, so a password with a line break
    // raises before anything is sent.
    const Result login = Command("LOGIN " + imap::Argument(LineSafe("LOGIN", username)) + " " +
                                 imap::Argument(LineSafe("LOGIN", password)));
    // A refused LOGIN does not raise: the refusal is stored and surfaces only when Select is
    // called. For example, a bare "NO" with no text stores "NO".
    if (login.done.status == "OK") {
        authenticated_ = true;
    } else {
        loginRefusal_ = net::Trim(CleanText(login.done.text, 300));
        if (loginRefusal_.empty()) {
            loginRefusal_ = login.done.status;
        }
    }
}

ImapCheckClient::Result ImapCheckClient::Select(const std::string& mailbox) {
    if (!authenticated_) {
        std::string why = "Not authenticated: cannot select a mailbox";
        if (!loginRefusal_.empty()) {
            why += " (LOGIN refused: " + loginRefusal_ + ")";
        }
        throw net::NetError(net::NetErrorKind::Other, why + ".");
    }
    // The SELECT completion is returned whatever its status; Probe decides what a NO means.
    return Command("SELECT " + imap::Quoted(LineSafe("SELECT", mailbox)));
}

void ImapCheckClient::Logout() noexcept {
    try {
        if (!Connected()) {
            return;
        }
        // After a timed-out read only the LOGOUT line is written, and the completion is not read.
        if (readTimedOut_) {
            WriteLine(tags_.Next() + " LOGOUT");
            return;
        }
        // Any error here, including another timeout, is swallowed by the catch below.
        Command("LOGOUT");
    } catch (...) {
    }
}

ThreadIMAPCheck::ThreadIMAPCheck(CheckContext context, std::unique_ptr<ImapCheckClient> client,
                                 std::string host, long long port, ImapCheckSettings settings)
    : MailFtpCheck("IMAP", kImap, std::move(context), std::move(client), std::move(host), port,
                   settings),
      settings_(std::move(settings)) {}

ThreadIMAPCheck::ThreadIMAPCheck(CheckContext context, std::unique_ptr<ImapCheckClient> client,
                                 std::string host, long long port, ImapCheckSettings settings,
                                 std::unique_ptr<net::TlsLayer> tls, net::TlsSettings tlsSettings)
    : ThreadIMAPCheck(std::move(context), std::move(client), std::move(host), port,
                      std::move(settings)) {
    UseTls(std::move(tls), std::move(tlsSettings));
}

void ThreadIMAPCheck::Probe() {
    // No farewell after a failed connection phase: the connection is just closed.
    if (!Opened(
            [this] {
                // Connect comes first, since Open begins by reading the server's greeting.
                client_->Connect();
                client_->Open();
            },
            "")) {
        return;
    }
    const std::string& mailbox = settings_.mailbox;
    // A mailbox that is blank after trimming skips SELECT, and with it the only place a refused
    // LOGIN shows.
    if (!net::Trim(mailbox).empty()) {
        Step("IMAP4 Select MailBox Error:", [&] {
            const ImapCheckClient::Result sel = client_->Select(mailbox);
            // A SELECT that is not OK fails the check here without raising, so the Step's error
            // text is not used.
            if (sel.done.status == "OK") {
                long long exists = 0;
                for (const imap::Response& r : sel.untagged) {
                    // The count stays 0 when no untagged line carried an EXISTS figure.
                    if (r.exists) {
                        exists = *r.exists; // the last figure counts
                    }
                }
                result_text += " [IMAP4 MailBox " + mailbox +
                               " exists. Number Of Messages = " + std::to_string(exists) + "]";
            } else {
                SetFailed();
                result_text += " [IMAP4 MailBox " + mailbox + " does not exist]";
            }
        });
    }
    // Logout is noexcept and returns at once when the connection is already closed, so it can run
    // after a failed Step.
    client_->Logout();
}

std::unique_ptr<CheckItem> BuildIMAPCheck(const ServiceRow& row, const CheckBuild& b) {
    ImapCheckSettings s;
    s.username = row.Get("username");
    s.password = row.Get("password");
    s.authType = row.GetInt("auth_type");
    s.mailbox = row.Get("imap_mailbox");
    s.timeout = row.GetInt("timeout");
    s.readTimeout = row.GetInt("read_timeout");
    s.tlsType = row.GetInt("tls_type");
    return MakeMailFtpCheck<ThreadIMAPCheck, ImapCheckClient>(row, b, std::move(s));
}

} // namespace velmora
