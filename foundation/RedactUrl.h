#pragma once
// Addresses as they are shown and logged. A URL may carry credentials in its userinfo
// ("http://user:secret@host/") or in its query ("?user=ops&pass=secret", an API key); a
// result text, a log line or command output shows the address with those parts replaced.
#include <string>
#include <string_view>

namespace velmora {

// The address with the userinfo replaced by "***" and the value of every query parameter
// replaced by "***" ("http://***@gw/send?user=***&pass=***"); names, host, port, path and
// fragment stay. Text that is not a URL with a scheme ("10.0.0.5", "mail.example.com")
// comes back unchanged.
std::string RedactUrl(std::string_view address);

// The address of a stored service as shown: a URL service keeps its address without the
// scheme ("user:pw@intranet.example/?k=v"), which is redacted as if "http://" stood in front;
// other types' hosts as RedactUrl shows them.
std::string RedactServiceAddress(std::string_view serviceType, std::string_view address);

} // namespace velmora
