// velmoractl alarm: one test delivery over one alarm method, with the stored settings of
// alarm_method or values given on the command line over them.
#include "Command.h"
#include "ServiceFlags.h"

#include "alarms/CreateAlarmSender.h"
#include "alarms/ThreadSysLog.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/Program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace velmora::cli {

namespace {

} // namespace

// The alarm_method columns that a column option may set; MethodColumnAllowed refuses any other
// name with a UsageError.
const std::vector<std::string>& AlarmMethodColumns() {
    static const std::vector<std::string> c = {
        "enable", "ip", "port", "authenticate", "username", "password", "proxy_ip", "proxy_port",
        "proxy_username", "proxy_password", "url_method", "field_msisdn", "field_message", "smtp_mail_agent",
        "smtp_from_address", "sms_oa", "sms_version", "sms_system_type", "sms_ton", "sms_npi", "sms_dest_ton",
        "sms_dest_npi", "sms_orig_ton", "sms_orig_npi", "snmp_trap_port", "snmp_local_engine_id",
        "snmp_localhost", "timeout", "read_timeout", "retry", "smtp_starttls", "tls_verify", "tls_ca",
        "webhook_body", "webhook_headers"};
    return c;
}

namespace {

void MethodColumnAllowed(const std::string& column) {
    const auto& cols = AlarmMethodColumns();
    if (std::find(cols.begin(), cols.end(), column) == cols.end())
        throw UsageError{"unknown alarm_method column \"" + column + "\""};
}

// Maps one --param name to its AlarmParams field. Numeric fields go through atoi or atoll, so a
// non-numeric value becomes 0, and a syslog severity outside the eight listed names is refused.
void SetParam(AlarmParams& p, const std::string& column, const std::string& value) {
    if (column == "alarm_syslog_facility") p.alarm_syslog_facility = value;
    else if (column == "alarm_syslog_severity") {
        if (!IsSysLogSeverity(value))
            throw UsageError{"unknown syslog severity \"" + value +
                             "\" (Emergency, Alert, Critical, Error, Warning, Notice, Informational or Debug)"};
        p.alarm_syslog_severity = value;
    }
    else if (column == "alarm_snmp_version") p.alarm_snmp_version = std::atoi(value.c_str());
    else if (column == "alarm_snmp_trap_oid") p.alarm_snmp_trap_oid = value;
    else if (column == "alarm_snmp_trap_community") p.alarm_snmp_trap_community = value;
    else if (column == "alarm_snmp_trap_enterprise") p.alarm_snmp_trap_enterprise = value;
    else if (column == "alarm_snmp_trap_username") p.alarm_snmp_trap_username = value;
    else if (column == "alarm_snmp_trap_password") p.alarm_snmp_trap_password = value;
    // What a webhook's body tells about the service.
    else if (column == "kind") p.kind = value;
    else if (column == "time") p.time = value;
    else if (column == "service_id") p.service_id = std::atoll(value.c_str());
    else if (column == "title") p.title = value;
    else if (column == "host") p.host = value;
    else if (column == "port") p.port = value;
    else if (column == "type") p.type = value;
    else throw UsageError{"unknown alarm parameter \"" + column + "\""};
}

} // namespace

