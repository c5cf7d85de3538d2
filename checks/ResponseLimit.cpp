/*
 * Yields the failure suffix for a passed run that went over a positive limit.
 */
#include "checks/ResponseLimit.h"

namespace velmora {

std::optional<std::string> ResponseLimit::Exceeded(bool passed, long long elapsedMs,
                                                   long long limitMs) {
    // Equal counts as within: 1000 ms against a limit of 1000 gives nothing, while 1001 ms fails.
    if (!passed || limitMs <= 0 || elapsedMs <= limitMs) {
        return std::nullopt;
    }
    return " [Response time " + std::to_string(elapsedMs) + " ms above limit " +
           std::to_string(limitMs) + " ms]";
}

} // namespace velmora
