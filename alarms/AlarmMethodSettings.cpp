/*
 * Turns rows of the alarm method table (column name to text maps) into the per-method groups of
 * AlarmMethodSettings, normalising hosts and URLs on the way. The anonymous helpers read a column
 * as text or as an integer; a missing column reads as "" and so as 0. LoadAlarmMethods walks the
 * rows in order, picks a group by the exact type text and overwrites that group's fields. After
 * the loop it rebuilds the extra POST fields of the "SMS by HTTP" group from the second row list.
 * Enabled and ParseStartTlsChoice answer questions about already loaded values.
 */
#include "alarms/AlarmMethodSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace velmora {

namespace {

// Works byte by byte through std::tolower in the current C locale. The unsigned char parameter
// keeps bytes above 0x7F from reaching tolower as negative values.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Removes the first occurrence of `what` (compared without regard to case).
std::string RemoveFirstNoCase(const std::string& s, const std::string& what) {
    const auto pos = Lower(s).find(what);
    if (pos == std::string::npos) return s;
    return s.substr(0, pos) + s.substr(pos + what.size());
}

std::string Text(const AlarmRow& row, const char* column) {
    const auto it = row.find(column);
    // A column absent from the row reads as "", the same as a NULL value.
    return it == row.end() ? std::string() : it->second;
}

int Int(const AlarmRow& row, const char* column) {
    const std::string t = Text(row, column);
    // strtol gives 0 for "" or "abc", skips leading blanks, and stops at the first non-digit, so
    // "12ms" reads as 12.
    return static_cast<int>(std::strtol(t.c_str(), nullptr, 10));
}

// "2" and "-1" count as set; "", "0" and "yes" do not.
bool NonZero(const AlarmRow& row, const char* column) { return Int(row, column) != 0; }

} // namespace

// The comparisons are exact and case-sensitive, so "email" is unknown and gives false.
bool AlarmMethodSettings::Enabled(const std::string& method) const {
    if (method == kMethodEmail) return email.enabled;
    if (method == kMethodSms) return sms.enabled;
    if (method == kMethodSmsHttp) return smsHttp.enabled;
    if (method == kMethodSysLog) return syslog.enabled;
    if (method == kMethodSnmp) return snmp.enabled;
    if (method == kMethodSnpp) return snpp.enabled;
    if (method == kMethodWebhook) return webhook.enabled;
    return false;
}

bool ParseStartTlsChoice(const std::string& text, StartTlsChoice& choice) {
    const auto b = text.find_first_not_of(" \t");
    // Only spaces and tabs are trimmed before lowering: "  STARTTLS Required\t" becomes "starttls
    // required". An all-blank text leaves t empty.
    const std::string t = b == std::string::npos ? std::string() : Lower(text.substr(b, text.find_last_not_of(" \t") - b + 1));
    // An empty text counts as "STARTTLS when offered". On a false return `choice` is left as it
    // was.
    if (t.empty() || t == Lower(kStartTlsWhenOffered)) choice = StartTlsChoice::WhenOffered;
    else if (t == Lower(kStartTlsRequired)) choice = StartTlsChoice::Required;
    else if (t == Lower(kStartTlsNever)) choice = StartTlsChoice::Never;
    else return false;
    return true;
}

std::string NormaliseMethodHost(const std::string& ip, HostVariant variant) {
    if (variant == HostVariant::Service) return RemoveFirstNoCase(ip, "http://");
    return RemoveFirstNoCase(RemoveFirstNoCase(Lower(ip), "http://"), "https://");
}

std::string NormaliseGatewayUrl(const std::string& ip) {
    const std::string low = Lower(ip);
    if (low.rfind("http://", 0) == 0 || low.rfind("https://", 0) == 0) return ip;
    return "http://" + ip;
}

