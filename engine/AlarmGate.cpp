#include "AlarmGate.h"

#include "store/MaintenanceStore.h"

namespace velmora {

AlarmGateResult GateAlarms(ResultPlan& plan, const AlarmGateInput& in) {
    AlarmGateResult out;
    if (!plan.store) {
        return out; // a test run or an update: neither windows nor acknowledgements apply
    }
    out.inMaintenance = in.inMaintenance;
    const bool acked = !in.ackBy.empty();
    if (plan.recordFailure) {
        if (in.inMaintenance) {
            out.heldAlarm = in.heldAlarm || plan.sendAlarm;
            plan.sendAlarm = false;
        } else if (acked) {
            plan.sendAlarm = false; // the failure is owned: no repeats
        } else {
            if (in.heldAlarm && EffectiveKeepOnSending(in.keepOnSending) == 0) {
                plan.sendAlarm = true;
            }
            out.heldAlarm = in.heldAlarm && !plan.sendAlarm;
        }
        return out;
    }
    // A pass ends the failure series.
    if (in.inMaintenance) {
        plan.sendRecovery = false;
    } else if (acked && plan.sendRecovery) {
        out.recoverySuffix = AcknowledgedSuffix(in.ackBy, in.ackComment);
    }
    out.clearAck = acked;
    return out;
}

} // namespace velmora
