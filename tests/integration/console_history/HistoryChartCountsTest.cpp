// The charts of the history window read daily counts kept beside the history: every page of
// every chart must equal the same page counted from the history itself, however the history
// changed in between (new rows in any order, housekeeping, a deleted service, an emptied
// table) and while two readers fold at once as rows are stored.
#include "ConsoleHistoryTest.h"

#include "console/HistoryPaging.h"
#include "console/TFormChartings.h"
#include "foundation/Clock.h"
#include "store/History.h"
#include "store/HistoryDaily.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

using Bars = std::vector<std::pair<std::string, long long>>;

class HistoryChartCountsTest : public ConsoleDbTest {
protected:
    void SetUp() override {
        ConsoleDbTest::SetUp();
        // Two services of one host (the host chart adds them up), four check types, and a
        // host written with and without "http://".
        services = {AddService("URL", "http://web.example/shop", 80),
                    AddService("URL", "web.example/cart", 80),
                    AddService("TCP", "10.0.0.1", 25),
                    AddService("Ping", "10.0.0.2", 0),
                    AddService("TCP", "http://10.0.0.3/", 110),
                    AddService("SMTP", "mail.example", 25)};
    }

    // `count` rows of each history, spread over 15 days of March 2008 out of time order
    // (later rows often older), one in four runs failed.
    void AddRows(int count, int seed) {
        ZUVOzedovUzivara& db = Database();
        std::string access, alarms;
        for (int i = 0; i < count; ++i) {
            const int k = i * 7919 + seed * 104729;
            char time[32];
            std::snprintf(time, sizeof time, "2008-03-%02d %02d:%02d:%02d", 1 + k % 15, k / 15 % 24,
                          k / 7 % 60, k / 11 % 60);
            const long long service = services[static_cast<size_t>(k / 3 % services.size())];
            access += std::string(i ? "," : "") + "(\"" + time + "\"," + std::to_string(service) +
                      "," + std::to_string(k % 500) + (k % 4 ? ",\"Passed\")" : ",\"Failed\")");
            alarms += std::string(i ? "," : "") + "(\"" + time + "\"," + std::to_string(service) +
                      ",\"m\",\"Failed\")";
        }
        db.Execute("insert into access_history "
                   "(access_datetime,service_id,response_time,service_status) values " +
                   access);
        db.Execute(
            "insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) values " +
            alarms);
    }

    static Bars Read(const std::string& sql) {
        Bars bars;
        for (const DbRow& r : Database().Query(sql)) {
            bars.emplace_back(r.At(0), r.GetInt("total"));
        }
        return bars;
    }

    // Brings the counts up to date and compares every page of every chart with the same page
    // counted from the history. Returns how many bars the charts show in all.
    size_t ExpectChartsMatchTheHistory(const std::string& step) {
        SCOPED_TRACE(step);
        ZUVOzedovUzivara& db = Database();
        EXPECT_TRUE(HistoryDailyCounts::Update(db, HistoryDailyCounts::Access()));
        EXPECT_TRUE(HistoryDailyCounts::Update(db, HistoryDailyCounts::Alarms()));
        size_t bars = 0;
        for (int tab = history::kHostAccessChart; tab < history::kTabCount; ++tab) {
            for (long long offset = 0;; offset += history::kChartPageSize) {
                const Bars counted = Read(history::PageStatement(tab, offset, true));
                EXPECT_EQ(counted, Read(history::PageStatement(tab, offset, false)))
                    << history::TabCaption(tab) << " at " << offset;
                bars += std::min<size_t>(counted.size(), history::kChartPageSize);
                if (counted.size() <= static_cast<size_t>(history::kChartPageSize)) {
                    break;
                }
            }
        }
        return bars;
    }

    std::vector<long long> services;
};

