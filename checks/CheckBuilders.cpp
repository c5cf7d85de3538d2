/*
 * Turns a service row into a runnable check. BuildCheck looks up the row's "service" column among
 * the check types and fills a CheckBuild with the alarm context. For types that support TLS and
 * have ssl_enable "y", it also fills the TLS settings. It then hands the row and the CheckBuild to
 * the type's build function and attaches the limits read from the row to the result. A shared
 * peer-certificate holder goes into both the TLS settings and the limits, so certificates recorded
 * during the handshake can be judged against certWarnDays.
 */
#include "checks/CheckBuilders.h"

#include <algorithm>
#include <strings.h>

namespace velmora {

// Linear scan by exact, case-sensitive name; an unknown name gives nullptr, and repeated names
// resolve to the first match.
const CheckType* FindCheckType(std::string_view name) {
    for (const CheckType& t : CheckTypes()) {
        if (name == t.name) {
            return &t;
        }
    }
    return nullptr;
}

CheckContext ContextFromRow(const ServiceRow& row, std::string origin) {
    CheckContext c;
    c.origin = std::move(origin);
    c.id = row.GetInt("id");
    c.no_of_cons_alarm = static_cast<int>(row.GetInt("no_of_cons_alarm"));
    c.current_no_of_cons_alarm = static_cast<int>(row.GetInt("current_no_of_cons_alarm"));
    c.reset_to_zero = static_cast<int>(row.GetInt("reset_to_zero"));
    c.keep_on_sending = static_cast<int>(row.GetInt("keep_on_sending"));
    c.alarm_email = row.GetYes("alarm_email");
    c.alarm_smpp = row.GetYes("alarm_smpp");
    c.alarm_httpsms = row.GetYes("alarm_httpsms");
    c.alarm_syslog = row.GetYes("alarm_syslog");
    c.alarm_snmp = row.GetYes("alarm_snmp");
    c.alarm_snpp = row.GetYes("alarm_snpp");
    c.recovery_alarm_email = row.GetYes("recovery_alarm_email");
    c.recovery_alarm_smpp = row.GetYes("recovery_alarm_smpp");
    c.recovery_alarm_httpsms = row.GetYes("recovery_alarm_httpsms");
    c.recovery_alarm_syslog = row.GetYes("recovery_alarm_syslog");
    c.recovery_alarm_snmp = row.GetYes("recovery_alarm_snmp");
    c.recovery_alarm_snpp = row.GetYes("recovery_alarm_snpp");
    c.alarm_webhook = row.GetYes("alarm_webhook");
    c.recovery_alarm_webhook = row.GetYes("recovery_alarm_webhook");
    c.title = row.Get("title");
    c.service_status = row.Get("service_status");
    c.alarm_syslog_facility = row.Get("alarm_syslog_facility");
    c.alarm_syslog_severity = row.Get("alarm_syslog_severity");
    c.alarm_snmp_version = static_cast<int>(row.GetInt("alarm_snmp_version"));
    c.alarm_snmp_trap_oid = row.Get("alarm_snmp_trap_oid");
    c.alarm_snmp_trap_community = row.Get("alarm_snmp_trap_community");
    c.alarm_snmp_trap_enterprise = row.Get("alarm_snmp_trap_enterprise");
    c.alarm_snmp_trap_username = row.Get("alarm_snmp_trap_username");
    c.alarm_snmp_trap_password = row.Get("alarm_snmp_trap_password");
    return c;
}

net::TlsSettings TlsSettingsFromRow(const ServiceRow& row) {
    net::TlsSettings::Columns c;
    c.method = row.Get("ssl_method");
    c.mode = row.Get("ssl_mode");
    c.certFile = row.Get("ssl_cert_file");
    c.keyFile = row.Get("ssl_key_file");
    c.rootCertFile = row.Get("ssl_root_cert_file");
    c.cipherList = row.Get("ssl_cipher_list");
    c.verifyDepth = row.Get("ssl_verify_depth");
    c.verifyDirs = row.Get("ssl_verify_dirs");
    c.peer = row.Get("ssl_peer");
    c.fail = row.Get("ssl_fail");
    c.once = row.Get("ssl_once");
    return net::TlsSettings::FromColumns(c);
}

CheckLimits LimitsFromRow(const ServiceRow& row, bool tls) {
    CheckLimits l;
    // Negative limits are clamped to 0.
    l.responseLimitMs = std::max(0LL, row.GetInt("response_limit_ms"));
    // The warning days and the certificate holder are set only for TLS checks with a positive
    // cert_warn_days; otherwise neither is set here.
    if (tls && row.GetInt("cert_warn_days") > 0) {
        l.certWarnDays = row.GetInt("cert_warn_days");
        l.peerCertificates = std::make_shared<net::PeerCertificates>();
    }
    return l;
}

std::string PortFromRow(const ServiceRow& row) { return std::to_string(row.GetInt("port")); }

std::string NormaliseUrl(const std::string& address, bool ssl) {
    if (address.empty()) {
        return address;
    }
    if (strncasecmp(address.c_str(), "HTTP://", 7) == 0 || strncasecmp(address.c_str(), "HTTPS://", 8) == 0) {
        return address;
    }
    return (ssl ? "https://" : "http://") + address;
}

std::unique_ptr<CheckItem> BuildCheck(const ServiceRow& row, const std::string& origin) {
    const CheckType* type = FindCheckType(row.Get("service"));
    // Unknown types and types without a build function yield nullptr rather than an exception.
    if (!type || !type->build) {
        return nullptr;
    }
    try {
        CheckBuild b;
        b.context = ContextFromRow(row, origin);
        b.tls = type->tls && row.Get("ssl_enable") == "y";
        if (b.tls) {
            b.tlsSettings = TlsSettingsFromRow(row);
        }
        CheckLimits limits = LimitsFromRow(row, b.tls);
        // When certificates are collected, the TLS settings and the limits point at one shared
        // holder, so what the handshake records is what the limits later see.
        b.tlsSettings.peerCertificates = limits.peerCertificates;
        std::unique_ptr<CheckItem> check = type->build(row, b);
        if (check) {
            // Assigned after the build, so these limits replace whatever the build function left
            // in check->limits.
            check->limits = std::move(limits);
        }
        return check;
    } catch (const std::exception& e) {
        // Only std::exception-derived errors are wrapped with the type's error code; anything else
        // propagates unchanged.
        throw CheckBuildError(type->errorCode, e.what());
    }
}

} // namespace velmora
