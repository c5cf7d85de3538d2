// outage: 10,000 TCP services due in one minute while the MariaDB server is stopped, against
// a TCP listener on 127.0.0.1. Prints the rate at which results went into the spool, the
// rate of the replay after the server is started again, and the peak resident memory.
//
//   outage [--services N] [--concurrent C]
//
// Uses the private test server of tests/servers/mariadb.sh (its state under
// $VELMORA_TEST_STATE, else build/test-servers), which it stops and starts; it replaces every
// row of `service` and the history tables: run it only against that scratch server.
#include "bench/BenchSupport.h"
#include "engine/MonitorEngine.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/Program.h"
#include "store/ResultJournal.h"
#include "store/ZUVOzedovUzivara.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

using namespace velmora;
using Steady = std::chrono::steady_clock;

namespace {

// Engine view that ignores every callback except shown check results, which it counts in `done`,
// and error texts, which go to stderr; the wait loop in main polls `done` to learn when a tick's
// results are all in.
class CountingView : public EngineView {
public:
    void EngineStarted() override {}
    void SchedulingChanged(bool, const std::string&) override {}
    void ServiceProcessing(long long) override {}
    // Called once per shown result, so `done` reaches N after the first tick and 2N after the
    // second.
    void ShowCheckResult(long long, int, const std::string&, const std::string&) override {
        ++done;
    }
    void SetupResult(const CheckItem&) override {}
    void DeliveryQueued(long long, const std::string&, const std::string&, const std::string&,
                        const std::string&) override {}
    void DeliveryFinished(long long, const std::string&) override {}
    void OtherItemDone(WorkItem&) override {}
    void ShowError(const std::string& text) override { std::cerr << text << "\n"; }
    long long done = 0;
};

// Elapsed seconds from a to b as a double; every rate printed below divides a count by it.
double Seconds(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main(int argc, char** argv) {
    int services = 10000;
    int concurrent = 500;
    // Arguments are read in pairs; an unknown flag prints the usage and exits with 2, and a last
    // flag with no value is ignored because i + 1 < argc fails.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--services") {
            services = std::stoi(argv[i + 1]);
        } else if (a == "--concurrent") {
            concurrent = std::stoi(argv[i + 1]);
        } else {
            std::cerr << "usage: outage [--services N] [--concurrent C]\n";
            return 2;
        }
    }
    const char* stateEnv = std::getenv("VELMORA_TEST_STATE");
    const std::string state = stateEnv ? stateEnv : "build/test-servers";
    const std::string script =
        std::string(VELMORA_SOURCE_DIR) + "/tests/servers/mariadb.sh ";
    // Runs the test-server script with cmd and the state directory, output discarded; any non-zero
    // exit ends the program with 1, since everything after depends on the server being in that
    // state.
    const auto server = [&](const char* cmd) {
        const std::string c = "bash " + script + cmd + " " + state + " >/dev/null 2>&1";
        if (std::system(c.c_str()) != 0) {
            std::cerr << "failed: " << c << "\n";
            std::exit(1);
        }
    };
    server("start");
    // The port is read only after the start, from the env file under the state directory.
    const std::string port = bench::EnvValue(state + "/mariadb.env", "PORT");

    QCoreApplication app(argc, argv);
    Program().variant = ProgramVariant::Service;
    const std::string appDir = bench::PrepareAppDir("outage_bench");
    if (appDir.empty()) {
        return 1;
    }
    TInitSettings& s = InitSettings();
    s.AlarmMsgFilenamePath = s.LogDir;
    s.Host = "127.0.0.1";
    s.Port = port;
    s.DBUsername = "root";
    s.NoConcurrentAlarm = concurrent;
    s.NoQueuingAlarm = services;

