#pragma once
// The expiry dates of the certificates a TLS peer sends. A check that asks for the expiry of
// its server's certificate hands one of these, through its TlsSettings, to whatever makes the
// TLS context (the own TLS layer or libcurl); every handshake on such a context records the
// leaf and each chain certificate the peer sent, before the chain is verified, so the dates
// are known also when verification then refuses the peer.
#include <ctime>
#include <optional>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;

namespace velmora::net {

class PeerCertificates {
public:
    // Records the certificates of every later handshake on `ctx`. The object must outlive
    // the context's handshakes.
    void Watch(SSL_CTX* ctx);
    // The earliest notAfter (UTC, seconds since the epoch) seen so far; nothing when no
    // handshake got as far as the peer's certificates.
    std::optional<std::time_t> EarliestExpiry() const { return earliest_; }
    // Takes one certificate's notAfter into account.
    void Take(const X509* cert);

private:
    std::optional<std::time_t> earliest_;
};

} // namespace velmora::net
