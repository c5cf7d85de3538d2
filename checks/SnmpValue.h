#pragma once
// The value an SNMP agent returned for one OID, as text for the result, and its comparison
// with the service's operator and threshold. Pure: the check turns the library's variable
// into an SnmpValue, everything after that is here.
#include <string>

namespace velmora {

struct SnmpValue {
    enum class Kind {
        Number,          // INTEGER, Counter32/64, Gauge32, TimeTicks, Unsigned32: `text` is decimal
        Text,            // OCTET STRING, OBJECT IDENTIFIER, IpAddress and the rest as text
        NoSuchObject,    // the agent knows no such object (v1: noSuchName)
        NoSuchInstance,  // the object exists, this instance does not
        EndOfMibView,
    };
    Kind kind = Kind::Text;
    std::string text;
};

// An OCTET STRING as text: printable bytes as they are (trailing NULs dropped), else hex
// digits after "0x" (e.g. a MAC address "0x001A2B3C4D5E"). At most `maxBytes` are shown.
std::string SnmpOctetsText(const unsigned char* bytes, size_t length, size_t maxBytes = 512);

// What the comparison found.
enum class SnmpCompareOutcome {
    Pass,          // no operator, or the value meets it
    Fail,          // the value does not meet it
    BadThreshold,  // the operator needs a number and the threshold is none (or the
                   // operator is unknown): the settings are at fault, not the agent
};
// `op` "" passes any value. "<", "<=", ">", ">=" compare numbers (a value that is no number
// fails); "=" and "!=" compare numbers when both sides are numbers, else the texts exactly;
// "contains" looks for the threshold in the value's text.
SnmpCompareOutcome CompareSnmpValue(const SnmpValue& value, const std::string& op, const std::string& threshold);

} // namespace velmora
