// pollers: VelmoraProService daemons as pollers of one database, with many TCP services due
// every minute against a listener on 127.0.0.1. Prints the results stored per second by one
// poller and by two pollers sharing the services (the burst of one minute's tick, from its
// first stored result to its last), and the hand-over time after a kill -9 of one of two
// pollers: from the kill to the first claim of one of its services by the other.
//
//   pollers [--services N] [--concurrent C]
//
// Uses the private test server of tests/servers/mariadb.sh (its state under
// $VELMORA_TEST_STATE, else build/test-servers; started when it does not run) and the
// daemon of this build; it replaces velmoradb: run it only against that scratch server.
#include "bench/BenchSupport.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/ProgramProcess.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

double Seconds(Steady::time_point a, Steady::time_point b) { return std::chrono::duration<double>(b - a).count(); }

long long MinuteNow() { return static_cast<long long>(std::time(nullptr)) / 60; }

long long Count(ZUVOzedovUzivara& db, const std::string& sql) { return db.Query(sql)[0].GetInt("n"); }

struct Daemon {
    std::string dir;
    std::unique_ptr<test::ProgramProcess> proc;
};

Daemon StartDaemon(const std::string& name, int port, int services, int concurrent) {
    Daemon d;
    std::string tmpl = "/tmp/pollers_bench_" + name + ".XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    d.dir = tmpl;
    ::mkdir((d.dir + "/conf").c_str(), 0700);
    ::mkdir((d.dir + "/log").c_str(), 0700);
    std::FILE* f = std::fopen((d.dir + "/conf/SysInit.ini").c_str(), "w");
    std::fprintf(f,
                 "[Database]\r\nHost=127.0.0.1\r\nPort=%d\r\nDBUsername=root\r\n[Alarming]\r\nNoConcurrentAlarm=%d\r\n"
                 "NoQueuingAlarm=%d\r\n[Poller]\r\nName=%s\r\n",
                 port, concurrent, services, name.c_str());
    std::fclose(f);
    d.proc = std::make_unique<test::ProgramProcess>(std::string(VELMORA_BINARY_DIR) + "/service/VelmoraProService",
                                                    std::vector<std::string>{}, d.dir, d.dir + "/daemon.err");
    return d;
}

// The results stored per second in the burst of one tick: from the first result stored after
// `baseline` rows to the last of the `services` due, sampling the count. 0 when the burst did
// not end within two minutes.
double BurstRate(ZUVOzedovUzivara& db, long long baseline, int services) {
    const std::string sql = "select count(*) as n from access_history";
    Steady::time_point first{};
    long long n = 0;
    const auto end = Steady::now() + 130s;
    while (Steady::now() < end) {
        n = Count(db, sql);
        const auto now = Steady::now();
        if (n > baseline && first == Steady::time_point{}) {
            first = now;
        }
        if (n >= baseline + services) {
            return services / std::max(Seconds(first, now), 0.05);
        }
        std::this_thread::sleep_for(50ms);
    }
    std::fprintf(stderr, "only %lld of %d results\n", n - baseline, services);
    return 0;
}

// The rate of the second tick after a start: the first one also loads the cache and
// registers the pollers.
double SecondTickRate(ZUVOzedovUzivara& db, int services) {
    const long long before = Count(db, "select count(*) as n from access_history");
    if (BurstRate(db, before, services) <= 0) {
        return 0;
    }
    return BurstRate(db, before + services, services);
}

// Waits until `names` live pollers are registered.
bool WaitAlive(ZUVOzedovUzivara& db, int names) {
    for (int i = 0; i < 300; ++i) {
        try {
            if (Count(db, "select count(*) as n from poller where heartbeat_at >= now() - interval 30 second") >=
                names) {
                return true;
            }
        } catch (const DatabaseError&) {
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    int services = 5000;
    int concurrent = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--services") {
            services = std::stoi(argv[i + 1]);
        } else if (a == "--concurrent") {
            concurrent = std::stoi(argv[i + 1]);
        } else {
            std::cerr << "usage: pollers [--services N] [--concurrent C]\n";
            return 2;
        }
    }
    const std::string state = bench::TestServerState();
    const std::string start =
        "bash " + std::string(VELMORA_SOURCE_DIR) + "/tests/servers/mariadb.sh start " + state + " >/dev/null 2>&1";
    if (std::system(start.c_str()) != 0) {
        std::cerr << "failed: " << start << "\n";
        return 1;
    }
    const int port = bench::TestServerPort();
    if (port == 0) {
        return 1;
    }
    if (bench::PrepareAppDir("pollers_bench").empty()) {
        return 1;
    }
    TInitSettings& s = InitSettings();
    s.Host = "127.0.0.1";
    s.Port = std::to_string(port);
    s.DBUsername = "root";
    bench::Listener listener;
    {
        ZUVOzedovUzivara admin;
        ConnectionParams p;
        p.host = "127.0.0.1";
        p.port = static_cast<unsigned>(port);
        p.database = "mysql";
        admin.Open(p);
        admin.Execute("drop database if exists velmoradb");
    }
    ZUVOzedovUzivara db;
    if (!db.OpenAtStart()) {
        return 1;
    }
    bench::AddMinutelyTcpServices(db, services, listener.port());
    std::printf("%d TCP services due every minute, %d checks at once per poller\n", services, concurrent);

    // One poller: its second tick (the first one loads the cache as well).
    {
        Daemon one = StartDaemon("bench-1", port, services, concurrent);
        if (!WaitAlive(db, 1)) {
            std::cerr << "the poller did not register:\n" << one.proc->Err();
            return 1;
        }
        const double rate = SecondTickRate(db, services);
        std::printf("one poller               %8.0f results/s\n", rate);
        one.proc->End(true);
    }

    // Two pollers started together: their ticks fall at about the same second.
    db.Execute("delete from poller");
    Daemon a = StartDaemon("bench-1", port, services, concurrent);
    Daemon b = StartDaemon("bench-2", port, services, concurrent);
    if (!WaitAlive(db, 2)) {
        std::cerr << "the pollers did not register:\n" << a.proc->Err() << b.proc->Err();
        return 1;
    }
    const double rate = SecondTickRate(db, services);
    std::printf("two pollers              %8.0f results/s", rate);
    for (const DbRow& r : db.Query("select poller, count(*) as n from service_claim where run_minute=" +
                                   std::to_string(MinuteNow()) + " group by poller order by poller")) {
        std::printf("  %s %lld", r.Get("poller").c_str(), r.GetInt("n"));
    }
    std::printf("\n");

    // Hand-over: bench-2 killed right after its tick; bench-1 claims its services once bench-2
    // is dead (30 s without a heartbeat) at its next tick.
    const long long ownBefore = Count(db, "select count(*) as n from service_claim where poller=\"bench-1\"");
    b.proc->Kill();
    const auto killed = Steady::now();
    double handOver = -1;
    while (Steady::now() - killed < 180s) {
        if (Count(db, "select count(*) as n from service_claim where poller=\"bench-1\"") > ownBefore) {
            handOver = Seconds(killed, Steady::now());
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    std::printf("hand-over after kill -9  %8.1f s (dead after 30 s, then the next tick)\n", handOver);
    a.proc->End(true);
    return handOver < 0 || rate <= 0 ? 1 : 0;
}
