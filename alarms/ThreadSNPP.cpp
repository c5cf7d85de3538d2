/*
 * Delivers one pager message over an SNPP line connection. Execute connects with the method's
 * timeouts and requires a 220 greeting. It checks that the pager id and text are present, then
 * sends PAGE, MESS and SEND; each must answer 250, and any other reply stops the sequence. A
 * connection failure, a missing field and a refused command each end in their own error text. QUIT
 * is attempted afterwards in every case.
 */
#include "alarms/ThreadSNPP.h"

#include "alarms/TextUtil.h"
#include "net/LineClient.h"
#include "net/NetError.h"

#include <memory>

namespace velmora {


ThreadSNPP::ThreadSNPP(const AlarmMethodSettings::Snpp& settings, std::string pagerId, std::string text)
    : AlarmSender(kMethodSnpp), settings_(settings), pagerId_(std::move(pagerId)), text_(std::move(text)) {}

void ThreadSNPP::Execute() {
    const auto& s = settings_;
    auto client = std::make_unique<net::LineClient>();
    // connected becomes true only after a 220 greeting. A failed connect has already set its
    // error, so the message steps are skipped.
    bool connected = false;
    try {
        client->SetConnectTimeout(s.timeout);
        client->SetReadTimeout(s.read_timeout);
        client->Connect(s.host, s.port);
        const net::NumericReply greeting = client->ReadNumericReply();
        // A greeting such as 421 closes the connection at once and is reported as a protocol error
        // with the greeting's text.
        if (greeting.Number() != 220) {
            client->Close();
            throw net::NetError(net::NetErrorKind::Protocol, OneLine(greeting.text));
        }
        connected = true;
    } catch (const std::exception& e) {
        SetError("[" + s.host + ":" + std::to_string(s.port) + net::ConnectErrorText(" SNPP Alarm Connection Error:", e));
    }
    if (connected) {
        if (pagerId_.empty()) {
            SetError("[ERR00901 : SNPP Pager ID required]");
        } else if (text_.empty()) {
            SetError("[ERR00902 : SNPP Message required]");
        } else {
            try {
                // Each value is folded with OneLine, so a line break in the id or text cannot end
                // the command early.
                for (const std::string& line : {"PAGE " + OneLine(pagerId_), "MESS " + OneLine(text_),
                                                std::string("SEND")}) {
                    const net::NumericReply r = client->Command(line);
                    // When the reply carries no text, the bare code (for example "550") becomes
                    // the error reason.
                    if (r.Number() != 250) throw std::runtime_error(r.text.empty() ? r.code : OneLine(r.text));
                }
                SetSent("[SNPP Alarm Sent Succeed]");
            } catch (const std::exception& e) {
                SetError("[SNPP Alarm Sent Error:" + Trim(e.what()) + "]");
            } catch (...) {
                SetError("[SNPP Alarm Sent Error:]");
            }
        }
    }
    // The farewell, any answer accepted. After a failed exchange it goes out without waiting
    // for that answer: the server may be why the exchange failed (a silent one would cost a
    // second read timeout), and the outcome is settled either way.
    try {
        if (client->Connected()) {
            // After a success the QUIT reply is read by Command; otherwise WriteLine sends it
            // without reading anything back.
            if (sent) {
                client->Command("QUIT");
            } else {
                client->WriteLine("QUIT");
            }
        }
    } catch (...) {
    }
    // Close runs on every path, including a connect that failed.
    client->Close();
}

} // namespace velmora
