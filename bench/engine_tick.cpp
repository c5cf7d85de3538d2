// engine_tick: one minute tick of the real engine with N TCP services, all due at once,
// against a TCP listener on 127.0.0.1 and a MariaDB server. Prints the time from the tick to
// the last stored result, results and database statements per second, the peak resident
// memory and the longest single completion handler.
//
//   engine_tick [--services N] [--concurrent C] [--queue Q] [--db-host H] [--db-port P]
//               [--db-user U] [--db-password W] [--relaxed-commit] [--tick-parts]
//               [--batched] [--busy B]
//
// The engine is started first with every service stopped (it reads its cache then, as a
// starting daemon does); the services are then started and the next minute's tick is what is
// measured, as every minute of a running daemon but the tenth (when the cache is read again,
// in the middle of the minute).
// --busy B adds B services that probe a listener which never accepts, with a 3 s timeout:
// they hold that many of the pool's places while the burst runs (--busy 250 with the pool of
// 500: the pool at half capacity), and the timer lateness is measured until they end.
// --tick-parts first times the parts of the tick on their own, outside the engine: the due
// services' statement, turning its rows into service rows, and building their checks.
// Besides throughput it prints the engine thread's budget: the p99 and the longest time of one
// completion handler, the lateness of a timer on the engine thread (standing for the minute
// tick: due every 100 ms during the burst, p99 and longest), the pool's mean occupancy while
// the burst ran, and the peak resident memory.
//
// Every result is two autocommitted statements, so with the server's default log flush the
// figure is bound by two disk flushes per result. --relaxed-commit sets the server's
// innodb_flush_log_at_trx_commit to 2 for the run (and back afterwards) to show the engine's
// own cost. --batched runs the engine with BatchResults on (results written in groups).
//
// Without --db-port the private test server of tests/servers/mariadb.sh is used (its
// mariadb.env under $VELMORA_TEST_STATE, else build/test-servers). The benchmark creates
// velmoradb if needed and replaces every row of `service` and the history tables: point it
// only at a scratch server.
#include "bench/BenchSupport.h"
#include "engine/MonitorEngine.h"
#include "engine/Schedule.h"

#include "checks/CheckBuilders.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/Program.h"
#include "store/ZUVOzedovUzivara.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

// Counts the stored results.
class CountingView : public EngineView {
public:
    void EngineStarted() override {}
    void SchedulingChanged(bool, const std::string&) override {}
    void ServiceProcessing(long long) override {}
    void ShowCheckResult(long long, int, const std::string&, const std::string& status) override {
        if (++stored == 1) {
            first = std::chrono::steady_clock::now();
        }
        passed += status == "Passed";
    }
    void SetupResult(const CheckItem&) override {}
    void DeliveryQueued(long long, const std::string&, const std::string&, const std::string&,
                        const std::string&) override {}
    void DeliveryFinished(long long, const std::string&) override {}
    void OtherItemDone(WorkItem&) override {}
    void ShowError(const std::string& text) override { std::cerr << text << "\n"; }
    long long stored = 0, passed = 0;
    std::chrono::steady_clock::time_point first; // the first stored result
};

} // namespace

