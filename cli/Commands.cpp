/*
 * Holds the one table of velmoractl sub-commands that Commands() returns. Each entry gives the
 * name, usage line, summary, run function, options and examples. The run functions are only
 * declared here, and the table stores pointers to them. The add and update entries take their
 * options from ServiceOptions, which differs only in a few texts. The alarm entry builds its --set
 * text from AlarmMethodColumns through Listed. The table is made on the first call and lives until
 * the program ends.
 */
#include "Command.h"

namespace velmora::cli {

// These run functions are defined in the command source files. Declaring them here lets the table
// below take their addresses without a shared header. Each one receives the arguments after the
// command name and returns an exit code.
int RunVersion(const std::vector<std::string>& args);
int RunCheck(const std::vector<std::string>& args);
int RunImport(const std::vector<std::string>& args);
int RunServices(const std::vector<std::string>& args);
int RunAlarm(const std::vector<std::string>& args);
int RunAdd(const std::vector<std::string>& args);
int RunUpdate(const std::vector<std::string>& args);
int RunRemove(const std::vector<std::string>& args);
int RunStart(const std::vector<std::string>& args);
int RunStop(const std::vector<std::string>& args);
int RunHistory(const std::vector<std::string>& args);
int RunMaintenance(const std::vector<std::string>& args);
int RunAck(const std::vector<std::string>& args);
int RunReport(const std::vector<std::string>& args);
int RunPollers(const std::vector<std::string>& args);

namespace {

// The flags add and update share.
std::vector<Option> ServiceOptions(bool adding) {
    // Builds the option list that add and update share. Only the --type and --parent texts differ,
    // chosen by `adding`. The entries stay in this order because the step below rewrites one of
    // them by position.
    std::vector<Option> o = {
        {"--type TYPE",
         adding ? "the check type: URL, Ping, TCP, UDP, SMTP, POP3, IMAP, FTP, DNS, NNTP, SNTP, Rsh, Telnet, MySQL, "
                  "WMI Process, WMI HD Freespace, WMI Share Folder or SNMP (required)"
                : "a new check type; the columns its form fills start from that type's defaults"},
        {"--host HOST", "the host, URL or computer name to check"},
        {"--port N", "the port, 1 to 65535 (each type has its usual port as default)"},
        {"--title TEXT", "the title shown in the service list (at most 100 characters)"},
        {"--every N", "run every N minutes: 1, 2, 3, 4, 5, 6, 10, 15, 20 or 30"},
        {"--hourly MM", "run every hour at minute MM (0-59)"},
        {"--daily HH:MM", "run every day at HH:MM"},
        {"--status start|stop", "whether the monitor runs the service (default start)"},
        {"--set COLUMN=VALUE", "any other column of the service table, e.g. username, password, command, "
                               "database_name, proxy_ip, snmp_oid (repeatable)"},
        {"--set-from-file COLUMN=PATH", "a column set to the contents of a file (one line end at its end "
                                        "dropped), e.g. password=/root/pop3.pass (repeatable)"},
        {"--password-stdin", "the service's password column from the first line of standard input"},
        {"--json", "print the id as {\"id\": N}"},
        {"--parent ID", adding ? "a service this one depends on: while it fails, this one's failures raise no "
                                 "alarm (repeatable)"
                               : "the services this one depends on, replacing those it had; \"none\" for "
                                 "none (repeatable)"},
    };
    // Index 4 is "--every N" only because of its place in the list above. Inserting or moving an
    // option before it would make this line rewrite a different option's text. For add, the text
    // gains the default of every 5 minutes.
    if (adding) {
        o[4].text = "run every N minutes: 1, 2, 3, 4, 5, 6, 10, 15, 20 or 30 (default: every 5 minutes)";
    }
    // A fresh vector is returned on each call. The add entry and the update entry each get their
    // own copy with their own texts.
    return o;
}

// Joins the names with ", " between them, so {"a", "b", "c"} gives "a, b, c". A single name comes
// back alone, and an empty list gives an empty string.
std::string Listed(const std::vector<std::string>& names) {
    std::string out;
    // The separator is added only once `out` already holds a name, so no comma comes before the
    // first name or after the last.
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

} // namespace

// The table is a function-local static. It is built once, on the first call, and C++ makes that
// first initialisation thread-safe. ServiceOptions and Listed(AlarmMethodColumns()) therefore run
// only once. The returned reference stays valid for the rest of the program.
const std::vector<Command>& Commands() {
    // Each braced entry fills Command's members in their declared order: name, usage, summary,
    // run, options, examples. Remove, start and stop pass {} for options because they take only an
    // id. Adjacent string literals join at compile time, so each long usage line is one string.
    // The alarm --set text is the one built at run time. If AlarmMethodColumns gave host and port,
    // it would end "(repeatable): host, port".
    static const std::vector<Command> commands = {
        {"services", "services [--type TYPE] [--host TEXT] [--failed] [--json]",
         "list the services and their last result", RunServices,
         {{"--type TYPE", "only services of this check type"},
          {"--host TEXT", "only services whose host contains TEXT (any case)"},
          {"--failed", "only services whose last run failed"},
          {"--json", "one JSON object per service, with its id and status"}},
         {"services", "services --failed", "services --type POP3 --host mail --json"}},
        {"add",
         "add --type TYPE --host HOST [--port N] [--title TEXT] [--every N | --hourly MM | --daily HH:MM] "
         "[--status start|stop] [--set COLUMN=VALUE]... [--set-from-file COLUMN=PATH]... [--password-stdin] "
         "[--parent ID]... [--json]",
         "add one service and print its id", RunAdd, ServiceOptions(true),
         {"add --type TCP --host 127.0.0.1 --port 22 --title ssh",
          "add --type URL --host http://intranet.example/ --hourly 15",
          "add --type POP3 --host mail.example --daily 06:30 --set username=monitor --password-stdin "
          "< pop3.pass"}},
        {"update",
         "update ID [--type TYPE] [--host HOST] [--port N] [--title TEXT] [--every N | --hourly MM | "
         "--daily HH:MM] [--status start|stop] [--set COLUMN=VALUE]... [--set-from-file COLUMN=PATH]... "
         "[--password-stdin] [--parent ID|none]... [--json]",
         "change one service; columns not named stay as they are", RunUpdate, ServiceOptions(false),
         {"update 12 --port 2222", "update 12 --every 10 --title \"ssh, every ten minutes\""}},
        {"remove", "remove ID", "delete one service with its post fields and contacts (its history stays)",
         RunRemove, {}, {"remove 12"}},
        {"start", "start ID", "let the monitor run a stopped service again", RunStart, {}, {"start 12"}},
        {"stop", "stop ID", "keep the monitor from running a service until it is started again", RunStop, {},
         {"stop 12"}},
        {"history", "history ID [--last N] [--json]",
         "the latest runs of one service and the latest alarm messages about it, newest first", RunHistory,
         {{"--last N", "how many runs and how many messages (default 10)"},
          {"--json", "an object with \"runs\" and \"alarms\""}},
         {"history 12", "history 12 --last 50 --json"}},
        {"check",
         "check --type TYPE --host HOST [--port N] [--set COLUMN=VALUE]... [--set-from-file COLUMN=PATH]... "
         "[--password-stdin] [--field NAME=VALUE]... [--json] | check --id ID [--json]",
         "run one check once and print its outcome (exit 1 when it fails)", RunCheck,
         {{"--type TYPE", "the check type (as for add)"},
          {"--host HOST", "the host, URL or computer name"},
          {"--port N", "the port"},
          {"--set COLUMN=VALUE", "any other column of the service table (repeatable)"},
          {"--set-from-file COLUMN=PATH", "a column set to the contents of a file (repeatable)"},
          {"--password-stdin", "the service's password column from the first line of standard input"},
          {"--field NAME=VALUE", "a post field of a URL check (repeatable)"},
          {"--id ID", "run a stored service as it is (exit 1 when there is no service with that id)"},
          {"--json", "the outcome as one JSON object"}},
         {"check --type TCP --host 127.0.0.1 --port 22", "check --id 12 --json",
          "check --type IMAP --host mail.example --set username=monitor --password-stdin < imap.pass"}},
        {"alarm",
         "alarm --method NAME --to RECIPIENT --message TEXT [--set COLUMN=VALUE]... [--set-from-file COLUMN=PATH]... "
         "[--password-stdin] [--param COLUMN=VALUE]... [--no-db] [--json]",
         "send one alarm over a method with the stored alarm_method settings (exit 1 when not sent)", RunAlarm,
         {{"--method NAME", "the alarm method: Email, SMS, \"SMS by HTTP\", SysLog, SNMP, SNPP or Webhook"},
          {"--to RECIPIENT", "the address, number or host to send to (not for Webhook: its URL is ip)"},
          {"--message TEXT", "the text of the alarm (Webhook: \"Testing Alarm Message\" when not given)"},
          {"--set COLUMN=VALUE",
           "an alarm_method setting for this one alarm (repeatable): " + Listed(AlarmMethodColumns())},
          {"--set-from-file COLUMN=PATH", "an alarm_method setting from the contents of a file (repeatable)"},
          {"--password-stdin",
           "the method's password column (the login to the mail server, SMS centre or gateway, or pager "
           "server) from the first line of standard input"},
          {"--param COLUMN=VALUE",
           "a parameter of the method (repeatable): alarm_syslog_facility, alarm_syslog_severity, "
           "alarm_snmp_version, alarm_snmp_trap_oid, alarm_snmp_trap_community, alarm_snmp_trap_enterprise, "
           "alarm_snmp_trap_username, alarm_snmp_trap_password; for Webhook the body's kind, time, "
           "service_id, title, host, port, type"},
          {"--no-db", "send with the given settings only, without the database"},
          {"--json", "the outcome as one JSON object"}},
         {"alarm --method SysLog --to 127.0.0.1 --message \"test alarm\"",
          "alarm --method Email --to ops@example.com --message test --set username=monitor --password-stdin "
          "< smtp.pass",
          "alarm --method Webhook --no-db --set ip=http://127.0.0.1:8080/hook --set-from-file webhook_body=body.json"}},
        {"import", "import csv|xml FILE", "create services from a CSV import file or a service.xml", RunImport,
         {{"--json", "the counts and notes as one JSON object"}},
         {"import csv services.csv", "import xml service.xml"}},
        {"version", "version", "print the program version", RunVersion, {{"--json", "as {\"version\": \"X\"}"}},
         {"version"}},
        {"maintenance",
         "maintenance add (--service ID | --host HOST | --all) (--from \"YYYY-MM-DD HH:MM\" --to \"YYYY-MM-DD "
         "HH:MM\" | [--from \"YYYY-MM-DD HH:MM\"] --for 2h | --weekly mon,tue --at 22:00 --duration 4h) "
         "[--reason TEXT] [--json] | maintenance list [--all] [--json] | maintenance end ID",
         "plan maintenance windows: the checks run and are stored, but no alarm or recovery message is sent",
         RunMaintenance,
         {{"--service ID", "the window covers one service"},
          {"--host HOST", "the window covers every service whose host is HOST"},
          {"--all", "add: the window covers every service; list: also the ended and past windows"},
          {"--from \"YYYY-MM-DD HH:MM\"", "the window's start, local time (default: now)"},
          {"--to \"YYYY-MM-DD HH:MM\"", "the window's end, local time (excluded)"},
          {"--for LENGTH", "the window's length from its start, e.g. 90m, 2h or 1d"},
          {"--weekly DAYS", "a weekly window on these days: mon, tue, wed, thu, fri, sat, sun, separated by commas"},
          {"--at HH:MM", "the time of day a weekly window opens"},
          {"--duration LENGTH", "how long a weekly window stays open (may run past midnight), at most 7d"},
          {"--reason TEXT", "why (shown in the console's tooltip and the list)"},
          {"--json", "add: the id as {\"id\": N}; list: an array of objects"}},
         {"maintenance add --host db1.example --for 2h --reason \"kernel update\"",
          "maintenance add --service 12 --from \"2026-03-20 22:00\" --to \"2026-03-21 02:00\"",
          "maintenance add --all --weekly sun --at 23:00 --duration 3h --reason backups", "maintenance list --json",
          "maintenance end 4"}},
        {"ack", "ack ID --comment TEXT | ack ID --clear",
         "acknowledge a failing service: its repeated alarms stop until it recovers (exit 1 when it is not failing)",
         RunAck,
         {{"--comment TEXT", "what is being done about the failure (required)"},
          {"--clear", "take the acknowledgement back"}},
         {"ack 12 --comment \"disk replaced, resync running\"", "ack 12 --clear"}},
        {"report", "report [--service ID | --host HOST] --from DATE --to DATE [--json]",
         "availability of services over whole days: runs, passed, failed, runs in maintenance, availability, "
         "alarm series, longest outage, mean and 95th-percentile response time",
         RunReport,
         {{"--service ID", "only this service"},
          {"--host HOST", "only the services of this host (the host as stored, or the host of a URL)"},
          {"--from DATE", "the first day, YYYY-MM-DD"},
          {"--to DATE", "the last day, YYYY-MM-DD (included)"},
          {"--json", "an array of one object per service"}},
         {"report --from 2026-11-01 --to 2026-11-30", "report --service 12 --from 2026-11-01 --to 2026-11-07 --json"}},
        {"pollers", "pollers [--json]",
         "the pollers sharing this database: name, host, last heartbeat, alive, services run in the last minute",
         RunPollers, {{"--json", "one JSON object per poller"}}, {"pollers", "pollers --json"}},
    };
    // Every call returns the same vector. Callers must not keep copies expecting them to differ.
    return commands;
}

} // namespace velmora::cli
