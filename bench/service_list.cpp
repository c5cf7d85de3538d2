// service_list: the main window's service list with thousands of services on the offscreen
// platform against a MariaDB server. Prints the time of filling the list (the statement and
// the window's own part), of one result's row update on the GUI thread (the update itself,
// and with the repaint it causes), and of adding, refreshing and removing one row; then a CSV
// import of --import lines (one in fifty with a comma inside its title) through the console's
// import (its own thread and connection, the progress dialog on the GUI thread) and the
// longest stall of the GUI thread's event loop meanwhile.
//
//   service_list [--services N] [--updates U] [--import L] [--db-host H] [--db-port P] [--db-user U]
//                [--db-password W]
//
// Without --db-port the private test server of tests/servers/mariadb.sh is used (its
// mariadb.env under $VELMORA_TEST_STATE, else build/test-servers). The benchmark creates
// velmoradb if needed and replaces every row of `service`: point it only at a scratch server.
#include "bench/BenchSupport.h"
#include "bench/StallMeter.h"
#include "console/Dialogs.h"
#include "console/ImportRunner.h"
#include "console/TFormMenu.h"

#include "foundation/InitSettings.h"
#include "foundation/Program.h"
#include "store/ZUVOzedovUzivara.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <ctime>
#include <string>
#include <vector>

using namespace velmora;
using WallClock = std::chrono::steady_clock;

namespace {

template <typename F>
double Timed(F&& f) {
    const auto t0 = WallClock::now();
    f();
    return std::chrono::duration<double, std::milli>(WallClock::now() - t0).count();
}

// CPU time of the calling (GUI) thread in milliseconds: on a busy machine the wall time also
// counts the time other processes had the core.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

template <typename F>
double CpuTimed(F&& f) {
    const double t0 = ThreadCpuMs();
    f();
    return ThreadCpuMs() - t0;
}

void Fill(ZUVOzedovUzivara& db, int services) {
    db.Execute("delete from service_contact_person");
    db.Execute("delete from service_url_detail");
    db.Execute("delete from service");
    static const char* const types[] = {"TCP", "URL", "SMTP", "Ping", "DNS", "UDP", "FTP", "IMAP"};
    const int batch = 500;
    for (int start = 1; start <= services; start += batch) {
        std::string sql = "insert into service (id, title, service, ip, port, schedule_by, schedule_hour, "
                          "schedule_minute, status) values ";
        for (int i = start; i < std::min(services + 1, start + batch); ++i) {
            const std::string n = std::to_string(i);
            sql += std::string(i == start ? "" : ",") + "(" + n + ",\"Service number " + n + " of the plant\",\"" +
                   types[i % 8] + "\",\"host" + std::to_string(i % 300) + ".plant.example.org/s" + n + "\"," +
                   std::to_string(i % 8 == 3 ? 0 : 1000 + i % 5000) + ",\"Minutely\",\"00\",\"" +
                   std::to_string(1 + i % 59) + "\",\"Start\")";
        }
        db.Execute(sql);
    }
}

struct Spread {
    double median, p99, slowest, mean;
};

Spread Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back(), sum / v.size()};
}

} // namespace

