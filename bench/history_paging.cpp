// history_paging: the history window paging through a large history (by default 1,000,000
// runs, one in ten of them failed, and 200,000 alarm messages) on the offscreen platform
// against a MariaDB server. Prints the server time of every statement the window runs for
// the first, a middle and the last page of both lists and for every chart tab (the statement
// alone, rows read included), then the time of the first, a middle and the last page of both
// lists as the window loads them (statement and filling the list), every chart tab's load, and
// the slowest page of a walk through the whole access history with Next (--walk).
//
//   history_paging [--rows N] [--alarm-rows A] [--services S] [--walk] [--keep] [--explain]
//                  [--db-host H] [--db-port P] [--db-user U] [--db-password W]
//
// --keep reuses the rows of an earlier run when their counts match. --explain prints the
// server's plan of each list and chart statement.
//
// Without --db-port the private test server of tests/servers/mariadb.sh is used (its
// mariadb.env under $VELMORA_TEST_STATE, else build/test-servers). The benchmark creates
// velmoradb if needed and replaces every row of `service` and the history tables: point it
// only at a scratch server.
#include "bench/BenchSupport.h"
#include "console/Dialogs.h"
#include "console/TFormChartings.h"

#include "foundation/InitSettings.h"
#include "foundation/Program.h"
#include "store/ZUVOzedovUzivara.h"

#include <QApplication>
#include <QDateTime>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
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
                   ",\"t\")");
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
}

} // namespace

int main(int argc, char** argv) {
    int rows = 1000000;
    int alarmRows = 200000;
    int services = 50;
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
            std::cerr << "usage: history_paging [--rows N] [--alarm-rows A] [--services S] [--walk] "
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
    char tmpl[] = "/tmp/history_paging.XXXXXX";
    const std::string appDir = ::mkdtemp(tmpl);
    TInitSettings& s = InitSettings();
    s.AppDir = appDir;
    if (!CheckConfDir() || !CheckLogDir()) {
        std::cerr << "cannot prepare " << appDir << "\n";
        return 1;
    }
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

    // The statements alone: what the server takes for each page, with all rows read.
    const long long lastAccess = (rows - rows / 10 - 1) / history::kListPageSize * history::kListPageSize;
    const long long lastAlarm = std::max(0, alarmRows - 1) / history::kListPageSize * history::kListPageSize;
    struct Probe {
        int tab;
        long long offset;
    };
    const Probe probes[] = {{history::kAccessHistory, 0},
                            {history::kAccessHistory, lastAccess / 2 / 1000 * 1000},
                            {history::kAccessHistory, lastAccess},
                            {history::kErrorHistory, 0},
                            {history::kErrorHistory, lastAlarm / 2 / 1000 * 1000},
                            {history::kErrorHistory, lastAlarm},
                            {history::kHostAccessChart, 0},
                            {history::kServiceAccessChart, 0},
                            {history::kDateAccessChart, 0},
                            {history::kDateAccessChart, 10},
                            {history::kHostErrorChart, 0},
                            {history::kServiceErrorChart, 0},
                            {history::kDateErrorChart, 0}};
    for (const Probe& p : probes) {
        const std::string sql = history::PageStatement(p.tab, p.offset);
        size_t n = 0;
        const double ms = Timed([&] { n = db.Query(sql).size(); });
        std::printf("server %-20s offset %7lld: %5zu rows %8.1f ms\n", history::TabCaption(p.tab), p.offset, n, ms);
        if (explain && p.offset == 0) {
            for (const DbRow& r : db.Query("explain " + sql)) {
                std::printf("    %s %s type=%s key=%s rows=%s %s\n", r.Get("table").c_str(),
                            r.Get("select_type").c_str(), r.Get("type").c_str(), r.Get("key").c_str(),
                            r.Get("rows").c_str(), r.Get("Extra").c_str());
            }
        }
    }

    TFormChartings form(nullptr);
    form.show();
    QPushButton* next = form.findChild<QPushButton*>("TntButtonNext");
    bool failed = false;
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
    }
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
