// The availability report on the real database server: a small generated history whose
// figures were worked out by hand (maintenance runs, a streak running into the period from
// the day before, a streak across midnight, one still running at the end, a service without
// runs), read from the history itself and from the daily summaries, a day that gains a
// row after it was summed up, and the end of a day on the server's clock.
#include "store/AvailabilityReport.h"
#include "store/ResultRecord.h"
#include "tests/integration/store/StoreDbTest.h"

#include <tuple>

using namespace velmora;
using namespace velmora::test;

namespace {

class ReportTest : public StoreDbTest {
protected:
    void SetUp() override {
        StoreDbTest::SetUp();
        CreateFresh(db);
        // id, type, host, title, N, K
        for (const auto& [id, type, ip, title, n, k] :
             std::vector<std::tuple<int, const char*, const char*, const char*, int, int>>{
                 {1, "TCP", "web.example", "web", 2, 1},
                 {2, "SMTP", "mail.example", "mail", 3, 0},
                 {3, "TCP", "idle.example", "idle", 1, 1},
                 {4, "URL", "http://shop.example/cart", "shop", 1, 1}}) {
            db.Execute("insert into service (id,service,ip,port,title,no_of_cons_alarm,keep_on_sending) values (" +
                       std::to_string(id) + "," + db.Quote(type) + "," + db.Quote(ip) + ",80," + db.Quote(title) +
                       "," + std::to_string(n) + "," + std::to_string(k) + ")");
        }
        // Service 1 (N = 2): one failure before the period; on the first day that streak goes
        // on for two more failures (its alarm step falls inside), two maintenance runs, a single
        // failure, and a streak across midnight ended at 00:05; on the second day a pass of
        // 1234 ms and a failure at 23:00 still running when the period ends.
        Store(1, "2026-11-01 23:58:00", "Passed", 5);
        Store(1, "2026-11-01 23:59:00", "Failed");
        Store(1, "2026-11-02 00:00:00", "Failed");
        Store(1, "2026-11-02 00:01:00", "Failed");
        Store(1, "2026-11-02 00:02:00", "Passed", 10);
        Store(1, "2026-11-02 00:03:00", "Passed", 20);
        Store(1, "2026-11-02 06:00:00", "Failed", 0, true);
        Store(1, "2026-11-02 06:01:00", "Passed", 999, true);
        Store(1, "2026-11-02 12:00:00", "Failed");
        Store(1, "2026-11-02 12:01:00", "Passed", 30);
        Store(1, "2026-11-02 23:59:00", "Failed");
        Store(1, "2026-11-03 00:00:00", "Failed");
        Store(1, "2026-11-03 00:05:00", "Passed", 40);
        Store(1, "2026-11-03 10:00:00", "Passed", 1234);
        Store(1, "2026-11-03 23:00:00", "Failed");
        Store(1, "2026-11-04 00:00:00", "Passed", 7);
        // Service 2 (N = 3, K = 0): four failures then a pass; the second day in maintenance.
        for (int m = 0; m < 4; ++m) Store(2, "2026-11-02 08:0" + std::to_string(m) + ":00", "Failed");
        Store(2, "2026-11-02 08:04:00", "Passed", 50);
        Store(2, "2026-11-03 09:00:00", "Failed", 0, true);
        Store(2, "2026-11-03 09:01:00", "Passed", 60, true);
    }

    void Store(int service, const std::string& time, const char* status, int ms = 0, bool maintenance = false) {
        db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status,"
                   "in_maintenance) values (" + db.Quote(time) + "," + std::to_string(service) + "," +
                   std::to_string(ms) + "," + db.Quote(status) + ",'" + (maintenance ? "y" : "n") + "')");
    }

    // A result stored as the result writer stores it (a replay from the spool), so the
    // server decides whether its row is late. Returns the row's report_counted.
    long long StoreResult(int service, const std::string& time, const char* status, int ms = 0) {
        ResultRecord r;
        r.resultId = ++resultId;
        r.serviceId = service;
        r.time = time;
        r.status = status;
        r.responseTime = ms;
        for (const std::string& sql : ResultStatements(r, [&](std::string_view t) { return db.Escape(t); }, true)) {
            db.Execute(sql);
        }
        return Count("select report_counted as n from access_history where result_id=" + std::to_string(r.resultId));
    }

