#pragma once
// The response-time limit: a run that passed but took longer than the limit fails.
#include <optional>
#include <string>

namespace velmora {

class ResponseLimit {
public:
    // The text appended when a passed run of `elapsedMs` breaks `limitMs` (0 or less: no
    // limit), " [Response time 1234 ms above limit 1000 ms]"; nothing otherwise.
    static std::optional<std::string> Exceeded(bool passed, long long elapsedMs, long long limitMs);
};

} // namespace velmora
