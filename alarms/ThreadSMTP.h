#pragma once
// One alarm e-mail to all recipients over SMTP (our own client over net/): EHLO (HELO as
// fallback), STARTTLS as the method's choice says, AUTH LOGIN, RSET, MAIL FROM, every
// RCPT TO, DATA, QUIT. Port 465 speaks TLS from the first byte.
//
// STARTTLS choices: "STARTTLS when offered" (a refused, failed or timed-out STARTTLS handshake
// means a new plain connection, unless certificate verification is on; a server that does not
// offer STARTTLS is spoken to in plain), "STARTTLS required" (no TLS, no delivery), "never"
// (plain, with the login in plain when authentication is on). With "when offered" the
// password never goes over a plain connection: without TLS the message is sent without the
// login, and a server that refuses it so fails the delivery. Every fallback to plain text is
// written to the system log once per server while the program runs.
//
// QUIT is sent without waiting for its answer.
#include "alarms/AlarmMethodSettings.h"
#include "alarms/AlarmSender.h"
#include "alarms/MailMessage.h"

#include <memory>

namespace velmora {

class ThreadSMTP : public AlarmSender {
public:
    // `message` may be null (a sender without a message fails after logging in).
    ThreadSMTP(const AlarmMethodSettings::Email& settings, std::unique_ptr<MailMessage> message);
    void Execute() override;

    // TLS from the first byte; on by default for port 465.
    void SetImplicitTls(bool on) { implicitTls_ = on; }
    const MailMessage* Message() const { return message_.get(); }

    // The message of an alarm: From/Reply-To the from address, To the recipient entries,
    // subject "Alarming Message : " + text, the text as body, X-Mailer the mail agent.
    static std::unique_ptr<MailMessage> BuildMessage(const AlarmMethodSettings::Email& settings,
                                                     const std::string& recipient, const std::string& text);

    // The text of a delivery refused after the login was withheld for want of TLS: `why`
    // ("the server does not offer STARTTLS", ...) and the server's refusal.
    static std::string NoTlsLoginText(const std::string& why, const std::string& reply);

    // Every server's next fallback to plain text is logged again (a test's fresh start).
    static void ForgetPlainFallbacks();

private:
    AlarmMethodSettings::Email settings_;
    std::unique_ptr<MailMessage> message_;
    bool implicitTls_;
};

} // namespace velmora
