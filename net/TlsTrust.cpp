/*
 * Loads the trust roots TlsSettings asks for into an OpenSSL context. These are a named root file,
 * a named folder, or both. When verification is on and neither is named, the system's default
 * paths are used instead.
 */
#include "TlsTrust.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace velmora::net {

bool UsesSystemRoots(const TlsSettings& s) {
    return s.verifyPeer && s.rootCertFile.empty() && s.verifyDirs.empty();
}

void ApplyTrustRoots(SSL_CTX* ctx, const TlsSettings& s) {
    // Unlike the one in MakeContext, this lambda leaves freeing the context to the caller.
    const auto fail = [](const std::string& what) {
        const std::string detail = TlsErrorText("");
        throw NetError(NetErrorKind::Tls, detail.empty() ? what : what + " (" + detail + ")");
    };
    if (!s.rootCertFile.empty() && SSL_CTX_load_verify_file(ctx, s.rootCertFile.c_str()) != 1) {
        fail("TLS root certificate file cannot be loaded: " + s.rootCertFile);
    }
    if (!s.verifyDirs.empty() && SSL_CTX_load_verify_dir(ctx, s.verifyDirs.c_str()) != 1) {
        fail("TLS certificate directory cannot be used: " + s.verifyDirs);
    }
    if (UsesSystemRoots(s) && SSL_CTX_set_default_verify_paths(ctx) != 1) {
        fail("The system's trusted root certificates cannot be loaded");
    }
}

} // namespace velmora::net
