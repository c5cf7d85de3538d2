#pragma once
// Dependencies between services in the engine, apart from I/O: whether a failing service has a
// failing parent (its failure is then stored but not alarmed), the order of a tick (the checks
// of a service wait until the checks of its parents due in the same tick have been processed),
// and what a series with suppressed failures may still send. With no parents configured every
// answer is the plain one: nothing waits, nothing is suppressed.
#include "store/ServiceParents.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

class DependencyGate {
public:
    // The status word ("Passed", "Failed", ...) of a service's latest known result.
    using StatusOf = std::function<std::string(long long id)>;

    // The parents as configured; edges that would close a cycle are dropped.
    void SetParents(const ParentMap& parents);
    bool Active() const { return !parents_.empty(); }

    // The first parent (in id order) whose latest result is "Failed"; nothing when none is.
    std::optional<long long> FailingParent(long long id, const StatusOf& statusOf) const;

    // --- Order within a tick --------------------------------------------------------------
    // A tick begins with these services due; those that are parents of another are pending
    // until their result has been processed. Returns the services still held from the last
    // tick (their parents never came back), which are to be started now.
    std::vector<long long> BeginTick(const std::vector<long long>& dueIds);
    // Whether the check of `id` has to wait for a pending parent.
    bool MustWait(long long id) const;
    void Hold(long long id) { held_.insert(id); }
    // The result of `id` has been processed (or its check will not run): the held services
    // whose parents are all done, to be started now.
    std::vector<long long> Finished(long long id);
    size_t HeldCount() const { return held_.size(); }

    // --- Alarms of a series ---------------------------------------------------------------
    struct FailureDecision {
        bool send = false;                     // the alarm goes out
        std::optional<long long> suppressedBy; // the failing parent that kept it back
    };
    // A failed scheduled run: `alarmDue` is the repetition rule's answer for this failure,
    // `countBefore` and `threshold` the failure count before it and the service's threshold.
    // With a failing parent nothing is sent. Once no parent fails, the next failure the rule
    // names alarms; under "just the first time" (k 0) the rule names none after the one that
    // was kept back, so the alarm owed goes out at the next failure instead.
    FailureDecision OnFailure(long long id, bool alarmDue, int keepOnSending, int countBefore,
                              int threshold, std::optional<long long> failingParent);
    // A passed run: whether the recovery message that is due goes out. A series whose
    // failures were suppressed and that never alarmed sends no recovery either.
    bool OnRecovery(long long id, bool recoveryDue);

private:
    struct Series {
        bool suppressed = false; // a failure of the series had a failing parent
        bool alarmed = false;    // an alarm of the series went out
        bool owed = false;       // an alarm the rule named was kept back
    };
    ParentMap parents_;
    std::set<long long> parentIds_; // every service that is a parent of another
    std::set<long long> pending_;   // parents due in this tick, not processed yet
    std::set<long long> held_;      // services waiting for a pending parent
    std::map<long long, Series> series_;
};

} // namespace velmora
