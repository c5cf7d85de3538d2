#pragma once
// Pieces every benchmark needs: a loopback listener for the checks to reach, and the private
// MariaDB server of tests/servers/mariadb.sh.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/InitSettings.h"
#include "store/ZUVOzedovUzivara.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace velmora::bench {

// Accepts and closes connections on 127.0.0.1 (a free port) until destroyed. A silent
// listener never accepts: once its backlog is full, connections to it wait until the
// client's timeout (a peer that holds a check for its whole timeout).
class Listener {
public:
    explicit Listener(bool silent = false) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, silent ? 0 : 4096) != 0) {
            std::perror("listener");
            std::exit(1);
        }
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (silent) {
            // The one connection the backlog still takes is this one: every later one waits.
            filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a);
            return;
        }
        thread_ = std::thread([this] {
            while (!stop_) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0) {
                    ::close(c);
                }
            }
        });
    }
    ~Listener() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (filler_ >= 0) {
            ::close(filler_);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int filler_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A fresh application directory /tmp/<name>.XXXXXX with its conf and log folders, set in the
// settings and in VELMORA_APP_DIR; "" (and a line on stderr) when it cannot be made.
inline std::string PrepareAppDir(const std::string& name) {
    std::string tmpl = "/tmp/" + name + ".XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror(tmpl.c_str());
        return "";
    }
    ::setenv("VELMORA_APP_DIR", tmpl.c_str(), 1);
    InitSettings().AppDir = tmpl;
    if (!CheckConfDir() || !CheckLogDir()) {
        std::fprintf(stderr, "cannot prepare %s\n", tmpl.c_str());
        return "";
    }
    return tmpl;
}

// The value of KEY in a KEY=VALUE file; "" when absent.
inline std::string EnvValue(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "";
}

// The state directory of the test servers: $VELMORA_TEST_STATE, else build/test-servers.
inline std::string TestServerState() {
    const char* state = std::getenv("VELMORA_TEST_STATE");
    return state ? state : "build/test-servers";
}

// The port of the private test server; 0 (and a line on stderr) when none runs.
inline int TestServerPort() {
    const std::string p = EnvValue(TestServerState() + "/mariadb.env", "PORT");
    if (p.empty()) {
        std::fprintf(stderr, "no database server: give --db-port or start tests/servers/mariadb.sh\n");
        return 0;
    }
    return std::stoi(p);
}

// Adds `services` TCP services to `service`, all due every minute ("Minutely", minute "01"),
// started, probing the listener at `port`; 500 rows per statement.
inline void AddMinutelyTcpServices(ZUVOzedovUzivara& db, int services, int port,
                                   int timeoutMs = 5000, const std::string& title = "bench") {
    for (int done = 0; done < services;) {
        std::string sql = "insert into service (service,ip,port,title,schedule_by,schedule_minute,"
                          "status,no_of_cons_alarm,timeout) values ";
        for (int k = 0; k < 500 && done < services; ++k, ++done) {
            sql += (k ? "," : "") + std::string("(\"TCP\",\"127.0.0.1\",") + std::to_string(port) +
                   ",\"" + title + " " + std::to_string(done) + "\",\"Minutely\",\"01\",\"Start\",3," +
                   std::to_string(timeoutMs) + ")";
        }
        db.Execute(sql);
    }
}

} // namespace velmora::bench
