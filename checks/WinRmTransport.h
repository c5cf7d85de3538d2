#pragma once
// The HTTP side of the WMI instance query: one connection to one WS-Management endpoint,
// authenticated once, then SOAP envelopes sent and their replies read.
//
// Authentication follows what the computer offers in its first 401 reply:
//   - Negotiate (or Kerberos) whenever offered, with the service's user and password through
//     GSSAPI: Kerberos for "user@REALM", NTLM for "DOMAIN\user" and "user"; an empty user
//     takes the running account's Kerberos ticket. The security context belongs to the
//     connection; over HTTP every message is then sealed with it (WsmanEncryption.h), over
//     HTTPS TLS protects it.
//   - Basic, which hands over the password itself, only over HTTPS with the computer's
//     certificate verified, or when the address ends in "#basic"; and only when Negotiate is
//     not offered or its login was refused.
// HTTPS follows the checks' one TLS trust policy (verification switch, CA file).
//
// What goes wrong before the first reply is told apart (Failure), so the checks can say so
// instead of reporting an empty answer.
#include "WmiQuery.h"
#include "net/TlsLayer.h"

#include <memory>
#include <string>
#include <vector>

typedef void CURL;

namespace velmora::net {
class GssContext;
}

namespace velmora::wmi {

enum class Failure {
    None,
    NoListener,      // nothing answers as a WS-Management endpoint at the address
    Tls,             // the TLS handshake or the certificate check failed
    Authentication,  // the credentials could not be used or the computer refused them
    Encryption,      // message encryption was not possible or the computer refused it
    Timeout,         // the computer did not answer in time
    Protocol,        // an answer that this client cannot use (too large, malformed)
};

class WinRmTransport {
public:
    WinRmTransport(const QueryTarget& target, const std::string& endpointUrl, const QueryLimits& limits);
    ~WinRmTransport();
    WinRmTransport(const WinRmTransport&) = delete;
    WinRmTransport& operator=(const WinRmTransport&) = delete;

    // Sends one envelope within `timeoutMs` (the first call authenticates first) and gives
    // the reply body, unsealed, with its HTTP status. False on a failure of the transport,
    // which Kind() and Error() then describe; an HTTP status other than 200 is not one.
    bool Exchange(const std::string& envelope, long long timeoutMs, std::string& reply, long& status);

    Failure Kind() const { return kind_; }
    const std::string& Error() const { return error_; }

private:
    struct Response {
        long status = 0;
        std::string body;
        std::string contentType;
        std::vector<std::string> authenticate;  // WWW-Authenticate values
        long newConnections = 0;
    };
    enum class Scheme { None, Basic, Gss };

    bool Perform(const std::string& body, const std::vector<std::string>& headers, Response& r);
    bool Authenticate();
    bool GssHandshake(bool kerberosScheme);
    bool Fail(Failure kind, std::string error);
    std::string UserText() const;

    QueryTarget target_;
    std::string url_;
    std::string host_;
    bool https_ = false;
    bool basicOverHttp_ = false;
    QueryLimits limits_;
    CURL* curl_ = nullptr;
    long long deadlineMs_ = 0;  // steady clock, of the current Exchange
    Scheme scheme_ = Scheme::None;
    bool authenticated_ = false;
    bool negotiateOffered_ = false;
    bool kerberosScheme_ = false;
    std::unique_ptr<net::GssContext> gss_;
    Failure kind_ = Failure::None;
    std::string error_;
};

} // namespace velmora::wmi
