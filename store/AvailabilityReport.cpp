#include "AvailabilityReport.h"

#include "store/ConflictRetry.h"

#include <algorithm>
#include <set>

namespace velmora {

using report::Stretch;

namespace {

constexpr size_t kRowsPerInsert = 200;
// Late history rows marked as summed up per statement.
constexpr size_t kRowsPerMark = 5000;
// How long after its end a day is summed up whole: a row of the day stored (with
// report_counted=1) by a statement made before midnight is committed by then.
constexpr int kClosedMarginMinutes = 10;

// The rows of access_history from `firstDay` 00:00:00 up to the day after `lastDay`.
std::string RangeCondition(ZUVOzedovUzivara& db, const std::string& firstDay, const std::string& lastDay) {
    return "access_datetime>=" + db.Quote(firstDay + " 00:00:00") + " and access_datetime<" +
           db.Quote(report::NextDate(lastDay) + " 00:00:00");
}

// A run outside maintenance (rows stored before maintenance windows existed count as such).
constexpr const char* kOutside = "in_maintenance<>'y'";
constexpr const char* kDay = "date_format(access_datetime,'%Y-%m-%d')";
constexpr const char* kTime = "date_format(access_datetime,'%Y-%m-%d %H:%i:%s')";

Stretch& At(std::map<long long, std::map<std::string, Stretch>>& out, const DbRow& r) {
    return out[r.GetInt("service_id")][r.Get("d")];
}

std::string IdList(const std::vector<report::ServiceInfo>& services) {
    std::string ids;
    for (const report::ServiceInfo& s : services) {
        ids += (ids.empty() ? "" : ",") + std::to_string(s.id);
    }
    return ids;
}

struct Mark {
    long long counted = 0;
    std::string closedBefore; // "" before the first summing up
};

Mark ReadMark(ZUVOzedovUzivara& db, bool lock) {
    const DbResult r = db.Query(
        "select counted_id, closed_before from access_history_report_mark where history='access_history'" +
        std::string(lock ? " for update" : ""));
    if (r.empty()) {
        throw DatabaseError("access_history_report_mark has no row for access_history");
    }
    return {r[0].GetInt("counted_id"), r[0].Get("closed_before")};
}

std::string NullableText(ZUVOzedovUzivara& db, const std::string& text) {
    return text.empty() ? std::string("NULL") : db.Quote(text);
}

// Stores the summaries (replacing those of the same service and day) in one transaction.
void StoreSummaries(ZUVOzedovUzivara& db, const std::map<long long, std::map<std::string, Stretch>>& days) {
    std::vector<std::string> values;
    for (const auto& [service, byDay] : days) {
        for (const auto& [day, s] : byDay) {
            values.push_back("(" + std::to_string(service) + "," + db.Quote(day) + "," + std::to_string(s.runs) +
                             "," + std::to_string(s.passed) + "," + std::to_string(s.maintenance) + "," +
                             std::to_string(s.responseSum) + "," + db.Quote(report::HistogramText(s.responses)) +
                             "," + std::to_string(s.leadFailures) + "," + NullableText(db, s.leadStart) + "," +
                             NullableText(db, s.firstPass) + "," + std::to_string(s.trailFailures) + "," +
                             NullableText(db, s.trailStart) + "," + db.Quote(report::StreaksText(s.inner)) + ")");
        }
    }
    // Two reports made at once (on two nodes of a cluster) may meet: the store is tried again.
    ConflictRetry::Run([&] {
        db.Execute("start transaction");
        try {
            for (size_t from = 0; from < values.size(); from += kRowsPerInsert) {
                std::string sql =
                    "insert into access_history_report_daily (service_id,day,runs,passed,maintenance_runs,"
                    "response_sum,response_histogram,lead_failures,lead_start,first_pass,trail_failures,"
                    "trail_start,inner_streaks) values ";
                for (size_t i = from; i < values.size() && i < from + kRowsPerInsert; ++i) {
                    sql += (i == from ? "" : ",") + values[i];
                }
                db.Execute(sql +
                           " on duplicate key update runs=values(runs),passed=values(passed),"
                           "maintenance_runs=values(maintenance_runs),response_sum=values(response_sum),"
                           "response_histogram=values(response_histogram),lead_failures=values(lead_failures),"
                           "lead_start=values(lead_start),first_pass=values(first_pass),"
                           "trail_failures=values(trail_failures),trail_start=values(trail_start),"
                           "inner_streaks=values(inner_streaks)");
            }
            db.Execute("commit");
        } catch (const DatabaseError&) {
            try {
                db.Execute("rollback");
            } catch (const DatabaseError&) {
            }
            throw;
        }
    });
}

// The streak columns, named alike in the daily table and in the day summary query.
void ReadStreaks(const DbRow& r, Stretch& s) {
    s.leadFailures = r.GetInt("lead_failures");
    s.leadStart = r.Get("lead_start");
    s.trailFailures = r.GetInt("trail_failures");
    s.trailStart = r.Get("trail_start");
    s.inner = report::ParseStreaks(r.Get("inner_streaks"));
}

Stretch FromStored(const DbRow& r) {
    Stretch s;
    s.runs = r.GetInt("runs");
    s.passed = r.GetInt("passed");
    s.maintenance = r.GetInt("maintenance_runs");
    s.responseSum = r.GetInt("response_sum");
    s.responses = report::ParseHistogram(r.Get("response_histogram"));
    s.firstPass = r.Get("first_pass");
    ReadStreaks(r, s);
    return s;
}

} // namespace

std::vector<report::ServiceInfo> AvailabilityReport::Services(ZUVOzedovUzivara& db, const ReportScope& scope) {
    std::string where;
    switch (scope.kind) {
    case ReportScope::Kind::All: break;
    case ReportScope::Kind::Service: where = " where id=" + std::to_string(scope.serviceId); break;
    case ReportScope::Kind::Host:
        // The host as stored, or the host part of a URL ("http://host:port/path").
        where = " where ip=" + db.Quote(scope.host) +
                " or substring_index(substring_index(substring_index(ip,'://',-1),'/',1),'@',-1)=" +
                db.Quote(scope.host);
        break;
    }
    std::vector<report::ServiceInfo> out;
    for (const DbRow& r : db.Query("select id, title, no_of_cons_alarm, keep_on_sending from service" + where +
                                   " order by id")) {
        out.push_back({r.GetInt("id"), r.Get("title"), r.GetInt("no_of_cons_alarm"), r.GetInt("keep_on_sending")});
    }
    return out;
}

std::map<long long, std::map<std::string, Stretch>> AvailabilityReport::DaySummaries(
    ZUVOzedovUzivara& db, const std::string& firstDay, const std::string& lastDay, const std::string& filter) {
    const std::string where = " where " + RangeCondition(db, firstDay, lastDay) + filter;
    std::map<long long, std::map<std::string, Stretch>> out;

    for (const DbRow& r : db.Query(std::string("select service_id, ") + kDay + " as d, sum(" + kOutside +
                                   ") as runs, sum(" + kOutside +
                                   " and service_status='Passed') as passed, sum(in_maintenance='y') as maint, "
                                   "sum(if(" + kOutside +
                                   " and service_status='Passed',response_time,0)) as rsum, min(if(" + kOutside +
                                   " and service_status='Passed'," + kTime + ",null)) as first_pass "
                                   "from access_history" + where + " group by service_id, d")) {
        Stretch& s = At(out, r);
        s.runs = r.GetInt("runs");
        s.passed = r.GetInt("passed");
        s.maintenance = r.GetInt("maint");
        s.responseSum = r.GetInt("rsum");
        s.firstPass = r.Get("first_pass");
    }

    // Response times of the passed runs, in the buckets of report::HistogramBucket.
    for (const DbRow& r : db.Query(
             "select service_id, d, group_concat(concat(b,':',n) order by b separator ';') as h from ("
             "select service_id, " + std::string(kDay) +
             " as d, if(response_time<1000,response_time,response_time-mod(response_time,"
             "cast(pow(10,length(response_time)-3) as unsigned))) as b, count(*) as n from access_history" +
             where + " and " + kOutside + " and service_status='Passed' group by service_id, d, b) h "
             "group by service_id, d")) {
        At(out, r).responses = report::ParseHistogram(r.Get("h"));
    }

    // The failure streaks of each day. `k` numbers the passes: a pass carries its own
    // number, a failure the number of passes before it, so the failures with one k form one
    // streak; `np` is the day's number of passes and `next_at` the time of the run after a
    // run: after the last failure of a streak between passes that is the pass ending it. Every
    // figure comes from windows over one order, without joining the runs to themselves.
    const std::string day = "partition by service_id, date(access_datetime)";
    const std::string streaks =
        "with nr as (select service_id, " + std::string(kDay) + " as d, " + kTime +
        " as t, access_datetime as at, service_status='Passed' as p, "
        "sum(service_status='Passed') over (" + day + " order by access_datetime, id rows unbounded preceding) as k, "
        "sum(service_status='Passed') over (" + day + ") as np, "
        "lead(access_datetime) over (" + day + " order by access_datetime, id) as next_at "
        "from access_history" + where + " and " + kOutside +
        "), st as (select service_id, d, k, max(np) as np, count(*) as len, min(t) as start, min(at) as start_at, "
        "max(next_at) as end_at from nr where not p group by service_id, d, k) "
        "select service_id, d, sum(if(k=0,len,0)) as lead_failures, min(if(k=0,start,null)) as lead_start, "
        "sum(if(np>0 and k=np,len,0)) as trail_failures, min(if(np>0 and k=np,start,null)) as trail_start, "
        "group_concat(if(k>0 and k<np,concat(len,':',timestampdiff(second,start_at,end_at)),null) "
        "order by k separator ';') as inner_streaks from st group by service_id, d";
    for (const DbRow& r : db.Query(streaks)) {
        ReadStreaks(r, At(out, r));
    }
    return out;
}

bool AvailabilityReport::UpdateDaily(ZUVOzedovUzivara& db, const Progress& progress) {
    // The days that have ended on the server's clock some minutes ago: a row of such a day is
    // stored with report_counted=1 only by a statement made before the day ended, so it is
    // committed by now (the margin covers a transaction made just before midnight), and every
    // row stored later carries report_counted=0 (see ReportCountedValue).
    const std::string closedNow =
        db.Query(std::string("select date_format(now() - interval ") + std::to_string(kClosedMarginMinutes) +
                 " minute,'%Y-%m-%d') as d")[0]
            .Get("d");
    const Mark mark = ReadMark(db, false);
    const long long top = db.Query("select coalesce(max(id),0) as m from access_history")[0].GetInt("m");
    if (top < mark.counted) {
        // The row ids start again below the highest one there was: the history was emptied.
        // Everything is summed up afresh.
        db.Execute("delete from access_history_report_daily");
        db.Execute("update access_history_report_mark set counted_id=0, closed_before='' "
                   "where history='access_history'");
        return UpdateDaily(db, progress);
    }
    // The rows stored after their day had ended (few: results replayed late, from a spool or
    // another poller), whatever their ids or the order they were committed in, read a batch at
    // a time. Those of days summed up before are summed up again with their services; those
    // of the days summed up whole now are in those sums. Rows of days not closed yet are left
    // for a later call. A row committed after its batch was read is found by a later batch.
    const auto readLate = [&] {
        return report::IsReportDate(closedNow)
                   ? db.Query(std::string("select id, service_id, ") + kDay +
                              " as d from access_history where report_counted=0 and access_datetime<" +
                              db.Quote(closedNow + " 00:00:00") + " limit " + std::to_string(kRowsPerMark))
                   : DbResult();
    };
    // The days never summed up, summed up whole.
    std::vector<std::string> fresh;
    std::string first = mark.closedBefore;
    if (first.empty()) {
        const DbResult r =
            db.Query(std::string("select ") + "date_format(min(access_datetime),'%Y-%m-%d') as d from access_history");
        first = r.empty() ? std::string() : r[0].Get("d");
    }
    if (report::IsReportDate(first)) {
        for (std::string day = first; day < closedNow; day = report::NextDate(day)) {
            fresh.push_back(day);
        }
    }
    // The first batch is read before the whole days are summed up: a late row of such a day
    // committed after that read is in a later batch and sums its day up again.
    std::string summedBefore = mark.closedBefore;
    DbResult late = readLate();
    int total = static_cast<int>(fresh.size());
    int done = 0;
    for (const std::string& day : fresh) {
        StoreSummaries(db, DaySummaries(db, day, day, ""));
        if (progress) progress(++done, total);
    }
    if (!fresh.empty()) {
        summedBefore = closedNow;
    }
    while (!late.empty()) {
        std::map<std::string, std::set<long long>> dirty;
        for (const DbRow& r : late) {
            if (!summedBefore.empty() && r.Get("d") < summedBefore && report::IsReportDate(r.Get("d"))) {
                dirty[r.Get("d")].insert(r.GetInt("service_id"));
            }
        }
        total += static_cast<int>(dirty.size());
        for (const auto& [day, services] : dirty) {
            std::string list;
            for (const long long id : services) {
                list += (list.empty() ? "" : ",") + std::to_string(id);
            }
            StoreSummaries(db, DaySummaries(db, day, day, " and service_id in (" + list + ")"));
            if (progress) progress(++done, total);
        }
        // The late rows read are in the sums now. By the primary key alone: a row another
        // writer is storing is never waited for.
        std::string list;
        for (const DbRow& r : late) {
            list += (list.empty() ? "" : ",") + r.Get("id");
        }
        db.Execute("update access_history force index (PRIMARY) set report_counted=1 where id in (" + list + ")");
        late = late.size() < kRowsPerMark ? DbResult() : readLate();
        summedBefore = closedNow;
    }
    if (report::IsReportDate(closedNow)) {
        db.Execute("update access_history_report_mark set counted_id=greatest(counted_id," + std::to_string(top) +
                   "), closed_before=greatest(closed_before," + db.Quote(closedNow) +
                   ") where history='access_history'");
    }
    return true;
}

void AvailabilityReport::ForgetDaysBefore(ZUVOzedovUzivara& db, const std::string& day) {
    db.Execute("delete from access_history_report_daily where day<" + db.Quote(day));
}

std::vector<report::Figures> AvailabilityReport::Compute(ZUVOzedovUzivara& db, const ReportScope& scope,
                                                         const std::string& from, const std::string& to,
                                                         const Progress& progress) {
    const std::vector<report::ServiceInfo> services = Services(db, scope);
    if (services.empty()) {
        return {};
    }
    // Summing up days is most of the work when it is needed; reading takes three more steps.
    int foldTotal = 0;
    const auto step = [&](int done, int extra) {
        if (progress) progress(done, foldTotal + extra);
    };
    UpdateDaily(db, [&](int done, int total) {
        foldTotal = total;
        step(done, 3);
    });
    const std::string filter =
        scope.kind == ReportScope::Kind::All ? std::string() : " and service_id in (" + IdList(services) + ")";
    const std::string closed = ReadMark(db, false).closedBefore;

    std::map<long long, std::map<std::string, Stretch>> days;
    for (const DbRow& r : db.Query("select * from access_history_report_daily where day>=" + db.Quote(from) +
                                   " and day<=" + db.Quote(to) + " and day<" + db.Quote(closed) + filter)) {
        days[r.GetInt("service_id")][r.Get("day")] = FromStored(r);
    }
    step(foldTotal + 1, 3);
    const std::string liveFrom = std::max(from, closed);
    if (liveFrom <= to) {
        for (auto& [service, byDay] : DaySummaries(db, liveFrom, to, filter)) {
            for (auto& [day, s] : byDay) {
                days[service][day] = std::move(s);
            }
        }
    }
    step(foldTotal + 2, 3);

    // The failures of the streak each service was in when the period began.
    const std::string start = from + " 00:00:00";
    std::map<long long, long long> carried;
    for (const DbRow& r : db.Query(
             "select s.id, (select count(*) from access_history a where a.service_id=s.id and a." +
             std::string(kOutside) + " and a.service_status<>'Passed' and a.access_datetime<" + db.Quote(start) +
             " and a.access_datetime>coalesce((select b.access_datetime from access_history b "
             "where b.service_id=s.id and b.access_datetime<" + db.Quote(start) + " and b." + kOutside +
             " and b.service_status='Passed' order by b.access_datetime desc limit 1),'1000-01-01 00:00:00'))"
             " as carried from service s where s.id in (" + IdList(services) + ")")) {
        carried[r.GetInt("id")] = r.GetInt("carried");
    }
    const std::string end = report::NextDate(to) + " 00:00:00";
    const std::string now = db.Query(std::string("select ") + "date_format(now(),'%Y-%m-%d %H:%i:%s') as n")[0].Get("n");
    const std::string openEnd = std::min(end, now);
    step(foldTotal + 3, 3);

    std::vector<report::Figures> out;
    for (const report::ServiceInfo& service : services) {
        Stretch joined;
        for (const auto& [day, s] : days[service.id]) {
            joined = report::Join(joined, s);
        }
        out.push_back(report::Finish(service, joined, carried[service.id], start, openEnd));
    }
    return out;
}

} // namespace velmora
