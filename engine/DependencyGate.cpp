/*
 * Implements the gate declared in DependencyGate.h. SetParents builds the cycle-free parent map
 * and the set of ids that are someone's parent. Within a tick, BeginTick, MustWait, Hold and
 * Finished share pending_ and held_. Across runs, OnFailure and OnRecovery share the per-service
 * Series in series_. SetParents comes first; each tick starts with BeginTick, and Finished follows
 * each processed result.
 */
#include "DependencyGate.h"

#include "engine/ResultRules.h"

namespace velmora {

// parentIds_ collects every id named in any child's list, so BeginTick needs one lookup per due
// service. Replacing the parents leaves series_, pending_ and held_ as they were.
void DependencyGate::SetParents(const ParentMap& parents) {
    parents_ = WithoutCycles(parents);
    parentIds_.clear();
    for (const auto& [child, list] : parents_) {
        parentIds_.insert(list.begin(), list.end());
    }
}

// Parents are tried in the order of their list, and only the exact word "Failed" counts. Any other
// status word counts as not failing.
std::optional<long long> DependencyGate::FailingParent(long long id, const StatusOf& statusOf) const {
    const auto it = parents_.find(id);
    if (it == parents_.end()) {
        return std::nullopt;
    }
    for (const long long p : it->second) {
        if (statusOf(p) == "Failed") {
            return p;
        }
    }
    return std::nullopt;
}

// Held services come back to the caller instead of staying held, because the parents they waited
// for are not pending any more. Example: held {7}, due {3, 5}, parents {3} gives back {7} with
// pending_ = {3}.
std::vector<long long> DependencyGate::BeginTick(const std::vector<long long>& dueIds) {
    std::vector<long long> left(held_.begin(), held_.end());
    held_.clear();
    pending_.clear();
    for (const long long id : dueIds) {
        if (parentIds_.count(id) != 0) {
            pending_.insert(id);
        }
    }
    return left;
}

// The empty check keeps the common case cheap: when no parent is due this tick, nothing waits.
bool DependencyGate::MustWait(long long id) const {
    if (pending_.empty()) {
        return false;
    }
    const auto it = parents_.find(id);
    if (it == parents_.end()) {
        return false;
    }
    for (const long long p : it->second) {
        if (pending_.count(p) != 0) {
            return true;
        }
    }
    return false;
}

// Only an id that was pending can release anything. A repeated call or a non-parent gets an empty
// list. Example: pending {3, 4}, held {9} with parents {3, 4}: Finished(3) releases nothing, and
// Finished(4) releases {9}.
std::vector<long long> DependencyGate::Finished(long long id) {
    std::vector<long long> released;
    if (pending_.erase(id) == 0) {
        return released;
    }
    for (auto it = held_.begin(); it != held_.end();) {
        if (!MustWait(*it)) {
            released.push_back(*it);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    return released;
}

DependencyGate::FailureDecision DependencyGate::OnFailure(long long id, bool alarmDue,
                                                          int keepOnSending, int countBefore,
                                                          int threshold,
                                                          std::optional<long long> failingParent) {
    // A service without parents keeps no Series and takes the rule's answer unchanged.
    if (parents_.find(id) == parents_.end()) {
        return {alarmDue, std::nullopt};
    }
    auto [it, added] = series_.try_emplace(id);
    Series& s = it->second;
    if (added) {
        // A series already under way when the engine started: its alarm is taken to have gone
        // out once the count had reached the threshold.
        s.alarmed = threshold > 0 && countBefore >= threshold;
    }
    if (failingParent) {
        s.suppressed = true;
        s.owed = s.owed || alarmDue;
        return {false, failingParent};
    }
    // Example: K 0, with an alarm kept back by a failing parent; at the next failure without a
    // failing parent alarmDue is false, yet owed makes send true.
    const bool send = alarmDue || (s.owed && EffectiveKeepOnSending(keepOnSending) == 0);
    if (send) {
        s.alarmed = true;
        s.owed = false;
    }
    return {send, std::nullopt};
}

bool DependencyGate::OnRecovery(long long id, bool recoveryDue) {
    const auto it = series_.find(id);
    if (it == series_.end()) {
        return recoveryDue;
    }
    // Any pass ends the series, so the next failure starts a fresh Series. Example: suppressed and
    // never alarmed gives false even when recoveryDue is true.
    const bool silent = it->second.suppressed && !it->second.alarmed;
    series_.erase(it);
    return recoveryDue && !silent;
}

} // namespace velmora
