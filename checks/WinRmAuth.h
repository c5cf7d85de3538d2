#pragma once
// The choices of the WS-Management transport before any traffic, as plain logic: which
// mechanism a user name asks for, what a computer offers in its WWW-Authenticate headers,
// and what the address says (HTTPS or HTTP, Basic allowed over HTTP).
#include "net/GssContext.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::wmi {

// "user@REALM" (also "user@domain.example") asks for Kerberos; the realm is written in
// capitals, as Kerberos realms are. "DOMAIN\user" and a bare "user" ask for NTLM, unchanged.
struct WinRmUser {
    net::GssMechanism mechanism = net::GssMechanism::Ntlm;
    std::string principal;
};
WinRmUser ParseUser(std::string_view user);

// The schemes of a 401 reply (or the token of a continuing Negotiate exchange).
struct AuthOffer {
    bool negotiate = false;
    bool kerberos = false;
    bool basic = false;
    std::string token;  // base64 of "Negotiate <token>" / "Kerberos <token>", "" when none
};
// From every WWW-Authenticate header value of one reply; schemes are matched without case,
// and one header value may list several challenges separated by ",".
AuthOffer ParseAuthenticate(const std::vector<std::string>& values);

// An endpoint URL (as EndpointUrl makes it) with the transport's reading of it. A "#basic"
// at its end says the computer is set up for Basic over plain HTTP (the fragment is never
// sent); without it Basic is used over HTTPS only.
struct Endpoint {
    std::string url;         // without the fragment
    std::string host;        // for the service name HTTP@host, IPv6 brackets removed
    bool https = false;
    bool basicOverHttp = false;
};
Endpoint ParseEndpoint(std::string_view url);

std::string Base64Encode(std::string_view data);
// False for text that is not base64 (blanks are skipped).
bool Base64Decode(std::string_view text, std::string& out);

} // namespace velmora::wmi
