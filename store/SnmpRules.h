#pragma once
// The settings of the "SNMP" check type as text: numeric OIDs, the versions, the v3
// protocols and the comparison operators the columns may hold, and the one test of a
// service's SNMP settings that the console's forms and velmoractl add/update share.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// A numeric OID ("1.3.6.1.2.1.1.1.0", a leading "." allowed) as its sub-identifiers, each
// at most 2^32-1, at most 128 of them. Throws std::runtime_error("Empty OID." /
// "Invalid OID: ..." / "OID too long: ...").
std::vector<unsigned long> ParseSnmpOid(const std::string& text);
bool IsSnmpOid(const std::string& text);

// `snmp_version`: "1", "2c", "3".
const std::vector<std::string>& SnmpVersions();
// `snmp_auth_protocol`: "" (none), "MD5", "SHA", "SHA-256", "SHA-512".
const std::vector<std::string>& SnmpAuthProtocols();
// `snmp_priv_protocol`: "" (none), "DES", "AES", "AES-256".
const std::vector<std::string>& SnmpPrivProtocols();
// `snmp_operator`: "" (any answer passes), "=", "!=", "<", "<=", ">", ">=", "contains".
const std::vector<std::string>& SnmpOperators();
// The operators that compare numbers only.
bool SnmpOperatorIsNumeric(const std::string& op);

// A decimal number as the comparisons read it: an optional sign, digits with an optional
// fraction and exponent, blanks around allowed; nothing else (no hex, no "inf"), and
// nothing beyond the range of long double. Whole numbers up to 2^64 are exact.
std::optional<long double> ParseSnmpNumber(const std::string& text);

// The v3 security of a session.
struct SnmpV3Security {
    std::string user;
    std::string authProtocol;
    std::string authPassword;
    std::string privProtocol;
    std::string privPassword;
};
// The first problem of v3 settings as a sentence ("" when they are good), with the column
// it concerns in *column when given.
std::string SnmpV3Problem(const SnmpV3Security& security, std::string* column = nullptr);

// The first problem of a service's SNMP settings (beyond the required fields): the column
// and the message. `text(column)` gives a column's text.
struct SnmpSettingsProblem {
    std::string column;
    std::string message;
};
std::optional<SnmpSettingsProblem> FirstSnmpProblem(const std::function<std::string(const std::string&)>& text);

} // namespace velmora
