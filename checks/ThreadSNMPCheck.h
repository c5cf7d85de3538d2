#pragma once
// "SNMP": reads one OID from an agent with one GET (v1, v2c with a community, v3 with a
// user) and compares its value with the service's operator and threshold. The wait for the
// answer (and the name lookup before it) is bounded by `timeout`.
#include "checks/ProbeCheck.h"
#include "checks/SnmpValue.h"
#include "store/SnmpRules.h"

#include <string>

namespace velmora {

struct SnmpCheckSettings {
    std::string oid;               // numeric, dotted
    std::string version = "2c";    // "1", "2c" or "3"
    std::string community;         // v1 and v2c
    SnmpV3Security v3;             // v3
    std::string op;                // "" (any answer passes) or one of SnmpOperators()
    std::string threshold;
    long long timeout = 5000;      // ms; 0 or less means 5000
};

class ThreadSNMPCheck : public ProbeCheck {
public:
    ThreadSNMPCheck(CheckContext context, std::string host, long long port, SnmpCheckSettings settings);

    // Most datagrams that are not the answer (unreadable, another request's, garbage) taken
    // in one run before the run gives up.
    static constexpr int kMaxStrayDatagrams = 1000;

private:
    void Probe() override;
    std::string EscapedErrorText(const std::exception& e) const override;
    // The outcome for the agent's value.
    void Judge(const std::string& oidText, const SnmpValue& value);
    std::string GetError(const std::string& message) const;

    long long port_;
    SnmpCheckSettings settings_;
    bool resolved_ = false;  // the target is resolved: later errors are the exchange's
};

} // namespace velmora
