#pragma once
// One stored result of a scheduled check, as the history tables and the spool keep it, and
// the statements that store it. Every result carries an id unique across runs, kept in the
// history rows, so a result sent twice (a replay after a crash, a statement whose fate was
// unknown) is refused by the server's unique index instead of stored twice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

namespace velmora {

struct ResultRecord {
    long long resultId = 0;
    long long serviceId = 0;
    std::string time;        // the check's start, "yyyy-MM-dd HH:mm:ss" (program clock)
    int counter = 0;         // the new consecutive-failure count
    std::string status;      // "Passed" / "Failed"
    long long responseTime = 0;
    // The alarm_msg_history row of a failure (when that backup is enabled).
    bool alarmMessage = false;
    std::string message;     // cut to the column's 255 characters
    // Run inside a maintenance window: its access_history row is marked "y".
    bool inMaintenance = false;
    // A pass of an acknowledged service: the acknowledgement is cleared with the state.
    bool clearAck = false;
    // The failing parent that kept the run's alarm back (access_history.suppressed_by); 0 none.
    long long suppressedBy = 0;
    bool operator==(const ResultRecord&) const = default;
};

// The record as bytes (the spool's payload) and back; nothing for bytes that are not one.
std::string EncodeResult(const ResultRecord& r);
std::optional<ResultRecord> DecodeResult(std::string_view bytes);

using TextEscaper = std::function<std::string(std::string_view)>;

// The statements that store a record, in order: the alarm message row (if any), the state
// of the service row, the access_history row. The result's time is written as a literal,
// so a replay stores the time of the result, not of the replay.
//
// `replay` (a result from the spool, stored late): the service row takes the record's state
// only while its last access is not later than the record's time, so a newer state (stored
// meanwhile by another poller) stays.
std::vector<std::string> ResultStatements(const ResultRecord& r, const TextEscaper& escape,
                                          bool replay = false);
// The one statement that sets the service row's alarm state (counter, status, last access)
// to that of the record (for `replay` as above).
std::string ServiceStateStatement(const ResultRecord& r, const TextEscaper& escape,
                                  bool replay = false);

// The statements that store a group of records with the same end state as the statements of
// each record in order: one multi-row insert into alarm_msg_history (when any record has an
// alarm message row), one update of every service row concerned (the last record of a
// service wins), one multi-row insert into access_history. A history row whose result id is
// stored already is left as it is, as a repeated single insert would be refused.
// For `replay` the service rows are updated as for ResultStatements.
std::vector<std::string> BatchStatements(const std::vector<ResultRecord>& records,
                                         const TextEscaper& escape, bool replay = false);

// The value of an access_history row's `report_counted` for a run at `timeLiteral` (an SQL
// literal): 0 when the run's day had ended on the server's clock when the row was stored (the
// availability report may have summed that day up without it, so it sums it up again), else 1.
// Evaluated by the server in the insert, so no program's clock decides it.
std::string ReportCountedValue(const std::string& timeLiteral);

// The minute of a result's time ("yyyy-MM-dd HH:mm"); "" for a time that has none.
std::string MinuteOf(const std::string& time);
// The query that finds the runs stored in the records' minutes of their services (by another
// poller while this one spooled?): rows of `service_id`, `m` (the minute) and `result_id`,
// read from the index on (service_id, access_datetime). "" when no record has a minute.
std::string StoredMinutesQuery(const std::vector<ResultRecord>& records, const TextEscaper& escape);

// At most `max` characters of UTF-8 text, never cutting a character in two.
std::string CutUtf8(const std::string& text, size_t max);

// Result ids: milliseconds since 2020-01-01 at the start of the source in the upper 41 bits,
// a sequence in the lower 22; when the sequence runs out a new start is taken, never an
// earlier one. Ids of two runs differ unless both start in the same millisecond.
//
// A source named after its poller keeps 10 of the sequence's bits for a fixed hash of the
// name (between the start and a 12-bit sequence), so pollers sharing one database, started in
// the same millisecond, never give the same id unless their names hash alike (one chance in
// 1024). Ids stay positive and rise within one source.
class ResultIdSource {
public:
    ResultIdSource();
    explicit ResultIdSource(long long startMs) : epochMs_(startMs) {}
    explicit ResultIdSource(std::string_view pollerName);
    ResultIdSource(long long startMs, std::string_view pollerName);
    long long Next();
    // The name's bits in the ids (0..1023), the same on every platform and in every run.
    static int PollerBits(std::string_view pollerName);
    // The poller's bits of an id of a named source.
    static int PollerBitsOf(long long id);

private:
    long long epochMs_;
    long long seq_ = 0;
    int seqBits_ = 22;
    long long poller_ = 0; // the name's bits, shifted into place
};

} // namespace velmora
