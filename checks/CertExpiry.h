#pragma once
// The certificate-expiry rule: from the earliest notAfter among the certificates a TLS peer
// sent, the text appended to a check's result and whether the run fails.
#include <ctime>
#include <string>
#include <string_view>

namespace velmora {

struct CertExpiryVerdict {
    std::string text; // " [host:port Certificate ...]"
    bool fails = false;
};

class CertExpiry {
public:
    // `target` is "[" + host + ":" + port. Whole days left are rounded down; a certificate
    // past its notAfter has expired; one with at most `warnDays` days left fails with the
    // days and date; any other keeps the run's outcome and names the date. Dates are UTC.
    static CertExpiryVerdict Judge(std::string_view target, std::time_t notAfter, std::time_t now,
                                   long long warnDays);
    // "YYYY-MM-DD" of a time in UTC.
    static std::string Date(std::time_t t);
};

} // namespace velmora
