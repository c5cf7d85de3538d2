// The engine's side of maintenance windows and acknowledgements: the windows read with each
// minute tick (kept for an outage) and the gate between result processing and dispatch.
#include "engine/MonitorEngine.h"

#include "store/MaintenanceStore.h"
#include "store/ZUVOzedovUzivara.h"

#include <cstdio>

namespace velmora {

void MonitorEngine::RefreshWindows() {
    try {
        windows_ = LoadMaintenanceWindows(db_, FormatDateTime(Now()));
    } catch (const std::exception&) {
        // Unreadable now: the copy read last stays in force.
    }
}

void MonitorEngine::NoteAcknowledgement(long long serviceId, const std::string& by,
                                        const std::string& comment) {
    cache_.SetColumn(serviceId, "ack_by", by);
    cache_.SetColumn(serviceId, "ack_comment", comment);
}

AlarmGateResult MonitorEngine::GateResult(const CheckContext& ctx, ResultPlan& plan,
                                          const std::string& time) {
    AlarmGateInput in;
    if (plan.store) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (!windows_.empty() &&
            std::sscanf(time.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
            const LocalTime at = ToLocal(FromLocal(y, mo, d, h, mi, s));
            in.inMaintenance =
                CoveringWindow(windows_, ctx.id, cache_.Column(ctx.id, "ip"), at) != nullptr;
        }
        in.heldAlarm = heldAlarms_.count(ctx.id) != 0;
        in.ackBy = cache_.Column(ctx.id, "ack_by");
        in.ackComment = cache_.Column(ctx.id, "ack_comment");
        in.keepOnSending = ctx.keep_on_sending;
    }
    const AlarmGateResult out = GateAlarms(plan, in);
    if (out.heldAlarm) {
        heldAlarms_.insert(ctx.id);
    } else {
        heldAlarms_.erase(ctx.id);
    }
    if (out.clearAck) {
        for (const char* column : {"ack_by", "ack_comment", "ack_at"}) {
            cache_.SetColumn(ctx.id, column, "");
        }
    }
    return out;
}

} // namespace velmora
