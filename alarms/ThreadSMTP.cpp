#include "alarms/ThreadSMTP.h"

#include "alarms/SenderTls.h"
#include "alarms/TextUtil.h"
#include "foundation/SystemLog.h"
#include "net/LineClient.h"
#include "net/NetError.h"

#include <mutex>
#include <random>
#include <set>
#include <unistd.h>

namespace velmora {

namespace {

// A step that failed: what the server or the network said, and which text it ends in.
struct StepError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct AuthError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct ConnectError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string LocalHostName() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "localhost";
    return buf;
}

std::string Base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned val = 0;
    int bits = -6;
    for (unsigned char c : in) {
        val = (val << 8) | c;
        bits += 8;
        while (bits >= 0) {
            out += t[(val >> bits) & 63];
            bits -= 6;
        }
    }
    if (bits > -6) out += t[((val << 8) >> (bits + 8)) & 63];
    while (out.size() % 4) out += '=';
    return out;
}

std::string MessageId(const std::string& host) {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%016llx.%lx", static_cast<unsigned long long>(gen()),
                  static_cast<long>(std::time(nullptr)));
    return "<" + std::string(buf) + "@" + host + ">";
}

std::string ReplyText(const net::NumericReply& r) {
    return OneLine(r.text.empty() ? (r.lines.empty() ? std::string("No reply") : r.lines.back()) : r.text);
}

// Sends `line` and checks the reply code; a wrong code raises E with the reply text.
template <class E>
net::NumericReply Expect(net::LineClient& c, const std::string& line, std::initializer_list<int> codes) {
    net::NumericReply r = c.Command(line);
    for (int code : codes)
        if (r.Number() == code) return r;
    throw E(ReplyText(r));
}

bool Offers(const net::NumericReply& ehlo, const std::string& keyword) {
    for (size_t i = 1; i < ehlo.lines.size(); ++i) {
        const std::string l = net::ToUpper(ehlo.lines[i].size() > 4 ? ehlo.lines[i].substr(4) : "");
        if (l == keyword || l.rfind(keyword + " ", 0) == 0) return true;
    }
    return false;
}

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// An address as it goes into MAIL FROM / RCPT TO; one with a line break (which would end
// the command and start another) is refused.
std::string CommandAddress(const std::string& entry) {
    const std::string a = AddressOf(entry);
    if (a.find_first_of("\r\n") != std::string::npos)
        throw StepError("Invalid address (line break): " + OneLine(a));
    return a;
}

// STARTTLS was refused or its handshake failed or timed out, and the choice allows the
// plain exchange. `why` is how the delivery text names it, the message what the log says.
struct PlainFallback : std::runtime_error {
    PlainFallback(const std::string& detail, std::string reason) : std::runtime_error(detail), why(std::move(reason)) {}
    std::string why;
};

// The server refused a command of the message (as opposed to an address refused here).
struct Refusal : StepError {
    using StepError::StepError;
};

// A fallback to plain text is written to the system log the first time it happens with a
// server while the program runs; later deliveries to the same server do it without a line.
struct PlainFallbacksSaid {
    std::mutex mutex;
    std::set<std::string> servers;
};

PlainFallbacksSaid& Said() {
    static PlainFallbacksSaid said;
    return said;
}

void LogPlainOnce(const std::string& server, const std::string& line) {
    PlainFallbacksSaid& said = Said();
    {
        std::lock_guard<std::mutex> lock(said.mutex);
        if (!said.servers.insert(server).second) return;
    }
    WriteSystemLog(line, LogWarning);
}

} // namespace

void ThreadSMTP::ForgetPlainFallbacks() {
    std::lock_guard<std::mutex> lock(Said().mutex);
    Said().servers.clear();
}

std::string ThreadSMTP::NoTlsLoginText(const std::string& why, const std::string& reply) {
    return "[SMTP Alarm Sent Error:not sending the password without TLS (" + why + "): " + Trim(OneLine(reply)) + "]";
}

ThreadSMTP::ThreadSMTP(const AlarmMethodSettings::Email& settings, std::unique_ptr<MailMessage> message)
    : AlarmSender(kMethodEmail), settings_(settings), message_(std::move(message)),
      implicitTls_(settings.port == 465) {}

std::unique_ptr<MailMessage> ThreadSMTP::BuildMessage(const AlarmMethodSettings::Email& settings,
                                                      const std::string& recipient, const std::string& text) {
    auto m = std::make_unique<MailMessage>();
    m->from = Trim(settings.from_address);
    m->to = SplitAddressList(recipient);
    m->subject = "Alarming Message : " + text;
    m->body = text;
    m->mailer = settings.mail_agent;
    return m;
}