    // The spool alone: records appended and synced per second's worth, then read back.
    {
        ResultJournal j(appDir + "/alone.journal");
        std::string err;
        j.Open(err);
        ResultRecord r;
        r.serviceId = 1;
        r.time = "2026-03-16 10:00:00";
        r.status = "Failed";
        r.alarmMessage = true;
        r.message = "[127.0.0.1:1 ERR10002 Connection refused]";
        // 200,000 records that differ only in resultId are appended with one Sync at the end; the
        // read loop takes up to 500 per Peek and commits each batch until the journal is empty, so
        // read should equal n.
        const int n = 200000;
        const auto t0 = Steady::now();
        for (int i = 0; i < n; ++i) {
            r.resultId = i;
            j.Append(r, err);
        }
        j.Sync(err);
        const auto t1 = Steady::now();
        size_t read = 0;
        while (!j.Empty()) {
            read += j.Peek(500).size();
            j.Commit(err);
        }
        const auto t2 = Steady::now();
        std::printf("journal append+sync     %.0f records/s\n", n / Seconds(t0, t1));
        std::printf("journal read+commit     %.0f records/s (%zu)\n", read / Seconds(t1, t2), read);
    }

    ZUVOzedovUzivara& db = Database();
    if (!db.OpenAtStart()) {
        return 1;
    }
    bench::Listener listener;
    // The three tables are emptied so the history count at the end holds only this run's results.
    db.Execute("delete from service");
    db.Execute("delete from access_history");
    db.Execute("delete from alarm_msg_history");
    bench::AddMinutelyTcpServices(db, services, listener.port());
    // A manual clock fixed at 10:00 makes the engine's time follow clock.Set instead of the wall
    // clock.
    ManualClock clock(FromLocal(2026, 3, 16, 10, 0, 0));
    SetClock(&clock);
    MonitorEngine engine(db, EngineHooks{});
    CountingView view;
    engine.AttachView(&view);
    // With these timers stopped, ticks happen only when main calls TimerInitTimer or
    // TimerServiceTimer.
    engine.Timer.stop();
    engine.TimerHouseKeep.stop();
    engine.TimerInit.stop();
    engine.TimerSpool.stop(); // pumped by hand below
    engine.Writer().SetProbeInterval(std::chrono::milliseconds(200));
    // Waits until the view has counted n results, processing Qt events for up to 100 ms at a time;
    // there is no timeout, so a lost result makes the run hang.
    const auto wait = [&](long long n) {
        while (view.done < n) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
    };
    engine.TimerInitTimer(); // 10:00 with the server up
    wait(services);

    // The server is stopped and the clock moved one minute, so every service is due again and its
    // result cannot reach the database.
    server("stop");
    clock.Set(FromLocal(2026, 3, 16, 10, 1, 0));
    const auto t0 = Steady::now();
    engine.TimerServiceTimer(); // 10:01: the due query fails, the cache decides
    wait(2LL * services);
    // t1 is taken after the Sync, so the spool time includes writing the results out; Pending then
    // gives how many are waiting.
    engine.Writer().Sync();
    const auto t1 = Steady::now();
    const size_t spooled = engine.Writer().Pending();

    server("start");
    const auto t2 = Steady::now();
    // Replay: each Pump call handles up to 500 results with up to 100 ms of waiting, and a false
    // return adds a 20 ms sleep before the next try, until the writer reports Live; the 200 ms
    // probe interval set above limits how late the restarted server is noticed.
    while (!engine.Writer().Live()) {
        if (!engine.Writer().Pump(500, std::chrono::milliseconds(100))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const auto t3 = Steady::now();
    // Expected 2N: N from the first tick and N replayed from the spool.
    const long long stored = db.Query("select count(*) as n from access_history")[0].GetInt("n");
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    std::printf("services                %d\n", services);
    std::printf("outage tick to spooled  %.3f s (%zu results, %.0f results/s)\n", Seconds(t0, t1),
                spooled, spooled / Seconds(t0, t1));
    std::printf("server back to replayed %.3f s (%.0f results/s, probe included)\n",
                Seconds(t2, t3), spooled / Seconds(t2, t3));
    std::printf("history rows            %lld (expected %d)\n", stored, 2 * services);
    // On Linux ru_maxrss is in kilobytes, hence the division by 1024.
    std::printf("peak RSS                %.1f MB\n", ru.ru_maxrss / 1024.0);
    engine.Shutdown(std::chrono::seconds(60));
    SetClock(nullptr);
    const std::string rm = "rm -rf '" + appDir + "'";
    // Exit code 0 only when the app directory was removed and all 2N results were stored.
    return std::system(rm.c_str()) == 0 && stored == 2LL * services ? 0 : 1;
}
