/*
 * Sends one SMS alarm through an SmppClient in a fixed order: connect, bind as a transmitter, then
 * submit. The first step that fails ends the chain with its own error code and result number, and
 * an exception ends it with the host and the exception text. After that, whatever happened, it
 * tries to unbind and disconnect, swallowing errors, and then frees the client.
 */
#include "alarms/ThreadSMS.h"

#include "alarms/TextUtil.h"

#include <algorithm>
#include <exception>

namespace velmora {

ThreadSMS::ThreadSMS(const AlarmMethodSettings::Sms& settings, std::string recipient, std::string text)
    : AlarmSender(kMethodSms), settings_(settings), recipient_(std::move(recipient)),
      text_(std::move(text)), client_(std::make_unique<SmppClient>()) {
    // With authentication off, the bind goes out with an empty system_id and password.
    if (!settings_.authenticate) {
        settings_.username.clear();
        settings_.password.clear();
    }
}

void ThreadSMS::Execute() {
    const auto& s = settings_;
    int r = 0;
    try {
        // The timeout is set before Connect, which uses it for the name lookup and the connect.
        client_->SetResponseTimeout(EffectiveTimeout(s.timeout));
        r = client_->Connect(s.host, s.port);
        // r keeps the result of the step that failed, so the unbind below can tell a timeout
        // apart.
        if (r != 0) {
            SetError("[ERR00801 : SMPP Connection Failed, please make sure SMPP URL and port are correct. : " +
                     std::to_string(r) + "]");
        } else if ((r = client_->BindTransmitter(s.username, s.password, s.system_type, s.version, s.ton,
                                                 s.npi, s.originator)) != 0) {
            SetError("[ERR00802 : SMPP Binding Failed, please make sure username, password, "
                     "TON/NPI/System Type/Version/OA are correct. : " +
                     std::to_string(r) + "]");
        } else if ((r = client_->SubmitMessage(recipient_, s.dest_ton, s.dest_npi, s.originator, s.orig_ton,
                                               s.orig_npi, text_)) != 0) {
            SetError("[ERR00803 : SMPP Sending Failed, please make sure Dest TON/NPI and Orig TON/NPI are "
                     "correct. : " +
                     std::to_string(r) + "]");
        } else {
            SetSent("[SMPP Alarm Sent Succeed]");
        }
    } catch (const std::exception& e) {
        SetError("[" + s.host + ":" + std::to_string(s.port) + " SMPP Alarm Connection Error:" +
                 Trim(e.what()) + "]");
    } catch (...) {
        SetError("[" + s.host + ":" + std::to_string(s.port) + " SMPP Alarm Connection Error:]");
    }
    try {
        // An SMSC that let a request run into the timeout still gets the unbind, but the
        // delivery waits only a fiftieth of the timeout more for its answer, so that it ends
        // well within a tenth over the timeout.
        const int timeout = EffectiveTimeout(s.timeout);
        // Unbind sends nothing unless the client is bound. For example, a 5000 ms timeout gives
        // the unbind 100 ms after a timeout, and a 40 ms timeout gives 1 ms because of the max.
        client_->Unbind(r == SmppClient::kTimeout ? std::max(1, timeout / 50) : -1);
    } catch (...) {
    }
    try {
        client_->Disconnect();
    } catch (...) {
    }
    // Destroying the client here runs its destructor, whose Disconnect finds the socket already
    // closed and the threads joined.
    client_.reset();
}

} // namespace velmora
