#pragma once
// One GSSAPI security context on the initiating side, for HTTP Negotiate and the sealing of
// the messages that travel under it (MIT Kerberos libraries; NTLM through the NTLM mechanism
// plug-in of the same GSSAPI). Kerberos tokens go inside SPNEGO offering Kerberos alone; NTLM
// tokens go as they are, which Negotiate acceptors take as well.
//
// The credentials come from a user name and password: for Kerberos an initial ticket from
// the realm's KDC, kept in memory for this context only (nothing is written to a credential
// cache); for NTLM the password itself. An empty user takes the running account's Kerberos
// ticket cache instead.
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::net {

enum class GssMechanism { Kerberos, Ntlm };

// A failure of the GSSAPI library, with its own texts ("major; minor").
class GssError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GssContext {
public:
    // `service` is the host-based service name, e.g. "HTTP@host". Acquires the credentials
    // at once (so a refused password shows here). Throws GssError.
    GssContext(GssMechanism mechanism, const std::string& user, const std::string& password,
               const std::string& service);
    ~GssContext();
    GssContext(const GssContext&) = delete;
    GssContext& operator=(const GssContext&) = delete;

    // One handshake step: the peer's token (empty at the start) in, the token to send out
    // (may be empty once complete). Throws GssError.
    std::string Step(std::string_view input);
    bool Complete() const { return complete_; }
    // Whether the established context seals messages (confidentiality was granted).
    bool Confidential() const;
    GssMechanism Mechanism() const { return mechanism_; }

    // A message sealed for the peer: the token header (the signature) and the encrypted data.
    struct Sealed {
        std::string header;
        std::string data;
    };
    Sealed Seal(std::string_view plain);
    // The plain message from a header and encrypted data; throws GssError when the message
    // does not verify.
    std::string Unseal(std::string_view header, std::string_view data);

private:
    GssMechanism mechanism_;
    void* cred_ = nullptr;     // gss_cred_id_t
    void* name_ = nullptr;     // gss_name_t of the target
    void* context_ = nullptr;  // gss_ctx_id_t
    unsigned int flags_ = 0;
    bool complete_ = false;
};

} // namespace velmora::net
