#pragma once
// The extra request headers of a webhook, stored as "Name: value" lines (for a token such as
// "Authorization: Bearer ..."). A value cannot carry a line break into the request, and the
// headers that frame the body stay the sender's own.
#include <string>
#include <vector>

namespace velmora {

class WebhookHeaders {
public:
    // Reads the stored text: lines separated by LF (a CR before it is dropped), blank lines
    // skipped. Each other line must be a header name (letters, digits and
    // !#$%&'*+-.^_`|~), ":" and a value, which is trimmed of blanks and must not hold CR or
    // NUL. Content-Type, Content-Length, Transfer-Encoding and Host are refused: the sender
    // sets them. On success `lines` holds "Name: value" per header and the result is "";
    // otherwise the result names the first problem and `lines` is left empty.
    static std::string Parse(const std::string& text, std::vector<std::string>& lines);

    // The problem of the stored text, "" when it is fine (for the forms and velmoractl).
    static std::string Problem(const std::string& text);
};

} // namespace velmora