int main(int argc, char** argv) {
    int services = 5000;
    int updates = 2000;
    int importLines = 5000;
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
        if (a == "--services")
            services = std::max(1, std::stoi(next()));
        else if (a == "--updates")
            updates = std::max(1, std::stoi(next()));
        else if (a == "--import")
            importLines = std::max(1, std::stoi(next()));
        else if (a == "--db-host")
            host = next();
        else if (a == "--db-port")
            port = std::stoi(next());
        else if (a == "--db-user")
            user = next();
        else if (a == "--db-password")
            password = next();
        else {
            std::cerr << "usage: service_list [--services N] [--updates U] [--import L] [--db-host H] [--db-port P] "
                         "[--db-user U] [--db-password W]\n";
            return 2;
        }
    }
    if (port == 0 && (port = bench::TestServerPort()) == 0) {
        return 2;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window stops and starts the daemon's unit: here that is a no-op.
    setenv("VELMORA_SYSTEMCTL", "/bin/true", 1);
    QApplication app(argc, argv);
    Program().variant = ProgramVariant::Console;
    dialogs::SetHeadless(true);
    const std::string appDir = bench::PrepareAppDir("service_list");
    if (appDir.empty()) {
        return 1;
    }
    TInitSettings& s = InitSettings();
    s.Host = host;
    s.Port = std::to_string(port);
    s.DBUsername = user;
    s.DBPassword = password;
    s.InitStart = false;
    ZUVOzedovUzivara& db = Database();
    if (!db.OpenAtStart()) {
        std::cerr << "cannot open velmoradb on " << host << ":" << port << "\n";
        return 1;
    }
    Fill(db, services);

    TFormMenu::Options o;
    o.loadSettings = false;
    o.openDatabase = false;
    o.databaseOpened = true;
    o.versionPageUrl = "none";
    o.trayAvailable = 0;
    TFormMenu menu(db, o);
    menu.Engine()->TimerInit.stop(); // the list is filled by hand; no checks run
    menu.resize(1024, 768);
    menu.show();
    menu.SetMainControlsEnabled(true);
    QApplication::processEvents();
    QTreeWidget* list = menu.ServiceListView();

    // Filling: the whole call, the statement alone, and the first paint afterwards.
    std::vector<double> fills, fillsCpu, paints;
    double statement = 1e9;
    for (int round = 0; round < 3; ++round) {
        statement = std::min(statement, Timed([&] {
            db.Query("select id, title, service, ip, wmi_freespace, wmi_process_name, port, service_status, "
                     "DATE_FORMAT(last_access, \"%Y-%m-%d %H:%i:%s\") as last_access, schedule_by, schedule_hour, "
                     "schedule_minute, current_no_of_cons_alarm, status from service order by ip, service, "
                     "schedule_hour, schedule_minute");
        }));
        double cpu = 0;
        fills.push_back(Timed([&] { cpu = CpuTimed([&] { menu.FillServiceList("ALL"); }); }));
        fillsCpu.push_back(cpu);
        paints.push_back(Timed([&] { list->viewport()->repaint(); }));
    }
    const Spread fill = Of(fills);
    const Spread fillCpu = Of(fillsCpu);
    std::printf("fill %d rows: wall %.1f ms median (%.1f slowest), GUI-thread CPU %.1f ms median; "
                "the statement alone %.1f ms wall; first paint %.1f ms\n",
                list->topLevelItemCount(), fill.median, fill.slowest, fillCpu.median, statement,
                Of(paints).median);

    // Result updates: random rows, each "Processing" and then its stored result; half fail.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(1, services);
    std::vector<double> update, updateCpu, painted;
    list->scrollToTop();
    for (int i = 0; i < updates; ++i) {
        const long long id = pick(random);
        const bool failed = i % 2 == 0;
        menu.ServiceProcessing(id);
        double cpu = 0;
        update.push_back(Timed([&] {
            cpu = CpuTimed([&] {
                menu.ShowResultText(id, failed ? "[host.plant.example.org:1234 ERR10003 Invalid Host/IP]"
                                               : "[host.plant.example.org:1234 OK]");
                menu.ShowCheckResult(id, failed ? 1 : 0, "2026-03-16 10:02:31", failed ? "Failed" : "Passed");
            });
        }));
        updateCpu.push_back(cpu);
        // The same with the repaint the update causes (the row in view or not).
        const long long shown = list->topLevelItem(i % 20)->text(0).toLongLong();
        painted.push_back(Timed([&] {
            menu.ShowCheckResult(shown, failed ? 1 : 0, "2026-03-16 10:02:32", failed ? "Failed" : "Passed");
            QApplication::processEvents();
        }));
    }
    const Spread u = Of(update);
    const Spread p = Of(painted);
    const Spread uc = Of(updateCpu);
    std::printf("row update (%d results): wall median %.3f ms, p99 %.3f ms, slowest %.3f ms, mean %.3f ms\n",
                updates, u.median, u.p99, u.slowest, u.mean);
    std::printf("row update GUI-thread CPU: median %.3f ms, p99 %.3f ms, slowest %.3f ms, mean %.3f ms\n",
                uc.median, uc.p99, uc.slowest, uc.mean);
    std::printf("row update in view with its repaint: median %.3f ms, p99 %.3f ms, slowest %.3f ms\n",
                p.median, p.p99, p.slowest);

    // One service added, changed and deleted (the row operations of the other forms).
    db.Execute("insert into service (id, title, service, ip, port, schedule_by, schedule_minute, status) values (" +
               std::to_string(services + 1) + ",\"new\",\"TCP\",\"zz.example.org\",80,\"Minutely\",\"5\",\"Start\")");
    const double added = Timed([&] { menu.AppendNewestService(); });
    const double refreshed = Timed([&] { menu.RefreshServiceRow(services / 2); });
    const double removed = Timed([&] { menu.RemoveServiceRow(services / 3); });
    std::printf("append one row %.1f ms, refresh one row %.1f ms, remove one row %.1f ms\n", added, refreshed,
                removed);
    // A CSV import as the console runs it, while the window's event loop is watched.
    const std::string csv = InitSettings().AppDir + "/import-bench.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        for (int i = 1; i <= importLines; ++i) {
            out << "3,0,5,imported " << i << (i % 50 == 0 ? " (backup, spare)" : "") << ",7,10.9."
                << (i / 250) << "." << (i % 250) << ",22,2,0,,,\r\n";
        }
    }
    bench::StallMeter stall;
    stall.Start();
    ImportOutcome imported;
    const double importMs = Timed([&] {
        imported = RunImport(&menu, "Importing services ...", [&](ZUVOzedovUzivara& conn, const ImportControl& c) {
            return ImportCsvFile(csv, conn, c);
        });
    });
    const qint64 importStall = stall.Stop();
    std::printf("CSV import of %d lines: %d imported, %d skipped, %.0f ms; longest GUI-thread stall %lld ms\n",
                importLines, imported.stored, imported.skipped, importMs, static_cast<long long>(importStall));
    const bool ok = fillCpu.median < 1000 && uc.p99 < 1.0 && importStall < 200;
    std::printf("%s: fill < 1 s and row update < 1 ms (p99), GUI-thread CPU time; import stall < 200 ms\n",
                ok ? "MET" : "NOT MET");
    return ok ? 0 : 1;
}
