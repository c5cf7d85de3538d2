// hostile_peers: every check type that reads a reply against hostile peers on 127.0.0.1 (the
// fixture servers of the integration tests). Each case runs in a child process of its own;
// one line per case gives the wall time, the child's peak resident memory and that peak above
// a child that ran no check (the baseline).
//
//   hostile_peers [--read-timeout MS]     (default 1000; the connection timeout is 1000 too)
//
// The figures to watch: every time within the case's timeouts + 10 %, every peak under
// 64 MB above the baseline. The rows after the WMI ones are the table of time limits that the
// test suite checks too (tests/integration/checks/TimingCases.h): every check type and sender
// against a late answer, silence, a trickle, a late answer to the first command and, for the
// URL check and the SMS-by-HTTP sender, redirect chains; budget there is the case's limits +
// 10 %. The connection timeout is 1000 ms throughout.
#include "checks/CheckBuilders.h"
#include "tests/integration/checks/FixtureServers.h"
#include "tests/integration/checks/HostilePeers.h"
#include "tests/integration/checks/TimingCases.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::test::hostile;
using velmora::test::FixtureTcpServer;

namespace {

struct Measure {
    long long ms = 0;
    long peakKb = 0;
    std::string text;
};

// Runs `body` in a child; returns its time, peak RSS and the first 100 bytes of its text.
Measure InChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string text = body().substr(0, 100);
        (void)!write(fds[1], text.data(), text.size());
        _exit(0);
    }
    close(fds[1]);
    Measure m;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) m.text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    m.peakKb = usage.ru_maxrss;
    return m;
}

ServiceRow Row(const char* type, const std::string& ip, int port, long long readTimeout) {
    ServiceRow row;
    row.Set("service", type);
    row.Set("ip", ip);
    row.Set("port", std::to_string(port));
    row.Set("timeout", "1000");
    row.Set("read_timeout", std::to_string(readTimeout));
    return row;
}

std::string RunRow(const ServiceRow& row) {
    auto check = BuildCheck(row);
    check->Execute();
    return check->result_text;
}

} // namespace

int main(int argc, char** argv) {
    long long readTimeout = 1000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--read-timeout") == 0) readTimeout = std::atoll(argv[++i]);

    struct Case {
        const char* name;
        const char* type;
        Handler peer;
        std::vector<std::pair<const char*, std::string>> columns;
        long long budgetMs;
    };
    const std::string mega = "220-" + Filler(1000000);
    const std::vector<Case> cases = {
        {"TCP endless 1 MB \"220-\" lines", "TCP", EndlessLines(mega), {{"command", "HELO me"}}, 1000 + readTimeout},
        {"TCP trickle", "TCP", Trickle("220-a\r\n", "220-b\r\n", 20), {{"command", "HELO me"}}, 1000 + readTimeout},
        {"TCP flood", "TCP", Flood(), {{"command", "HELO me"}}, 1000 + readTimeout},
        {"TCP binary", "TCP", Binary("220 " + BinaryJunk() + "\r\n"), {{"command", "HELO me"}}, 1000 + readTimeout},
        {"SMTP endless 1 MB lines", "SMTP", EndlessLines(mega), {}, 1000 + readTimeout},
        {"FTP trickle", "FTP", Trickle("220-a\r\n", "220-b\r\n", 20), {}, 1000 + readTimeout},
        {"POP3 flood", "POP3", Flood(), {}, 1000 + readTimeout},
        {"IMAP trickle", "IMAP", Trickle("* OK", "x", 20), {}, 1000 + readTimeout},
        {"NNTP endless lines", "NNTP", EndlessLines("200-" + Filler(100000)), {}, 1000 + readTimeout},
        {"Telnet flood, with login", "Telnet", Flood(), {{"username", "u"}, {"password", "p"}}, 1000 + 3 * readTimeout},
        {"URL endless body", "URL", HttpEndlessBody(), {{"url_method", "Get"}}, 1000 + readTimeout},
        {"WMI 80,000 properties", "WMI Process", HttpReply(WideWsManReply(80000, 0)), {{"wmi_process_name", "a"}}, 0},
        {"WMI 40,000 properties", "WMI Process", HttpReply(WideWsManReply(40000, 0)), {{"wmi_process_name", "a"}}, 0},
        {"WMI wide + 20,000 empty", "WMI Process", HttpReply(WideWsManReply(3000, 20000)), {{"wmi_process_name", "a"}}, 0},
        {"WMI 50,000 deep", "WMI Process", HttpReply(DeepWsManReply(50000)), {{"wmi_process_name", "a"}}, 0},
    };

    const Measure base = InChild([] { return std::string("baseline"); });
    std::printf("%-56s %8s %8s %10s %10s  %s\n", "case", "ms", "budget", "peak KB", "above KB", "result");
    std::printf("%-56s %8lld %8s %10ld %10d  %s\n", "baseline (no check)", base.ms, "-", base.peakKb, 0, "");
    for (const Case& c : cases) {
        FixtureTcpServer server(c.peer);
        const std::string type = c.type;
        std::string ip = "127.0.0.1";
        if (type == "URL") ip = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
        if (type.rfind("WMI", 0) == 0) ip = "127.0.0.1:" + std::to_string(server.Port());
        ServiceRow row = Row(c.type, ip, server.Port(), readTimeout);
        for (const auto& [k, v] : c.columns) row.Set(k, v);
        const Measure m = InChild([&] { return RunRow(row); });
        std::printf("%-56s %8lld %8s %10ld %10ld  %s\n", c.name, m.ms,
                    c.budgetMs ? std::to_string(c.budgetMs * 11 / 10).c_str() : "-", m.peakKb,
                    m.peakKb - base.peakKb, m.text.c_str());
    }

    // The table of time limits: every check type and sender against a late answer, silence,
    // a trickle, a late answer to the first command and (HTTP) redirect chains.
    for (const test::timing::Case& c : test::timing::Cases(1000, readTimeout)) {
        const Measure m = InChild([&] {
            const test::timing::Outcome o = c.run();
            return std::to_string(o.ms) + " " + o.text;
        });
        const size_t sp = m.text.find(' ');
        std::printf("%-56.56s %8s %8lld %10ld %10ld  %s\n", c.name.c_str(), m.text.substr(0, sp).c_str(),
                    c.budgetMs * 11 / 10, m.peakKb, m.peakKb - base.peakKb,
                    sp == std::string::npos ? "" : m.text.substr(sp + 1).c_str());
    }

    // UDP with the largest stored buffer size.
    test::UdpEchoServer echo("pong ");
    ServiceRow udp = Row("UDP", "127.0.0.1", echo.Port(), readTimeout);
    udp.Set("command", "ping");
    udp.Set("buffer_size", "2147483647");
    const Measure m = InChild([&] { return RunRow(udp); });
    std::printf("%-56s %8lld %8s %10ld %10ld  %s\n", "UDP buffer_size 2147483647", m.ms, "-", m.peakKb,
                m.peakKb - base.peakKb, m.text.c_str());
    return 0;
}
