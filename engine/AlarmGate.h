#pragma once
// Whether an alarm or a recovery message that result processing found due goes out, given
// the service's maintenance window and acknowledgement. Apart from I/O, so the rules are
// tested without a network.
//
// Inside a maintenance window the run is stored and marked, the failure count goes on as
// always, and neither an alarm nor a recovery message is sent; an alarm that fell due inside
// the window is "held". After the window the alarm comes at the rule's next step; with
// "first time only" there is no next step, so a held first alarm goes out at the first
// failure after the window instead (it was never sent).
//
// An acknowledged failing service sends no further alarms; its recovery message is still
// sent, names the acknowledgement, and the pass clears it.
#include "engine/ResultRules.h"

#include <string>

namespace velmora {

struct AlarmGateInput {
    bool inMaintenance = false; // the run falls into a window covering the service
    bool heldAlarm = false;     // an alarm of the current failure series was held by a window
    std::string ackBy, ackComment; // the service's acknowledgement ("" when none)
    int keepOnSending = 0;      // K of the service
};

struct AlarmGateResult {
    bool inMaintenance = false;  // the stored run is marked
    bool heldAlarm = false;      // the held state after this run
    bool clearAck = false;       // the pass ends the acknowledgement
    std::string recoverySuffix;  // appended to the recovery message
};

// Adjusts `plan` (sendAlarm, sendRecovery) for one finished check and says what to keep.
AlarmGateResult GateAlarms(ResultPlan& plan, const AlarmGateInput& in);

// The text recorded in the alarm log and alarm_msg_history for a failure inside a window.
inline constexpr const char* kInMaintenanceText = "(in maintenance)";

} // namespace velmora