    // The server's clock of this connection, set to `time` ("yyyy-MM-dd HH:mm:ss").
    void ServerTime(const std::string& time) { db.Execute("set timestamp=unix_timestamp(" + db.Quote(time) + ")"); }

    // The days UpdateDaily summed up, whole or again: its last progress total (0 for none).
    int SummedDays() {
        int days = 0;
        AvailabilityReport::UpdateDaily(db, [&](int, int total) { days = total; });
        return days;
    }

    long long resultId = 0;

    std::vector<report::Figures> All() {
        return AvailabilityReport::Compute(db, {}, "2026-11-02", "2026-11-03");
    }

    long long Count(const std::string& sql) { return db.Query(sql)[0].GetInt("n"); }

    ZUVOzedovUzivara db;
};

// The figures worked out by hand for the history above.
void ExpectHandFigures(const std::vector<report::Figures>& rows) {
    ASSERT_EQ(rows.size(), 4u);
    const report::Figures& web = rows[0];
    EXPECT_EQ(web.serviceId, 1);
    EXPECT_EQ(web.title, "web");
    EXPECT_EQ(web.runs, 11);
    EXPECT_EQ(web.passed, 5);
    EXPECT_EQ(web.failed, 6);
    EXPECT_EQ(web.maintenanceRuns, 2);
    EXPECT_EQ(report::MilliText(web.availabilityMilli), "45.455"); // 5 / 11
    // The streak carried in (alarm at its 2nd failure, at 00:00) and the one across midnight.
    EXPECT_EQ(web.alarmSeries, 2);
    // The failure at 23:00 runs to the period's end: 3600 s, longer than the 360 s across
    // midnight and the 120 s from the period's start to 00:02.
    EXPECT_EQ(web.longestOutage, 3600);
    EXPECT_EQ(report::TenthsText(web.meanResponseTenths), "266.8"); // (10+20+30+40+1234) / 5
    EXPECT_EQ(web.p95Response, 1230);                              // the 5th of 5, to 3 digits

    const report::Figures& mail = rows[1];
    EXPECT_EQ(mail.serviceId, 2);
    EXPECT_EQ(mail.runs, 5);
    EXPECT_EQ(mail.passed, 1);
    EXPECT_EQ(mail.failed, 4);
    EXPECT_EQ(mail.maintenanceRuns, 2);
    EXPECT_EQ(report::MilliText(mail.availabilityMilli), "20.000");
    EXPECT_EQ(mail.alarmSeries, 1);
    EXPECT_EQ(mail.longestOutage, 240);
    EXPECT_EQ(report::TenthsText(mail.meanResponseTenths), "50.0");
    EXPECT_EQ(mail.p95Response, 50);

    for (const report::Figures& none : {rows[2], rows[3]}) {
        EXPECT_EQ(none.runs, 0);
        EXPECT_EQ(none.maintenanceRuns, 0);
        EXPECT_EQ(none.availabilityMilli, std::nullopt);
        EXPECT_EQ(none.alarmSeries, 0);
        EXPECT_EQ(none.longestOutage, 0);
        EXPECT_EQ(none.p95Response, std::nullopt);
    }
}

} // namespace

TEST_F(ReportTest, FiguresFromTheHistoryAndFromTheDailySummariesMatchTheHandValues) {
    // A writer in the middle of storing a row neither holds the summing up nor is its row
    // taken: the days before today are summed up once from the rows stored for good, and the
    // report reads the summaries.
    ZUVOzedovUzivara writer;
    writer.Open(db.Params());
    writer.Execute("start transaction");
    writer.Execute("insert into access_history (access_datetime,service_id,response_time,service_status) "
                   "values ('2020-01-01 00:00:00',3,1,'Passed')");
    ExpectHandFigures(All());
    writer.Execute("rollback");
    ExpectHandFigures(All());
    EXPECT_EQ(Count("select count(*) as n from access_history_report_daily where day>='2026-11-02' "
                    "and day<='2026-11-03'"),
              4);
    EXPECT_EQ(Count("select count(*) as n from access_history_report_mark where closed_before="
                    "date_format(now() - interval 10 minute,'%Y-%m-%d')"),
              1);
    ExpectHandFigures(All());
}

