#include "checks/CheckLimits.h"

#include "checks/CertExpiry.h"
#include "checks/ResponseLimit.h"

namespace velmora {

bool CheckLimits::Apply(std::string_view target, std::time_t now, bool passed, long long elapsedMs,
                        std::string& text) const {
    bool fails = false;
    if (certWarnDays > 0 && peerCertificates) {
        if (const auto notAfter = peerCertificates->EarliestExpiry()) {
            const CertExpiryVerdict v = CertExpiry::Judge(target, *notAfter, now, certWarnDays);
            text += v.text;
            fails = v.fails;
        }
    }
    // The limit judges the dialogue's outcome: a run already failed gets no time text.
    if (const auto slow = ResponseLimit::Exceeded(passed && !fails, elapsedMs, responseLimitMs)) {
        text += *slow;
        fails = true;
    }
    return fails;
}

} // namespace velmora
