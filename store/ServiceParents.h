#pragma once
// Dependencies between services: a service may name parent services (table service_parent).
// While a parent fails, its children's failures are stored but not alarmed. The graph must stay
// free of cycles, so every save is checked here first; the forms and velmoractl share it.
#include "store/ZUVOzedovUzivara.h"

#include <map>
#include <string>
#include <vector>

namespace velmora {

// Child id -> its parents' ids.
using ParentMap = std::map<long long, std::vector<long long>>;

// True when giving `child` the parents `parents` (instead of the ones it has in `graph`) would
// close a cycle: a service that is its own parent, or a parent that depends on the child
// (directly or through others).
bool ParentsMakeCycle(const ParentMap& graph, long long child, const std::vector<long long>& parents);

// The graph without the edges that close a cycle (rows written around the forms); each edge
// that would close one is dropped, the others kept, in the graph's order.
ParentMap WithoutCycles(const ParentMap& graph);

// The text shown when a save would close a cycle.
inline constexpr const char* kParentCycleMessage =
    "A service cannot depend on itself or on a service that depends on it.";

// Every row of service_parent; throws DatabaseError.
ParentMap LoadParentMap(ZUVOzedovUzivara& db = Database());
// The parents of one service in id order; throws DatabaseError.
std::vector<long long> LoadParents(long long serviceId, ZUVOzedovUzivara& db = Database());

// Replaces the parents of a service. Refused (false, the reason in `error`, nothing written)
// when a parent is not a service or the parents would close a cycle. Repeated ids count once.
// Throws DatabaseError.
bool SaveServiceParents(long long serviceId, std::vector<long long> parents, std::string& error,
                        ZUVOzedovUzivara& db = Database());

// A deleted service leaves no dependency behind, as a child or as a parent. Throws DatabaseError.
void DeleteServiceParents(long long serviceId, ZUVOzedovUzivara& db = Database());

} // namespace velmora
