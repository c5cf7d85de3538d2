/*
 * Holds the per-type validation and default rules of the service forms. Table lists, for each
 * check type, the fields that must be filled, in the order they are tested. FirstFieldProblem
 * walks that list, then the SNMP rules and the line-value checks, and stops at the first message.
 * The row overload works out which optional fields are on from the row's own values and adds the
 * free-space size check. NewServiceRow builds a blank row for a type, with common defaults
 * overlaid by the type's Defaults entry; ScheduleProblem and PortRangeProblem check the schedule
 * and port fields separately.
 */
#include "store/ServiceRules.h"

#include "store/ServiceRecords.h"
#include "store/SnmpRules.h"
#include "store/ValueTables.h"
#include "foundation/CleanText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>

namespace velmora {

namespace {

// The four builders fill RequiredField as column, label, whether the value must be a number, and
// whether it is checked only when its option is on.
RequiredField Text(const char* column, const char* label) { return {column, label, false, false}; }
RequiredField Number(const char* column, const char* label) { return {column, label, true, false}; }
RequiredField TextWhen(const char* column, const char* label) { return {column, label, false, true}; }
RequiredField NumberWhen(const char* column, const char* label) { return {column, label, true, true}; }

// Host, port and the usual two timeouts, labelled with the type's name.
std::vector<RequiredField> Connection(const std::string& name, const char* port) {
    // Only whether port is null matters: a non-null value adds a numeric field on the column port,
    // labelled e.g. "TCP Port"; both timeouts are always added.
    std::vector<RequiredField> f = {{"ip", name + " Host", false, false}};
    if (port) {
        f.push_back({"port", name + " Port", true, false});
    }
    f.push_back({"timeout", name + " Connection Timeout", true, false});
    f.push_back({"read_timeout", name + " Read Timeout", true, false});
    return f;
}

const std::map<std::string, std::vector<RequiredField>, std::less<>>& Table() {
    // Built once. Each vector's order is the order its fields are tested, so the first failing
    // field in it is the one reported. NNTP and FTP start from Connection and have their optional
    // fields appended after it.
    static const std::map<std::string, std::vector<RequiredField>, std::less<>> t = [] {
        std::map<std::string, std::vector<RequiredField>, std::less<>> m;
        m["URL"] = {Text("ip", "URL"), Number("port", "URL Port"), Number("timeout", "URL Connection Timeout"),
                    Number("read_timeout", "URL Read Timeout"), TextWhen("proxy_ip", "URL Proxy IP"),
                    NumberWhen("proxy_port", "URL Proxy Port")};
        m["Ping"] = {Text("ip", "Ping IP"), Number("timeout", "Ping Receive Timeout")};
        m["TCP"] = Connection("TCP", "port");
        m["UDP"] = {Text("ip", "UDP Host"), Number("port", "UDP Port"), Number("buffer_size", "UDP Buffer Size"),
                    Number("timeout", "UDP Receive Timeout")};
        for (const char* name : {"SMTP", "POP3", "IMAP", "NNTP", "Rsh", "Telnet"}) {
            m[name] = Connection(name, "port");
        }
        m["FTP"] = Connection("FTP", "port");
        m["FTP"].push_back(TextWhen("proxy_ip", "FTP Proxy IP"));
        m["FTP"].push_back(NumberWhen("proxy_port", "FTP Proxy Port"));
        m["NNTP"].push_back(TextWhen("nntp_group", "NNTP Group"));
        m["DNS"] = {Text("ip", "DNS Host"), Number("port", "DNS Port"), Number("timeout", "DNS Waiting Time"),
                    TextWhen("dns_expect_ip_domain", "DNS Expect IP/Domain")};
        m["SNTP"] = {Text("ip", "SNTP Host"), Number("port", "SNTP Port"), Number("buffer_size", "SNTP Buffer Size"),
                     Number("timeout", "SNTP Receive Timeout"),
                     NumberWhen("sntp_time_different", "SNTP Time Different")};
        m["MySQL"] = {Text("ip", "Database Host"), Number("port", "Database Port"),
                      Text("database_name", "Database Name")};
        // The three WMI types share host and namespace; the process and share types add
        // wmi_process_name under different labels, and the free-space size is checked only by the
        // row overload of FirstFieldProblem.
        const std::vector<RequiredField> wmi = {Text("ip", "WMI Computer Name"), Text("wmi_namespace", "WMI Name Space")};
        m["WMI HD Freespace"] = wmi;
        m["WMI Process"] = wmi;
        m["WMI Process"].push_back(Text("wmi_process_name", "WMI Process Name"));
        m["WMI Share Folder"] = wmi;
        m["WMI Share Folder"].push_back(Text("wmi_process_name", "WMI Share Folder(s) Name"));
        m["SNMP"] = {Text("ip", "SNMP Host"), Number("port", "SNMP Port"), Number("timeout", "SNMP Timeout"),
                     Text("snmp_oid", "SNMP OID")};
        return m;
    }();
    return t;
}

std::string Trimmed(std::string_view s) {
    // Casting to unsigned char keeps std::isspace defined for bytes above 127.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// The default of each column a type's form fills, where it is not empty.
const std::map<std::string, std::vector<std::pair<const char*, const char*>>, std::less<>>& Defaults() {
    // NewServiceRow applies these after the common defaults, so these win; the doubled backslash
    // is a C++ escape and is stored as one.
    static const std::map<std::string, std::vector<std::pair<const char*, const char*>>, std::less<>> d = {
        {"URL", {{"port", "80"}, {"timeout", "5000"}, {"read_timeout", "5000"}, {"url_method", "Get"},
                 {"url_max_redirect", "10"}, {"url_content_type", "text/html"}, {"url_user_agent", "Mozilla/3.0"},
                 {"url_accept", "text/html, */*"}}},
        {"Ping", {{"timeout", "5000"}}},
        {"TCP", {{"timeout", "5000"}, {"read_timeout", "5000"}}},
        {"UDP", {{"buffer_size", "8192"}, {"timeout", "5000"}}},
        {"SMTP", {{"port", "25"}, {"timeout", "5000"}, {"read_timeout", "5000"}}},
        {"POP3", {{"port", "110"}, {"timeout", "5000"}, {"read_timeout", "5000"}}},
        {"IMAP", {{"port", "143"}, {"timeout", "5000"}, {"read_timeout", "5000"}}},
        {"FTP", {{"port", "21"}, {"timeout", "5000"}, {"read_timeout", "5000"}}},
        {"DNS", {{"port", "53"}, {"timeout", "5000"}}},
        {"NNTP", {{"port", "119"}, {"timeout", "5000"}, {"read_timeout", "5000"}}},
        {"SNTP", {{"port", "123"}, {"buffer_size", "8192"}, {"timeout", "5000"}}},
        {"Rsh", {{"port", "514"}, {"timeout", "5000"}, {"read_timeout", "5000"}}},
        {"Telnet", {{"port", "23"}, {"timeout", "5000"}, {"read_timeout", "5000"}}},
        {"MySQL", {{"port", "3306"}}},
        {"WMI Process", {{"wmi_namespace", "root\\CIMV2"}}},
        {"WMI HD Freespace", {{"wmi_namespace", "root\\CIMV2"}}},
        {"WMI Share Folder", {{"wmi_namespace", "root\\CIMV2"}}},
        {"SNMP", {{"port", "161"}, {"timeout", "5000"}, {"snmp_version", "2c"}, {"snmp_community", "public"},
                  {"snmp_auth_protocol", "SHA"}}},
    };
    return d;
}

} // namespace

const std::vector<RequiredField>& RequiredFields(std::string_view type) {
    // An unknown type gets a static empty list, so it has no required fields.
    static const std::vector<RequiredField> none;
    const auto it = Table().find(type);
    return it == Table().end() ? none : it->second;
}

bool ParseWholeNumber(std::string_view text, long long* value) {
    // Example: " +42 " gives 42, while "++4", "" and "4 2" fail. One leading '+' is dropped and a
    // second one refused, since from_chars accepts '-' but not '+'. The end check refuses trailing
    // text, and from_chars reports an error for numbers outside long long.
    std::string t = Trimmed(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty() || t[0] == '+') return false;
    long long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return false;
    if (value) *value = v;
    return true;
}

std::string RequiredFieldProblem(const RequiredField& field, const std::string& text) {
    // A text field fails only when its text is empty.
    if (!field.number) {
        return text.empty() ? field.label + " field is empty." : std::string();
    }
    // Example: a port of "70000" fails the port range while a timeout of "70000" passes; "0" fails
    // for every numeric field.
    long long v = 0;
    // The columns are 32-bit integers (a larger number would be stored as something else),
    // and a port ends at 65535.
    if (!ParseWholeNumber(text, &v) || v == 0 || v < INT32_MIN || v > INT32_MAX ||
        (field.column == "port" && (v < 0 || v > 65535))) {
        return field.label + " is invalid integer, zero or empty.";
    }
    return {};
}

std::optional<FieldProblem> FirstFieldProblem(std::string_view type,
                                              const std::function<std::string(const std::string&)>& text,
                                              const std::function<bool(const std::string&)>& optionOn) {
    // Optional fields are skipped unless optionOn returns true for their column. The required
    // fields, then the SNMP rules, then the line values are tried in that order, and only the
    // first problem is returned.
    for (const RequiredField& f : RequiredFields(type)) {
        if (f.whenOption && !optionOn(f.column)) continue;
        const std::string m = RequiredFieldProblem(f, text(f.column));
        if (!m.empty()) return FieldProblem{f.column, m};
    }
    if (type == "SNMP") {
        if (auto p = FirstSnmpProblem(text)) return FieldProblem{p->column, p->message};
    }
    return FirstLineValueProblem(type, text);
}

const std::vector<std::pair<std::string, std::string>>& LineValueColumns() {
    // Each pair is a column and the label shown after the type name; the list order is the order
    // problems are looked for.
    static const std::vector<std::pair<std::string, std::string>> columns = {
        {"username", "User ID"},
        {"password", "Password"},
        {"proxy_username", "Proxy Username"},
        {"proxy_password", "Proxy Password"},
        {"nntp_group", "Group"},
        {"imap_mailbox", "Mailbox"},
        {"ftp_account", "Account"},
        {"smtp_mail_agent", "Mail Agent"},
        {"rsh_host_username", "Host Username"},
        {"rsh_client_username", "Client Username"},
        {"url_header_data", "Header Info"},
        {"url_cookie", "Cookie"},
        {"url_user_agent", "User Agent"},
        {"url_referer", "Referer"},
        {"url_accept", "Accept"},
        {"url_accept_charSet", "Accept Charset"},
        {"url_accept_encoding", "Accept Encoding"},
        {"url_accept_language", "Accept Language"},
        {"url_content_type", "Content Type"},
        {"url_content_version", "Content Version"},
        {"url_content_language", "Content Language"},
        {"url_content_encoding", "Content Encoding"},
    };
    return columns;
}

std::optional<FieldProblem> FirstLineValueProblem(std::string_view type,
                                                  const std::function<std::string(const std::string&)>& text) {
    for (const auto& [column, label] : LineValueColumns()) {
        // The forms of the URL and MySQL types call the user field "Username".
        const std::string name = column == "username" && (type == "URL" || type == "MySQL") ? "Username" : label;
        const std::string m = LineValueProblem(std::string(type) + " " + name, text(column));
        if (!m.empty()) return FieldProblem{column, m};
    }
    return std::nullopt;
}

std::optional<FieldProblem> FirstLineValueProblem(const ServiceRow& row) {
    // Reads every column straight from the row.
    return FirstLineValueProblem(row.Get("service"), [&](const std::string& c) { return row.Get(c); });
}

std::optional<FieldProblem> FirstFieldProblem(const ServiceRow& row) {
    // A row shows the proxy option as a proxy host or port given. The result checks (DNS,
    // NNTP, SNTP) show only as their value, which is then never empty: they need no test.
    const auto given = [&](const char* c) {
        // Text that is blank after trimming, or "0", counts as not given, so a proxy port of 0
        // alone leaves the proxy off.
        const std::string v = Trimmed(row.Get(c));
        return !v.empty() && v != "0";
    };
    const bool proxy = given("proxy_ip") || given("proxy_port");
    // Only proxy_ip and proxy_port can be on; every other optional field is skipped.
    auto problem = FirstFieldProblem(
        row.Get("service"), [&](const std::string& c) { return row.Get(c); },
        [&](const std::string& c) { return (c == "proxy_ip" || c == "proxy_port") && proxy; });
    // Runs only when no earlier problem was found. The stored size must parse and equal one of the
    // FreeSpaceSizes exactly, so an unlisted value or empty text asks for a selection.
    if (!problem && row.Get("service") == "WMI HD Freespace") {
        long long bytes = 0;
        const auto& sizes = FreeSpaceSizes();
        if (!ParseWholeNumber(row.Get("wmi_freespace"), &bytes) ||
            std::none_of(sizes.begin(), sizes.end(), [&](const FreeSpaceSize& s) { return s.bytes == bytes; })) {
            problem = FieldProblem{"wmi_freespace", "Please select the freespace size."};
        }
    }
    return problem;
}

const std::vector<int>& MinutelySteps() {
    // The only minute values a minutely schedule accepts.
    static const std::vector<int> steps = {1, 2, 3, 4, 5, 6, 10, 15, 20, 30};
    return steps;
}

// Checks run in order. An unknown method, an empty minute, or an empty hour for daily asks for a
// method; non-numeric text asks for valid values; a minutely minute must be one of the steps;
// otherwise the minute must be 0 to 59 and, for daily only, the hour 0 to 23. Example: hourly with
// "75" fails, minutely with "7" fails, and minutely with "15" passes.
std::string ScheduleProblem(const std::string& method, const std::string& hour, const std::string& minute) {
    const std::string select = "Please select the scheduling method.";
    const std::string valid = "Please select valid minute and hour.";
    const bool daily = method == kScheduleDaily;
    if (method != kScheduleHourly && !daily && method != kScheduleMinutely) return select;
    if (minute.empty() || (daily && hour.empty())) return select;
    long long m = 0, h = 0;
    if (!ParseWholeNumber(minute, &m) || (daily && !ParseWholeNumber(hour, &h))) return valid;
    if (method == kScheduleMinutely) {
        const auto& s = MinutelySteps();
        return std::find(s.begin(), s.end(), m) == s.end() ? valid : std::string();
    }
    if (m < 0 || m > 59 || (daily && (h < 0 || h > 23))) return valid;
    return {};
}

ServiceRow NewServiceRow(const std::string& type) {
    // Every column but id, service_status and last_access is set, numeric ones to "0" and text to
    // "", so the insert writes each later column LeftOff does not drop. The common values follow,
    // and the type's Defaults entry comes last; e.g. URL's port 80 replaces "0".
    ServiceRow row;
    for (const std::string& c : ServiceRow::ColumnNames()) {
        if (c != "id" && c != "service_status" && c != "last_access") {
            row.Set(c, IsNumericServiceColumn(c) ? "0" : "");
        }
    }
    row.Set("service", type);
    row.Set("status", kStatusStart);
    row.Set("no_of_cons_alarm", "1");
    row.Set("current_no_of_cons_alarm", "0");
    row.Set("reset_to_zero", "1");
    row.Set("keep_on_sending", "1");
    // Each alarm flag and its recovery_ twin are set to kNo, the webhook pair included.
    for (const char* c : {"alarm_email", "alarm_smpp", "alarm_httpsms", "alarm_syslog", "alarm_snmp", "alarm_snpp",
                          "alarm_webhook"}) {
        row.Set(c, kNo);
        row.Set(std::string("recovery_") + c, kNo);
    }
    // The first entries of the syslog lists serve as defaults.
    row.Set("alarm_syslog_facility", SyslogFacilities().front());
    row.Set("alarm_syslog_severity", SyslogSeverities().front());
    row.Set("alarm_snmp_version", "1");
    row.Set("alarm_snmp_trap_community", "public");
    for (const char* c : {"ssl_enable", "ssl_peer", "ssl_once", "ssl_fail"}) {
        row.Set(c, kNo);
    }
    const auto it = Defaults().find(type);
    if (it != Defaults().end()) {
        for (const auto& [c, v] : it->second) row.Set(c, v);
    }
    return row;
}

// The label, and whether a port is required, come from the type's required fields. A number from 1
// to 65535 always passes, and a type without a required port also accepts empty text or 0.
// Example: Ping with "" passes, TCP with "" gives "TCP Port must be a number from 1 to 65535.",
// and "x" fails for every type, labelled "Port" when no port is required.
std::string PortRangeProblem(const ServiceRow& row) {
    std::string label = "Port";
    bool required = false;
    for (const RequiredField& f : RequiredFields(row.Get("service"))) {
        if (f.column == "port") {
            label = f.label;
            required = true;
        }
    }
    long long v = 0;
    const bool number = ParseWholeNumber(row.Get("port"), &v);
    if (number && v >= 1 && v <= 65535) return {};
    if (!required && (row.Get("port").empty() || (number && v == 0))) return {};
    return label + " must be a number from 1 to 65535.";
}

} // namespace velmora
