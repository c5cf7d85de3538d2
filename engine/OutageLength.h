#pragma once
// How long a service has been down: the start of each service's failure series (its first
// failed run) and the text a recovery message carries, " (down 12 min)".
#include "foundation/Clock.h"

#include <map>
#include <optional>
#include <string>

namespace velmora {

class OutageLength {
public:
    // A failed run that started at `run`; `countBefore` is the failure count before it (0: the
    // run opens a new series).
    void Failed(long long id, TimePoint run, int countBefore);
    // A passed run: the series is over.
    void Passed(long long id) { starts_.erase(id); }
    std::optional<TimePoint> Start(long long id) const;
    void SetStart(long long id, TimePoint start) { starts_[id] = start; }

    // " (down N min)": whole minutes from the series' first failed run to the passed run.
    static std::string DownSuffix(TimePoint start, TimePoint end);

private:
    std::map<long long, TimePoint> starts_;
};

} // namespace velmora
