/*
 * Turns an SNMP OCTET STRING into the text shown in a result, and checks an SNMP value against the
 * service's operator and threshold. Both are free functions that keep no state between calls.
 */
#include "checks/SnmpValue.h"

#include "store/SnmpRules.h"

#include <cstdio>

namespace velmora {

std::string SnmpOctetsText(const unsigned char* bytes, size_t length, size_t maxBytes) {
    while (length > 0 && bytes[length - 1] == 0) --length;
    // Starts as true, so an empty string, or one made only of NULs, counts as text and comes out
    // as "".
    bool printable = true;
    for (size_t i = 0; i < length && printable; ++i) {
        const unsigned char c = bytes[i];
        // Text: printable ASCII, the line breaks, and the bytes of UTF-8 characters (CleanText
        // later turns an invalid sequence into U+FFFD).
        printable = (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\r' || c == '\n';
    }
    // For example, 600 printable bytes with maxBytes 512 give the first 512 bytes followed by
    // "...".
    const size_t shown = length < maxBytes ? length : maxBytes;
    std::string out;
    if (printable) {
        out.assign(reinterpret_cast<const char*>(bytes), shown);
    } else {
        out = "0x";
        // Two hex digits plus the terminating NUL that snprintf writes.
        char hex[3];
        for (size_t i = 0; i < shown; ++i) {
            std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
            out += hex;
        }
    }
    if (shown < length) out += "...";
    return out;
}

SnmpCompareOutcome CompareSnmpValue(const SnmpValue& value, const std::string& op, const std::string& threshold) {
    using O = SnmpCompareOutcome;
    if (op.empty()) return O::Pass;
    const auto meets = [](bool b) { return b ? O::Pass : O::Fail; };
    if (SnmpOperatorIsNumeric(op)) {
        const auto t = ParseSnmpNumber(threshold);
        // The threshold is checked before the value, so a bad setting reports BadThreshold even
        // when the value is no number either.
        if (!t) return O::BadThreshold;
        const auto v = ParseSnmpNumber(value.text);
        if (!v) return O::Fail;
        if (op == "<") return meets(*v < *t);
        if (op == "<=") return meets(*v <= *t);
        if (op == ">") return meets(*v > *t);
        // Any other numeric operator that gets past the three tests above is treated as ">=".
        return meets(*v >= *t);
    }
    if (op == "=" || op == "!=") {
        const auto t = ParseSnmpNumber(threshold);
        const auto v = ParseSnmpNumber(value.text);
        // If either side is not a number, the texts must match exactly, so "up" and "UP" are
        // unequal.
        const bool equal = t && v ? *v == *t : value.text == threshold;
        return meets(op == "=" ? equal : !equal);
    }
    if (op == "contains") return meets(value.text.find(threshold) != std::string::npos);
    return O::BadThreshold;
}

} // namespace velmora
