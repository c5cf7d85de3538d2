/*
 * Stores a row as two parallel vectors: a column-name list kept in strictly ascending order and
 * shared between rows through a shared_ptr, and the values at the same positions. Lookups
 * binary-search the names. Set replaces a value in place, or copies the name list before adding a
 * new column so rows still sharing the old list are untouched. LayoutOf and FromSorted together
 * let a query result turn its columns, in any order, into one shared sorted list plus one value
 * vector per row. ColumnNames is separate: it gives the table order used to choose which columns
 * are written, and Find never searches it.
 */
#include "ServiceRow.h"

#include "ValueTables.h"

#include <algorithm>

#include "foundation/IniFile.h"

namespace velmora {

const std::vector<std::string>& ServiceRow::ColumnNames() {
    // The list is in table order, not sorted. The first 95 names are the first-release columns
    // that ServiceRecords counts, so adding a name before position 95 would move the split between
    // first-release and later columns.
    static const std::vector<std::string> names = {
        "id", "service", "ip", "port", "title", "auth_type", "tls_type", "username",
        "password", "schedule_by", "schedule_hour", "schedule_minute", "no_of_cons_alarm",
        "current_no_of_cons_alarm", "reset_to_zero", "keep_on_sending", "last_access",
        "service_status", "status", "timeout", "read_timeout", "proxy_ip", "proxy_port",
        "proxy_username", "proxy_password", "command", "buffer_size", "url_method",
        "url_max_redirect", "url_cookie", "url_header_data", "url_content_encoding",
        "url_content_language", "url_content_type", "url_content_version", "url_user_agent",
        "url_referer", "url_accept", "url_accept_charSet", "url_accept_encoding",
        "url_accept_language", "smtp_mail_agent", "pop3_check_total_msg", "imap_mailbox",
        "ftp_is_passive", "ftp_account", "ftp_client_name", "ftp_client_version",
        "ftp_platform_description", "ftp_proxytype", "dns_query_type", "dns_request_ip_domain",
        "dns_expect_ip_domain", "nntp_group", "sntp_compare_time", "sntp_time_different",
        "rsh_host_username", "rsh_client_username", "database_name", "wmi_namespace",
        "wmi_process_name", "wmi_freespace", "wmi_specified_drive", "alarm_email", "alarm_smpp",
        "alarm_httpsms", "alarm_syslog", "alarm_snmp", "alarm_snpp", "recovery_alarm_email",
        "recovery_alarm_smpp", "recovery_alarm_httpsms", "recovery_alarm_syslog",
        "recovery_alarm_snmp", "recovery_alarm_snpp", "alarm_syslog_facility",
        "alarm_syslog_severity", "alarm_snmp_version", "alarm_snmp_trap_oid",
        "alarm_snmp_trap_community", "alarm_snmp_trap_enterprise", "alarm_snmp_trap_username",
        "alarm_snmp_trap_password", "ssl_enable", "ssl_method", "ssl_mode", "ssl_cert_file",
        "ssl_key_file", "ssl_root_cert_file", "ssl_cipher_list", "ssl_verify_depth",
        "ssl_verify_dirs", "ssl_peer", "ssl_once", "ssl_fail", "alarm_webhook", "recovery_alarm_webhook",
        "snmp_oid", "snmp_version", "snmp_community", "snmp_user", "snmp_auth_protocol",
        "snmp_auth_password", "snmp_priv_protocol", "snmp_priv_password", "snmp_operator", "snmp_value",
        "cert_warn_days", "content_match", "content_match_regex", "content_match_absent", "response_limit_ms",
    };
    return names;
}

// The binary search is valid only because every path that sets names_ keeps them strictly
// ascending; a row with no name list finds nothing.
size_t ServiceRow::Find(std::string_view column) const {
    if (!names_) {
        return std::string::npos;
    }
    const auto it = std::lower_bound(
        names_->begin(), names_->end(), column,
        [](const std::string& name, std::string_view key) { return std::string_view(name) < key; });
    return it != names_->end() && *it == column ? static_cast<size_t>(it - names_->begin())
                                                : std::string::npos;
}

// A present column gives a reference into values_, which a later Set on this row can invalidate;
// an absent one gives a static empty string.
const std::string& ServiceRow::Get(std::string_view column) const {
    static const std::string empty;
    const size_t i = Find(column);
    return i == std::string::npos ? empty : values_[i];
}

long long ServiceRow::GetInt(std::string_view column, long long def) const {
    const auto v = ParseInteger(Get(column));
    return v ? *v : def;
}

bool ServiceRow::GetYes(std::string_view column) const { return IsYes(Get(column)); }

bool ServiceRow::Has(std::string_view column) const { return Find(column) != std::string::npos; }

// Example: with names {"a","c"}, Set("b", "x") copies the list to {"a","b","c"} and inserts "x" at
// position 1, keeping names and values aligned. Every new column copies the whole name list.
void ServiceRow::Set(std::string_view column, std::string value) {
    const size_t i = Find(column);
    if (i != std::string::npos) {
        values_[i] = std::move(value);
        return;
    }
    // A column the row lacks: the names are shared, so the row gets a list of its own.
    auto names = names_ ? std::make_shared<std::vector<std::string>>(*names_)
                        : std::make_shared<std::vector<std::string>>();
    const auto at = std::lower_bound(names->begin(), names->end(), column,
                                     [](const std::string& name, std::string_view key) {
                                         return std::string_view(name) < key;
                                     });
    const auto pos = at - names->begin();
    names->insert(at, std::string(column));
    values_.insert(values_.begin() + pos, std::move(value));
    names_ = std::move(names);
}

ServiceRow ServiceRow::FromSorted(std::shared_ptr<const std::vector<std::string>> names,
                                  std::vector<std::string> values) {
    ServiceRow row;
    // Values are padded with "" or cut to the number of names so the two vectors always match in
    // size; no name list gives an empty row.
    values.resize(names ? names->size() : 0);
    row.names_ = std::move(names);
    row.values_ = std::move(values);
    return row;
}

ServiceRow::Layout ServiceRow::LayoutOf(const std::vector<std::string>& columns) {
    // Example: columns {"port","id","port"} sort to indices {1,0,2}. The stable sort keeps the two
    // port entries in input order, so the later one, index 2, overwrites from; names become
    // {"id","port"} and from becomes {1,2}.
    std::vector<size_t> byName(columns.size());
    for (size_t i = 0; i < byName.size(); ++i) {
        byName[i] = i;
    }
    std::stable_sort(byName.begin(), byName.end(),
                     [&columns](size_t a, size_t b) { return columns[a] < columns[b]; });
    auto names = std::make_shared<std::vector<std::string>>();
    Layout layout;
    for (const size_t i : byName) {
        if (!names->empty() && names->back() == columns[i]) {
            layout.from.back() = i; // equal names: the last one counts
        } else {
            names->push_back(columns[i]);
            layout.from.push_back(i);
        }
    }
    layout.names = std::move(names);
    return layout;
}

std::map<std::string, std::string, std::less<>> ServiceRow::Columns() const {
    // The names are ascending, so each emplace_hint at end() inserts in amortised constant time.
    std::map<std::string, std::string, std::less<>> out;
    for (size_t i = 0; i < values_.size(); ++i) {
        out.emplace_hint(out.end(), (*names_)[i], values_[i]);
    }
    return out;
}

const std::vector<std::string>& ServiceRow::Names() const {
    // A default-constructed row has no name list and reads as having no columns.
    static const std::vector<std::string> none;
    return names_ ? *names_ : none;
}

} // namespace velmora
