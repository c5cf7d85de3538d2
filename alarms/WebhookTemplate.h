#pragma once
// The body of a webhook delivery: a JSON template whose placeholders are replaced by the
// alarm's values, so that the body stays valid JSON whatever the service's title or the
// server's text holds.
#include <string>
#include <string_view>

namespace velmora {

class WebhookTemplate {
public:
    // The values the placeholders stand for, as texts.
    struct Values {
        std::string message;      // {{message}}: the alarm or recovery text
        std::string time;         // {{time}}: "yyyy-MM-dd HH:mm:ss"
        std::string service_id;   // {{service_id}}
        std::string title;        // {{title}}
        std::string host;         // {{host}}
        std::string port;         // {{port}}
        std::string type;         // {{type}}: the check type
        std::string kind;         // {{kind}}: "alarm" or "recovery"
    };

    // The body sent when the template is empty.
    static constexpr const char* kDefaultBody =
        "{\"kind\":\"{{kind}}\",\"message\":\"{{message}}\",\"time\":\"{{time}}\","
        "\"service\":{\"id\":{{service_id}},\"title\":\"{{title}}\",\"host\":\"{{host}}\","
        "\"port\":{{port}},\"type\":\"{{type}}\"}}";

    // The template (the default body when it is empty or only blanks) with every known
    // placeholder replaced. Inside a JSON string the value is written escaped; outside one
    // (as in "id":{{service_id}}) it is written as a number when it is a whole number, as
    // null when it is empty, and as a quoted string otherwise, so a service without a
    // numeric port still gives valid JSON. Unknown placeholders stay as written.
    static std::string Fill(std::string_view tmpl, const Values& values);

    // The text as the inside of a JSON string: quotes, backslashes and control characters
    // escaped (\n, \r, \t, \b, \f, else \u00XX); bytes that are not valid UTF-8 become
    // U+FFFD, so the result is always valid JSON text.
    static std::string JsonEscape(std::string_view text);

    // Whether the text is a JSON number without fraction: "0" or an optional "-" and digits
    // without a leading zero.
    static bool IsWholeNumber(std::string_view text);
};

} // namespace velmora
