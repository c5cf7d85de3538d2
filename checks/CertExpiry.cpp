/*
 * Turns a certificate's notAfter into the bracketed text appended to a check result, plus whether
 * the run fails; dates are written in UTC via gmtime_r.
 */
#include "checks/CertExpiry.h"

#include <cstdio>

namespace velmora {

std::string CertExpiry::Date(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

CertExpiryVerdict CertExpiry::Judge(std::string_view target, std::time_t notAfter, std::time_t now,
                                    long long warnDays) {
    const std::string head = " " + std::string(target) + " Certificate ";
    if (now > notAfter) {
        return {head + "expired on " + Date(notAfter) + "]", true};
    }
    // Integer division rounds down: 172799 s left gives 1 day. At exactly notAfter it gives 0,
    // which fails whenever warnDays is zero or more.
    const long long daysLeft = static_cast<long long>(notAfter - now) / 86400;
    if (daysLeft <= warnDays) {
        return {head + "expires in " + std::to_string(daysLeft) + " days (" + Date(notAfter) + ")]",
                true};
    }
    return {head + "valid until " + Date(notAfter) + "]", false};
}

} // namespace velmora
