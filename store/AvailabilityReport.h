#pragma once
// The availability report of one service, the services of a host, or all services over whole
// days: runs, passes, failures, maintenance runs, availability, alarm series, longest outage
// and response times (report/ReportFigures.h says what each figure means).
//
// The database server does the counting. It reduces the runs of each service and day to a
// summary (counts, response-time histogram, failure streaks), and the summaries of the
// closed days are kept in access_history_report_daily: they are summed up once, when a
// report first needs them, and a day that gains rows later (results replayed after an
// outage) is summed up again. Later days are always read from the history itself.
// A report then joins at most one summary per service and day.
#include "store/ReportFigures.h"
#include "store/ZUVOzedovUzivara.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmora {

struct ReportScope {
    enum class Kind { All, Service, Host };
    Kind kind = Kind::All;
    long long serviceId = 0;
    std::string host; // the service's `ip`, or the host part of a URL in it
};

class AvailabilityReport {
public:
    // Steps done out of a total, called as the work goes on (from the calling thread).
    using Progress = std::function<void(int done, int total)>;

    // The services of the scope, ordered by id; empty when there is none.
    static std::vector<report::ServiceInfo> Services(ZUVOzedovUzivara& db, const ReportScope& scope);

    // Sums up the closed days (ended on the server's clock over ten minutes ago) that the daily
    // table lacks, whole, and again the services and days that gained rows after their day
    // had ended: such a row is stored with report_counted=0 (ReportCountedValue) and set to 1
    // once its day is summed up with it. Rows stored in time cost nothing here.
    // Returns true (kept for the callers that once could be told "not now").
    static bool UpdateDaily(ZUVOzedovUzivara& db, const Progress& progress = {});

    // After the history before `day` ("yyyy-MM-dd") was deleted: drops the summaries of those
    // days, so a report over them shows what the history still holds.
    static void ForgetDaysBefore(ZUVOzedovUzivara& db, const std::string& day);

    // The summaries of the days `firstDay` to `lastDay` ("yyyy-MM-dd", both included),
    // computed from access_history; by service id, then day. `serviceFilter` is "" or a
    // condition on service_id beginning with " and ".
    static std::map<long long, std::map<std::string, report::Stretch>> DaySummaries(
        ZUVOzedovUzivara& db, const std::string& firstDay, const std::string& lastDay,
        const std::string& serviceFilter);

    // The report of the scope over the days `from` to `to` ("yyyy-MM-dd", both included),
    // one line per service of the scope in the order of their ids (services without runs
    // included). Throws DatabaseError.
    static std::vector<report::Figures> Compute(ZUVOzedovUzivara& db, const ReportScope& scope,
                                                const std::string& from, const std::string& to,
                                                const Progress& progress = {});
};

} // namespace velmora