void LoadAlarmMethods(AlarmMethodSettings& s, const std::vector<AlarmRow>& methodRows,
                      const std::vector<AlarmRow>& extraRows, HostVariant variant) {
    for (const AlarmRow& r : methodRows) {
        const std::string type = Text(r, "type");
        // The host is derived for every row but is stored only by the Email, SMS, SysLog, SNMP and
        // SNPP groups.
        const std::string host = NormaliseMethodHost(Text(r, "ip"), variant);
        // An unknown type matches no branch, so its row changes nothing.
        if (type == kMethodEmail) {
            auto& g = s.email;
            g.enabled = NonZero(r, "enable");
            g.host = host;
            g.port = Int(r, "port");
            g.mail_agent = Text(r, "smtp_mail_agent");
            g.from_address = Text(r, "smtp_from_address");
            // Kept as the stored integer, unlike the SMS group's authenticate, which is reduced to
            // a bool by NonZero.
            g.authenticate = Int(r, "authenticate");
            g.username = Text(r, "username");
            g.password = Text(r, "password");
            g.timeout = Int(r, "timeout");
            g.read_timeout = Int(r, "read_timeout");
            // The raw text is stored; ParseStartTlsChoice interprets it later.
            g.starttls = Text(r, "smtp_starttls");
            g.tls_verify = NonZero(r, "tls_verify");
            g.tls_ca = Text(r, "tls_ca");
        } else if (type == kMethodSms) {
            auto& g = s.sms;
            g.enabled = NonZero(r, "enable");
            g.host = host;
            g.port = Int(r, "port");
            g.originator = Text(r, "sms_oa");
            g.authenticate = NonZero(r, "authenticate");
            g.username = Text(r, "username");
            g.password = Text(r, "password");
            g.version = Int(r, "sms_version");
            g.system_type = Text(r, "sms_system_type");
            g.ton = Int(r, "sms_ton");
            g.npi = Int(r, "sms_npi");
            g.dest_ton = Int(r, "sms_dest_ton");
            g.dest_npi = Int(r, "sms_dest_npi");
            g.orig_ton = Int(r, "sms_orig_ton");
            g.orig_npi = Int(r, "sms_orig_npi");
            g.timeout = Int(r, "timeout");
        } else if (type == kMethodSmsHttp) {
            auto& g = s.smsHttp;
            g.enabled = NonZero(r, "enable");
            // This URL goes through NormaliseGatewayUrl rather than NormaliseMethodHost, so its
            // case is kept and `variant` has no effect; it is not trimmed.
            g.url = NormaliseGatewayUrl(Text(r, "ip"));
            g.port = Int(r, "port");
            g.method_word = Text(r, "url_method");
            g.authenticate = NonZero(r, "authenticate");
            g.username = Text(r, "username");
            g.password = Text(r, "password");
            g.proxy_host = Text(r, "proxy_ip");
            g.proxy_port = Int(r, "proxy_port");
            g.proxy_username = Text(r, "proxy_username");
            g.proxy_password = Text(r, "proxy_password");
            g.field_msisdn = Text(r, "field_msisdn");
            g.field_message = Text(r, "field_message");
            g.timeout = Int(r, "timeout");
            g.read_timeout = Int(r, "read_timeout");
            g.tls_verify = NonZero(r, "tls_verify");
            g.tls_ca = Text(r, "tls_ca");
        } else if (type == kMethodSysLog) {
            auto& g = s.syslog;
            g.enabled = NonZero(r, "enable");
            g.host = host;
            g.port = Int(r, "port");
            g.timeout = Int(r, "timeout");
        } else if (type == kMethodSnmp) {
            auto& g = s.snmp;
            g.enabled = NonZero(r, "enable");
            g.host = host;
            g.port = Int(r, "port");
            g.trap_port = Int(r, "snmp_trap_port");
            g.local_engine_id = Text(r, "snmp_local_engine_id");
            g.local_host = Text(r, "snmp_localhost");
        } else if (type == kMethodSnpp) {
            auto& g = s.snpp;
            g.enabled = NonZero(r, "enable");
            g.host = host;
            g.port = Int(r, "port");
            g.timeout = Int(r, "timeout");
            g.read_timeout = Int(r, "read_timeout");
        } else if (type == kMethodWebhook) {
            auto& g = s.webhook;
            g.enabled = NonZero(r, "enable");
            const std::string url = Text(r, "ip");
            const auto b = url.find_first_not_of(" \t\r\n");
            g.url = b == std::string::npos ? std::string() : NormaliseGatewayUrl(url.substr(b, url.find_last_not_of(" \t\r\n") - b + 1));
            g.timeout = Int(r, "timeout");
            g.read_timeout = Int(r, "read_timeout");
            g.body = Text(r, "webhook_body");
            g.headers = Text(r, "webhook_headers");
            g.tls_verify = NonZero(r, "tls_verify");
            g.tls_ca = Text(r, "tls_ca");
        }
    }
    // Cleared on every call, so fields from an earlier load go even when no extra rows are added
    // this time.
    s.smsHttp.ExtraPostFields.clear();
    // Reads the group after the loop, so the last "SMS by HTTP" row decides, or the earlier values
    // when there was none. The comparison is exact: "POST" adds no fields.
    if (s.smsHttp.enabled && s.smsHttp.method_word == "Post") {
        for (const AlarmRow& r : extraRows) {
            // One entry per row, in list order, with no escaping. A row without both columns gives
            // "=".
            s.smsHttp.ExtraPostFields.push_back(Text(r, "field_name") + "=" + Text(r, "field_value"));
        }
    }
}

} // namespace velmora
