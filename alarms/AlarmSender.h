#pragma once
// The common part of every alarm delivery: one message over one method to one recipient.
#include "foundation/CleanText.h"
#include "foundation/WorkItem.h"

#include <string>

namespace velmora {

class AlarmSender : public WorkItem {
public:
    explicit AlarmSender(std::string method) : method_(std::move(method)) {}

    WorkKind Kind() const override { return WorkKind::Delivery; }
    // "Email", "SMS", "SMS by HTTP", "SysLog", "SNMP", "SNPP" or "Webhook".
    const std::string& Method() const { return method_; }

    // Outcome: before Execute, not sent with empty status and text.
    bool sent = false;
    std::string status;
    std::string result_text;
    int response_code = 200;   // SMS by HTTP and Webhook: the last status read, -1 when none

protected:
    // The outcome text may quote the peer (a gateway's status line, a server's reply): it is
    // cleaned like a check's result before the engine logs or shows it.
    void SetSent(const std::string& text) {
        sent = true;
        status = "Sent";
        result_text = CleanText(text, kNoCharLimit);
    }
    void SetError(const std::string& text) {
        sent = false;
        status = "Error";
        result_text = CleanText(text, kNoCharLimit);
    }

private:
    std::string method_;
};

} // namespace velmora
