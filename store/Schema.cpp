#include "Schema.h"

#include "MaintenanceStore.h"
#include "PollerTable.h"
#include "RunClaims.h"
#include "ZUVOzedovUzivara.h"

#include "foundation/Messages.h"
#include "foundation/Program.h"
#include "foundation/SystemLog.h"

#include <algorithm>
#include <functional>
#include <map>
#include <cstdio>
#include <sstream>

namespace velmora {

namespace schema {

namespace {

struct Col {
    const char* name;       // nullptr: the primary key element
    const char* type;
    bool notNull;
    const char* def;        // nullptr: no default
    bool autoIncrement;
};

constexpr bool NN = true;
constexpr bool NUL = false;

std::string Element(const Col& c) {
    if (!c.name) {
        return "PRIMARY KEY (id)";
    }
    std::string e = std::string(c.name) + " " + c.type;
    if (c.notNull) {
        e += " NOT NULL";
    }
    if (c.def) {
        e += std::string(" DEFAULT ") + c.def;
    }
    if (c.autoIncrement) {
        e += " AUTO_INCREMENT";
    }
    return e;
}

// `extra`: elements written after the columns (keys of tables made with them).
std::string CreateTable(const std::string& name, const std::vector<Col>& cols,
                        const std::vector<std::string>& extra = {}) {
    std::string s = "create table velmoradb." + name + " (";
    for (size_t i = 0; i < cols.size(); ++i) {
        s += (i ? "," : "") + Element(cols[i]);
    }
    for (const std::string& e : extra) {
        s += "," + e;
    }
    return s + ") ENGINE=InnoDB CHARACTER SET UTF8;";
}

// The invisible row number of a table without a key of its own.
const std::vector<std::string> kRowId = {kRowIdColumn, "PRIMARY KEY (row_id)"};

// A history table's result id (unique) and row id, as the upgrades of the first layout add
// them, in the same order.
std::vector<std::string> HistoryKeys(const std::string& table) {
    return {"result_id BIGINT NULL", "id BIGINT NOT NULL AUTO_INCREMENT", "PRIMARY KEY (id)",
            "UNIQUE INDEX idx_" + table + "_result_id (result_id)",
            std::string("daily_counted ") + kCountedMarkType + " DEFAULT 0",
            "INDEX idx_" + table + "_daily_counted (daily_counted)"};
}

const Col kPrimaryKey{nullptr, nullptr, false, nullptr, false};

const std::vector<Col>& ServiceCols() {
    static const std::vector<Col> cols = {
        {"id", "INTEGER", NN, nullptr, true},
        kPrimaryKey,
        {"service", "VARCHAR(50)", NN, nullptr, false},
        {"ip", "VARCHAR(500)", NN, nullptr, false},
        {"port", "INTEGER", NN, nullptr, false},
        {"title", "VARCHAR(100)", NUL, nullptr, false},
        {"auth_type", "INTEGER", NN, "0", false},
        {"tls_type", "INTEGER", NN, "0", false},
        {"username", "VARCHAR(50)", NUL, nullptr, false},
        {"password", "VARCHAR(50)", NUL, nullptr, false},
        {"schedule_by", "VARCHAR(10)", NN, "\"Hourly\"", false},
        {"schedule_hour", "VARCHAR(2)", NN, "\"00\"", false},
        {"schedule_minute", "VARCHAR(2)", NN, "\"00\"", false},
        {"no_of_cons_alarm", "INTEGER", NN, "0", false},
        {"current_no_of_cons_alarm", "INTEGER", NN, "0", false},
        {"reset_to_zero", "INTEGER", NN, "0", false},
        {"keep_on_sending", "INTEGER", NN, "1", false},
        {"last_access", "DATETIME", NN, "\"0000-00-00 00:00:00\"", false},
        {"service_status", "VARCHAR(10)", NN, "\"Unknown\"", false},
        {"status", "VARCHAR(10)", NN, "\"Start\"", false},
        {"timeout", "INTEGER", NN, "5000", false},
        {"read_timeout", "INTEGER", NN, "5000", false},
        {"proxy_ip", "VARCHAR(500)", NUL, nullptr, false},
        {"proxy_port", "INTEGER", NUL, nullptr, false},
        {"proxy_username", "VARCHAR(50)", NUL, nullptr, false},
        {"proxy_password", "VARCHAR(50)", NUL, nullptr, false},
        {"command", "VARCHAR(100)", NUL, nullptr, false},
        {"buffer_size", "INTEGER", NN, "8192", false},
        {"url_method", "VARCHAR(10)", NUL, nullptr, false},
        {"url_max_redirect", "INTEGER", NN, "1", false},
        {"url_cookie", "VARCHAR(200)", NUL, nullptr, false},
        {"url_header_data", "VARCHAR(200)", NUL, nullptr, false},
        {"url_content_encoding", "VARCHAR(100)", NUL, nullptr, false},
        {"url_content_language", "VARCHAR(100)", NUL, nullptr, false},
        {"url_content_type", "VARCHAR(100)", NUL, nullptr, false},
        {"url_content_version", "VARCHAR(100)", NUL, nullptr, false},
        {"url_user_agent", "VARCHAR(100)", NUL, nullptr, false},
        {"url_referer", "VARCHAR(100)", NUL, nullptr, false},
        {"url_accept", "VARCHAR(100)", NUL, nullptr, false},
        {"url_accept_charSet", "VARCHAR(100)", NUL, nullptr, false},
        {"url_accept_encoding", "VARCHAR(100)", NUL, nullptr, false},
        {"url_accept_language", "VARCHAR(100)", NUL, nullptr, false},
        {"smtp_mail_agent", "VARCHAR(100)", NUL, nullptr, false},
        {"pop3_check_total_msg", "INTEGER", NN, "0", false},
        {"imap_mailbox", "VARCHAR(100)", NUL, nullptr, false},
        {"ftp_is_passive", "INTEGER", NN, "0", false},
        {"ftp_account", "VARCHAR(100)", NUL, nullptr, false},
        {"ftp_client_name", "VARCHAR(100)", NUL, nullptr, false},
        {"ftp_client_version", "VARCHAR(100)", NUL, nullptr, false},
        {"ftp_platform_description", "VARCHAR(500)", NUL, nullptr, false},
        {"ftp_proxytype", "INTEGER", NN, "0", false},
        {"dns_query_type", "INTEGER", NN, "0", false},
        {"dns_request_ip_domain", "VARCHAR(500)", NUL, nullptr, false},
        {"dns_expect_ip_domain", "VARCHAR(500)", NUL, nullptr, false},
        {"nntp_group", "VARCHAR(150)", NUL, nullptr, false},
        {"sntp_compare_time", "INTEGER", NN, "0", false},
        {"sntp_time_different", "INTEGER", NN, "5000", false},
        {"rsh_host_username", "VARCHAR(100)", NUL, nullptr, false},
        {"rsh_client_username", "VARCHAR(100)", NUL, nullptr, false},
        {"database_name", "VARCHAR(150)", NUL, nullptr, false},
        {"wmi_namespace", "VARCHAR(500)", NUL, nullptr, false},
        {"wmi_process_name", "VARCHAR(100)", NUL, nullptr, false},
        {"wmi_freespace", "BIGINT", NN, "0", false},
        {"wmi_specified_drive", "INTEGER", NN, "0", false},
        {"alarm_email", "VARCHAR(1)", NN, "\"n\"", false},
        {"alarm_smpp", "VARCHAR(1)", NN, "\"n\"", false},
        {"alarm_httpsms", "VARCHAR(1)", NN, "\"n\"", false},
        {"alarm_syslog", "VARCHAR(1)", NN, "\"n\"", false},
        {"alarm_snmp", "VARCHAR(1)", NN, "\"n\"", false},
        {"alarm_snpp", "VARCHAR(1)", NN, "\"n\"", false},
        {"recovery_alarm_email", "VARCHAR(1)", NN, "\"n\"", false},
        {"recovery_alarm_smpp", "VARCHAR(1)", NN, "\"n\"", false},
        {"recovery_alarm_httpsms", "VARCHAR(1)", NN, "\"n\"", false},
        {"recovery_alarm_syslog", "VARCHAR(1)", NN, "\"n\"", false},
        {"recovery_alarm_snmp", "VARCHAR(1)", NN, "\"n\"", false},
        {"recovery_alarm_snpp", "VARCHAR(1)", NN, "\"n\"", false},
        {"alarm_syslog_facility", "VARCHAR(50)", NUL, nullptr, false},
        {"alarm_syslog_severity", "VARCHAR(50)", NUL, nullptr, false},
        {"alarm_snmp_version", "INTEGER", NN, "1", false},
        {"alarm_snmp_trap_oid", "VARCHAR(150)", NUL, nullptr, false},
        {"alarm_snmp_trap_community", "VARCHAR(150)", NUL, nullptr, false},
        {"alarm_snmp_trap_enterprise", "VARCHAR(150)", NUL, nullptr, false},
        {"alarm_snmp_trap_username", "VARCHAR(50)", NUL, nullptr, false},
        {"alarm_snmp_trap_password", "VARCHAR(50)", NUL, nullptr, false},
        {"ssl_enable", "VARCHAR(1)", NN, "\"n\"", false},
        {"ssl_method", "INTEGER", NN, "0", false},
        {"ssl_mode", "INTEGER", NN, "0", false},
        {"ssl_cert_file", "VARCHAR(250)", NUL, nullptr, false},
        {"ssl_key_file", "VARCHAR(250)", NUL, nullptr, false},
        {"ssl_root_cert_file", "VARCHAR(250)", NUL, nullptr, false},
        {"ssl_cipher_list", "VARCHAR(250)", NUL, nullptr, false},
        {"ssl_verify_depth", "INTEGER", NN, "1", false},
        {"ssl_verify_dirs", "VARCHAR(250)", NUL, nullptr, false},
        {"ssl_peer", "VARCHAR(1)", NN, "\"n\"", false},
        {"ssl_once", "VARCHAR(1)", NN, "\"n\"", false},
        {"ssl_fail", "VARCHAR(1)", NN, "\"n\"", false},
        {"ack_by", "VARCHAR(50)", NN, "\"\"", false},
        {"ack_comment", "VARCHAR(255)", NN, "\"\"", false},
        {"ack_at", "DATETIME", NUL, nullptr, false},
        {"alarm_webhook", "VARCHAR(1)", NN, "\"n\"", false},
        {"recovery_alarm_webhook", "VARCHAR(1)", NN, "\"n\"", false},
        // The "SNMP" check type: the OID read, how, and what its value is compared with.
        {"snmp_oid", "VARCHAR(500)", NN, "\"\"", false},
        {"snmp_version", "VARCHAR(2)", NN, "\"2c\"", false},
        {"snmp_community", "VARCHAR(150)", NN, "\"\"", false},
        {"snmp_user", "VARCHAR(100)", NN, "\"\"", false},
        {"snmp_auth_protocol", "VARCHAR(10)", NN, "\"\"", false},
        {"snmp_auth_password", "VARCHAR(100)", NN, "\"\"", false},
        {"snmp_priv_protocol", "VARCHAR(10)", NN, "\"\"", false},
        {"snmp_priv_password", "VARCHAR(100)", NN, "\"\"", false},
        {"snmp_operator", "VARCHAR(10)", NN, "\"\"", false},
        {"snmp_value", "VARCHAR(255)", NN, "\"\"", false},
        {"cert_warn_days", "INTEGER", NN, "0", false},
        {"content_match", "VARCHAR(500)", NN, "\"\"", false},
        {"content_match_regex", "VARCHAR(1)", NUL, "\"n\"", false},
        {"content_match_absent", "VARCHAR(1)", NUL, "\"n\"", false},
        {"response_limit_ms", "INTEGER", NN, "0", false},
    };
    return cols;
}

Index Idx(const std::string& name, const std::string& statement) { return Index{name, statement}; }

} // namespace

const std::vector<Table>& Tables() {
    static const std::vector<Table> tables = [] {
        std::vector<Table> t;
        t.push_back({"service", CreateTable("service", ServiceCols()),
                     {Idx("idx_service_service", "CREATE INDEX idx_service_service ON service(service);"),
                      Idx("idx_service_ip", "CREATE INDEX idx_service_ip ON service(ip(500));")},
                     {}});
        t.push_back({"service_url_detail",
                     CreateTable("service_url_detail",
                                 {{"service_id", "INTEGER", NN, nullptr, false},
                                  {"fieldname", "VARCHAR(50)", NN, nullptr, false},
                                  {"fieldvalue", "VARCHAR(50)", NN, nullptr, false},
                                  {"isFile", "VARCHAR(1)", NN, "\"n\"", false}},
                                 kRowId),
                     {Idx("idx_service_url_detail_sid",
                          "CREATE INDEX idx_service_url_detail_sid ON service_url_detail(service_id);")},
                     {}});
        t.push_back({"service_contact_person",
                     CreateTable("service_contact_person",
                                 {{"service_id", "INTEGER", NN, nullptr, false},
                                  {"contact_person_id", "INTEGER", NUL, nullptr, false}},
                                 kRowId),
                     {Idx("idx_service_contact_person_sid",
                          "CREATE INDEX idx_service_contact_person_sid ON service_contact_person(service_id);"),
                      Idx("idx_service_contact_person_cpid",
                          "CREATE INDEX idx_service_contact_person_cpid ON "
                          "service_contact_person(contact_person_id);")},
                     {}});
        t.push_back({"contact_person",
                     CreateTable("contact_person",
                                 {{"id", "INTEGER", NN, nullptr, true},
                                  kPrimaryKey,
                                  {"name", "VARCHAR(50)", NUL, nullptr, false},
                                  {"details", "VARCHAR(150)", NUL, nullptr, false},
                                  {"email", "VARCHAR(100)", NUL, nullptr, false},
                                  {"sms", "VARCHAR(100)", NUL, nullptr, false},
                                  {"pager_id", "VARCHAR(100)", NUL, nullptr, false}}),
                     {},
                     {}});
        t.push_back({"contact_group",
                     CreateTable("contact_group", {{"id", "INTEGER", NN, nullptr, true},
                                                   kPrimaryKey,
                                                   {"name", "VARCHAR(50)", NUL, nullptr, false}}),
                     {},
                     {}});
        t.push_back({"contact_person_group",
                     CreateTable("contact_person_group",
                                 {{"contact_person_id", "INTEGER", NN, nullptr, false},
                                  {"contact_group_id", "INTEGER", NN, nullptr, false}},
                                 kRowId),
                     {Idx("idx_contact_person_group_pid",
                          "CREATE INDEX idx_contact_person_group_pid ON contact_person_group(contact_person_id);"),
                      Idx("idx_contact_person_group_gid",
                          "CREATE INDEX idx_contact_person_group_gid ON contact_person_group(contact_group_id);")},
                     {}});
        t.push_back({"access_history",
                     CreateTable("access_history",
                                 {{"access_datetime", "DATETIME", NN, "\"0000-00-00 00:00:00\"", false},
                                  {"service_id", "INTEGER", NN, nullptr, false},
                                  {"response_time", "INTEGER", NN, "0", false},
                                  {"service_status", "VARCHAR(10)", NN, "\"Unknown\"", false}},
                                 HistoryKeys("access_history")),
                     {Idx("idx_access_history_access_datetime",
                          "CREATE INDEX idx_access_history_access_datetime ON access_history(access_datetime);"),
                      Idx("idx_access_history_service_id",
                          "CREATE INDEX idx_access_history_service_id ON access_history(service_id);"),
                      Idx("idx_access_history_service_status",
                          "CREATE INDEX idx_access_history_service_status ON access_history(service_status(10));"),
                      Idx("idx_access_history_response_time",
                          "CREATE INDEX idx_access_history_response_time ON access_history(response_time);")},
                     {}});
        t.push_back({"alarm_msg_history",
                     CreateTable("alarm_msg_history",
                                 {{"alarm_datetime", "DATETIME", NN, "\"0000-00-00 00:00:00\"", false},
                                  {"service_id", "INTEGER", NN, nullptr, false},
                                  {"msg", "VARCHAR(255)", NN, nullptr, false},
                                  {"service_status", "VARCHAR(10)", NN, "\"Unknown\"", false}},
                                 HistoryKeys("alarm_msg_history")),
                     {Idx("idx_alarm_msg_history_datetime",
                          "CREATE INDEX idx_alarm_msg_history_datetime ON alarm_msg_history(alarm_datetime);"),
                      Idx("idx_alarm_msg_history_service_id",
                          "CREATE INDEX idx_alarm_msg_history_service_id ON alarm_msg_history(service_id);"),
                      Idx("idx_alarm_msg_history_service_status",
                          "CREATE INDEX idx_alarm_msg_history_service_status ON "
                          "alarm_msg_history(service_status(10));")},
                     {}});
        t.push_back({"alarm_method",
                     CreateTable("alarm_method",
                                 {{"id", "INTEGER", NN, nullptr, true},
                                  kPrimaryKey,
                                  {"type", "VARCHAR(20)", NN, nullptr, false},
                                  {"enable", "Integer", NN, "0", false},
                                  {"ip", "VARCHAR(500)", NN, nullptr, false},
                                  {"port", "INTEGER", NN, nullptr, false},
                                  {"authenticate", "Integer", NN, "0", false},
                                  {"username", "VARCHAR(50)", NUL, nullptr, false},
                                  {"password", "VARCHAR(50)", NUL, nullptr, false},
                                  {"proxy_ip", "VARCHAR(500)", NUL, nullptr, false},
                                  {"proxy_port", "INTEGER", NUL, nullptr, false},
                                  {"proxy_username", "VARCHAR(50)", NUL, nullptr, false},
                                  {"proxy_password", "VARCHAR(50)", NUL, nullptr, false},
                                  {"url_method", "VARCHAR(5)", NUL, nullptr, false},
                                  {"field_msisdn", "VARCHAR(50)", NUL, nullptr, false},
                                  {"field_message", "VARCHAR(50)", NUL, nullptr, false},
                                  {"smtp_mail_agent", "VARCHAR(100)", NUL, nullptr, false},
                                  {"smtp_from_address", "VARCHAR(100)", NUL, nullptr, false},
                                  {"sms_oa", "VARCHAR(50)", NUL, nullptr, false},
                                  {"sms_version", "INTEGER", NN, "34", false},
                                  {"sms_system_type", "VARCHAR(50)", NUL, nullptr, false},
                                  {"sms_ton", "INTEGER", NN, "1", false},
                                  {"sms_npi", "INTEGER", NN, "1", false},
                                  {"sms_dest_ton", "INTEGER", NN, "1", false},
                                  {"sms_dest_npi", "INTEGER", NN, "1", false},
                                  {"sms_orig_ton", "INTEGER", NN, "1", false},
                                  {"sms_orig_npi", "INTEGER", NN, "1", false},
                                  {"snmp_trap_port", "Integer", NN, "0", false},
                                  {"snmp_local_engine_id", "VARCHAR(100)", NUL, nullptr, false},
                                  {"snmp_localhost", "VARCHAR(100)", NUL, nullptr, false},
                                  {"timeout", "INTEGER", NN, "5000", false},
                                  {"read_timeout", "INTEGER", NN, "5000", false},
                                  {"retry", "INTEGER", NN, "0", false}}),
                     {},
                     {}});
        t.push_back({"alarm_method_extra_fields",
                     CreateTable("alarm_method_extra_fields",
                                 {{"field_name", "VARCHAR(50)", NUL, nullptr, false},
                                  {"field_value", "VARCHAR(50)", NUL, nullptr, false}},
                                 kRowId),
                     {},
                     {}});
        Table sched{"scheduling",
                    CreateTable("scheduling", {{"schedule_time", "integer", NN, "0", false},
                                               {"mon", "varchar(3)", NN, "\"yes\"", false},
                                               {"tue", "varchar(3)", NN, "\"yes\"", false},
                                               {"wed", "varchar(3)", NN, "\"yes\"", false},
                                               {"thu", "varchar(3)", NN, "\"yes\"", false},
                                               {"fri", "varchar(3)", NN, "\"yes\"", false},
                                               {"sat", "varchar(3)", NN, "\"yes\"", false},
                                               {"sun", "varchar(3)", NN, "\"yes\"", false}},
                                kRowId),
                    {Idx("idx_scheduling_time", "CREATE INDEX idx_scheduling_time ON scheduling(schedule_time);")},
                    {}};
        for (int h = 0; h < 24; ++h) {
            char buf[200];
            std::snprintf(buf, sizeof buf,
                          "insert into velmoradb.scheduling (schedule_time,mon,tue,wed,thu,fri,sat,sun) "
                          "values (%d,\"yes\",\"yes\",\"yes\",\"yes\",\"yes\",\"yes\",\"yes\")",
                          h);
            sched.rows.emplace_back(buf);
        }
        t.push_back(std::move(sched));
        return t;
    }();
    return tables;
}

const std::vector<std::string>& KeylessTables() {
    static const std::vector<std::string> tables = {"service_url_detail", "service_contact_person",
                                                    "contact_person_group", "alarm_method_extra_fields",
                                                    "scheduling"};
    return tables;
}

std::string ServiceColumnDefinition(const std::string& column) {
    for (const Col& c : ServiceCols()) {
        if (c.name && column == c.name) {
            return Element(c);
        }
    }
    return {};
}

const std::vector<Upgrade>& Upgrades() {
    static const std::vector<Upgrade> upgrades = [] {
        auto add = [](const std::string& column) {
            return "ALTER TABLE velmoradb.service ADD " + ServiceColumnDefinition(column) + ";";
        };
        std::vector<Upgrade> u;
        u.push_back({"recovery_alarm_email", false, false,
                     {add("recovery_alarm_email"), add("recovery_alarm_smpp"), add("recovery_alarm_httpsms"),
                      add("recovery_alarm_syslog"), add("recovery_alarm_snmp"), add("recovery_alarm_snpp")}});
        u.push_back({"wmi_namespace", false, false, {add("wmi_namespace"), add("wmi_process_name")}});
        u.push_back({"keep_on_sending", false, false, {add("keep_on_sending")}});
        u.push_back({"wmi_freespace", false, false, {add("wmi_freespace")}});
        u.push_back({"wmi_specified_drive", false, false, {add("wmi_specified_drive")}});
        u.push_back({"title", false, true, {add("title")}});
        u.push_back({"description", true, true, {"ALTER TABLE velmoradb.service DROP description;"}});
        u.push_back({"ack_by", false, false, {add("ack_by"), add("ack_comment"), add("ack_at")}});
        u.push_back({"alarm_webhook", false, false, {add("alarm_webhook")}});
        u.push_back({"recovery_alarm_webhook", false, false, {add("recovery_alarm_webhook")}});
        u.push_back({"snmp_oid", false, false,
                     {add("snmp_oid"), add("snmp_version"), add("snmp_community"), add("snmp_user"),
                      add("snmp_auth_protocol"), add("snmp_auth_password"), add("snmp_priv_protocol"),
                      add("snmp_priv_password"), add("snmp_operator"), add("snmp_value")}});
        // Checks beyond the first layout; old rows get the off value of each.
        for (const char* c : {"cert_warn_days", "content_match", "content_match_regex", "content_match_absent",
                              "response_limit_ms"}) {
            u.push_back({c, false, false, {add(c)}});
        }
        return u;
    }();
    return upgrades;
}

const std::vector<AlarmMethodColumn>& AlarmMethodUpgrades() {
    static const std::vector<AlarmMethodColumn> columns = {
        {"smtp_starttls",
         "ALTER TABLE velmoradb.alarm_method ADD smtp_starttls VARCHAR(30) NOT NULL DEFAULT 'STARTTLS when offered';"},
        {"tls_verify", "ALTER TABLE velmoradb.alarm_method ADD tls_verify INTEGER NOT NULL DEFAULT 0;"},
        {"tls_ca", "ALTER TABLE velmoradb.alarm_method ADD tls_ca VARCHAR(500) NULL;"},
        {"webhook_body", "ALTER TABLE velmoradb.alarm_method ADD webhook_body TEXT NULL;"},
        {"webhook_headers", "ALTER TABLE velmoradb.alarm_method ADD webhook_headers TEXT NULL;"},
    };
    return columns;
}

const std::vector<HistoryIndex>& HistoryIndexUpgrades() {
    static const std::vector<HistoryIndex> indexes = {
        // The successful runs newest first, and their days and services, from the index alone
        // (it holds every column of the table).
        {"access_history", "idx_access_history_status_datetime",
         "CREATE INDEX idx_access_history_status_datetime ON "
         "access_history(service_status,access_datetime,service_id,response_time);"},
        // The alarm messages newest first, from the index alone (it holds every column).
        {"alarm_msg_history", "idx_alarm_msg_history_datetime_row",
         "CREATE INDEX idx_alarm_msg_history_datetime_row ON "
         "alarm_msg_history(alarm_datetime,service_id,msg,service_status);"},
        // The alarm messages per service with their latest time, from the index alone.
        {"alarm_msg_history", "idx_alarm_msg_history_service_datetime",
         "CREATE INDEX idx_alarm_msg_history_service_datetime ON "
         "alarm_msg_history(service_id,alarm_datetime);"},
        // The runs of one service in a period, and its last run before a time (the
        // availability report).
        {"access_history", "idx_access_history_service_datetime",
         "CREATE INDEX idx_access_history_service_datetime ON "
         "access_history(service_id,access_datetime);"},
    };
    return indexes;
}

const std::vector<Table>& HistoryDailyTables() {
    static const std::vector<Table> tables = [] {
        std::vector<Table> t;
        // `counted_id`: the highest row id folded into the daily counts (a history whose
        // highest id is lower was emptied since). `purges`: how often old days were dropped.
        // `recount_from`, `recount_to`: the rows with ids above the first and up to the second
        // whose daily_counted is 1 are not in the counts yet (stored before the history had
        // that mark); the fold counts them first, a range of ids at a time.
        Table mark{"history_daily_mark",
                   std::string("create table velmoradb.history_daily_mark (history VARCHAR(30) NOT NULL,"
                               "counted_id BIGINT NOT NULL DEFAULT 0,purges BIGINT NOT NULL DEFAULT 0,") +
                       kDailyRecountColumns + ",PRIMARY KEY (history)) ENGINE=InnoDB CHARACTER SET UTF8;",
                   {},
                   {}};
        for (const char* history : {"access_history", "alarm_msg_history"}) {
            mark.rows.push_back(std::string("insert into velmoradb.history_daily_mark (history) values (\"") +
                                history + "\")");
        }
        t.push_back(std::move(mark));
        // Per service and day ("yyyy-MM-dd" as the charts show it): the successful runs, or
        // the alarm messages, and the latest time among them ("yyyy-MM-dd HH:mm:ss").
        for (const char* daily : {"access_history_daily", "alarm_msg_history_daily"}) {
            t.push_back({daily,
                         std::string("create table velmoradb.") + daily +
                             " (service_id INTEGER NOT NULL,day VARCHAR(10) NOT NULL,"
                             "total BIGINT NOT NULL,last_time VARCHAR(19) NOT NULL,"
                             "PRIMARY KEY (service_id,day)) ENGINE=InnoDB CHARACTER SET UTF8;",
                         {},
                         {}});
        }
        return t;
    }();
    return tables;
}

const std::vector<HistoryColumn>& AccessHistoryColumnUpgrades() {
    static const std::vector<HistoryColumn> columns = {
        // "y" for a run inside a maintenance window.
        {"in_maintenance",
         "ALTER TABLE velmoradb.access_history ADD in_maintenance VARCHAR(1) NOT NULL DEFAULT 'n';"},
    };
    return columns;
}

const std::vector<Table>& ReportTables() {
    static const std::vector<Table> tables = [] {
        std::vector<Table> t;
        // Per service and day ("yyyy-MM-dd"): runs and passes outside maintenance, runs
        // inside, the sum and histogram ("ms:count;...") of the passed runs' response times,
        // and the failure streaks: those before the first pass and after the last one (count
        // and first time) and those between passes ("failures:outage seconds;...").
        t.push_back({"access_history_report_daily",
                     "create table velmoradb.access_history_report_daily (service_id INTEGER NOT NULL,"
                     "day VARCHAR(10) NOT NULL,runs BIGINT NOT NULL DEFAULT 0,passed BIGINT NOT NULL DEFAULT 0,"
                     "maintenance_runs BIGINT NOT NULL DEFAULT 0,response_sum BIGINT NOT NULL DEFAULT 0,"
                     "response_histogram MEDIUMTEXT NULL,lead_failures BIGINT NOT NULL DEFAULT 0,"
                     "lead_start VARCHAR(19) NULL,first_pass VARCHAR(19) NULL,"
                     "trail_failures BIGINT NOT NULL DEFAULT 0,trail_start VARCHAR(19) NULL,"
                     "inner_streaks MEDIUMTEXT NULL,PRIMARY KEY (service_id,day)) ENGINE=InnoDB CHARACTER SET UTF8;",
                     {},
                     {}});
        // `closed_before`: every day before it is summed up in the daily table; `counted_id`:
        // rows up to this id were there when that was done (later rows of earlier days are
        // summed up again).
        t.push_back({"access_history_report_mark",
                     "create table velmoradb.access_history_report_mark (history VARCHAR(30) NOT NULL,"
                     "counted_id BIGINT NOT NULL DEFAULT 0,closed_before VARCHAR(10) NOT NULL DEFAULT '',"
                     "PRIMARY KEY (history)) ENGINE=InnoDB CHARACTER SET UTF8;",
                     {},
                     {"insert into velmoradb.access_history_report_mark (history) values (\"access_history\")"}});
        return t;
    }();
    return tables;
}

const std::vector<Table>& PollerTables() {
    static const std::vector<Table> tables = {
        {"poller", PollerTable::CreateStatement(), {}, {}},
        {"service_claim", RunClaims::CreateStatement(), {}, {}},
    };
    return tables;
}

std::string HistoryRowIdStatement(const std::string& table) {
    return "alter table velmoradb." + table +
           " add column id BIGINT NOT NULL AUTO_INCREMENT, add primary key (id)";
}

} // namespace schema

// --- The creation steps of the data module -------------------------------------------------

namespace {

// Lets the zero-date defaults of the schema through on servers whose mode forbids them,
// for the time of the creation statements; the session's mode is restored afterwards.
class RelaxedDateMode {
public:
    explicit RelaxedDateMode(ZUVOzedovUzivara& db) : db_(db) {
        try {
            const DbResult r = db_.Query("select @@SESSION.sql_mode as m");
            saved_ = r.empty() ? std::string() : r[0].Get("m");
            std::string kept;
            std::stringstream ss(saved_);
            bool changed = false;
            for (std::string flag; std::getline(ss, flag, ',');) {
                if (flag == "NO_ZERO_DATE" || flag == "NO_ZERO_IN_DATE" || flag == "TRADITIONAL") {
                    changed = true;
                } else if (!flag.empty()) {
                    kept += (kept.empty() ? "" : ",") + flag;
                }
            }
            if (changed) {
                db_.Execute("SET SESSION sql_mode='" + db_.Escape(kept) + "'");
                active_ = true;
            }
        } catch (const DatabaseError&) {
            // The creation statements report their own failures.
        }
    }
    ~RelaxedDateMode() {
        if (active_) {
            try {
                db_.Execute("SET SESSION sql_mode='" + db_.Escape(saved_) + "'");
            } catch (const DatabaseError&) {
            }
        }
    }

private:
    ZUVOzedovUzivara& db_;
    std::string saved_;
    bool active_ = false;
};

// Errors by which the server says a creation step is there already: another program starting
// at the same time made it first (a table, column or key of that name, a primary key, a
// column dropped already).
bool MadeByAnother(unsigned code) {
    switch (code) {
    case 1050: // table exists
    case 1060: // duplicate column name
    case 1061: // duplicate key name
    case 1068: // multiple primary key defined
    case 1091: // can't drop: no such column or key
        return true;
    default:
        return false;
    }
}

// Reports a creation statement the server refused, with the server's reason, and ends the
// program.
void ReportDdlFailure(const DatabaseError& e, const std::string& name, int kind) {
    std::string message;
    switch (kind) {
    case ZUVOzedovUzivara::DdlDatabase: message = std::string(msg::ERR00104); break;
    case ZUVOzedovUzivara::DdlTable: message = msg::Format(msg::ERR00105, name); break;
    case ZUVOzedovUzivara::DdlIndex: message = msg::Format(msg::ERR00106, name); break;
    default: message = msg::Format(msg::ERR00107, name); break;
    }
    const std::string full = msg::WithError(message, e.what());
    if (IsConsole()) {
        ShowErrorDialog(full);
    } else if (Program().variant == ProgramVariant::Tool) {
        std::fprintf(stderr, "%s\n", full.c_str());
    }
    WriteSystemLog(full, LogError);
    EndProgram(1);
}

// Runs one creation statement. True when it ran; false when another program had made the
// same change first; any other failure is reported and ends the program.
bool RaceSafeDdl(ZUVOzedovUzivara& db, const std::string& sql, const std::string& name, int kind) {
    try {
        db.Execute(sql);
        return true;
    } catch (const DatabaseError& e) {
        if (MadeByAnother(e.code())) {
            return false;
        }
        ReportDdlFailure(e, name, kind);
        return false;
    }
}

// Whether the stored schema version is the current one (for the console: of its own
// upgrades too). Any failure (no such table yet) gives false.
bool SchemaIsCurrent(ZUVOzedovUzivara& db, bool console) {
    int tables = 0, consoleDone = 0;
    try {
        for (const DbRow& r : db.Query("select component, version from velmoradb.schema_version")) {
            const int v = static_cast<int>(r.GetInt("version"));
            if (r.Get("component") == "tables") {
                tables = v;
            } else if (r.Get("component") == "console") {
                consoleDone = v;
            }
        }
    } catch (const DatabaseError&) {
        return false;
    }
    return tables >= schema::kSchemaVersion && (!console || consoleDone >= schema::kSchemaVersion);
}

// Records the version made, after every step of it; never lowers a version a newer program
// stored.
void WriteSchemaVersion(ZUVOzedovUzivara& db, bool console) {
    RaceSafeDdl(db, schema::kSchemaVersionTable, "schema_version", ZUVOzedovUzivara::DdlTable);
    const std::string v = std::to_string(schema::kSchemaVersion);
    db.ExecuteDdl("insert into velmoradb.schema_version (component,version) values ('tables'," + v + ")" +
                      (console ? ",('console'," + v + ")" : std::string()) +
                      " on duplicate key update version=greatest(version,values(version))",
                  "schema_version", ZUVOzedovUzivara::DdlRows);
}

// Gives the tables without a key of their own their row number, and moves a table of another
// storage engine to InnoDB (only its tables are copied between the nodes of a cluster).
void AddRowKeysAndEngine(ZUVOzedovUzivara& db) {
    for (const std::string& table : schema::KeylessTables()) {
        bool keyed = true;
        try {
            keyed = !db.Query("show index from velmoradb." + table + " where Key_name='PRIMARY'").empty();
        } catch (const DatabaseError&) {
            continue; // unreadable: nothing is added rather than a column twice
        }
        if (!keyed) {
            RaceSafeDdl(db,
                        "alter table velmoradb." + table + " add column " + schema::kRowIdColumn +
                            ", add primary key (row_id)",
                        table, ZUVOzedovUzivara::DdlTable);
        }
    }
    DbResult others;
    try {
        others = db.Query("select table_name as t from information_schema.tables where "
                          "table_schema='velmoradb' and table_type='BASE TABLE' and engine<>'InnoDB'");
    } catch (const DatabaseError&) {
        return;
    }
    for (const DbRow& r : others) {
        RaceSafeDdl(db, "alter table velmoradb.`" + r.Get("t") + "` engine=InnoDB", r.Get("t"),
                    ZUVOzedovUzivara::DdlTable);
    }
}

// Creates the later indexes of the history tables that are missing.
void AddHistoryIndexes(ZUVOzedovUzivara& db) {
    for (const schema::HistoryIndex& i : schema::HistoryIndexUpgrades()) {
        bool present;
        try {
            present = !db.Query("show index from velmoradb." + i.table + " where Key_name=" +
                                db.Quote(i.name))
                           .empty();
        } catch (const DatabaseError&) {
            continue; // unreadable: left for the next start rather than created twice
        }
        if (!present) {
            RaceSafeDdl(db, i.statement, i.name, ZUVOzedovUzivara::DdlIndex);
        }
    }
}

bool HasColumn(ZUVOzedovUzivara& db, const std::string& table, const std::string& column) {
    for (const DbRow& r : db.Query("desc velmoradb." + table)) {
        if (r.Get("Field") == column) {
            return true;
        }
    }
    return false;
}

// Runs one upgrade statement. When it fails because another program starting at the same
// time made the change first (`done` then holds), that is no failure; else it is reported
// as every creation statement is.
void UpgradeOnce(ZUVOzedovUzivara& db, const std::string& sql, const std::string& name, int kind,
                 const std::function<bool()>& done) {
    try {
        db.Execute(sql);
        return;
    } catch (const DatabaseError&) {
        try {
            if (done()) {
                return;
            }
        } catch (const DatabaseError&) {
        }
    }
    db.ExecuteDdl(sql, name, kind);
}

// Creates the tables of `tables` that are missing, each with its rows.
void AddMissingTables(ZUVOzedovUzivara& db, const std::vector<schema::Table>& tables) {
    for (const schema::Table& t : tables) {
        if (db.TableExists(t.name)) {
            continue;
        }
        bool created = true;
        UpgradeOnce(db, t.statement, t.name, ZUVOzedovUzivara::DdlTable, [&] {
            created = false;
            return db.TableExists(t.name);
        });
        for (const std::string& row : created ? t.rows : std::vector<std::string>()) {
            db.ExecuteDdl(row, t.name, ZUVOzedovUzivara::DdlRows);
        }
    }
}

// The history's former mark of the daily counts (the highest row id counted, as it was kept
// before the rows had marks of their own); 0 without one.
long long FormerDailyMark(ZUVOzedovUzivara& db, const std::string& table) {
    if (!db.TableExists("history_daily_mark")) {
        return 0;
    }
    const DbResult r = db.Query("select counted_id from velmoradb.history_daily_mark where history=" + db.Quote(table));
    return r.empty() ? 0 : r[0].GetInt("counted_id");
}

// Adds to a history table the mark of the rows in the charts' daily counts: the rows stored
// so far count as counted, new rows as not. The rows above the former mark (`formerMark`) are
// left to the fold as a range of ids to count (history_daily_mark's recount columns) rather
// than marked here: a large history is never rewritten in one statement at start.
void AddDailyCountedMark(ZUVOzedovUzivara& db, const std::string& table, long long formerMark) {
    bool present = false;
    try {
        present = HasColumn(db, table, "daily_counted");
    } catch (const DatabaseError&) {
        return; // unreadable: nothing is added rather than a column twice
    }
    if (present) {
        return;
    }
    if (!RaceSafeDdl(db,
                     "alter table velmoradb." + table + " add column daily_counted " + schema::kCountedMarkType +
                         " DEFAULT 1, add index idx_" + table + "_daily_counted (daily_counted)",
                     table, ZUVOzedovUzivara::DdlTable)) {
        return; // another program starting now does it
    }
    db.ExecuteDdl("alter table velmoradb." + table + " alter column daily_counted set default 0", table,
                  ZUVOzedovUzivara::DdlTable);
    // Read after the change of the default, which waited for every transaction storing rows
    // with the first default: each of those rows is in the range.
    const long long top = db.Query("select coalesce(max(id),0) as m from velmoradb." + table)[0].GetInt("m");
    if (top > formerMark) {
        db.ExecuteDdl("update velmoradb.history_daily_mark set recount_from=" + std::to_string(formerMark) +
                          ", recount_to=" + std::to_string(top) + " where history=" + db.Quote(table),
                      "history_daily_mark", ZUVOzedovUzivara::DdlRows);
    }
}

// Gives each history table its row id where it lacks one (existing rows are numbered in the
// order they were stored) and the mark of the rows in the daily counts, after creating the
// daily count tables that are missing.
void AddHistoryRowIdsAndCounts(ZUVOzedovUzivara& db) {
    std::map<std::string, long long> formerMarks;
    for (const std::string table : {"access_history", "alarm_msg_history"}) {
        try {
            formerMarks[table] = FormerDailyMark(db, table);
        } catch (const DatabaseError&) {
            formerMarks[table] = 0;
        }
    }
    AddMissingTables(db, schema::HistoryDailyTables());
    bool recountColumns = true;
    try {
        recountColumns = HasColumn(db, "history_daily_mark", "recount_to");
    } catch (const DatabaseError&) {
    }
    if (!recountColumns) {
        UpgradeOnce(db, std::string("alter table velmoradb.history_daily_mark add column (") +
                            schema::kDailyRecountColumns + ")",
                    "history_daily_mark", ZUVOzedovUzivara::DdlTable,
                    [&] { return HasColumn(db, "history_daily_mark", "recount_to"); });
    }
    for (const std::string table : {"access_history", "alarm_msg_history"}) {
        bool present = false;
        try {
            present = HasColumn(db, table, "id");
        } catch (const DatabaseError&) {
            continue; // unreadable: nothing is added rather than a column twice
        }
        if (!present) {
            UpgradeOnce(db, schema::HistoryRowIdStatement(table), table, ZUVOzedovUzivara::DdlTable,
                        [&] { return HasColumn(db, table, "id"); });
        }
        AddDailyCountedMark(db, table, formerMarks[table]);
    }
}

// Adds to access_history the report's mark of late rows (report_counted, see
// AvailabilityReport.h): every row stored so far counts as on time, except those of days the
// report had summed up that were stored after it last did (rows above its former mark of the
// highest row id summed up, of days before its former closed day). Without the report's mark
// table no day was summed up, and no row is touched.
void AddReportLateMark(ZUVOzedovUzivara& db) {
    long long formerMark = 0;
    std::string closedBefore;
    bool present = false;
    try {
        present = HasColumn(db, "access_history", "report_counted");
        if (!present && db.TableExists("access_history_report_mark")) {
            const DbResult r = db.Query("select counted_id, closed_before from velmoradb.access_history_report_mark "
                                        "where history='access_history'");
            if (!r.empty()) {
                formerMark = r[0].GetInt("counted_id");
                closedBefore = r[0].Get("closed_before");
            }
        }
    } catch (const DatabaseError&) {
        return; // unreadable: nothing is added rather than a column twice
    }
    if (present) {
        return;
    }
    if (!RaceSafeDdl(db,
                     std::string("alter table velmoradb.access_history add column report_counted ") +
                         schema::kCountedMarkType +
                         " DEFAULT 1, add index idx_access_history_report_counted (report_counted)",
                     "access_history", ZUVOzedovUzivara::DdlTable)) {
        return; // another program starting now does it
    }
    if (closedBefore.size() == 10) {
        db.ExecuteDdl("update velmoradb.access_history set report_counted=0 where id>" + std::to_string(formerMark) +
                          " and access_datetime<" + db.Quote(closedBefore + " 00:00:00"),
                      "access_history", ZUVOzedovUzivara::DdlRows);
    }
}

// Adds the later columns of access_history that are missing.
void AddAccessHistoryColumns(ZUVOzedovUzivara& db) {
    for (const schema::HistoryColumn& c : schema::AccessHistoryColumnUpgrades()) {
        bool present = false;
        try {
            present = HasColumn(db, "access_history", c.column);
        } catch (const DatabaseError&) {
            continue; // unreadable: nothing is added rather than a column twice
        }
        if (!present) {
            UpgradeOnce(db, c.statement, "access_history", ZUVOzedovUzivara::DdlTable,
                        [&] { return HasColumn(db, "access_history", c.column); });
        }
    }
}

// Dependencies between services, the parent that kept a run's alarm back, and the escalation
// of a contact group: each added when missing, with "off" values for the rows there are.
void AddAlarmNoiseSchema(ZUVOzedovUzivara& db) {
    if (!db.TableExists("service_parent")) {
        UpgradeOnce(db,
                    "CREATE TABLE IF NOT EXISTS velmoradb.service_parent (service_id INTEGER NOT NULL,"
                    "parent_id INTEGER NOT NULL,PRIMARY KEY (service_id,parent_id),"
                    "INDEX idx_service_parent_pid (parent_id)) ENGINE=InnoDB CHARACTER SET UTF8;",
                    "service_parent", ZUVOzedovUzivara::DdlTable,
                    [&] { return db.TableExists("service_parent"); });
    }
    const struct {
        const char* table;
        const char* column;
        const char* definition;
    } columns[] = {
        {"access_history", "suppressed_by", "INTEGER NULL"},
        {"contact_group", "escalation_group_id", "INTEGER NOT NULL DEFAULT 0"},
        {"contact_group", "escalation_delay", "INTEGER NOT NULL DEFAULT 0"},
    };
    for (const auto& c : columns) {
        bool present = false;
        try {
            present = HasColumn(db, c.table, c.column);
        } catch (const DatabaseError&) {
            continue; // unreadable: nothing is added rather than a column twice
        }
        if (!present) {
            UpgradeOnce(db,
                        std::string("alter table velmoradb.") + c.table + " add column " + c.column +
                            " " + c.definition,
                        c.table, ZUVOzedovUzivara::DdlTable,
                        [&] { return HasColumn(db, c.table, c.column); });
        }
    }
}

} // namespace

bool ZUVOzedovUzivara::TableExists(const std::string& table) {
    try {
        for (const DbRow& r : Query("show tables")) {
            if (r.size() > 0 && r.At(0) == table) {
                return true;
            }
        }
    } catch (const DatabaseError&) {
    }
    return false;
}

void ZUVOzedovUzivara::ExecuteDdl(const std::string& sql, const std::string& name, int kind) {
    try {
        Execute(sql);
    } catch (const DatabaseError& e) {
        ReportDdlFailure(e, name, kind);
    }
}

std::vector<std::string> ZUVOzedovUzivara::ServiceColumns() {
    std::vector<std::string> names;
    for (const DbRow& r : Query("desc velmoradb.service")) {
        names.push_back(r.Get("Field"));
    }
    return names;
}

void ZUVOzedovUzivara::CreateSchema() { CreateSchema(IsConsole()); }

void ZUVOzedovUzivara::CreateSchema(bool consoleUpgrades) {
    if (!IsOpen()) {
        return;
    }
    // Made before: one read and nothing else (no look at tables, columns or indexes).
    if (SchemaIsCurrent(*this, consoleUpgrades)) {
        return;
    }
    RelaxedDateMode relaxed(*this);
    for (const schema::Table& t : schema::Tables()) {
        if (TableExists(t.name)) {
            continue;
        }
        // Another program starting now may make the table first: it then makes its indexes
        // and rows too.
        if (!RaceSafeDdl(*this, t.statement, t.name, DdlTable)) {
            continue;
        }
        for (const schema::Index& i : t.indexes) {
            RaceSafeDdl(*this, i.statement, i.name, DdlIndex);
        }
        for (const std::string& row : t.rows) {
            ExecuteDdl(row, t.name, DdlRows);
        }
    }
    // Keys first: a cluster that requires them refuses other changes of a table without one.
    AddRowKeysAndEngine(*this);
    AddHistoryRowIdsAndCounts(*this);
    for (const schema::Upgrade& u : schema::Upgrades()) {
        if (u.consoleOnly && !consoleUpgrades) {
            continue;
        }
        bool present;
        try {
            const auto cols = ServiceColumns();
            present = std::find(cols.begin(), cols.end(), u.column) != cols.end();
        } catch (const DatabaseError&) {
            // An unreadable column list counts every column as missing and "description"
            // as absent.
            present = false;
        }
        if (present != u.drop) {
            continue;
        }
        for (const std::string& s : u.statements) {
            RaceSafeDdl(*this, s, "service", DdlTable);
        }
    }
    AddResultIdColumns();
    AddAccessHistoryColumns(*this);
    AddHistoryIndexes(*this);
    AddMaintenanceSchema(*this);
    AddAlarmNoiseSchema(*this);
    AddReportLateMark(*this);
    AddMissingTables(*this, schema::ReportTables());
    AddMissingTables(*this, schema::PollerTables());
    // The later columns of alarm_method, each added when missing.
    std::vector<std::string> methodColumns;
    try {
        for (const DbRow& r : Query("desc velmoradb.alarm_method")) methodColumns.push_back(r.Get("Field"));
    } catch (const DatabaseError&) {
        return;   // unreadable: nothing is added rather than a column twice; no version either
    }
    for (const schema::AlarmMethodColumn& c : schema::AlarmMethodUpgrades()) {
        if (std::find(methodColumns.begin(), methodColumns.end(), c.column) == methodColumns.end())
            RaceSafeDdl(*this, c.statement, "alarm_method", DdlTable);
    }
    WriteSchemaVersion(*this, consoleUpgrades);
}

void ZUVOzedovUzivara::CreateDatabase() {
    ExecuteDdl(schema::kCreateDatabase, "velmoradb", DdlDatabase);
    if (ConnectDatabase(false)) {
        CreateSchema();
    }
}

bool ZUVOzedovUzivara::OpenAtStart(const std::function<void()>& beforeCreate) {
    if (ConnectDatabase(false)) {
        CreateSchema();
        return true;
    }
    if (ConnectDatabase(true)) {
        if (beforeCreate) {
            beforeCreate();
        }
        CreateDatabase();
        return IsOpen() && Params().database == "velmoradb";
    }
    return false;
}

void ZUVOzedovUzivara::AddResultIdColumns() {
    for (const char* table : {"access_history", "alarm_msg_history"}) {
        bool present = false;
        try {
            for (const DbRow& r : Query(std::string("desc velmoradb.") + table)) {
                present = present || r.Get("Field") == "result_id";
            }
        } catch (const DatabaseError&) {
            continue; // unreadable: nothing is added rather than a column twice
        }
        if (present) {
            continue;
        }
        RaceSafeDdl(*this,
                    std::string("alter table velmoradb.") + table +
                        " add column result_id BIGINT NULL, add unique index idx_" + table +
                        "_result_id (result_id)",
                    table, DdlTable);
    }
}

} // namespace velmora
