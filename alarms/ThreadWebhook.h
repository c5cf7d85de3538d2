#pragma once
// One alarm posted as JSON to a webhook receiver (a chat channel's incoming webhook, an
// incident tool, a script): one POST per alarm, to the method's own URL.
#include "alarms/AlarmMethodSettings.h"
#include "alarms/AlarmSender.h"
#include "alarms/WebhookTemplate.h"

namespace velmora {

class ThreadWebhook : public AlarmSender {
public:
    ThreadWebhook(const AlarmMethodSettings::Webhook& settings, const std::string& text, const AlarmParams& params);
    void Execute() override;

    // The placeholders' values of an alarm: the text and the parameters' webhook fields.
    static WebhookTemplate::Values ValuesOf(const std::string& text, const AlarmParams& params);
    // The request body, filled at construction.
    const std::string& Body() const { return body_; }
    // The start of the receiver's answer (at most kMaxResponseBody bytes kept), shown by the
    // console's test of the method.
    const std::string& ResponseBody() const { return answer_; }
    static constexpr size_t kMaxResponseBody = 16 * 1024;

    // "HTTP 500 Internal Server Error" from a status line "HTTP/1.1 500 Internal Server Error";
    // "HTTP <code>" when no status line was read.
    static std::string StatusText(const std::string& statusLine, long code);

private:
    AlarmMethodSettings::Webhook settings_;
    std::string body_;
    std::string answer_;
};

} // namespace velmora