TEST_F(ReportTest, ADayThatGainsRowsAfterItWasSummedUpIsSummedUpAgainOnce) {
    ExpectHandFigures(All());
    EXPECT_EQ(SummedDays(), 0);
    // A result replayed late into the first day: service 2 passed at 08:01:30 as well, which
    // splits its streak into two of two failures (neither reaches N = 3). Its row alone is
    // marked as late.
    EXPECT_EQ(StoreResult(2, "2026-11-02 08:01:30", "Passed", 70), 0);
    EXPECT_EQ(Count("select count(*) as n from access_history where report_counted=0"), 1);
    const report::Figures mail = All()[1];
    EXPECT_EQ(mail.runs, 6);
    EXPECT_EQ(mail.passed, 2);
    EXPECT_EQ(mail.alarmSeries, 0);
    EXPECT_EQ(mail.longestOutage, 120); // 08:02 to 08:04 (the first streak: 90 s)
    EXPECT_EQ(report::TenthsText(mail.meanResponseTenths), "60.0");
    // Summed up again once: the row is marked, and later reports sum nothing up.
    EXPECT_EQ(Count("select count(*) as n from access_history where report_counted=0"), 0);
    EXPECT_EQ(SummedDays(), 0);
    EXPECT_EQ(All()[1].runs, 6);
    // Two late rows of two days and services: each service and day once.
    StoreResult(1, "2026-11-03 10:30:00", "Passed", 1);
    StoreResult(2, "2026-11-02 08:01:40", "Failed");
    StoreResult(2, "2026-11-02 08:01:50", "Failed");
    EXPECT_EQ(SummedDays(), 2);
    EXPECT_EQ(SummedDays(), 0);
    const std::vector<report::Figures> rows = All();
    EXPECT_EQ(rows[0].runs, 12);
    EXPECT_EQ(rows[1].runs, 8);
}

// Which rows are marked late: the server's date when the row is stored decides, whatever the
// result's own time says about the program's clock.
TEST_F(ReportTest, OnlyRowsStoredAfterTheirDayEndedAreMarkedLate) {
    const std::string today = db.Query("select date_format(curdate(),'%Y-%m-%d') as d")[0].Get("d");
    const std::string now = db.Query("select date_format(now(),'%Y-%m-%d %H:%i:%s') as t")[0].Get("t");
    const std::string yesterday =
        db.Query("select date_format(curdate() - interval 1 day,'%Y-%m-%d') as d")[0].Get("d");
    const std::string tomorrow =
        db.Query("select date_format(curdate() + interval 1 day,'%Y-%m-%d') as d")[0].Get("d");
    const struct {
        std::string time;
        long long counted;
    } cases[] = {
        {now, 1},
        {today + " 00:00:00", 1},
        {tomorrow + " 00:00:01", 1}, // a program clock ahead of the server's
        {yesterday + " 23:59:59", 0},
        {"2026-11-02 12:30:00", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoreResult(3, c.time, "Passed", 1), c.counted) << c.time;
    }
}

