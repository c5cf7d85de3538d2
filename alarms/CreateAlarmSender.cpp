/*
 * Maps a method name to its sender object and loads the method settings from the database. Loading
 * reads alarm_method once and applies it to a copy to learn whether extra POST fields are needed.
 * It reads alarm_method_extra_fields only in that case, then applies everything to the real
 * settings. Both queries run before `settings` is touched.
 */
#include "alarms/CreateAlarmSender.h"

#include "alarms/ThreadSMS.h"
#include "alarms/ThreadSMTP.h"
#include "alarms/ThreadSNMP.h"
#include "alarms/ThreadSNPP.h"
#include "alarms/ThreadSysLog.h"
#include "alarms/ThreadURL.h"
#include "alarms/ThreadWebhook.h"
#include "store/ZUVOzedovUzivara.h"

namespace velmora {

std::unique_ptr<AlarmSender> CreateAlarmSender(const AlarmMethodSettings& s, TrapSender& trapSender,
                                               const std::string& method, const std::string& recipient,
                                               const std::string& text, const AlarmParams& params) {
    // Names are compared exactly, as in Enabled. The Email message is built before its sender.
    if (method == kMethodEmail)
        return std::make_unique<ThreadSMTP>(s.email, ThreadSMTP::BuildMessage(s.email, recipient, text));
    if (method == kMethodSms) return std::make_unique<ThreadSMS>(s.sms, recipient, text);
    if (method == kMethodSmsHttp) return std::make_unique<ThreadURL>(s.smsHttp, recipient, text);
    if (method == kMethodSysLog) return std::make_unique<ThreadSysLog>(s.syslog, params, text);
    if (method == kMethodSnmp) return std::make_unique<ThreadSNMP>(trapSender, s.snmp, params);
    if (method == kMethodSnpp) return std::make_unique<ThreadSNPP>(s.snpp, recipient, text);
    if (method == kMethodWebhook) return std::make_unique<ThreadWebhook>(s.webhook, text, params);
    // Any other name throws, including one that differs only in case.
    throw UnknownAlarmMethod("Unknown alarm method \"" + method + "\"");
}

std::vector<AlarmRow> ReadAlarmRows(ZUVOzedovUzivara& db, const std::string& sql) {
    const DbResult result = db.Query(sql);
    std::vector<AlarmRow> rows;
    for (const DbRow& r : result) {
        AlarmRow row;
        // Each value is keyed by its column's name; if two columns share a name, the later one
        // wins.
        for (size_t i = 0; i < result.Columns().size(); ++i) row[result.Columns()[i]] = r.At(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

void LoadAlarmMethods(ZUVOzedovUzivara& db, AlarmMethodSettings& settings, HostVariant variant) {
    const std::vector<AlarmRow> methods = ReadAlarmRows(db, "select * from alarm_method");
    // Whether the extra fields are needed is decided by the rows just read.
    AlarmMethodSettings probe = settings;
    LoadAlarmMethods(probe, methods, {}, variant);
    std::vector<AlarmRow> extra;
    if (probe.smsHttp.enabled && probe.smsHttp.method_word == "Post")
        extra = ReadAlarmRows(db, "select * from alarm_method_extra_fields");
    LoadAlarmMethods(settings, methods, extra, variant);
}

} // namespace velmora
