/*
 * Turns alarm method settings, routing flags and contacts into a list of Delivery entries, and a
 * finished AlarmSender into a log line, without doing I/O. ContactDeliveries and ServerDeliveries
 * together give all recipients of one message. NeedsContacts tells the caller whether the
 * contacts, read with ContactQueryText, are needed at all. WebhookShownAddress keeps a webhook
 * URL's path and query out of what is listed.
 */
#include "Dispatch.h"

#include "net/CurlSupport.h"

#include <cstdio>

namespace velmora {

// Names are compared exactly. "SMS by HTTP" and the webhook method have no host here and get "".
std::string MethodHost(const AlarmMethodSettings& methods, const std::string& method) {
    if (method == kMethodEmail)
        return methods.email.host;
    if (method == kMethodSms)
        return methods.sms.host;
    if (method == kMethodSysLog)
        return methods.syslog.host;
    if (method == kMethodSnmp)
        return methods.snmp.host;
    if (method == kMethodSnpp)
        return methods.snpp.host;
    return "";
}

// Syslog, SNMP and webhook go to the methods' own servers rather than to contacts, so they do not
// count.
bool NeedsContacts(const AlarmMethodSettings& methods) {
    return methods.email.enabled || methods.sms.enabled || methods.smsHttp.enabled ||
           methods.snpp.enabled;
}

// The id is joined in through std::to_string, so only a number can enter the query text.
std::string ContactQueryText(long long serviceId) {
    return "Select contact_person.name as name, contact_person.email as "
           "email,contact_person.sms as sms, contact_person.pager_id as pager_id from "
           "service_contact_person,contact_person where "
           "service_contact_person.contact_person_id=contact_person.id and "
           "service_contact_person.service_id=" +
           std::to_string(serviceId);
}

std::vector<Delivery> ContactDeliveries(const AlarmMethodSettings& methods,
                                        const RoutingFlags& flags,
                                        const std::vector<Contact>& contacts) {
    std::vector<Delivery> out;
    // E-mail addresses are gathered over all contacts and sent as one delivery after the
    // per-contact ones. Example: "a@x", "", "b@y" become "a@x;b@y".
    std::string emails;
    for (const Contact& c : contacts) {
        if (!c.email.empty()) {
            if (!emails.empty()) {
                emails += ";";
            }
            emails += c.email;
        }
        // A contact with an SMS number can produce two deliveries, over SMPP and by HTTP, when
        // both methods are enabled and flagged.
        if (methods.sms.enabled && flags.smpp && !c.sms.empty()) {
            out.push_back({kMethodSms, c.sms});
        }
        if (methods.smsHttp.enabled && flags.httpsms && !c.sms.empty()) {
            out.push_back({kMethodSmsHttp, c.sms});
        }
        if (methods.snpp.enabled && flags.snpp && !c.pager_id.empty()) {
            out.push_back({kMethodSnpp, c.pager_id});
        }
    }
    // With no contacts, or none with an address, no e-mail delivery is made even when it is
    // enabled and flagged.
    if (methods.email.enabled && flags.email && !emails.empty()) {
        out.push_back({kMethodEmail, emails});
    }
    return out;
}

std::vector<Delivery> ServerDeliveries(const AlarmMethodSettings& methods,
                                       const RoutingFlags& flags) {
    std::vector<Delivery> out;
    // A method that is enabled and flagged but has no host or URL is skipped without a trace.
    if (methods.syslog.enabled && flags.syslog && !methods.syslog.host.empty()) {
        out.push_back({kMethodSysLog, methods.syslog.host});
    }
    if (methods.snmp.enabled && flags.snmp && !methods.snmp.host.empty()) {
        out.push_back({kMethodSnmp, methods.snmp.host});
    }
    if (methods.webhook.enabled && flags.webhook && !methods.webhook.url.empty()) {
        out.push_back({kMethodWebhook, WebhookShownAddress(methods.webhook.url)});
    }
    return out;
}

std::string WebhookShownAddress(const std::string& url) {
    const std::string origin = net::UrlOrigin(url);
    // When UrlOrigin yields an empty text, the fixed label "Webhook" is shown so the recipient is
    // never blank.
    return origin.empty() ? "Webhook" : origin;
}

std::string DeliveryFailureLine(const AlarmSender& d) {
    // The empty text means there is nothing to log, so callers must not write it as a line.
    if (d.sent) {
        return "";
    }
    const std::string& m = d.Method();
    // Only the HTTP-SMS line carries the response code; the other methods report their error text.
    if (m == kMethodSmsHttp) {
        return "Alarming Message - HTTP-SMS : Response code=" + std::to_string(d.response_code) +
               " " + d.result_text + " " + d.poolMessage;
    }
    std::string label;
    if (m == kMethodSysLog)
        label = "SysLog";
    else if (m == kMethodEmail)
        label = "SMTP";
    else if (m == kMethodSms)
        label = "SMS";
    else if (m == kMethodSnmp)
        label = "SNMP";
    else if (m == kMethodSnpp)
        label = "SNPP";
    else
        label = m;
    return "Alarming Message - " + label + " : error " + d.result_text + " " + d.poolMessage;
}

} // namespace velmora