int RunAlarm(const std::vector<std::string>& argsIn) {
    Arguments args(argsIn);
    std::string method, to, message;
    bool haveMethod = false, haveTo = false, haveMessage = false, noDb = false, passwordFromStdin = false;
    std::vector<std::pair<std::string, std::string>> sets;
    AlarmParams params;
    // A webhook test says what it is; --param changes any of it.
    params.time = FormatDateTime(Now());
    params.title = "Test alarm";
    while (args.Next()) {
        // Each branch uses the comma operator to store the value and mark it as given in one
        // statement.
        if (args.Is("--method")) method = args.Value(), haveMethod = true;
        else if (args.Is("--to")) to = args.Value(), haveTo = true;
        else if (args.Is("--message")) message = args.Value(), haveMessage = true;
        else if (TakeColumnOption(args, sets, passwordFromStdin, MethodColumnAllowed)) {
        } else if (args.Is("--param")) {
            auto kv = SplitAssignment("--param", args.Value());
            SetParam(params, kv.first, kv.second);
        } else if (args.Is("--no-db")) {
            args.NoValue();
            noDb = true;
        } else args.Unknown();
    }
    // A webhook goes to the method's own URL: no recipient, and a test text when none is given.
    if (haveMethod && method == kMethodWebhook && !haveMessage) message = "Testing Alarm Message", haveMessage = true;
    if (haveMethod && method == kMethodWebhook) haveTo = true;
    if (!haveMethod || !haveTo || !haveMessage) throw UsageError{"--method, --to and --message are required"};
    static const char* methods[] = {kMethodEmail, kMethodSms,  kMethodSmsHttp, kMethodSysLog,
                                    kMethodSnmp,  kMethodSnpp, kMethodWebhook};
    // The method is checked only after the loop, against the seven names that the message lists.
    if (std::none_of(std::begin(methods), std::end(methods), [&](const char* m) { return method == m; }))
        throw UsageError{"unknown method \"" + method +
                         "\" (Email, SMS, \"SMS by HTTP\", SysLog, SNMP, SNPP or Webhook)"};
    // The password of the method's login (mail server, SMS centre or gateway, pager server).
    if (passwordFromStdin) ApplyPasswordFromStdin(sets, "password");
    if (const int rc = PrepareProgram("alarm", args.AppDir())) return rc;

    // The method's stored row (the last of its type), then the --set values over it.
    AlarmRow row;
    std::vector<AlarmRow> extra;
    // With --no-db the row starts empty and ends up holding only the type, the --set values and
    // enable.
    if (!noDb) {
        Program().echoLogToStderr = true;
        if (const int rc = OpenDatabase("alarm", false, " (--no-db sends with the --set values alone)")) return rc;
        ZUVOzedovUzivara& db = Database();
        try {
            // Every matching row is assigned in turn, so the last row of this type in the query's
            // order wins; with none, the row stays empty.
            for (const AlarmRow& r : ReadAlarmRows(db, "select * from alarm_method"))
                if (r.count("type") && r.at("type") == method) row = r;
            extra = ReadAlarmRows(db, "select * from alarm_method_extra_fields");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmoractl alarm: %s\n", e.what());
            return kExitFailed;
        }
    }
    // The type is fixed to the chosen method, then the --set values are copied over the stored
    // ones, column by column.
    row["type"] = method;
    for (const auto& [column, v] : sets) row[column] = v;
    // A test send goes out whatever the stored switch says, so it is loaded as enabled
    // (this also brings in the extra POST fields of an "SMS by HTTP" Post method).
    row["enable"] = "1";
    AlarmMethodSettings settings;
    // The settings are built from this single row alone, so no other stored method plays a part in
    // the test.
    LoadAlarmMethods(settings, {row}, extra, HostVariant::Console);

    const bool json = args.Json();
    // Prints one result as JSON or as text and turns it into the exit code: kExitOk only when the
    // sender reports that it sent.
    const auto report = [&](const std::string& text, bool sent, const int* responseCode) {
        if (json) {
            std::printf("{\"method\": %s, \"to\": %s, \"sent\": %s, \"status\": \"%s\", \"result_text\": %s",
                        JsonText(method).c_str(), JsonText(to).c_str(), sent ? "true" : "false",
                        sent ? "Sent" : "Error", JsonText(text).c_str());
            if (responseCode) std::printf(", \"response_code\": %d", *responseCode);
            std::printf("}\n");
        } else {
            std::printf("%s\nstatus: %s\n", text.c_str(), sent ? "Sent" : "Error");
            if (responseCode) std::printf("response_code: %d\n", *responseCode);
        }
        return sent ? kExitOk : kExitFailed;
    };
    TrapSender trapSender;
    std::unique_ptr<AlarmSender> sender;
    try {
        // An exception while the sender is created is reported as a failed send rather than passed
        // on.
        sender = CreateAlarmSender(settings, trapSender, method, to, message, params);
    } catch (const std::exception& e) {
        return report("ERR00402 : Creating thread error. : " + std::string(e.what()), false, nullptr);
    }
    sender->Run();
    // An error raised inside the sender with no status set is reported through its poolMessage
    // instead of result_text.
    if (sender->poolOutcome == PoolOutcome::RaisedError && sender->status.empty()) {
        return report(sender->poolMessage, false, nullptr);
    }
    // Only SMS by HTTP and Webhook report a response code; for the other methods it is left out of
    // the output.
    const bool withCode = method == kMethodSmsHttp || method == kMethodWebhook;
    return report(sender->result_text, sender->sent, withCode ? &sender->response_code : nullptr);
}

} // namespace velmora::cli
