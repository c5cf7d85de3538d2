#pragma once
// The daily counts of both histories that the history window's charts read instead of
// counting every history row on each load: per service and day, the successful runs of
// access_history and the messages of alarm_msg_history, each with its latest time.
//
// The counts are kept up to date lazily, by the reader: each history row carries a mark
// (daily_counted) set in the same transaction that adds it to the counts, and Update folds in
// the rows without it (read from an index on the mark, short when few rows are new). Rows are
// found by their mark, not by their ids or times, so rows that commit out of id order (several
// writers, the nodes of a cluster) and results stored late from a spool are each counted once,
// and no table is locked. Storing a result costs nothing extra. Rows stored before the
// history had the mark are not marked at the upgrade: the fold counts them first, by ranges of
// row ids (history_daily_mark's recount columns). The housekeeping that deletes
// old rows drops the counts of the same days (ForgetDaysBefore), in step with the fold.
#include <functional>
#include <string>

namespace velmora {

class ZUVOzedovUzivara;

// One history table and the parts of it that are counted.
struct HistoryDailySource {
    const char* history;   // the history table
    const char* daily;     // its daily counts
    const char* time;      // the time column
    const char* condition; // the rows counted ("" for every row)
};

class HistoryDailyCounts {
public:
    // The successful runs of access_history and every row of alarm_msg_history.
    static const HistoryDailySource& Access();
    static const HistoryDailySource& Alarms();

    // Folds the rows stored since the last fold into the daily counts of `source`. Returns
    // false when that cannot be done now (another reader holds the mark longer than a second,
    // other readers keep folding the same rows first): the counts are then left as they were
    // and the caller reads the history itself. Two readers folding at once count each row
    // once; a row not committed yet is counted by a later fold. `betweenCountAndStore`, when
    // given, runs after the new rows are counted and before their counts are stored, on
    // every attempt (for tests of what other programs may do in between).
    static bool Update(ZUVOzedovUzivara& db, const HistoryDailySource& source,
                       const std::function<void()>& betweenCountAndStore = {});

    // After the rows older than `day` 00:00:00 ("yyyy-MM-dd") were deleted from both
    // histories: drops the counts of every earlier day, so the counts match the rows left.
    static void ForgetDaysBefore(ZUVOzedovUzivara& db, const std::string& day);

    // Drops every count of `source`; the next Update counts its whole history again. For
    // whoever deletes history rows other than by day.
    static void Reset(ZUVOzedovUzivara& db, const HistoryDailySource& source);
};

} // namespace velmora
