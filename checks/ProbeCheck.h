#pragma once
// The frame every check type runs in. Execute takes the start time, runs the type's dialogue
// (Probe) once, turns an error that escapes it into the type's failure text, closes and
// destroys the clients (CleanUp, whose errors are ignored), cleans the result text and sets
// response_time, which so covers name resolution, connecting, the exchange and the closing
// on every path. A check class holds only its dialogue.
//
// The limits every check keeps whatever the peer sends live below it, in the clients:
// every read works against a deadline that is checked on each read, at most
// net::kMaxReplyBytes of one reply are kept, and server bytes reach result_text only
// through ServerText.
#include "checks/CheckItem.h"
#include "checks/ResultText.h"
#include "foundation/RedactUrl.h"

#include <exception>
#include <string>
#include <string_view>

namespace velmora {

class ProbeCheck : public CheckItem {
public:
    using CheckItem::CheckItem;

    // Runs the probe once; a second call does nothing.
    void Execute() final;

protected:
    // The type's dialogue. It fills the outcome fields; an ordinary error that escapes it
    // fails the check with EscapedErrorText.
    virtual void Probe() = 0;
    // The failure text for an error that escaped Probe, as a rule the connect-error
    // classification with the type's prefix.
    virtual std::string EscapedErrorText(const std::exception& e) const = 0;
    // What an escaped error does to the outcome: as a rule the check fails with that text.
    virtual void OnEscapedError(const std::exception& e) {
        SetFailed();
        result_text = EscapedErrorText(e);
    }
    // Closes the connection and destroys the clients and the TLS layer. Runs on every path.
    virtual void CleanUp() noexcept {}

    // "[" + host + ":" + port; a host given as a URL is shown without its credentials.
    std::string TargetText() const { return Target(RedactUrl(Host()), Port()); }
    // Server bytes cleaned and cut for a result text.
    static std::string ServerText(std::string_view raw) { return CleanText(raw); }
    // An error's message, cleaned and cut like server text (it may quote the peer), trimmed.
    static std::string ErrorMessage(const std::exception& e);
    // The classified ending of a connect error ("ERR10003 Invalid Host/IP]", or the cleaned
    // message and "]").
    static std::string ConnectEnding(const std::exception& e);
    // The connect-error text: "[" + host + ":" + port + prefix + the classified ending.
    std::string ConnectError(std::string_view prefix, const std::exception& e) const;

private:
    bool ran_ = false;
};

} // namespace velmora
