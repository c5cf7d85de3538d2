/*
 * Picks the second groups an alarm also reaches. A group counts when it names another group, has
 * members, its delay has passed since the series began, and all its members are contacts of the
 * service.
 */
#include "EscalationRule.h"

#include <algorithm>

namespace velmora {

std::vector<long long> EscalationRule::SecondGroups(const std::vector<EscalationGroup>& groups,
                                                    const std::vector<long long>& serviceContacts,
                                                    TimePoint seriesStart, TimePoint now) {
    std::vector<long long> out;
    for (const EscalationGroup& g : groups) {
        // A negative delay counts as zero, and a group naming itself is skipped.
        if (g.secondGroup == 0 || g.secondGroup == g.id || g.members.empty() ||
            now - seriesStart < std::chrono::minutes(std::max(0, g.delayMinutes))) {
            continue;
        }
        const bool stands = std::all_of(g.members.begin(), g.members.end(), [&](long long m) {
            return std::find(serviceContacts.begin(), serviceContacts.end(), m) !=
                   serviceContacts.end();
        });
        if (stands && std::find(out.begin(), out.end(), g.secondGroup) == out.end()) {
            out.push_back(g.secondGroup);
        }
    }
    return out;
}

} // namespace velmora
