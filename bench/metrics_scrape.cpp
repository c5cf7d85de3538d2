// metrics_scrape: the cost of one scrape of the HTTP endpoint with N services (default
// 10,000), each with a stored result and a title that needs escaping. No database: the
// answers are built from the engine's metrics, as in the programs.
//
//   metrics_scrape [--services N] [--rounds R]
//
// Prints, over R rounds (default 50), the median and the longest time of: /metrics by the
// handler alone (one service changed since the last scrape, as between two scrapes of a
// running engine; wall and CPU time, and the CPU time of the copy of the services it takes),
// the whole text built with nothing kept from an earlier scrape (the first scrape), the JSON
// list of services by the handler alone, one whole GET /metrics over HTTP on 127.0.0.1
// (connection, request, the whole answer read), with the answer's size; and what one result
// costs the engine thread.
#include "web/MetricsEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of this thread: on a shared machine the wall time also counts other processes.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Stats {
    std::vector<double> ms;
    void Print(const char* what) {
        std::sort(ms.begin(), ms.end());
        std::printf("%-34s median %7.3f ms   max %7.3f ms\n", what, ms[ms.size() / 2], ms.back());
    }
};

// One GET over a fresh connection; returns the bytes of the answer.
size_t HttpGet(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n";
    if (::send(fd, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size())) {
        std::perror("send");
        std::exit(1);
    }
    size_t total = 0;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
        total += static_cast<size_t>(n);
    }
    ::close(fd);
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int services = 10000, rounds = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--services")) {
            services = std::atoi(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--rounds")) {
            rounds = std::atoi(argv[i + 1]);
        }
    }
    EngineMetrics metrics;
    std::vector<ServiceStatus> rows;
    for (int i = 1; i <= services; ++i) {
        ServiceStatus s;
        s.id = i;
        s.title = "Service \"" + std::to_string(i) + "\" \\ branch office";
        s.type = i % 3 == 0 ? "URL" : "TCP";
        s.host = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        s.port = 443;
        s.monitoring = "Start";
        s.status = i % 10 == 0 ? "Failed" : "Passed";
        s.lastAccess = "2026-03-16 10:00:05";
        rows.push_back(std::move(s));
    }
    metrics.PublishServices(std::move(rows));
    for (int i = 1; i <= services; ++i) {
        metrics.Result(i, i % 10 == 0 ? 2 : 0, i % 10 == 0 ? "Failed" : "Passed",
                       "2026-03-16 10:01:05", 20 + i % 500, "[10.0.0.1:443 HTTP/1.1 200 OK]");
    }
    for (int i = 0; i < 17; ++i) {
        metrics.CheckRan(i % 2 ? "TCP" : "URL");
    }

    MetricsSettings settings;
    {
        // A free port: bound, then released for the endpoint.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        settings.listen = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        ::close(fd);
    }
    MetricsEndpoint endpoint(metrics, settings, ConnectionParams{});
    WebApi api(metrics, "", {}, {"bench", 0});
    HttpRequest metricsRequest{"GET", "/metrics", {}, ""};
    HttpRequest listRequest{"GET", "/api/v1/services", {}, ""};

    Stats handler, json, http, lockWait, handlerCpu, copyCpu, coldCpu;
    size_t textBytes = 0, httpBytes = 0, jsonBytes = 0;
    for (int r = 0; r < rounds; ++r) {
        // A result between scrapes: the next scrape copies the services again, as in a
        // running engine.
        const auto l0 = Clock::now();
        metrics.Result(1 + r % services, 0, "Passed", "2026-03-16 10:02:05", 30, "[ok]");
        lockWait.ms.push_back(Ms(Clock::now() - l0));
        auto t0 = Clock::now();
        double c0 = CpuMs();
        textBytes = api.Handle(metricsRequest).body.size();
        handler.ms.push_back(Ms(Clock::now() - t0));
        handlerCpu.ms.push_back(CpuMs() - c0);
        // Its two parts: the copy of the services, and the text built from it.
        metrics.Result(1 + r % services, 0, "Passed", "2026-03-16 10:02:05", 30, "[ok]");
        c0 = CpuMs();
        const auto copy = metrics.Services();
        copyCpu.ms.push_back(CpuMs() - c0);
        c0 = CpuMs();
        BuildMetricsText(*copy, metrics.CountersNow(), {"bench", 0});
        coldCpu.ms.push_back(CpuMs() - c0);

        metrics.Result(1 + r % services, 0, "Passed", "2026-03-16 10:02:06", 31, "[ok]");
        t0 = Clock::now();
        jsonBytes = api.Handle(listRequest).body.size();
        json.ms.push_back(Ms(Clock::now() - t0));

        metrics.Result(1 + r % services, 0, "Passed", "2026-03-16 10:02:07", 32, "[ok]");
        t0 = Clock::now();
        httpBytes = HttpGet(endpoint.Port(), "/metrics");
        http.ms.push_back(Ms(Clock::now() - t0));
    }
    std::printf("%d services, %d rounds; /metrics %zu bytes (%zu over HTTP), JSON list %zu bytes\n",
                services, rounds, textBytes, httpBytes, jsonBytes);
    handler.Print("/metrics, handler only");
    handlerCpu.Print("  the same, CPU time");
    copyCpu.Print("  its copy of the services, CPU time");
    coldCpu.Print("/metrics from nothing kept, CPU");
    json.Print("/api/v1/services, handler only");
    http.Print("GET /metrics over HTTP (loopback)");
    lockWait.Print("one result (engine thread)");
    return 0;
}
