#pragma once
// The certificate trust of the alarm senders that speak TLS (e-mail, SMS by HTTP), kept in
// this one place: verification off means any certificate is taken; on means the chain must
// lead to the configured CA file or folder (a folder prepared with "openssl rehash"), or to
// the system's roots when none is configured, and the certificate must name the host.
#include "net/TlsLayer.h"

#include <string>

namespace velmora {

// Throws std::runtime_error "CA file or folder not found: PATH" when verification is on and
// the configured path does not exist.
net::TlsSettings SenderTlsSettings(bool verify, const std::string& caPath);

} // namespace velmora
