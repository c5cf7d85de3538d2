/*
 * Turns the text of a service's SNMP columns into checked values and finds the first problem in
 * them. FirstSnmpProblem reads each column through its callback and checks, in this order: the OID
 * with IsSnmpOid, which uses ParseSnmpOid; the version against SnmpVersions; the v3 security
 * through SnmpV3Problem, or the community for v1 and 2c; and the operator and its value through
 * ParseSnmpNumber. The allowed-value lists are function-local statics, so each is built on its
 * first call and then returned by reference, and the functions share no other state.
 */
#include "store/SnmpRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace velmora {

namespace {

// The most sub-identifiers an OID may have (the protocol's limit).
constexpr size_t kMaxOidParts = 128;

bool Listed(const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Strips only the blanks at both ends and keeps inner ones, so " 1.3.6 " becomes "1.3.6". Casting
// to unsigned char keeps std::isspace defined for bytes above 127.
std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

} // namespace

std::vector<unsigned long> ParseSnmpOid(const std::string& text) {
    std::vector<unsigned long> out;
    if (text.empty()) throw std::runtime_error("Empty OID.");
    // A single leading dot is skipped, so ".1.3.6" and "1.3.6" both give {1, 3, 6}. The text "."
    // leaves i equal to the size, and the empty part then throws.
    size_t i = text[0] == '.' ? 1 : 0;
    while (i <= text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        // Each part must be 1 to 10 digits followed by a dot or the end. For example, "1..3" fails
        // on its empty part, and "1.3a" fails on the 'a'.
        if (j == i || j - i > 10 || (j < text.size() && text[j] != '.'))
            throw std::runtime_error("Invalid OID: " + text);
        const unsigned long v = std::strtoul(text.substr(i, j - i).c_str(), nullptr, 10);
        if (v > 0xFFFFFFFFul) throw std::runtime_error("Invalid OID: " + text);
        out.push_back(v);
        // The check runs after the push, so a 129th sub-identifier throws and 128 still pass.
        if (out.size() > kMaxOidParts) throw std::runtime_error("OID too long: " + text);
        if (j == text.size()) break;
        i = j + 1;
        // A trailing dot, as in "1.3.", would start an empty part, so it is refused here.
        if (i == text.size()) throw std::runtime_error("Invalid OID: " + text);
    }
    return out;
}

bool IsSnmpOid(const std::string& text) {
    try {
        // A GET names an instance: at least two sub-identifiers.
        return ParseSnmpOid(text).size() >= 2;
    } catch (const std::exception&) {
        return false;
    }
}

const std::vector<std::string>& SnmpVersions() {
    static const std::vector<std::string> v = {"1", "2c", "3"};
    return v;
}

const std::vector<std::string>& SnmpAuthProtocols() {
    static const std::vector<std::string> v = {"", "MD5", "SHA", "SHA-256", "SHA-512"};
    return v;
}

const std::vector<std::string>& SnmpPrivProtocols() {
    static const std::vector<std::string> v = {"", "DES", "AES", "AES-256"};
    return v;
}

const std::vector<std::string>& SnmpOperators() {
    static const std::vector<std::string> v = {"", "=", "!=", "<", "<=", ">", ">=", "contains"};
    return v;
}

bool SnmpOperatorIsNumeric(const std::string& op) { return op == "<" || op == "<=" || op == ">" || op == ">="; }

std::optional<long double> ParseSnmpNumber(const std::string& text) {
    const std::string t = Trimmed(text);
    // The text must pass this hand-written grammar before std::strtold sees it. Otherwise strtold
    // would also take forms such as hex or "inf" that the comparisons must not accept.
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    }
    // The digits counter covers both sides of the point, so ".5" and "5." pass but "." and "-" do
    // not.
    if (digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
        // An exponent marker needs at least one digit after it, so "1e" and "2E+" are refused.
        if (exp == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    char* end = nullptr;
    const long double v = std::strtold(t.c_str(), &end);
    // A number that passes the grammar can still overflow, for example "1e99999". The isfinite
    // test refuses it.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::string SnmpV3Problem(const SnmpV3Security& v3, std::string* column) {
    // Records the column the problem concerns, when the caller asked for it, and passes the
    // message through. Each check below then stays one line.
    auto at = [&](const char* c, std::string m) {
        if (column) *column = c;
        return m;
    };
    if (v3.user.empty()) return at("snmp_user", "SNMPv3 user name required.");
    // The empty string is on both protocol lists, so "no protocol" passes here. Any other text
    // must match a listed name exactly, including its case.
    if (!Listed(SnmpAuthProtocols(), v3.authProtocol))
        return at("snmp_auth_protocol", "Unknown SNMPv3 authentication protocol: " + v3.authProtocol + ".");
    if (!Listed(SnmpPrivProtocols(), v3.privProtocol))
        return at("snmp_priv_protocol", "Unknown SNMPv3 privacy protocol: " + v3.privProtocol + ".");
    // Privacy without authentication is refused before the password lengths are checked. In that
    // case the message names the auth column.
    if (!v3.privProtocol.empty() && v3.authProtocol.empty())
        return at("snmp_auth_protocol", "SNMPv3 privacy needs an authentication protocol.");
    // The key derivation needs passwords of at least 8 characters.
    if (!v3.authProtocol.empty() && v3.authPassword.size() < 8)
        return at("snmp_auth_password", "SNMPv3 authentication password must be at least 8 characters.");
    if (!v3.privProtocol.empty() && v3.privPassword.size() < 8)
        return at("snmp_priv_password", "SNMPv3 privacy password must be at least 8 characters.");
    return {};
}

std::optional<SnmpSettingsProblem> FirstSnmpProblem(const std::function<std::string(const std::string&)>& text) {
    // Only the OID is trimmed. The version, operator and value are compared as given, so " 3" is
    // not a valid version.
    const std::string oid = Trimmed(text("snmp_oid"));
    if (oid.empty()) return SnmpSettingsProblem{"snmp_oid", "SNMP OID field is empty."};
    if (!IsSnmpOid(oid))
        return SnmpSettingsProblem{"snmp_oid", "SNMP OID must be numeric and dotted, e.g. 1.3.6.1.2.1.1.3.0."};
    const std::string version = text("snmp_version");
    if (!Listed(SnmpVersions(), version))
        return SnmpSettingsProblem{"snmp_version", "SNMP Version must be 1, 2c or 3."};
    // A community is required only for versions 1 and 2c. Version 3 checks its user and protocols
    // instead.
    if (version == "3") {
        std::string column;
        const std::string m = SnmpV3Problem(SnmpV3Security{text("snmp_user"), text("snmp_auth_protocol"),
                                                           text("snmp_auth_password"), text("snmp_priv_protocol"),
                                                           text("snmp_priv_password")},
                                            &column);
        if (!m.empty()) return SnmpSettingsProblem{column, m};
    } else if (text("snmp_community").empty()) {
        return SnmpSettingsProblem{"snmp_community", "SNMP Community field is empty."};
    }
    const std::string op = text("snmp_operator");
    if (!Listed(SnmpOperators(), op))
        return SnmpSettingsProblem{"snmp_operator",
                                   "SNMP Operator must be empty or one of =, !=, <, <=, >, >=, contains."};
    // A numeric operator needs a value that ParseSnmpNumber accepts. "=" and "!=" accept any
    // value, even an empty one.
    if (SnmpOperatorIsNumeric(op) && !ParseSnmpNumber(text("snmp_value")))
        return SnmpSettingsProblem{"snmp_value", "SNMP Value must be a number for the operator " + op + "."};
    if (op == "contains" && text("snmp_value").empty())
        return SnmpSettingsProblem{"snmp_value", "SNMP Value field is empty."};
    return std::nullopt;
}

} // namespace velmora
