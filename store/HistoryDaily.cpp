#include "HistoryDaily.h"

#include "ConflictRetry.h"
#include "ZUVOzedovUzivara.h"

#include <algorithm>


namespace velmora {

namespace {

// Folds that find the mark moved under them (another reader folded, old days were dropped)
// start again this many times before the caller reads the history itself.
constexpr int kAttempts = 5;
constexpr size_t kCountsPerInsert = 500;
// Rows marked as counted per transaction.
constexpr size_t kRowsPerFold = 10000;

struct Mark {
    long long counted = 0;
    long long purges = 0;
    bool operator==(const Mark&) const = default;
};

std::string MarkWhere(const HistoryDailySource& s) {
    return std::string(" from history_daily_mark where history=\"") + s.history + "\"";
}

Mark ReadMark(ZUVOzedovUzivara& db, const HistoryDailySource& s, bool lock) {
    const DbResult r =
        db.Query("select counted_id, purges" + MarkWhere(s) + (lock ? " for update" : ""));
    if (r.empty()) {
        throw DatabaseError(std::string("history_daily_mark has no row for ") + s.history);
    }
    return {r[0].GetInt("counted_id"), r[0].GetInt("purges")};
}

// A transaction that is rolled back unless committed.
class Transaction {
public:
    explicit Transaction(ZUVOzedovUzivara& db) : db_(db) { db_.Execute("start transaction"); }
    ~Transaction() {
        if (!done_) {
            try {
                db_.Execute("rollback");
            } catch (const DatabaseError&) {
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
        db_.Execute("commit");
        done_ = true;
    }

private:
    ZUVOzedovUzivara& db_;
    bool done_ = false;
};

// The history's rows are marked as not counted, the counts dropped.
void ClearCounts(ZUVOzedovUzivara& db, const HistoryDailySource& s) {
    db.Execute(std::string("delete from ") + s.daily);
    db.Execute(std::string("update ") + s.history + " set daily_counted=0 where daily_counted<>0");
    db.Execute(std::string("update history_daily_mark set counted_id=0, purges=purges+1, recount_from=0, "
                           "recount_to=0 where history=\"") +
               s.history + "\"");
}

// Adds counts per service and day (rows of service_id, day, n, last) to the daily table.
void AddCounts(ZUVOzedovUzivara& db, const HistoryDailySource& s, const DbResult& counts) {
    for (size_t from = 0; from < counts.size(); from += kCountsPerInsert) {
        std::string sql = std::string("insert into ") + s.daily + " (service_id,day,total,last_time) values ";
        for (size_t i = from; i < counts.size() && i < from + kCountsPerInsert; ++i) {
            const DbRow& r = counts[i];
            sql += (i == from ? "(" : ",(") + std::to_string(r.GetInt("service_id")) + "," + db.Quote(r.Get("day")) +
                   "," + std::to_string(r.GetInt("n")) + "," + db.Quote(r.Get("last")) + ")";
        }
        db.Execute(sql + " on duplicate key update total=total+values(total),"
                         "last_time=greatest(last_time,values(last_time))");
    }
}

// The counts per service and day of the rows of `s` that meet `where`.
DbResult CountRows(ZUVOzedovUzivara& db, const HistoryDailySource& s, const std::string& where) {
    const std::string time = s.time;
    return db.Query("select service_id, DATE_FORMAT(" + time + ",\"%Y-%m-%d\") as day, count(*) as n, "
                    "DATE_FORMAT(max(" + time + "),\"%Y-%m-%d %H:%i:%s\") as last from " + s.history +
                    " where " + where + (*s.condition ? std::string(" and ") + s.condition : std::string()) +
                    " group by service_id, day");
}

enum class Recount { Done, Moved, Failed };

// Counts the next range of the rows stored before the history had its marks (their
// daily_counted is 1, while no fold marks a row until they are all counted) and moves the
// range on, in one transaction under the mark's row lock. Done when there is nothing left.
Recount RecountStep(ZUVOzedovUzivara& db, const HistoryDailySource& s) {
    const DbResult pending = db.Query("select recount_from, recount_to" + MarkWhere(s));
    if (pending.empty() || pending[0].GetInt("recount_from") >= pending[0].GetInt("recount_to")) {
        return Recount::Done;
    }
    try {
        Transaction tx(db);
        const DbRow r = db.Query("set statement innodb_lock_wait_timeout=1 for select recount_from, recount_to" +
                                 MarkWhere(s) + " for update")[0];
        const long long from = r.GetInt("recount_from");
        const long long to = std::min(r.GetInt("recount_to"), from + static_cast<long long>(kRowsPerFold));
        if (from < to) {
            AddCounts(db, s,
                      CountRows(db, s, "id>" + std::to_string(from) + " and id<=" + std::to_string(to) +
                                           " and daily_counted=1"));
            db.Execute("update history_daily_mark set recount_from=" + std::to_string(to) + " where history=\"" +
                       s.history + "\"");
        }
        tx.Commit();
        return Recount::Moved;
    } catch (const DatabaseError& e) {
        // Another fold holds the mark, or met this one on another node.
        if (!IsConflict(e.code())) {
            throw;
        }
    }
    return Recount::Failed;
}

} // namespace

const HistoryDailySource& HistoryDailyCounts::Access() {
    static const HistoryDailySource s{"access_history", "access_history_daily", "access_datetime",
                                      "service_status=\"Passed\""};
    return s;
}

const HistoryDailySource& HistoryDailyCounts::Alarms() {
    static const HistoryDailySource s{"alarm_msg_history", "alarm_msg_history_daily",
                                      "alarm_datetime", ""};
    return s;
}

bool HistoryDailyCounts::Update(ZUVOzedovUzivara& db, const HistoryDailySource& s,
                                const std::function<void()>& betweenCountAndStore) {
    // A history whose highest row id is below the highest one folded was emptied since.
    const long long top = db.Query(std::string("select coalesce(max(id),0) as m from ") + s.history)[0].GetInt("m");
    if (top < ReadMark(db, s, false).counted) {
        Reset(db, s);
    }
    for (int failed = 0; failed < kAttempts;) {
        // Rows stored before the history had its marks come first, a range of ids at a time.
        const Recount recount = RecountStep(db, s);
        if (recount != Recount::Done) {
            failed += recount == Recount::Failed ? 1 : 0;
            continue;
        }
        // The rows not counted yet that are stored for good (a row on its way is not seen
        // and is counted by a later fold), with their counts per service and day, read
        // without holding anything: a first count of a large history takes a while and
        // writers must not wait for it.
        std::string ids;
        long long highest = 0;
        size_t rows = 0;
        for (const DbRow& r : db.Query(std::string("select id from ") + s.history +
                                       " where daily_counted=0 limit " + std::to_string(kRowsPerFold))) {
            ids += (ids.empty() ? "" : ",") + r.Get("id");
            highest = std::max(highest, r.GetInt("id"));
            ++rows;
        }
        if (rows == 0) {
            return true;
        }
        const DbResult counts = CountRows(db, s, "id in (" + ids + ")");
        if (betweenCountAndStore) {
            betweenCountAndStore();
        }
        bool stored = false;
        try {
            Transaction tx(db);
            // One fold at a time on this server; a fold on another node of a cluster that
            // marks the same rows makes one of the two fail at its commit.
            const DbRow locked = db.Query("set statement innodb_lock_wait_timeout=1 for select recount_from, "
                                          "recount_to" + MarkWhere(s) + " for update")[0];
            // Every row counted is marked, or another reader folded some of them first, or
            // they were deleted meanwhile (old days dropped): then all is counted again. By
            // the primary key alone: a row another writer is storing is never waited for.
            // No row is marked while rows stored before the marks are left to count.
            const bool recounted = locked.GetInt("recount_from") >= locked.GetInt("recount_to");
            const unsigned long long marked =
                recounted ? db.Execute(std::string("update ") + s.history +
                                       " force index (PRIMARY) set daily_counted=1 where id in (" + ids +
                                       ") and daily_counted=0")
                          : 0;
            if (recounted && marked == rows) {
                AddCounts(db, s, counts);
                db.Execute("update history_daily_mark set counted_id=greatest(counted_id," +
                           std::to_string(highest) + ") where history=\"" + s.history + "\"");
                tx.Commit();
                stored = true;
            }
        } catch (const DatabaseError& e) {
            // Another fold holds the mark, or met this one: the counts stay as they were.
            if (!IsConflict(e.code())) {
                throw;
            }
        }
        if (!stored) {
            ++failed;
        } else if (rows < kRowsPerFold) {
            return true;
        }
    }
    return false;
}

void HistoryDailyCounts::ForgetDaysBefore(ZUVOzedovUzivara& db, const std::string& day) {
    for (const HistoryDailySource* s : {&Access(), &Alarms()}) {
        Transaction tx(db);
        ReadMark(db, *s, true);
        db.Execute(std::string("update history_daily_mark set purges=purges+1 where history=\"") +
                   s->history + "\"");
        db.Execute(std::string("delete from ") + s->daily + " where day<" + db.Quote(day));
        tx.Commit();
    }
}

void HistoryDailyCounts::Reset(ZUVOzedovUzivara& db, const HistoryDailySource& s) {
    Transaction tx(db);
    ReadMark(db, s, true);
    ClearCounts(db, s);
    tx.Commit();
}

} // namespace velmora
