#pragma once
// The rules every check type applies after its dialogue, whatever the type: the expiry of the
// TLS peer's certificates and the response-time limit. They are off by default; off, a run's
// outcome and text stay exactly as the dialogue left them.
#include "net/PeerCertificates.h"

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

struct CheckLimits {
    long long certWarnDays = 0;    // above 0: judge the certificate expiry with this many days
    long long responseLimitMs = 0; // above 0: a passed run slower than this fails
    // Filled by the TLS handshakes of the run when the expiry is judged.
    std::shared_ptr<net::PeerCertificates> peerCertificates;

    // Appends the rules' texts to `text` (certificate first, then the response time) and
    // says whether they fail the run. `target` is "[" + host + ":" + port. A run that saw no
    // certificate gets no certificate text.
    bool Apply(std::string_view target, std::time_t now, bool passed, long long elapsedMs,
               std::string& text) const;
};

} // namespace velmora
