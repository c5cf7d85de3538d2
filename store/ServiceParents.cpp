/*
 * Keeps the service dependency graph free of cycles and stores it in service_parent. Reaches walks
 * parent edges depth-first, and ParentsMakeCycle and WithoutCycles build on it to test proposed
 * parents or to prune a loaded graph. SaveServiceParents checks the new parents against the graph
 * from LoadParentMap before it deletes and rewrites the child's rows.
 */
#include "ServiceParents.h"

#include <algorithm>
#include <set>

namespace velmora {

namespace {

// Whether `to` can be reached from `from` by following parent edges.
bool Reaches(const ParentMap& graph, long long from, long long to) {
    // A stack of ids still to visit; `seen` stops a node from being expanded twice, so shared
    // ancestors or a cycle already stored cannot make the walk loop forever.
    std::vector<long long> open{from};
    std::set<long long> seen;
    while (!open.empty()) {
        const long long at = open.back();
        open.pop_back();
        // Tested before `seen`, so from == to is true at once, which makes a service that is its
        // own parent a cycle.
        if (at == to) {
            return true;
        }
        if (!seen.insert(at).second) {
            continue;
        }
        if (const auto it = graph.find(at); it != graph.end()) {
            open.insert(open.end(), it->second.begin(), it->second.end());
        }
    }
    return false;
}

} // namespace

bool ParentsMakeCycle(const ParentMap& graph, long long child, const std::vector<long long>& parents) {
    // A copy, so the proposed parents replace the stored ones without touching the caller's map.
    ParentMap g = graph;
    g[child] = parents;
    // A cycle through the child exists when one of its parents leads back to it.
    return std::any_of(parents.begin(), parents.end(),
                       [&](long long p) { return Reaches(g, p, child); });
}

ParentMap WithoutCycles(const ParentMap& graph) {
    ParentMap kept;
    // Edges are tried in child id order, then in stored parent order, and each is kept only when
    // the kept graph has no path from the parent back to the child: {1:[2], 2:[1]} keeps 1's
    // parent 2 and drops 2's parent 1.
    for (const auto& [child, parents] : graph) {
        for (const long long p : parents) {
            if (!Reaches(kept, p, child)) {
                kept[child].push_back(p);
            }
        }
    }
    return kept;
}

ParentMap LoadParentMap(ZUVOzedovUzivara& db) {
    ParentMap map;
    // The order gives each child's parents in id order.
    for (const DbRow& r : db.Query("select service_id,parent_id from service_parent order by service_id,parent_id")) {
        map[r.GetInt("service_id")].push_back(r.GetInt("parent_id"));
    }
    return map;
}

std::vector<long long> LoadParents(long long serviceId, ZUVOzedovUzivara& db) {
    std::vector<long long> out;
    for (const DbRow& r : db.Query("select parent_id from service_parent where service_id=" +
                                   std::to_string(serviceId) + " order by parent_id")) {
        out.push_back(r.GetInt("parent_id"));
    }
    return out;
}

bool SaveServiceParents(long long serviceId, std::vector<long long> parents, std::string& error,
                        ZUVOzedovUzivara& db) {
    // Sorting and then unique drops repeats, so {3,3,1} becomes {1,3}.
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    for (const long long p : parents) {
        // The service's own id skips the existence check, so the cycle test below refuses it with
        // the cycle message.
        if (p != serviceId &&
            db.Query("select id from service where id=" + std::to_string(p)).empty()) {
            error = "No service with id " + std::to_string(p) + ".";
            return false;
        }
    }
    if (ParentsMakeCycle(LoadParentMap(db), serviceId, parents)) {
        error = kParentCycleMessage;
        return false;
    }
    // The old rows go first; with parents {1,3} for service 5 the insert then reads values
    // (5,1),(5,3).
    db.Execute("delete from service_parent where service_id=" + std::to_string(serviceId));
    if (!parents.empty()) {
        std::string sql = "insert into service_parent (service_id,parent_id) values ";
        for (size_t i = 0; i < parents.size(); ++i) {
            sql += (i ? ",(" : "(") + std::to_string(serviceId) + "," + std::to_string(parents[i]) + ")";
        }
        db.Execute(sql);
    }
    return true;
}

void DeleteServiceParents(long long serviceId, ZUVOzedovUzivara& db) {
    const std::string id = std::to_string(serviceId);
    // Removes the rows where the service is the child and the rows where it is a parent.
    db.Execute("delete from service_parent where service_id=" + id + " or parent_id=" + id);
}

} // namespace velmora
