#pragma once
// Escalation of an alarm series, apart from I/O. A contact group may name a second group and a
// delay in minutes. A group stands for a service when every one of its members is a contact of
// the service (the forms link a chosen group's members, not the group). Once the series has
// gone on for the delay (counted from its first failed run), each further alarm of the series
// also goes to the second group; the series ends at the recovery.
#include "foundation/Clock.h"

#include <vector>

namespace velmora {

struct EscalationGroup {
    long long id = 0;
    long long secondGroup = 0; // 0: no escalation
    int delayMinutes = 0;
    std::vector<long long> members; // contact ids
};

class EscalationRule {
public:
    // The second groups an alarm of a series that began at `seriesStart` also goes to at `now`,
    // for a service with the contacts `serviceContacts`; each group once, in the groups' order.
    static std::vector<long long> SecondGroups(const std::vector<EscalationGroup>& groups,
                                               const std::vector<long long>& serviceContacts,
                                               TimePoint seriesStart, TimePoint now);
};

} // namespace velmora