TEST_F(HistoryChartCountsTest, ChartsFromTheCountsEqualTheHistoryThroughEveryChange) {
    EXPECT_EQ(ExpectChartsMatchTheHistory("empty history"), 0u);
    AddRows(3000, 1);
    // The date charts run over two pages; the host chart merges two services.
    const size_t all = ExpectChartsMatchTheHistory("first count of the whole history");
    EXPECT_EQ(all, 5u + 4u + 15u + 6u + 4u + 15u);
    AddRows(400, 2);
    ExpectChartsMatchTheHistory("new rows folded in");
    ExpectChartsMatchTheHistory("nothing new");

    // Housekeeping on 2008-03-15 with 7 days: rows before 2008-03-08 go, of them some not
    // counted yet.
    AddRows(300, 3);
    ManualClock clock(FromLocal(2008, 3, 15, 14, 0));
    SetClock(&clock);
    InitSettings().AlarmMsgDBHouseKeepDay = 7;
    HouseKeep(Database());
    SetClock(nullptr);
    EXPECT_EQ(ExpectChartsMatchTheHistory("after housekeeping"), 5u + 4u + 8u + 6u + 4u + 8u);
    EXPECT_EQ(
        Database()
            .Query("select count(*) as n from access_history_daily where day<\"2008-03-08\"")[0]
            .GetInt("n"),
        0);

    // A deleted service leaves its history: gone from the host and service charts, still in
    // the date charts.
    Database().Execute("delete from service where id=" + std::to_string(services[3]));
    ExpectChartsMatchTheHistory("service deleted");
    AddRows(200, 4);
    ExpectChartsMatchTheHistory("rows of the deleted service and others");

    // Emptied tables number their rows from 1 again: the counts start over.
    Database().Execute("truncate table access_history");
    Database().Execute("truncate table alarm_msg_history");
    AddRows(50, 5);
    ExpectChartsMatchTheHistory("tables emptied and refilled");
    // Rows deleted otherwise: Reset counts again from the start.
    Database().Execute("delete from access_history where service_id=" +
                       std::to_string(services[0]));
    HistoryDailyCounts::Reset(Database(), HistoryDailyCounts::Access());
    ExpectChartsMatchTheHistory("rows deleted and the counts reset");
}

