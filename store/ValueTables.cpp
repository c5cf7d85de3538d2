/*
 * Fixed lookup tables for service records, kept as function-local statics and returned by
 * reference, with conversions between their names and their codes or bytes. Every lookup compares
 * exactly and never throws. A name or code that is not found falls back to a fixed entry ("URL",
 * "Minutely", code 0, "50G") or to an empty result.
 */
#include "ValueTables.h"

#include <algorithm>

namespace velmora {

const std::vector<std::string>& CheckTypeNames() {
    static const std::vector<std::string> names = {
        "URL",  "Ping", "TCP",  "UDP",    "SMTP",  "POP3",        "IMAP",
        "FTP",  "DNS",  "NNTP", "SNTP",   "Rsh",   "Telnet",      "MySQL",
        "WMI Process",  "WMI HD Freespace", "WMI Share Folder", "SNMP",
    };
    return names;
}

// Import code 5 gives names[4], "SMTP". Any code outside 1..17, including SNMP's position 18,
// gives "URL". As a result, CheckTypeName(CheckTypeCode("SNMP")) is "URL".
const std::string& CheckTypeName(long long code) {
    const auto& names = CheckTypeNames();
    // The import files know the first seventeen types only; "SNMP" has no import code.
    if (code < 1 || code > kImportTypeCodes) {
        return names[0];
    }
    return names[static_cast<size_t>(code - 1)];
}

int CheckTypeCode(std::string_view name) {
    const auto& names = CheckTypeNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            // Positions count from 1, so 0 can mean "not a type". The comparison is
            // case-sensitive, so "url" gives 0.
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}

const std::vector<std::string>& ScheduleMethods() {
    static const std::vector<std::string> m = {kScheduleDaily, kScheduleHourly, kScheduleMinutely};
    return m;
}

const char* ScheduleMethodFromCode(std::string_view code) {
    if (code == "1") {
        return kScheduleDaily;
    }
    if (code == "2") {
        return kScheduleHourly;
    }
    // Every code other than "1" and "2", including "" and "3", gives "Minutely".
    return kScheduleMinutely;
}

bool IsYes(std::string_view value) {
    if (value.empty()) {
        return false;
    }
    const char c = value.front();
    // Only the first character is read, so "true" and "Yes" are yes, and "no" and "" are no.
    return c == 'y' || c == 'Y' || c == 't' || c == 'T';
}

namespace {

struct AuthWords {
    const char* type;
    const char* one;
    const char* zero;
};

// Each type's word for auth_type 1 comes first and its word for 0 second. The type names must
// match CheckTypeNames exactly, because FindAuthWords compares with ==.
constexpr AuthWords kAuthWords[] = {
    {"SMTP", "Login", "None"},
    {"POP3", "True", "False"},
    {"IMAP", "User / Pass", "SASL"},
};

const AuthWords* FindAuthWords(std::string_view type) {
    for (const auto& w : kAuthWords) {
        if (type == w.type) {
            return &w;
        }
    }
    return nullptr;
}

int IndexIn(const std::vector<std::string>& list, std::string_view name) {
    const auto it = std::find(list.begin(), list.end(), name);
    // A name that is not found gives 0, the same as the first entry, so an unknown syslog name
    // counts as "Kernel" or "Emergency".
    return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

} // namespace

std::string AuthTypeLabel(std::string_view checkType, long long authType) {
    const AuthWords* w = FindAuthWords(checkType);
    if (!w) {
        return {};
    }
    // Any value other than 1 gives the zero word, so SMTP with auth_type 2 shows "None".
    return authType == 1 ? w->one : w->zero;
}

int AuthTypeFromLabel(std::string_view checkType, std::string_view label) {
    const AuthWords* w = FindAuthWords(checkType);
    // The label must equal the one word exactly, including its case. "login" for SMTP therefore
    // gives 0.
    return w && label == w->one ? 1 : 0;
}

const std::vector<std::string>& SyslogFacilities() {
    static const std::vector<std::string> f = {
        "Kernel",         "User Level",      "Mail System",     "System Daemon",
        "Security One",   "Syslogd",         "LPR",             "NNTP",
        "UUCP",           "Clock Daemon One", "Security Two",   "FTP Daemon",
        "NTP",            "Log Audit",       "Log Alert",       "Clock Daemon Two",
        "Local Use Zero", "Local Use One",   "Local Use Two",   "Local Use Three",
        "Local Use Four", "Local Use Five",  "Local Use Six",   "Local Use Seven",
    };
    return f;
}

const std::vector<std::string>& SyslogSeverities() {
    static const std::vector<std::string> s = {"Emergency", "Alert",  "Critical",      "Error",
                                               "Warning",   "Notice", "Informational", "Debug"};
    return s;
}

int SyslogFacilityCode(std::string_view name) { return IndexIn(SyslogFacilities(), name); }
int SyslogSeverityCode(std::string_view name) { return IndexIn(SyslogSeverities(), name); }

const std::vector<std::string>& AlarmMethodTypes() {
    static const std::vector<std::string> t = {"Email", "SMS", "SMS by HTTP", "SysLog", "SNMP", "SNPP"};
    return t;
}

const std::vector<FreeSpaceSize>& FreeSpaceSizes() {
    static const std::vector<FreeSpaceSize> sizes = {
        {107374182, "100M"},    {214748365, "200M"},    {322122547, "300M"},
        {429496730, "400M"},    {536870912, "500M"},    {1073741824, "1G"},
        {2147483648, "2G"},     {3221225472, "3G"},     {4294967296, "4G"},
        {5368709120, "5G"},     {10737418240, "10G"},   {21474836480, "20G"},
        {32212254720, "30G"},   {42949672960, "40G"},   {53687091200, "50G"},
    };
    return sizes;
}

std::string FreeSpaceLabel(std::int64_t bytes) {
    for (const auto& s : FreeSpaceSizes()) {
        if (s.bytes == bytes) {
            return s.label;
        }
    }
    // An unlisted byte count shows as "50G". FreeSpaceBytes returns kFreeSpaceMax, the byte count
    // of "50G", for an unknown label, so converting an unknown value one way and back lands on the
    // same entry.
    return "50G";
}

std::int64_t FreeSpaceBytes(std::string_view label) {
    for (const auto& s : FreeSpaceSizes()) {
        if (label == s.label) {
            return s.bytes;
        }
    }
    return kFreeSpaceMax;
}

} // namespace velmora