// Around midnight on the server's clock: a day is summed up whole only ten minutes after its
// end, a row of it stored before midnight is in that sum, and one stored after midnight is
// marked late and summed up with its day (again, had the day been summed up already).
TEST_F(ReportTest, ADayIsSummedUpWholeOnlyAMarginAfterItsEnd) {
    ServerTime("2026-11-03 23:59:30");
    EXPECT_EQ(StoreResult(2, "2026-11-03 23:59:00", "Failed"), 1);
    ServerTime("2026-11-04 00:05:00");
    AvailabilityReport::UpdateDaily(db);
    EXPECT_EQ(Count("select count(*) as n from access_history_report_mark where closed_before='2026-11-03'"), 1);
    EXPECT_EQ(Count("select count(*) as n from access_history_report_daily where day='2026-11-03'"), 0);
    // Committed after midnight, by a statement made after it.
    EXPECT_EQ(StoreResult(2, "2026-11-03 23:59:50", "Passed", 80), 0);
    ServerTime("2026-11-04 00:11:00");
    AvailabilityReport::UpdateDaily(db);
    EXPECT_EQ(Count("select count(*) as n from access_history_report_mark where closed_before='2026-11-04'"), 1);
    EXPECT_EQ(Count("select runs as n from access_history_report_daily where service_id=2 and day='2026-11-03'"), 2);
    EXPECT_EQ(Count("select count(*) as n from access_history where report_counted=0"), 0);
    // A row stored at 00:20 for the day summed up at 00:11 sums that day up again.
    ServerTime("2026-11-04 00:20:00");
    EXPECT_EQ(StoreResult(2, "2026-11-03 23:59:55", "Passed", 90), 0);
    EXPECT_EQ(SummedDays(), 1);
    EXPECT_EQ(Count("select runs as n from access_history_report_daily where service_id=2 and day='2026-11-03'"), 3);
    EXPECT_EQ(SummedDays(), 0);
    // The sums kept are those of summing the whole history up afresh.
    const auto sums = [&] {
        std::vector<std::vector<std::string>> rows;
        for (const DbRow& r : db.Query("select * from access_history_report_daily order by service_id, day")) {
            std::vector<std::string> values;
            for (size_t i = 0; i < r.size(); ++i) values.push_back(r.At(i));
            rows.push_back(values);
        }
        return rows;
    };
    const auto kept = sums();
    EXPECT_EQ(kept.size(), 5u);
    db.Execute("delete from access_history_report_daily");
    db.Execute("update access_history_report_mark set closed_before=''");
    AvailabilityReport::UpdateDaily(db);
    EXPECT_EQ(sums(), kept);
}

TEST_F(ReportTest, ScopesAndPeriods) {
    ReportScope host;
    host.kind = ReportScope::Kind::Host;
    host.host = "mail.example";
    auto rows = AvailabilityReport::Compute(db, host, "2026-11-02", "2026-11-03");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].serviceId, 2);
    host.host = "shop.example"; // the host of a URL
    rows = AvailabilityReport::Compute(db, host, "2026-11-02", "2026-11-03");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].serviceId, 4);
    host.host = "nowhere.example";
    EXPECT_TRUE(AvailabilityReport::Compute(db, host, "2026-11-02", "2026-11-03").empty());

    // One day: the second alone. Service 1's streak across midnight is carried in with one
    // failure and reaches N = 2 at 00:00 of this day; it counts from midnight to 00:05.
    ReportScope one;
    one.kind = ReportScope::Kind::Service;
    one.serviceId = 1;
    rows = AvailabilityReport::Compute(db, one, "2026-11-03", "2026-11-03");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].runs, 4);
    EXPECT_EQ(rows[0].passed, 2);
    EXPECT_EQ(rows[0].alarmSeries, 1);
    EXPECT_EQ(rows[0].longestOutage, 3600);
    // The first day alone: the streak at 23:59 runs to the day's end (60 s) and has not reached N.
    rows = AvailabilityReport::Compute(db, one, "2026-11-02", "2026-11-02");
    EXPECT_EQ(rows[0].runs, 7);
    EXPECT_EQ(rows[0].alarmSeries, 1);
    EXPECT_EQ(rows[0].longestOutage, 120);
}

TEST_F(ReportTest, AnEmptiedHistoryIsSummedUpAfresh) {
    ExpectHandFigures(All());
    // The history emptied (its row ids start again) and one run stored since.
    db.Execute("truncate table access_history");
    Store(2, "2026-11-02 08:00:00", "Passed", 9);
    const std::vector<report::Figures> rows = All();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].runs, 0);
    EXPECT_EQ(rows[1].runs, 1);
    EXPECT_EQ(rows[1].maintenanceRuns, 0);
    EXPECT_EQ(rows[1].p95Response, 9);
}