// Two consoles fold while two writers store rows in transactions that commit out of id
// order: every row is counted exactly once.
TEST_F(HistoryChartCountsTest, ConcurrentFoldsWhileRowsAreStoredCountEachRowOnce) {
    AddRows(500, 6);
    std::atomic<int> writing{2};
    std::atomic<int> readers{0};
    std::atomic<bool> failed{false};
    const auto writer = [&](int seed) {
        ZUVOzedovUzivara db;
        db.Open(TestServerParams("velmoradb"));
        while (readers < 2) {
            std::this_thread::yield();
        }
        for (int t = 0; t < 60; ++t) {
            db.Execute("start transaction");
            for (int r = 0; r < 3; ++r) {
                const long long service =
                    services[static_cast<size_t>((t + r + seed) % services.size())];
                db.Execute("insert into access_history "
                           "(access_datetime,service_id,response_time,service_status) "
                           "values (\"2008-03-1" +
                           std::to_string(r) + " 10:00:00\"," + std::to_string(service) +
                           ",1,\"Passed\")");
                db.Execute("insert into alarm_msg_history "
                           "(alarm_datetime,service_id,msg,service_status) values "
                           "(\"2008-03-2" +
                           std::to_string(r) + " 10:00:00\"," + std::to_string(service) +
                           ",\"m\",\"Failed\")");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            db.Execute("commit");
        }
        --writing;
    };
    const auto reader = [&] {
        ZUVOzedovUzivara db;
        db.Open(TestServerParams("velmoradb"));
        ++readers;
        for (int n = 0; writing > 0 || n < 10; ++n) {
            if (!HistoryDailyCounts::Update(db, HistoryDailyCounts::Access()) ||
                !HistoryDailyCounts::Update(db, HistoryDailyCounts::Alarms())) {
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(writer, 0);
    threads.emplace_back(writer, 1);
    threads.emplace_back(reader);
    threads.emplace_back(reader);
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_FALSE(failed);
    ExpectChartsMatchTheHistory("after the concurrent folds");
    EXPECT_EQ(Database()
                  .Query("select cast(sum(total) as signed) as n from alarm_msg_history_daily")[0]
                  .GetInt("n"),
              500 + 2 * 60 * 3);
}

// What another program does between a reader's count of the new rows and the store of
// those counts: another reader folds the same rows first (they are not added twice), or the
// housekeeping deletes old days that the count holds (it is counted again, not stored).
TEST_F(HistoryChartCountsTest,
       WhatHappensBetweenCountingAndStoringIsNotCountedTwiceNorKeptAfterAPurge) {
    AddRows(3000, 9);
    ZUVOzedovUzivara other;
    other.Open(TestServerParams("velmoradb"));
    ZUVOzedovUzivara& db = Database();
    const HistoryDailySource& access = HistoryDailyCounts::Access();
    const HistoryDailySource& alarms = HistoryDailyCounts::Alarms();
    int calls = 0;
    ASSERT_TRUE(HistoryDailyCounts::Update(db, access, [&] {
        if (calls++ == 0) {
            ASSERT_TRUE(HistoryDailyCounts::Update(other, access));
        }
    }));
    EXPECT_EQ(calls, 1); // the other reader's store made this one's needless

    // The whole history counted again while the housekeeping deletes the days before
    // 2008-03-06 in between.
    AddRows(500, 10);
    HistoryDailyCounts::Reset(db, alarms);
    calls = 0;
    const auto purge = [&] {
        if (calls++ == 0) {
            for (const char* table : {"alarm_msg_history where alarm_datetime",
                                      "access_history where access_datetime"}) {
                other.Execute(std::string("delete from ") + table + "<\"2008-03-06 00:00:00\"");
            }
            HistoryDailyCounts::ForgetDaysBefore(other, "2008-03-06");
        }
    };
    ASSERT_TRUE(HistoryDailyCounts::Update(db, alarms, purge));
    EXPECT_EQ(calls, 2); // counted again after the purge
    EXPECT_EQ(
        db.Query("select count(*) as n from alarm_msg_history_daily where day<\"2008-03-06\"")[0]
            .GetInt("n"),
        0);
    ExpectChartsMatchTheHistory("after a purge between counting and storing");
}

// A writer that keeps its rows uncommitted: the fold neither waits for it nor counts around it
// wrongly; it counts the rows stored for good (rows with higher ids than the writer's among
// them) and the writer's row once that is stored.
TEST_F(HistoryChartCountsTest, AWriterInTheMiddleOfStoringNeitherHoldsTheFoldNorIsMissed) {
    AddRows(100, 11);
    ASSERT_TRUE(HistoryDailyCounts::Update(Database(), HistoryDailyCounts::Access()));
    ZUVOzedovUzivara writer;
    writer.Open(TestServerParams("velmoradb"));
    writer.Execute("start transaction");
    writer.Execute(
        "insert into access_history (access_datetime,service_id,response_time,service_status) "
        "values (\"2008-03-20 10:00:00\"," +
        std::to_string(services[0]) + ",1,\"Passed\")");
    AddRows(10, 12); // committed, with higher ids than the writer's row
    const auto start = std::chrono::steady_clock::now();
    ExpectChartsMatchTheHistory("with a row on its way");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    writer.Execute("commit");
    ExpectChartsMatchTheHistory("after the writer stored its row");
}

// Without the counts (their tables dropped) the window counts the history itself.
TEST_F(HistoryChartCountsTest, WithoutTheCountsTheWindowCountsTheHistory) {
    AddRows(200, 7);
    const Bars want = Read(history::PageStatement(history::kDateAccessChart, 0, false));
    Database().Execute("drop table history_daily_mark");
    TFormChartings f(nullptr);
    f.show();
    f.SetCurrentTab(history::kDateAccessChart);
    ASSERT_EQ(static_cast<size_t>(f.ChartLabels(history::kDateAccessChart).size()), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(f.ChartLabels(history::kDateAccessChart)[static_cast<int>(i)].toStdString(),
                  want[i].first);
        EXPECT_EQ(f.ChartValues(history::kDateAccessChart)[i], want[i].second);
    }
    EXPECT_TRUE(dialogs::ShownMessages().empty());
}

} // namespace
