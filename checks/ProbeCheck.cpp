#include "checks/ProbeCheck.h"

#include "net/NetError.h"

#include <ctime>
#include <limits>

namespace velmora {

void ProbeCheck::Execute() {
    if (ran_) {
        return;  // an instance runs once
    }
    ran_ = true;
    const auto start = std::chrono::steady_clock::now();
    try {
        Probe();
    } catch (const std::exception& e) {
        OnEscapedError(e);
    }
    CleanUp();
    const long long elapsed = ElapsedMs(start);
    if (limits.Apply(TargetText(), std::time(nullptr), passed, elapsed, result_text)) {
        SetFailed();
    }
    // Whatever a probe put together, the stored text is valid UTF-8 without control bytes.
    // Server pieces were cut already; this pass leaves the length as it is.
    result_text = CleanText(result_text, std::numeric_limits<size_t>::max());
    response_time = elapsed;
}

std::string ProbeCheck::ErrorMessage(const std::exception& e) { return net::Trim(ServerText(e.what())); }

std::string ProbeCheck::ConnectEnding(const std::exception& e) {
    const std::string ending = net::ConnectErrorEnding(e);
    if (ending == net::Trim(e.what()) + "]") {
        return ErrorMessage(e) + "]";  // a message, which may quote the peer
    }
    return ending;
}

std::string ProbeCheck::ConnectError(std::string_view prefix, const std::exception& e) const {
    return TargetText() + std::string(prefix) + ConnectEnding(e);
}

} // namespace velmora
