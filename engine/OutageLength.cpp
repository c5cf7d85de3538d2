/*
 * Keeps, per service id, the time its current failure series began, so that a recovery can report
 * the downtime in whole minutes.
 */
#include "OutageLength.h"

namespace velmora {

void OutageLength::Failed(long long id, TimePoint run, int countBefore) {
    // Only a failure that opens a series sets the start; later failures keep the earliest time,
    // and a negative count counts as a new series.
    if (countBefore <= 0) {
        starts_[id] = run;
    }
}

std::optional<TimePoint> OutageLength::Start(long long id) const {
    const auto it = starts_.find(id);
    if (it == starts_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string OutageLength::DownSuffix(TimePoint start, TimePoint end) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(end - start).count();
    // An end before the start gives "0 min" rather than a negative figure.
    return " (down " + std::to_string(minutes < 0 ? 0 : minutes) + " min)";
}

} // namespace velmora
