#pragma once
// Which live poller runs which service: each service goes to the poller with the highest
// weight of (poller name, service id) under a fixed 64-bit hash (rendezvous hashing). The
// rule needs nothing but the sorted names of the live pollers, every poller computes the
// same answer, and when a poller arrives or leaves only the services it gains or held move.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class PollerShare {
public:
    // `live`: the names of the live pollers (any order, duplicates allowed); `self` is
    // counted among them whether listed or not (a poller always runs while it runs).
    PollerShare(std::vector<std::string> live, std::string self);

    // The poller that runs the service.
    const std::string& Owner(long long serviceId) const;
    bool Mine(long long serviceId) const { return alone_ || &Owner(serviceId) == &names_[self_]; }
    // No other poller is alive: every service is this poller's.
    bool Alone() const { return alone_; }
    // The first live poller by name does the database's housekeeping.
    bool Housekeeper() const { return self_ == 0; }
    const std::vector<std::string>& Names() const { return names_; }
    const std::string& Self() const { return names_[self_]; }

    // The weight of a (poller, service) pair: FNV-1a 64 over the name, a zero byte and the id
    // as eight little-endian bytes, then a final mix so that near ids spread evenly.
    static std::uint64_t Weight(std::string_view poller, long long serviceId);

private:
    std::vector<std::string> names_; // sorted, unique
    size_t self_ = 0;
    bool alone_ = true;
};

} // namespace velmora
