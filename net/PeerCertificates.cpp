#include "PeerCertificates.h"

#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace velmora::net {

namespace {

// Replaces the library's chain verification: records what the peer sent, then verifies as
// the library would have, so the verdict is unchanged.
int RecordThenVerify(X509_STORE_CTX* store, void* arg) {
    auto* seen = static_cast<PeerCertificates*>(arg);
    if (const X509* leaf = X509_STORE_CTX_get0_cert(store)) {
        seen->Take(leaf);
    }
    if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(store)) {
        for (int i = 0; i < sk_X509_num(chain); ++i) {
            seen->Take(sk_X509_value(chain, i));
        }
    }
    return X509_verify_cert(store);
}

} // namespace

void PeerCertificates::Watch(SSL_CTX* ctx) {
    SSL_CTX_set_cert_verify_callback(ctx, &RecordThenVerify, this);
}

void PeerCertificates::Take(const X509* cert) {
    const ASN1_TIME* notAfter = X509_get0_notAfter(cert);
    std::tm tm{};
    if (!notAfter || ASN1_TIME_to_tm(notAfter, &tm) != 1) {
        return; // a date the library cannot read says nothing about the expiry
    }
    const std::time_t t = timegm(&tm);
    if (!earliest_ || t < *earliest_) {
        earliest_ = t;
    }
}

} // namespace velmora::net
