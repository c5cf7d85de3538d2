#pragma once
// The one trust policy of both TLS stacks: the own TLS layer (TlsLayer) and every libcurl
// handle (URL check, SMS by HTTP, version check, WinRM) apply the same function to their
// OpenSSL context, so both trust the same roots:
//   - a root certificate file and/or a folder of trusted certificates when the settings
//     name them;
//   - the system's roots (OpenSSL's default paths, /etc/ssl/certs on Debian) when peer
//     verification is on and neither is named;
//   - nothing extra otherwise (verification off: the peer is not checked).
// The host-name rule is the same too: with peer verification on, the certificate must name
// the host asked for (a DNS name, or an IP address given as the host); off, it is not checked.
// The verify flags mean the same in both: "peer" verifies the chain and the name, "fail" and
// "once" matter only to a TLS server and change nothing for these client connections.
#include "TlsLayer.h"

namespace velmora::net {

// Loads the roots the policy asks for into `ctx`. Throws NetError(Tls) naming a file or
// folder that cannot be used.
void ApplyTrustRoots(SSL_CTX* ctx, const TlsSettings& s);

// True when the settings leave the choice of roots to the system (peer verification on,
// no root file, no folder).
bool UsesSystemRoots(const TlsSettings& s);

} // namespace velmora::net
