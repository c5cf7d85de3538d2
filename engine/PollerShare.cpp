/*
 * Builds the sorted, deduplicated list of live poller names, this one included, and gives each
 * service to the name with the largest hash weight. Owner hashes every name on each call, so its
 * cost grows with the number of pollers.
 */
#include "PollerShare.h"

#include <algorithm>

namespace velmora {

PollerShare::PollerShare(std::vector<std::string> live, std::string self) : names_(std::move(live)) {
    names_.push_back(self);
    std::sort(names_.begin(), names_.end());
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
    // Self was pushed into names_, so lower_bound lands on its exact index.
    self_ = static_cast<size_t>(std::lower_bound(names_.begin(), names_.end(), self) - names_.begin());
    alone_ = names_.size() == 1;
}

std::uint64_t PollerShare::Weight(std::string_view poller, long long serviceId) {
    std::uint64_t h = 14695981039346656037ULL;
    const auto add = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ULL;
    };
    for (const char c : poller) {
        add(static_cast<unsigned char>(c));
    }
    // The zero byte separates the name's bytes from the id's bytes.
    add(0);
    const auto id = static_cast<std::uint64_t>(serviceId);
    for (int i = 0; i < 8; ++i) {
        // The low byte goes first, and a negative id contributes its two's-complement bits.
        add(static_cast<unsigned char>(id >> (8 * i)));
    }
    // The finaliser of splitmix64: every input bit reaches every output bit.
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

const std::string& PollerShare::Owner(long long serviceId) const {
    size_t best = 0;
    std::uint64_t bestWeight = Weight(names_[0], serviceId);
    for (size_t i = 1; i < names_.size(); ++i) {
        const std::uint64_t w = Weight(names_[i], serviceId);
        if (w > bestWeight) { // equal weights: the first name in order keeps it
            best = i;
            bestWeight = w;
        }
    }
    return names_[best];
}

} // namespace velmora