int main(int argc, char** argv) {
    int services = 5000;
    int concurrent = 500;
    int queue = -1;
    std::string host = "127.0.0.1", user = "root", password;
    int port = 0;
    bool relaxed = false, tickParts = false;
    bool batched = false;
    int busy = 0;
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
            services = std::stoi(next());
        else if (a == "--concurrent")
            concurrent = std::stoi(next());
        else if (a == "--queue")
            queue = std::stoi(next());
        else if (a == "--db-host")
            host = next();
        else if (a == "--db-port")
            port = std::stoi(next());
        else if (a == "--db-user")
            user = next();
        else if (a == "--db-password")
            password = next();
        else if (a == "--relaxed-commit")
            relaxed = true;
        else if (a == "--tick-parts")
            tickParts = true;
        else if (a == "--batched")
            batched = true;
        else if (a == "--busy")
            busy = std::stoi(next());
        else {
            std::cerr << "usage: engine_tick [--services N] [--concurrent C] [--queue Q] "
                         "[--db-host H] [--db-port P] [--db-user U] [--db-password W] "
                         "[--relaxed-commit] [--tick-parts] [--batched] [--busy B]\n";
            return 2;
        }
    }
    if (queue < 0) {
        queue = services + busy; // every due service gets a place in the queue
    }
    if (port == 0 && (port = bench::TestServerPort()) == 0) {
        return 2;
    }

    QCoreApplication app(argc, argv);
    Program().variant = ProgramVariant::Service;
    const std::string appDir = bench::PrepareAppDir("engine_tick");
    if (appDir.empty()) {
        return 1;
    }
    TInitSettings& s = InitSettings();
    s.AlarmMsgFilenamePath = s.LogDir;
    s.Host = host;
    s.Port = std::to_string(port);
    s.DBUsername = user;
    s.DBPassword = password;
    s.NoConcurrentAlarm = concurrent;
    s.NoQueuingAlarm = queue;
    s.BatchResults = batched;

    ZUVOzedovUzivara& db = Database();
    if (!db.OpenAtStart()) {
        std::cerr << "cannot open velmoradb on " << host << ":" << port << "\n";
        return 1;
    }
    bench::Listener listener;
    bench::Listener silent(true);
    std::string flushBefore;
    if (relaxed) {
        flushBefore = db.Query("select @@global.innodb_flush_log_at_trx_commit as f")[0].Get("f");
        db.Execute("set global innodb_flush_log_at_trx_commit=2");
    }
    db.Execute("delete from service");
    db.Execute("delete from access_history");
    db.Execute("delete from alarm_msg_history");
    db.Execute("delete from alarm_method");
    bench::AddMinutelyTcpServices(db, services, listener.port());
    bench::AddMinutelyTcpServices(db, busy, silent.port(), 3000, "busy");

    // The engine as the service program runs it, with the tick's minute fixed.
    ManualClock clock(FromLocal(2026, 3, 16, 10, 0, 0));
    SetClock(&clock);
    if (tickParts) {
        using Ms = std::chrono::duration<double, std::milli>;
        auto t = std::chrono::steady_clock::now();
        const auto lap = [&t] {
            const auto now = std::chrono::steady_clock::now();
            const double ms = Ms(now - t).count();
            t = now;
            return ms;
        };
        const DbResult rows = db.Query(DueQueryText(ToLocal(Now())));
        const double query = lap();
        std::vector<ServiceRow> serviceRows;
        serviceRows.reserve(rows.size());
        for (const DbRow& r : rows) {
            serviceRows.push_back(r.ToServiceRow());
        }
        const double convert = lap();
        size_t built = 0;
        for (const ServiceRow& r : serviceRows) {
            built += BuildCheck(r, "Product") != nullptr;
        }
        const double build = lap();
        std::printf("tick parts              due statement %.0f ms (%zu rows), service rows %.0f ms, "
                    "building %zu checks %.0f ms\n",
                    query, rows.size(), convert, built, build);
    }
    // Started with nothing due: the start reads the engine's cache; then the next minute.
    db.Execute("update service set status=\"Stop\"");
    MonitorEngine engine(db, EngineHooks{});
    engine.Writer().SetThreaded(true); // as the service program writes its results
    CountingView view;
    engine.AttachView(&view);
    engine.Timer.stop(); // keep the gate out of the measurement
    engine.TimerHouseKeep.stop();
    engine.TimerInit.stop();

    // A timer on the engine thread, as the minute tick is one: how late it fires while the
    // completions of the burst are handled, and how full the pool is meanwhile.
    using Steady = std::chrono::steady_clock;
    std::vector<double> lateMs;
    std::vector<int> occupancy;
    const auto probeEvery = std::chrono::milliseconds(100);
    Steady::time_point probeDue;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Steady::now();
        lateMs.push_back(std::chrono::duration<double, std::milli>(now - probeDue).count());
        if (WorkPool* pool = engine.Pool()) {
            occupancy.push_back(pool->ExecutingCount() + pool->WaitingCount());
        }
        probeDue = now + probeEvery;
        probe.start(probeEvery);
    });

    const auto started = std::chrono::steady_clock::now();
    engine.TimerInitTimer(); // creates the pool, loads the methods and the cache, runs a tick
    const double startSecs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    db.Execute("update service set status=\"Start\"");
    clock.Advance(std::chrono::minutes(1));

    const auto t0 = std::chrono::steady_clock::now();
    engine.TimerServiceTimer(); // the measured minute
    const auto queued = std::chrono::steady_clock::now();
    probeDue = Steady::now() + probeEvery;
    probe.start(probeEvery);
    std::optional<Steady::time_point> fastDone; // every result of the listener's services
    while (view.stored < services + busy) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!fastDone && view.passed >= services) {
            // Batched: the last results shown are stored too. The wait is the benchmark's
            // own, not the engine's: the lateness timer is held meanwhile.
            probe.stop();
            engine.Writer().Flush();
            fastDone = Steady::now();
            probeDue = Steady::now() + probeEvery;
            probe.start(probeEvery);
        }
        if (std::chrono::steady_clock::now() - t0 > std::chrono::minutes(10)) {
            std::cerr << "gave up after 10 minutes with " << view.stored << " results\n";
            break;
        }
    }
    engine.Writer().Flush();
    const auto t1 = fastDone ? *fastDone : Steady::now();
    probe.stop();
    std::sort(lateMs.begin(), lateMs.end());
    const auto percentile = [](const std::vector<double>& v, double q) {
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
    };
    double meanOccupancy = 0;
    for (int o : occupancy) {
        meanOccupancy += o;
    }
    meanOccupancy = occupancy.empty() ? 0 : meanOccupancy / occupancy.size();
    const WorkPool& pool = *engine.Pool();
    const int capacity = pool.limits().maxRunning + pool.limits().maxQueue;
    const double secs = std::chrono::duration<double>(t1 - t0).count();
    const long long statements = 2 * view.passed + 1; // the due query, 2 per result
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    std::printf("services                %d\n", services);
    std::printf("commit flush            %s\n", relaxed ? "relaxed (2)" : "server default");
    std::printf("result writes           %s\n", batched ? "batched" : "one by one");
    std::printf("pool                    %d running, %d queued\n", concurrent, queue);
    if (busy > 0) {
        std::printf("busy services           %d (holding a place in the pool for 3 s each)\n", busy);
    }
    std::printf("engine start            %.3f s (cache read; nothing due)\n", startSecs);
    std::printf("tick returned after     %.3f s\n",
                std::chrono::duration<double>(queued - t0).count());
    std::printf("tick to last result     %.3f s\n", secs);
    std::printf("results stored          %lld (%lld passed)\n", view.stored, view.passed);
    std::printf("results per second      %.0f\n", view.passed / secs);
    std::printf("first result after      %.3f s; from then on %.0f results per second\n",
                std::chrono::duration<double>(view.first - t0).count(),
                view.passed / std::chrono::duration<double>(t1 - view.first).count());
    if (!batched) {
        std::printf("statements per second   %.0f\n", statements / secs);
    }
    std::printf("peak RSS                %.1f MB\n", ru.ru_maxrss / 1024.0);
    std::printf("handler p99             %.3f ms (%lld handlers)\n",
                pool.HandlerPercentile(0.99).count() / 1000.0, pool.HandlerCount());
    std::printf("longest handler         %.3f ms\n", pool.LongestHandler().count() / 1000.0);
    std::printf("tick lateness p99       %.1f ms (longest %.1f ms, %zu samples)\n",
                percentile(lateMs, 0.99), lateMs.empty() ? 0.0 : lateMs.back(), lateMs.size());
    std::printf("pool occupancy          %.0f of %d (mean while the burst ran)\n", meanOccupancy,
                capacity);
    engine.Shutdown(std::chrono::seconds(60));
    if (relaxed) {
        db.Execute("set global innodb_flush_log_at_trx_commit=" + flushBefore);
    }
    SetClock(nullptr);
    std::string rm = "rm -rf '" + appDir + "'";
    return std::system(rm.c_str()) == 0 && view.passed == services ? 0 : 1;
}
