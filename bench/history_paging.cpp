// history_paging: the history window paging through a large history (by default 1,000,000
// runs, one in ten of them failed, and 200,000 alarm messages) on the offscreen platform
// against a MariaDB server. Prints the server time of:
//  - the list pages the window reads: the first page, and pages far down both lists read by
//    row key (Next after the row before, Previous before the row after), beside the same
//    pages read by offset;
//  - the charts' daily counts: counting the whole history once (an empty count, as after the
//    upgrade), folding in --new-rows rows stored since, and a fold with nothing new;
//  - every chart statement, from the daily counts and counted from the history;
// then the window's own loads: the first pages of both lists (every page with --walk) and
// Previous from the last, and every chart tab (fold included); the filters (by the service's
// title and host, a range of days, the error status) and a jump to a day, on the server and
// through the window; and the longest stall of the window's event loop while a chart folds
// --new-rows new rows (the fold runs off the window's thread).
//
//   history_paging [--rows N] [--alarm-rows A] [--services S] [--new-rows R] [--walk] [--keep]
//                  [--explain] [--db-host H] [--db-port P] [--db-user U] [--db-password W]
//
// --keep reuses the rows of an earlier run when their counts match. --explain prints the
// server's plan of each list and chart statement.
//
// Without --db-port the private test server of tests/servers/mariadb.sh is used (its
// mariadb.env under $VELMORA_TEST_STATE, else build/test-servers). The benchmark creates
// velmoradb if needed and replaces every row of `service` and the history tables: point it
// only at a scratch server.
#include "bench/BenchSupport.h"
#include "bench/StallMeter.h"
#include "console/Dialogs.h"
#include "console/TFormChartings.h"

#include "foundation/InitSettings.h"
#include "foundation/Program.h"
#include "store/HistoryDaily.h"
#include "store/ZUVOzedovUzivara.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

template <typename F>
double Timed(F&& f) {
    const auto t0 = Clock::now();
    f();
    return Ms(t0, Clock::now());
}

void Fill(ZUVOzedovUzivara& db, int rows, int alarmRows, int services) {
    db.Execute("delete from access_history");
    db.Execute("delete from alarm_msg_history");
    db.Execute("delete from service");
    for (int s = 1; s <= services; ++s) {
        db.Execute("insert into service (id, service, ip, port, title) values (" + std::to_string(s) +
                   ",\"TCP\",\"host" + std::to_string(s) + ".example/status\"," + std::to_string(s % 3 ? 80 : 0) +
                   (s % 10 == 0 ? ",\"core router " : ",\"service ") + std::to_string(s) + "\")");
    }
    const QDateTime newest(QDate(2008, 3, 10), QTime(0, 0), Qt::UTC);
    const int batch = 2000;
    // Oldest first, as the engine stores them: a run every 6 s, an alarm every 30 s.
    db.Execute("start transaction");
    for (int start = rows - 1; start >= 0; start -= batch) {
        std::string access = "insert into access_history (access_datetime,service_id,response_time,service_status) values ";
        for (int i = start; i > std::max(-1, start - batch); --i) {
            const std::string time = newest.addSecs(-6LL * i).toString("yyyy-MM-dd HH:mm:ss").toStdString();
            access += std::string(i == start ? "" : ",") + "(\"" + time + "\"," + std::to_string(1 + i % services) +
                      "," + std::to_string(i % 997) + (i % 10 == 9 ? ",\"Failed\")" : ",\"Passed\")");
        }
        db.Execute(access);
    }
    for (int start = alarmRows - 1; start >= 0; start -= batch) {
        std::string alarms = "insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) values ";
        for (int i = start; i > std::max(-1, start - batch); --i) {
            const std::string time = newest.addSecs(-30LL * i).toString("yyyy-MM-dd HH:mm:ss").toStdString();
            alarms += std::string(i == start ? "" : ",") + "(\"" + time + "\"," + std::to_string(1 + i % services) +
                      ",\"[host:80] ERR10001 : Connection refused.\",\"Failed\")";
        }
        db.Execute(alarms);
    }
    db.Execute("commit");
    // The rows were replaced behind the daily counts' back.
    HistoryDailyCounts::Reset(db, HistoryDailyCounts::Access());
    HistoryDailyCounts::Reset(db, HistoryDailyCounts::Alarms());
}

