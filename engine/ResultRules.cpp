/*
 * Pure decisions and texts for a finished check. PlanResult turns the origin, the outcome and the
 * carried counter into what to log, alarm, store and recover, using AlarmDue with the clamped
 * repetition. The statement builders write the SQL for the service row and the history row,
 * passing the status through the caller's escaper. Two tables map check types to recovery texts
 * and build-error codes. The not-run helpers word the pool's give-ups, and queue-full items are
 * left to the one overflow line of their tick.
 */
#include "ResultRules.h"

#include <algorithm>
#include <map>

namespace velmora {

namespace {
// The pool's message for an item refused because its waiting list was full.
constexpr std::string_view kQueueFullMessage = "Execution queue is too long.";
} // namespace

int EffectiveKeepOnSending(int k) {
    // For example, 25 becomes 10 and -4 becomes 0.
    return std::clamp(k, 0, 10);
}

bool AlarmDue(int c, int n, int k) {
    // A zero or negative threshold never alarms, and neither does a count below 1.
    if (n <= 0 || c <= 0) {
        return false;
    }
    k = EffectiveKeepOnSending(k);
    if (k == 0) {
        return c == n;
    }
    if (k == 1) {
        // With n = 3, alarms fall at the 3rd, 6th, 9th failure, and so on.
        return c % n == 0;
    }
    // With n = 3 and k = 2, c must be a multiple of both, so alarms fall at 6, 12, 18; the 3rd
    // failure itself raises none.
    return c >= n && c % k == 0 && c % n == 0;
}

ResultPlan PlanResult(const std::string& origin, bool passed, int c, int n, int k,
                      const std::string& previousStatus) {
    ResultPlan plan;
    const bool scheduled = origin == "Product";
    if (scheduled && !passed) {
        plan.recordFailure = true;
        // The carried count is raised before the rule is applied, so a first failure is checked as
        // c = 1.
        plan.counter = c + 1;
        plan.sendAlarm = AlarmDue(plan.counter, n, k);
    } else {
        // Recovery needs the previous status "Failed" and a carried count that had reached the
        // threshold. Every branch other than a scheduled failure resets the counter to 0.
        plan.sendRecovery = previousStatus == "Failed" && c >= n;
        plan.counter = 0;
    }
    plan.store = scheduled;
    return plan;
}

std::string UpdateServiceStatement(long long counter, const std::string& status, long long id,
                                   const SqlEscaper& escape) {
    // Only the status is text and goes through the escaper; the counter and the id are written as
    // numbers.
    return "update service set current_no_of_cons_alarm=" + std::to_string(counter) +
           ",last_access=now(),service_status=\"" + escape(status) +
           "\" where id=" + std::to_string(id);
}

std::string InsertAccessHistoryStatement(long long id, long long responseTime,
                                         const std::string& status, const SqlEscaper& escape) {
    return "insert into access_history (access_datetime,service_id,response_time,service_status)"
           " values (now()," +
           std::to_string(id) + "," + std::to_string(responseTime) + ",\"" + escape(status) + "\")";
}

std::string RecoveryMessage(const std::string& type, const std::string& host,
                            const std::string& port) {
    static const std::map<std::string, std::string, std::less<>> labels = {
        {"URL", "HTTP Request"},
        {"SMTP", "SMTP Connection"},
        {"POP3", "POP3 Connection"},
        {"IMAP", "IMAP4 Connection"},
        {"Ping", "PING"},
        {"FTP", "FTP Connection"},
        {"TCP", "TCP Connection"},
        {"UDP", "UDP Send Data"},
        {"DNS", "DNS Connection"},
        {"NNTP", "NNTP Connection"},
        {"SNTP", "SNTP Connection"},
        {"Telnet", "Telnet Connection"},
        {"Rsh", "RSH Connection"},
        {"MySQL", "MySQL Connection"},
        {"WMI Process", "WMI Connection"},
        {"WMI Share Folder", "WMI Connection"},
        {"SNMP", "SNMP Get"},
    };
    // The free-space type has its own wording, without a port or label, and is checked before the
    // table, which does not list it.
    if (type == "WMI HD Freespace") {
        return "[" + host + ": Harddisk Freespace resume to basic requirement]";
    }
    const auto it = labels.find(type);
    // An unknown type gives an empty text.
    if (it == labels.end()) {
        return "";
    }
    return "[" + host + ":" + port + " " + it->second + " Recovery]";
}

std::string BuildErrorCode(const std::string& type) {
    static const std::map<std::string, std::string, std::less<>> codes = {
        {"URL", "ERR90022"},
        {"Ping", "ERR90023"},
        {"SMTP", "ERR90024"},
        {"POP3", "ERR90025"},
        {"IMAP", "ERR90026"},
        {"FTP", "ERR90027"},
        {"TCP", "ERR90028"},
        {"UDP", "ERR90029"},
        {"DNS", "ERR90030"},
        {"NNTP", "ERR90031"},
        {"SNTP", "ERR90032"},
        {"Telnet", "ERR90033"},
        {"Rsh", "ERR90034"},
        {"MySQL", "ERR90035"},
        {"WMI Process", "ERR90036"},
        {"WMI HD Freespace", "ERR90037"},
        {"WMI Share Folder", "ERR90038"},
        {"SNMP", "ERR90039"},
    };
    const auto it = codes.find(type);
    return it == codes.end() ? "" : it->second;
}

std::string NotRunReason(PoolOutcome outcome, const std::string& poolMessage) {
    // A message from the pool takes precedence over the outcome's word.
    if (!poolMessage.empty()) {
        return poolMessage;
    }
    switch (outcome) {
    case PoolOutcome::Canceled:
        return "Canceled.";
    case PoolOutcome::Refused:
        return "Refused.";
    case PoolOutcome::Busy:
        return "Busy.";
    default:
        return "Not run.";
    }
}

std::string NotRunWarning(long long serviceId, const std::string& type, PoolOutcome outcome,
                          const std::string& poolMessage) {
    return "Check of service id " + std::to_string(serviceId) + " [" + type +
           "] was not run, no result stored : " + NotRunReason(outcome, poolMessage);
}

std::string OverflowWarning(long long givenUp, long long due, int maxRunning, int maxQueue) {
    return std::to_string(givenUp) + " of " + std::to_string(due) +
           " due services were not run, no result stored : the pool was full (NoConcurrentAlarm " +
           std::to_string(maxRunning) + " running, NoQueuingAlarm " + std::to_string(maxQueue) +
           " waiting). Raise NoConcurrentAlarm or NoQueuingAlarm to run them all.";
}

bool CoveredByOverflowWarning(PoolOutcome outcome, const std::string& poolMessage) {
    // Only Busy items with exactly the queue-full message are covered. Other Busy items, such as
    // those past the wait-time limit, keep a line of their own.
    return outcome == PoolOutcome::Busy && poolMessage == kQueueFullMessage;
}

} // namespace velmora