void ThreadSMTP::Execute() {
    const auto& s = settings_;
    const std::string target = "[" + s.host + ":" + std::to_string(s.port);
    auto client = std::make_unique<net::LineClient>();
    try {
        const std::string me = LocalHostName();
        StartTlsChoice choice;
        if (!ParseStartTlsChoice(s.starttls, choice))
            throw std::runtime_error("Unknown STARTTLS setting \"" + s.starttls + "\" (" + kStartTlsWhenOffered +
                                     ", " + kStartTlsRequired + " or " + kStartTlsNever + ")");
        const net::TlsSettings trust = SenderTlsSettings(s.tls_verify, s.tls_ca);
        // Without verification STARTTLS is opportunistic: when it is refused or fails, the
        // message goes out over a new plain connection. With verification on it never is.
        const bool mayFallBack = choice == StartTlsChoice::WhenOffered && !s.tls_verify;
        net::NumericReply ehlo;
        // Set when "STARTTLS when offered" goes on without TLS: why (for the delivery text), the
        // log line, and whether a new connection was opened for it.
        std::string plainWhy;
        std::string plainLog;
        bool plainNewConnection = false;
        const std::string server = s.host + ":" + std::to_string(s.port);
        // Step 1: connection, greeting, EHLO / HELO and, as chosen, STARTTLS.
        auto open = [&](bool startTls) {
            client = std::make_unique<net::LineClient>();
            client->SetConnectTimeout(s.timeout);
            client->SetReadTimeout(s.read_timeout);
            if (implicitTls_) client->SetTls(std::make_unique<net::TlsLayer>(trust));
            client->Connect(s.host, s.port);
            const net::NumericReply greeting = client->ReadNumericReply();
            if (greeting.Number() != 220) throw ConnectError(ReplyText(greeting));
            ehlo = client->Command("EHLO " + me);
            const bool extended = ehlo.Number() == 250;
            if (!extended) Expect<ConnectError>(*client, "HELO " + me, {250});
            if (client->Secure() || !startTls) return;
            if (!extended || !Offers(ehlo, "STARTTLS")) {
                if (choice == StartTlsChoice::Required) throw ConnectError("The server does not offer STARTTLS.");
                plainWhy = "the server does not offer STARTTLS";
                plainLog = "SMTP Alarm: " + server + " does not offer STARTTLS; the message is sent without TLS";
                return;
            }
            const net::NumericReply r = client->Command("STARTTLS");
            if (r.Number() != 220) {
                if (mayFallBack) throw PlainFallback(ReplyText(r), "the server refused STARTTLS");
                throw ConnectError(ReplyText(r));
            }
            try {
                client->StartTls(std::make_unique<net::TlsLayer>(trust));
            } catch (const net::NetError& e) {
                // A handshake that times out or that the server breaks off is a failed one.
                const bool timedOut = e.kind() == net::NetErrorKind::ReadTimeout;
                if (mayFallBack && (timedOut || e.kind() == net::NetErrorKind::Tls ||
                                    e.kind() == net::NetErrorKind::Closed))
                    throw PlainFallback(OneLine(e.what()),
                                        timedOut ? "the TLS handshake timed out" : "the TLS handshake failed");
                throw;
            }
            ehlo = Expect<ConnectError>(*client, "EHLO " + me, {250});
        };
        try {
            try {
                open(choice != StartTlsChoice::Never);
            } catch (const PlainFallback& e) {
                plainWhy = e.why;
                plainLog = "SMTP Alarm: STARTTLS with " + server + " failed (" + e.what() +
                           "); the message is sent without TLS";
                plainNewConnection = true;
                client->Close();
                open(false);
            }
        } catch (const ConnectError& e) {
            throw net::NetError(net::NetErrorKind::Protocol, e.what());
        }
        // Without TLS the password is never sent: the message goes out without the login,
        // and only a server that takes it so gets it. "never" is the choice for a login in
        // plain text.
        const bool withholdLogin = s.authenticate != 0 && !plainWhy.empty();
        if (!plainWhy.empty())
            LogPlainOnce(server, plainLog + (withholdLogin ? " and without the login" : "") +
                                     (plainNewConnection ? " on a new connection." : "."));
        // Step 3: login.
        if (s.authenticate != 0 && !withholdLogin) {
            try {
                Expect<AuthError>(*client, "AUTH LOGIN", {334});
                Expect<AuthError>(*client, Base64(s.username), {334});
                Expect<AuthError>(*client, Base64(s.password), {235});
            } catch (const std::exception& e) {
                SetError("[SMTP Alarm Authentication Error:" + Trim(OneLine(e.what())) + "]");
                throw;
            }
        }
        // Step 4: the message.
        if (!message_) {
            SetError("[ERR01001 : SMTP Message required]");
        } else {
            try {
                client->Command("RSET");
                // A body outside ASCII is declared as 8-bit where the server understands that.
                const bool eightBit = !IsAscii(message_->body) && ehlo.Number() == 250 && Offers(ehlo, "8BITMIME");
                Expect<Refusal>(*client,
                                "MAIL FROM:<" + CommandAddress(message_->from) + ">" + (eightBit ? " BODY=8BITMIME" : ""),
                                {250});
                for (const auto& entry : message_->to)
                    Expect<Refusal>(*client, "RCPT TO:<" + CommandAddress(entry) + ">", {250, 251});
                Expect<Refusal>(*client, "DATA", {354});
                client->Write(message_->Render(MailDateNow(), MessageId(me)));
                Expect<Refusal>(*client, ".", {250});
                SetSent("[SMTP Alarm Sent Succeed]");
            } catch (const Refusal& e) {
                // Refused without the login that was withheld: the server wants the password.
                SetError(withholdLogin ? NoTlsLoginText(plainWhy, e.what())
                                       : "[SMTP Alarm Sent Error:" + Trim(OneLine(e.what())) + "]");
            } catch (const std::exception& e) {
                SetError("[SMTP Alarm Sent Error:" + Trim(OneLine(e.what())) + "]");
            }
        }
    } catch (const std::exception& e) {
        if (status.empty()) SetError(target + net::ConnectErrorText(" SMTP Alarm Connection Error:", e));
    } catch (...) {
        if (status.empty()) SetError(target + " SMTP Alarm Connection Error]");
    }
    // Farewell, sent without waiting for its answer (after a failure the server may be the
    // reason; the outcome is settled either way); errors ignored.
    try {
        if (client->Connected()) client->WriteLine("QUIT");
    } catch (...) {
    }
    client->Close();
    message_.reset();
}

} // namespace velmora
