/*
 * Sends one SNMP trap to the method's receiver through a trap sender shared with other deliveries.
 * The constructor fixes the version and keeps the user name and password only for version 3.
 * Execute resolves the receiver first, then takes the shared sender, resets it and reapplies the
 * local engine id, host and port. It then sends a plain trap (version 1 with optional community
 * and enterprise, version 2 without them) or a secure trap for version 3. Every path ends in
 * SetSent or SetError, and the error text carries the method's host and port.
 */
#include "alarms/ThreadSNMP.h"

#include "alarms/ReceiverAddress.h"
#include "alarms/TextUtil.h"

#include <exception>

namespace velmora {

ThreadSNMP::ThreadSNMP(TrapSender& trapSender, const AlarmMethodSettings::Snmp& settings,
                       const AlarmParams& params)
    : AlarmSender(kMethodSnmp), trapSender_(trapSender), settings_(settings),
      version_(params.alarm_snmp_version == 1 || params.alarm_snmp_version == 2 ? params.alarm_snmp_version : 3),
      trapOid_(params.alarm_snmp_trap_oid), community_(params.alarm_snmp_trap_community),
      enterprise_(params.alarm_snmp_trap_enterprise) {
    // For versions 1 and 2 the credentials stay empty; Execute reads them only in the version 3
    // branch.
    if (version_ == 3) {
        username_ = params.alarm_snmp_trap_username;
        password_ = params.alarm_snmp_trap_password;
    }
}

void ThreadSNMP::Execute() {
    try {
        // The receiver's name is looked up before the shared sender is taken, so a slow
        // name server delays only this delivery. The method has no timeout setting of its
        // own; the lookup gets the default one.
        const std::string receiver = ResolveReceiver(settings_.host, settings_.trap_port, EffectiveTimeout(0)).numeric;
        // hold keeps the shared sender for this delivery until the outer try block ends. Reset
        // clears what an earlier delivery left on it, so community and enterprise below start from
        // the reset state.
        auto hold = trapSender_.Acquire();
        trapSender_.Reset();
        try {
            // The local engine id, host and port are changed only between Deactivate and Activate.
            trapSender_.Deactivate();
            trapSender_.SetLocalEngineId(settings_.local_engine_id);
            trapSender_.SetLocalHost(settings_.local_host);
            trapSender_.SetLocalPort(settings_.port);
            trapSender_.Activate();
        } catch (...) {
            // A failed activation shows up when the trap is sent.
        }
        try {
            trapSender_.SetVersion(version_);
            // The trap port is passed as a configuration string on every delivery and for every
            // version.
            trapSender_.Config("TrapPort=" + std::to_string(settings_.trap_port));
            if (version_ == 1) {
                // An empty community or enterprise is not passed, so the sender keeps whatever
                // Reset left.
                if (!community_.empty()) trapSender_.Config("TrapCommunity=" + community_);
                if (!enterprise_.empty()) trapSender_.Config("TrapEnterprise=" + enterprise_);
                trapSender_.SendTrap(receiver, trapOid_);
            } else if (version_ == 2) {
                trapSender_.SendTrap(receiver, trapOid_);
            } else {
                trapSender_.SendSecureTrap(receiver, trapOid_, username_, password_);
            }
            SetSent("[SNMP Alarm Sent Succeed]");
        } catch (const std::exception& e) {
            SetError("[" + settings_.host + ":" + std::to_string(settings_.port) + " SNMP Alarm Sent Error:" +
                     Trim(e.what()) + "]");
        }
    } catch (const std::exception& e) {
        // This handler is reached when the lookup, Acquire or Reset throws. Send failures are
        // caught by the inner handler with the same text.
        SetError("[" + settings_.host + ":" + std::to_string(settings_.port) + " SNMP Alarm Sent Error:" +
                 Trim(e.what()) + "]");
    } catch (...) {
        // The inner try catches only std::exception, so any other thrown type from the sends also
        // ends here, with an empty reason.
        SetError("[" + settings_.host + ":" + std::to_string(settings_.port) + " SNMP Alarm Sent Error:]");
    }
}

} // namespace velmora
