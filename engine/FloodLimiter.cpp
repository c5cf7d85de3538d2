/*
 * Counts deliveries in one bucket per minute, method and recipient, and admits them up to the
 * limit. The rest are kept as counts by check type, with the first held message and its
 * parameters. TakeEnded turns finished buckets into summary texts and drops them.
 */
#include "FloodLimiter.h"

#include <algorithm>

namespace velmora {

std::vector<std::string> FloodLimiter::RecipientKeys(const std::string& method,
                                                     const std::string& recipient) {
    if (method != kMethodEmail) {
        return {recipient};
    }
    std::vector<std::string> keys;
    size_t at = 0;
    // An e-mail list is split at ';' and empty pieces are dropped. "a;;b;" gives a and b, and an
    // empty list gives no key.
    while (at <= recipient.size()) {
        const size_t end = std::min(recipient.find(';', at), recipient.size());
        if (end > at) {
            keys.push_back(recipient.substr(at, end - at));
        }
        at = end + 1;
    }
    return keys;
}

bool FloodLimiter::Admit(const std::string& method, const std::string& key, long long minute,
                         const std::string& type, const std::string& message,
                         const AlarmParams& params) {
    if (!Active()) {
        return true;
    }
    Bucket& b = buckets_[{minute, method, key}];
    if (b.sent < limit_) {
        ++b.sent;
        return true;
    }
    // Only the first held message and its parameters are kept, while every held one adds to its
    // type's count.
    if (b.held++ == 0) {
        b.first = message;
        b.params = params;
    }
    ++b.perType[type];
    return false;
}

std::vector<FloodLimiter::Summary> FloodLimiter::TakeEnded(std::optional<long long> minute) {
    std::vector<Summary> out;
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        const auto& [m, method, key] = it->first;
        // With no minute given, every bucket ends. Buckets that held nothing are erased without a
        // summary.
        if (minute && m >= *minute) {
            ++it;
            continue;
        }
        const Bucket& b = it->second;
        if (b.held > 0) {
            out.push_back({method, key,
                           SummaryText(b.held, {b.perType.begin(), b.perType.end()}, b.first),
                           b.params});
        }
        it = buckets_.erase(it);
    }
    return out;
}

std::string FloodLimiter::SummaryText(long long held,
                                      std::vector<std::pair<std::string, long long>> perType,
                                      const std::string& first) {
    // Example: TCP 120 and URL 17 give "120 TCP, 17 URL", and equal counts go by name.
    std::stable_sort(perType.begin(), perType.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::string types;
    for (const auto& [type, count] : perType) {
        types += (types.empty() ? "" : ", ") + std::to_string(count) + " " + type;
    }
    return "[Velmora Pro: " + std::to_string(held) + " more alarms in this minute: " + types +
           "; first: " + first + "]";
}

} // namespace velmora