// `count` further runs and alarm messages after the newest, as the engine would store them
// next; returns the highest row ids before them (access, alarms).
std::pair<long long, long long> AddNewRows(ZUVOzedovUzivara& db, int count, int services) {
    const auto top = [&](const char* table) {
        return db.Query(std::string("select coalesce(max(id),0) as m from ") + table)[0].GetInt("m");
    };
    const std::pair<long long, long long> before{top("access_history"), top("alarm_msg_history")};
    const QDateTime newest(QDate(2008, 3, 10), QTime(0, 0), Qt::UTC);
    std::string access, alarms;
    for (int i = 1; i <= count; ++i) {
        const std::string time = newest.addSecs(i).toString("yyyy-MM-dd HH:mm:ss").toStdString();
        access += std::string(i == 1 ? "" : ",") + "(\"" + time + "\"," + std::to_string(1 + i % services) +
                  ",5,\"Passed\")";
        alarms += std::string(i == 1 ? "" : ",") + "(\"" + time + "\"," + std::to_string(1 + i % services) +
                  ",\"[host:80] ERR10001 : Connection refused.\",\"Failed\")";
    }
    db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status) values " +
               access);
    db.Execute("insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) values " + alarms);
    return before;
}

void Explain(ZUVOzedovUzivara& db, const std::string& sql) {
    for (const DbRow& r : db.Query("explain " + sql)) {
        std::printf("    %s %s type=%s key=%s rows=%s %s\n", r.Get("table").c_str(), r.Get("select_type").c_str(),
                    r.Get("type").c_str(), r.Get("key").c_str(), r.Get("rows").c_str(), r.Get("Extra").c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    int rows = 1000000;
    int alarmRows = 200000;
    int services = 50;
    int newRows = 1000;
    bool walk = false, keep = false, explain = false;
    std::string host = "127.0.0.1", user = "root", password;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--rows")
            rows = std::stoi(next());
        else if (a == "--alarm-rows")
            alarmRows = std::stoi(next());
        else if (a == "--keep")
            keep = true;
        else if (a == "--explain")
            explain = true;
        else if (a == "--services")
            services = std::max(1, std::stoi(next()));
        else if (a == "--new-rows")
            newRows = std::max(1, std::stoi(next()));
        else if (a == "--walk")
            walk = true;
        else if (a == "--db-host")
            host = next();
        else if (a == "--db-port")
            port = std::stoi(next());
        else if (a == "--db-user")
            user = next();
        else if (a == "--db-password")
            password = next();
        else {
            std::cerr << "usage: history_paging [--rows N] [--alarm-rows A] [--services S] [--new-rows R] [--walk] "
                         "[--keep] [--explain] [--db-host H] [--db-port P] [--db-user U] "
                         "[--db-password W]\n";
            return 2;
        }
    }
    if (port == 0 && (port = bench::TestServerPort()) == 0) {
        return 2;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Program().variant = ProgramVariant::Console;
    dialogs::SetHeadless(true);
    const std::string appDir = bench::PrepareAppDir("history_paging");
    if (appDir.empty()) {
        return 1;
    }
    TInitSettings& s = InitSettings();
    s.Host = host;
    s.Port = std::to_string(port);
    s.DBUsername = user;
    s.DBPassword = password;
    ZUVOzedovUzivara& db = Database();
    if (!db.OpenAtStart()) {
        std::cerr << "cannot open velmoradb on " << host << ":" << port << "\n";
        return 1;
    }
    const auto count = [&](const char* table) {
        return db.Query(std::string("select count(*) as n from ") + table)[0].GetInt("n");
    };
    if (keep && count("access_history") == rows && count("alarm_msg_history") == alarmRows &&
        count("service") == services) {
        std::printf("kept %d access and %d alarm rows over %d services\n", rows, alarmRows, services);
    } else {
        const double fillMs = Timed([&] { Fill(db, rows, alarmRows, services); });
        std::printf("filled %d access and %d alarm rows over %d services in %.0f ms\n", rows, alarmRows,
                    services, fillMs);
    }
    db.Execute("analyze table access_history, alarm_msg_history, service");

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const history::Quoter quote = [&db](std::string_view text) { return db.Quote(text); };
    const auto keyAt = [&](int tab, long long offset) {
        // The key of the row at `offset` in the list's order (read by offset, not timed).
        const DbRow r = db.Query(history::PageStatement(tab, offset))[0];
        history::RowKey key;
        for (const std::string& c : history::KeyColumns(tab)) {
            key.push_back(r.Get(c));
        }
        return key;
    };
    const auto timedRows = [&](const std::string& sql, size_t& n) { return Timed([&] { n = db.Query(sql).size(); }); };

    // The list pages: the first, and pages far down read by key and by offset.
    const long long passed = rows - rows / 10;
    const long long lastAccess = std::max(0LL, passed - 1) / history::kListPageSize * history::kListPageSize;
    const long long lastAlarm = std::max(0, alarmRows - 1) / history::kListPageSize * history::kListPageSize;
    for (const int tab : {history::kAccessHistory, history::kErrorHistory}) {
        const long long last = tab == history::kAccessHistory ? lastAccess : lastAlarm;
        history::PageState first;
        size_t n = 0;
        double ms = timedRows(history::ListPageStatement(tab, first, quote), n);
        std::printf("server %-14s first page             %5zu rows %8.1f ms\n", history::TabCaption(tab), n, ms);
        if (explain) {
            Explain(db, history::ListPageStatement(tab, first, quote));
        }
        for (const long long offset : {last / 2 / 1000 * 1000, last}) {
            if (offset == 0) {
                continue;
            }
            history::PageState after;
            after.anchor = history::Anchor::After;
            after.anchorKey = keyAt(tab, offset - 1);
            const double nextMs = timedRows(history::ListPageStatement(tab, after, quote), n);
            std::printf("server %-14s row %7lld, Next     %5zu rows %8.1f ms\n", history::TabCaption(tab),
                        offset + 1, n, nextMs);
            if (explain) {
                Explain(db, history::ListPageStatement(tab, after, quote));
            }
            if (offset < last) {
                history::PageState before;
                before.anchor = history::Anchor::Before;
                before.anchorKey = keyAt(tab, offset + history::kListPageSize);
                const double previousMs = timedRows(history::ListPageStatement(tab, before, quote), n);
                std::printf("server %-14s row %7lld, Previous %5zu rows %8.1f ms\n", history::TabCaption(tab),
                            offset + 1, n, previousMs);
            }
            const double offsetMs = timedRows(history::PageStatement(tab, offset), n);
            std::printf("server %-14s row %7lld, by offset%5zu rows %8.1f ms\n", history::TabCaption(tab),
                        offset + 1, n, offsetMs);
        }
    }

    // The daily counts: the whole history once, then the rows stored since, then nothing new.
    const struct {
        const char* name;
        const HistoryDailySource& source;
    } sources[] = {{"access", HistoryDailyCounts::Access()}, {"alarm", HistoryDailyCounts::Alarms()}};
    bool failed = false;
    const auto fold = [&](const HistoryDailySource& source) {
        bool ok = false;
        const double ms = Timed([&] { ok = HistoryDailyCounts::Update(db, source); });
        failed |= !ok;
        return ms;
    };
    double built[2], steady[2];
    for (int i = 0; i < 2; ++i) {
        HistoryDailyCounts::Reset(db, sources[i].source);
        built[i] = fold(sources[i].source);
    }
    const std::pair<long long, long long> before = AddNewRows(db, newRows, services);
    const double foldedAccess = fold(sources[0].source), foldedAlarms = fold(sources[1].source);
    steady[0] = fold(sources[0].source);
    steady[1] = fold(sources[1].source);
    const auto summaryRows = [&](const char* table) {
        return db.Query(std::string("select count(*) as n from ") + table)[0].GetInt("n");
    };
    std::printf("daily counts, access: whole history %.1f ms (%lld count rows), %d new rows %.1f ms, "
                "nothing new %.1f ms\n",
                built[0], summaryRows("access_history_daily"), newRows, foldedAccess, steady[0]);
    std::printf("daily counts, alarm:  whole history %.1f ms (%lld count rows), %d new rows %.1f ms, "
                "nothing new %.1f ms\n",
                built[1], summaryRows("alarm_msg_history_daily"), newRows, foldedAlarms, steady[1]);
    for (int tab = history::kHostAccessChart; tab < history::kTabCount; ++tab) {
        size_t counted = 0, fromHistory = 0;
        const double countsMs = timedRows(history::PageStatement(tab, 0, true), counted);
        const double historyMs = timedRows(history::PageStatement(tab, 0, false), fromHistory);
        std::printf("server %-20s from the daily counts %2zu rows %6.1f ms, from the history %2zu rows %8.1f ms%s\n",
                    history::TabCaption(tab), counted, countsMs, fromHistory, historyMs,
                    counted == fromHistory ? "" : "  DIFFERENT");
        failed |= counted != fromHistory;
        if (explain) {
            Explain(db, history::PageStatement(tab, 0, true));
        }
    }
    // The new rows go again (and with them the counts), so --keep finds the history as filled.
    db.Execute("delete from access_history where id>" + std::to_string(before.first));
    db.Execute("delete from alarm_msg_history where id>" + std::to_string(before.second));
    HistoryDailyCounts::Reset(db, sources[0].source);
    HistoryDailyCounts::Reset(db, sources[1].source);
    for (const auto& s : sources) {
        fold(s.source);
    }

    TFormChartings form(nullptr);
    form.show();
    QPushButton* next = form.findChild<QPushButton*>("TntButtonNext");
    QPushButton* previous = form.findChild<QPushButton*>("TntButtonPrevious");
    for (int tab : {history::kAccessHistory, history::kErrorHistory}) {
        // Every page of the list in turn, as the user's Next clicks load them.
        form.SetCurrentTab(tab);
        std::vector<double> times;
        bool ok = true;
        times.push_back(Timed([&] { ok = form.LoadCurrentTab(); }));
        form.SetNext();
        failed |= !ok;
        const int firstShown = form.List(tab)->topLevelItemCount();
        while (!failed && next->isEnabled() && (walk || times.size() < 3)) {
            times.push_back(Timed([&] { next->click(); }));
        }
        const double first = times.front();
        const double last = times.back();
        std::sort(times.begin(), times.end());
        std::printf("%-20s %zu pages (first %d rows, last page at row %lld): first %.1f ms, last %.1f ms, "
                    "median %.1f ms, slowest %.1f ms%s\n",
                    history::TabCaption(tab), times.size(), firstShown, form.Page(tab).offset + 1, first, last,
                    times[times.size() / 2], times.back(), ok ? "" : "  FAILED");
        const double back = Timed([&] { previous->click(); });
        std::printf("%-20s Previous to row %lld: %.1f ms\n", history::TabCaption(tab), form.Page(tab).offset + 1,
                    back);
    }
    // The filters: each statement on the server, then as the window loads it.
    {
        struct FilterCase {
            const char* name;
            int tab;
            history::HistoryFilter filter;
        };
        history::HistoryFilter router, host, days, failedOnly, jump;
        router.title = "router";
        host.host = "host1";
        days.from = days.to = "2008-03-05";
        failedOnly.status = "Failed";
        const std::vector<FilterCase> cases = {
            {"title \"router\"", history::kAccessHistory, router},
            {"host \"host1\"", history::kAccessHistory, host},
            {"one day", history::kAccessHistory, days},
            {"title \"router\"", history::kErrorHistory, router},
            {"status Failed", history::kErrorHistory, failedOnly},
            {"one day", history::kErrorHistory, days},
        };
        for (FilterCase c : cases) {
            if (c.filter.ByService()) {
                for (const DbRow& r : db.Query(history::FilterServicesStatement(c.filter, quote))) {
                    c.filter.serviceIds.push_back(r.GetInt("id"));
                }
            }
            history::PageState first;
            size_t n = 0, e = 0;
            const double ms = timedRows(history::ListPageStatement(c.tab, first, quote, c.filter), n);
            const double est = timedRows(history::EstimateStatement(c.tab, c.filter, quote), e);
            std::printf("server %-14s filter %-16s %5zu rows %8.1f ms (%zu services; estimate %.1f ms)\n",
                        history::TabCaption(c.tab), c.name, n, ms, c.filter.serviceIds.size(), est);
            if (explain) {
                Explain(db, history::ListPageStatement(c.tab, first, quote, c.filter));
            }
        }
        for (const int tab : {history::kAccessHistory, history::kErrorHistory}) {
            history::PageState at;
            at.anchor = history::Anchor::After;
            at.anchorKey = history::DayEndKey(tab, "2008-03-05");
            size_t n = 0;
            const double ms = timedRows(history::ListPageStatement(tab, at, quote), n);
            std::printf("server %-14s jump to 2008-03-05       %5zu rows %8.1f ms\n", history::TabCaption(tab), n, ms);
        }
        const auto set = [&](const char* name, const QString& text) {
            form.findChild<QLineEdit*>(name)->setText(text);
        };
        struct WindowCase {
            const char* name;
            QString title, host, from, to;
        };
        form.SetCurrentTab(history::kAccessHistory);
        for (const WindowCase& w : {WindowCase{"title router", "router", "", "", ""},
                                    WindowCase{"host host1", "", "host1", "", ""},
                                    WindowCase{"one day", "", "", "2008-03-05", "2008-03-05"},
                                    WindowCase{"none", "", "", "", ""}}) {
            set("EditFilterTitle", w.title);
            set("EditFilterHost", w.host);
            set("EditFilterFrom", w.from);
            set("EditFilterTo", w.to);
            bench::StallMeter stall;
            stall.Start();
            const double ms = Timed([&] { form.findChild<QPushButton*>("ButtonFilter")->click(); });
            std::printf("window filter %-12s %4d rows %8.1f ms, %s, longest stall %lld ms\n", w.name,
                        form.List(history::kAccessHistory)->topLevelItemCount(), ms,
                        form.PositionText().toStdString().c_str(), static_cast<long long>(stall.Stop()));
        }
    }
    // A chart's fold of rows stored since the last one, off the window's thread.
    {
        const std::pair<long long, long long> added = AddNewRows(db, newRows, services);
        form.SetCurrentTab(history::kAccessHistory);
        bench::StallMeter stall;
        stall.Start();
        const double ms = Timed([&] { form.SetCurrentTab(history::kHostAccessChart); });
        std::printf("window chart with a fold of %d new rows: %.1f ms, longest GUI-thread stall %lld ms\n",
                    newRows, ms, static_cast<long long>(stall.Stop()));
        // The new rows go again, and the counts are made afresh (not timed), as above.
        db.Execute("delete from access_history where id>" + std::to_string(added.first));
        db.Execute("delete from alarm_msg_history where id>" + std::to_string(added.second));
        for (const auto& src : sources) {
            HistoryDailyCounts::Reset(db, src.source);
            fold(src.source);
        }
    }
    // Each chart as the window loads it: the fold (nothing new) and the page.
    for (int tab = history::kHostAccessChart; tab < history::kTabCount; ++tab) {
        form.SetCurrentTab(tab);
        bool ok = true;
        const double ms = Timed([&] { ok = form.LoadCurrentTab(); });
        failed |= !ok;
        std::printf("%-20s %2lld bars  %7.1f ms%s\n", history::TabCaption(tab),
                    static_cast<long long>(form.ChartValues(tab).size()), ms, ok ? "" : "  FAILED");
    }
    return failed ? 1 : 0;
}
