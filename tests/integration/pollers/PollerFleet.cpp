/*
 * Drives a fleet of poller daemons against one database and measures how they share the work.
 * AcceptingPorts and RefusingPorts supply loopback TCP targets that connect or are refused.
 * PrepareServices recreates velmoradb with minutely TCP services aimed at them. PollerDaemon gives
 * each daemon its own config directory and process. RunLedger repeatedly samples the claim table
 * and tallies access_history for one wall-clock minute, and AlarmsPerMinute counts the syslog
 * alarms received per failing service and minute. The unit shared throughout is the epoch minute
 * (seconds / 60), which SleepUntil, RunLedger::WaitUntil and Tally turn back into times with
 * minute * 60 + seconds.
 */
#include "PollerFleet.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "store/DatabaseHosts.h"
#include "store/ResultRecord.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace velmora::test {

using namespace std::chrono_literals;

// Whole minutes since the epoch, e.g. 3600061 s gives minute 60001.
long long MinuteNow() { return static_cast<long long>(std::time(nullptr)) / 60; }

// Seconds into the current minute, 0 to 59.
int SecondOfMinute() { return static_cast<int>(std::time(nullptr) % 60); }

// Returns at once when that second has already passed.
void SleepUntil(long long minute, int seconds) {
    const auto at = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(minute * 60 + seconds));
    std::this_thread::sleep_until(at);
}

// Local time of the minute as "HH:MM"; the 8-byte buffer holds the five characters and the
// terminator.
std::string MinuteText(long long minute) {
    const std::time_t t = static_cast<std::time_t>(minute * 60);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[8];
    std::strftime(buf, sizeof buf, "%H:%M", &local);
    return buf;
}

namespace {

// After binding to port 0 this reads the port the kernel chose; the getsockname result is not
// checked.
int BoundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Lists at most max ids, then ",..." when there are more, so 14 ids with the default 12 print the
// first 12 and ",...".
std::string Join(const std::vector<long long>& ids, size_t max = 12) {
    std::string s;
    for (size_t i = 0; i < ids.size() && i < max; ++i) {
        s += (i ? "," : "") + std::to_string(ids[i]);
    }
    if (ids.size() > max) {
        s += ",...";
    }
    return s;
}

} // namespace

// Each socket binds to port 0 on loopback so the kernel picks a free port; any failing step
// throws. The sockets are non-blocking, so the inner accept loop stops once a socket's queue is
// drained. The 200 ms poll timeout lets the thread see stop_ within that time. Every connection is
// accepted and closed at once, which is enough for a TCP connect check to pass.
AcceptingPorts::AcceptingPorts(int count) {
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4096) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        fds_.push_back(fd);
        ports_.push_back(BoundPort(fd));
    }
    thread_ = std::thread([this] {
        std::vector<pollfd> pfds;
        for (int fd : fds_) {
            pfds.push_back({fd, POLLIN, 0});
        }
        while (!stop_) {
            if (::poll(pfds.data(), pfds.size(), 200) <= 0) {
                continue;
            }
            for (const pollfd& p : pfds) {
                int c;
                while ((c = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
                    ::close(c);
                }
            }
        }
    });
}

// The thread is joined before the sockets are closed, so it never polls a closed descriptor;
// joining can take up to one poll timeout.
AcceptingPorts::~AcceptingPorts() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) {
        ::close(fd);
    }
}

// Ports below the kernel's ephemeral range are used so that the kernel never hands them out to
// outgoing connections. Those that bind now are free, and closing them again leaves them refusing
// connections. The range start defaults to 32768 when the file can't be read. The start candidate
// falls between 12000 and 19999. The function throws when the range start is reached before count
// ports are found.
std::vector<int> RefusingPorts(int count) {
    int low = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> low;
    // A spread start, so runs close together do not take the same ports.
    int candidate = 12000 + static_cast<int>((::getpid() * 37L + std::time(nullptr)) % 8000);
    std::vector<int> ports;
    for (; static_cast<int>(ports.size()) < count && candidate < low; ++candidate) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(candidate);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            ports.push_back(candidate);
        }
        ::close(fd);
    }
    if (static_cast<int>(ports.size()) < count) {
        throw std::runtime_error("no free ports below the local port range");
    }
    return ports;
}

// The directory gets conf and log subdirectories and a SysInit.ini with CRLF lines naming the
// database host list, port, root user and this poller's name.
PollerDaemon::PollerDaemon(std::string name, std::string hosts, unsigned port) : name_(std::move(name)) {
    for (const char* d : {"conf", "log"}) {
        ::mkdir((dir_ / d).c_str(), 0700);
    }
    WriteFile(dir_ / "conf/SysInit.ini", "[Database]\r\nHost=" + hosts + "\r\nPort=" + std::to_string(port) +
                                             "\r\nDBUsername=root\r\n[Poller]\r\nName=" + name_ + "\r\n");
}

PollerDaemon::~PollerDaemon() {
    if (proc_) {
        proc_->Kill();
    }
}

// Does nothing while a process runs. Each real start bumps starts_, so stderr goes to
// daemon-1.err, daemon-2.err and so on, and earlier runs' output survives.
void PollerDaemon::Start() {
    if (proc_ && proc_->Running()) {
        return;
    }
    ++starts_;
    proc_ = std::make_unique<ProgramProcess>(BinaryDir() + "/service/VelmoraProService", std::vector<std::string>{},
                                             dir_.path(), dir_ / ("daemon-" + std::to_string(starts_) + ".err"));
}

void PollerDaemon::Kill() {
    if (proc_) {
        proc_->Kill();
    }
}

// The End(true) result, or -1 when the daemon was never started.
int PollerDaemon::Stop() { return proc_ ? proc_->End(true) : -1; }

bool PollerDaemon::Running() { return proc_ && proc_->Running(); }

// Reads only today's log file, log/system_<date>.log.
std::string PollerDaemon::LogText() const {
    return ReadFile(dir_.path() + "/log/system_" + FormatDate(Now()) + ".log");
}

std::string PollerDaemon::Err() const { return proc_ ? proc_->Err() : ""; }

namespace {

// Runs `sql` on every server of a host list until `done` holds for its first row's first
// column on each (a cluster whose nodes apply a change one after the other), for up to 90 s.
void UntilEveryServer(const ConnectionParams& params, const std::string& sql,
                      const std::function<bool(const std::string&)>& done) {
    // A single server or an unparsable list returns at once; only lists of two or more hosts are
    // waited on. Each host is queried every 100 ms for up to 901 tries (about 90 s), then the
    // function throws with the host's label. A failed query maps to the "\x01" value, which never
    // satisfies done.
    std::string error;
    const auto hosts = ParseDatabaseHosts(params.host, params.port, error);
    if (!hosts || hosts->size() < 2) {
        return;
    }
    for (const DatabaseHost& h : *hosts) {
        ConnectionParams one = params;
        one.host = h.host;
        one.port = h.port;
        one.database = "mysql";
        for (int i = 0;; ++i) {
            std::string value;
            try {
                ZUVOzedovUzivara db;
                db.Open(one);
                const DbResult r = db.Query(sql);
                value = r.empty() ? "" : r[0].At(0);
            } catch (const DatabaseError&) {
                value = "\x01"; // not answering yet
            }
            if (value != "\x01" && done(value)) {
                break;
            }
            if (i >= 900) {
                throw std::runtime_error(h.Label() + " did not settle: " + sql);
            }
            ::usleep(100000);
        }
    }
}

} // namespace

// Order matters here. The nodes must be synchronised (an empty value, as from a server without
// that status row, also counts), then velmoradb is dropped, then every node must have lost it
// before OpenAtStart recreates it. OpenAtStart uses the process-wide InitSettings filled in just
// before. plan.accepting must not be empty when plan.passing > 0.
PlannedServices PrepareServices(const ConnectionParams& params, const ServicePlan& plan) {
    // Every node of a cluster in step before the database is made afresh (a node restarted by
    // an earlier test may still be joining), and the old database gone from each.
    UntilEveryServer(params, "select variable_value from information_schema.global_status where "
                             "variable_name='wsrep_local_state_comment'",
                     [](const std::string& v) { return v.empty() || v == "Synced"; });
    {
        ConnectionParams server = params;
        server.database = "mysql";
        ZUVOzedovUzivara admin;
        admin.Open(server);
        admin.Execute("drop database if exists velmoradb");
    }
    UntilEveryServer(params, "select count(*) from information_schema.schemata where schema_name='velmoradb'",
                     [](const std::string& v) { return v == "0"; });
    TInitSettings& s = InitSettings();
    s.Host = params.host;
    s.Port = std::to_string(params.port);
    s.DBUsername = params.user;
    s.DBPassword = params.password;
    ZUVOzedovUzivara db;
    if (!db.OpenAtStart()) {
        throw std::runtime_error("velmoradb could not be created");
    }
    if (plan.syslogPort > 0) {
        db.Execute("insert into alarm_method (type,enable,ip,port,timeout) values (\"SysLog\",1,\"127.0.0.1\"," +
                   std::to_string(plan.syslogPort) + ",3000)");
    }
    const std::string columns =
        "insert into service (service,ip,port,title,schedule_by,schedule_minute,status,no_of_cons_alarm,"
        "keep_on_sending,timeout,alarm_syslog,alarm_syslog_facility,alarm_syslog_severity) values ";
    // Every service runs minutely with a 3000 timeout and one consecutive failure before alarming;
    // syslog alarms are enabled only for refusing targets, and only when a syslog port was
    // planned.
    auto row = [](int port, const std::string& title, bool alarm) {
        return "(\"TCP\",\"127.0.0.1\"," + std::to_string(port) + ",\"" + title +
               "\",\"Minutely\",\"01\",\"Start\",1,1,3000,\"" + (alarm ? "y" : "n") +
               "\",\"Local Use Seven\",\"Notice\")";
    };
    std::vector<std::string> rows;
    // Passing services cycle through the accepting ports: 5 services over 2 ports use ports 0, 1,
    // 0, 1, 0.
    for (int i = 0; i < plan.passing; ++i) {
        rows.push_back(row(plan.accepting[static_cast<size_t>(i) % plan.accepting.size()], "up " + std::to_string(i),
                           false));
    }
    for (int port : plan.refusing) {
        rows.push_back(row(port, "down " + std::to_string(port), plan.syslogPort > 0));
    }
    // At most 200 rows per insert statement, so 450 rows become inserts of 200, 200 and 50.
    for (size_t i = 0; i < rows.size(); i += 200) {
        std::string sql = columns;
        for (size_t k = i; k < rows.size() && k < i + 200; ++k) {
            sql += (k > i ? "," : "") + rows[k];
        }
        db.Execute(sql);
    }
    PlannedServices out;
    std::set<int> refusing(plan.refusing.begin(), plan.refusing.end());
    // Reads back the ids in id order; a service is listed as failing, with its port, when that
    // port is one of the refusing ones.
    for (const DbRow& r : db.Query("select id, port from service order by id")) {
        const long long id = r.GetInt("id");
        out.all.push_back(id);
        const int port = static_cast<int>(r.GetInt("port"));
        if (refusing.count(port)) {
            out.failing[id] = port;
        }
    }
    return out;
}

// A poller with no entry counts as 0; StoredBy below follows the same rule.
int MinuteRuns::Claimed(const std::string& poller) const {
    const auto it = claims.find(poller);
    return it == claims.end() ? 0 : it->second;
}

int MinuteRuns::StoredBy(const std::string& poller) const {
    const auto it = stored.find(poller);
    return it == stored.end() ? 0 : it->second;
}

// Claimed services as a fraction of the total, e.g. 30 of 120 gives 0.25; 0 when there are no
// services.
double MinuteRuns::Share(const std::string& poller, int services) const {
    return services > 0 ? static_cast<double>(Claimed(poller)) / services : 0.0;
}

std::string MinuteRuns::Describe() const {
    std::ostringstream s;
    s << "minute " << MinuteText(minute) << ": " << once << " services once, " << missing.size() << " without a result ["
      << Join(missing) << "], " << twice.size() << " more than once [" << Join(twice) << "]; claims:";
    for (const auto& [poller, n] : claims) {
        s << " " << poller << "=" << n;
    }
    s << "; results:";
    for (const auto& [poller, n] : stored) {
        s << " " << poller << "=" << n;
    }
    return s.str();
}

// Maps each poller's result-id bits back to its name for Tally; the ledger always reads velmoradb,
// whatever database params named.
RunLedger::RunLedger(ConnectionParams params, std::vector<long long> services, std::vector<std::string> pollers)
    : params_(std::move(params)), services_(std::move(services)) {
    params_.database = "velmoradb";
    for (const std::string& p : pollers) {
        pollerOfBits_[ResultIdSource::PollerBits(p)] = p;
    }
}

// Connects lazily and keeps the connection until an error resets it.
ZUVOzedovUzivara& RunLedger::db() {
    if (!db_) {
        auto db = std::make_unique<ZUVOzedovUzivara>();
        db->Open(params_);
        db_ = std::move(db);
    }
    return *db_;
}

// claims_ is never cleared, so claims seen by earlier samples stay in it and later samples
// overwrite the same (service, minute) keys. On any error the sample is dropped silently.
void RunLedger::Sample() {
    try {
        for (const DbRow& r : db().Query("select service_id, run_minute, poller from service_claim")) {
            claims_[{r.GetInt("service_id"), r.GetInt("run_minute")}] = r.Get("poller");
        }
    } catch (const std::exception&) {
        db_.reset(); // the next sample connects again, to the next server of the list if need be
    }
}

// Samples about every 4 s while waiting, then once more at the target second.
void RunLedger::WaitUntil(long long minute, int seconds) {
    const auto at = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(minute * 60 + seconds));
    while (std::chrono::system_clock::now() < at) {
        Sample();
        std::this_thread::sleep_until(std::min(at, std::chrono::system_clock::now() + 4s));
    }
    Sample();
}

// Samples once a second and checks done after each sample; done gets one last try after the limit.
bool RunLedger::WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        Sample();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(1s);
    }
    return done();
}

// Takes a fresh sample, then counts this ledger's services claimed by poller for that minute;
// ClaimedBy below uses the last sample only.
int RunLedger::ClaimedNow(long long minute, const std::string& poller) {
    Sample();
    int n = 0;
    for (long long id : services_) {
        const auto it = claims_.find({id, minute});
        n += it != claims_.end() && it->second == poller;
    }
    return n;
}

std::set<long long> RunLedger::ClaimedBy(long long minute, const std::string& poller) const {
    std::set<long long> out;
    for (long long id : services_) {
        const auto it = claims_.find({id, minute});
        if (it != claims_.end() && it->second == poller) {
            out.insert(id);
        }
    }
    return out;
}

// Counts stored results per service in the window [minute*60, minute*60+60). A failed query is
// retried up to five more times, 2 s apart, after discarding partial rows and the connection. A
// service with 0 results is missing, with 1 it is credited to the poller that stored it, with more
// it is listed twice. Claims are counted from claims_ whatever the result count.
MinuteRuns RunLedger::Tally(long long minute) {
    MinuteRuns t;
    t.minute = minute;
    std::map<long long, long long> stored;
    std::map<long long, std::string> storedBy;
    for (int attempt = 0;; ++attempt) {
        try {
            for (const DbRow& r : db().Query(
                     "select service_id, count(*) as n, max(result_id) as rid from access_history where access_datetime >= from_unixtime(" +
                     std::to_string(minute * 60) + ") and access_datetime < from_unixtime(" +
                     std::to_string(minute * 60 + 60) + ") group by service_id")) {
                stored[r.GetInt("service_id")] = r.GetInt("n");
                // The poller's bits lie between the start and the 12-bit sequence.
                const auto who = pollerOfBits_.find((r.GetInt("rid") >> 12) & 1023);
                storedBy[r.GetInt("service_id")] = who == pollerOfBits_.end() ? "?" : who->second;
            }
            break;
        } catch (const std::exception&) {
            db_.reset();
            stored.clear();
            storedBy.clear();
            if (attempt == 5) {
                throw;
            }
            std::this_thread::sleep_for(2s);
        }
    }
    for (long long id : services_) {
        const long long n = stored.count(id) ? stored[id] : 0;
        if (n == 0) {
            t.missing.push_back(id);
        } else if (n == 1) {
            ++t.once;
            ++t.stored[storedBy[id]];
        } else {
            t.twice.push_back(id);
        }
        const auto it = claims_.find({id, minute});
        if (it != claims_.end()) {
            ++t.claims[it->second];
        }
    }
    return t;
}

// Compares each service's consecutive-alarm counter with its number of Failed results. A match on
// every service returns an empty list at once. Otherwise it retries up to 8 times, 1 s apart, and
// returns the last attempt's mismatches. After a query error that list holds the error text alone.
std::vector<std::string> RunLedger::CounterMismatches(const std::vector<long long>& ids) {
    std::vector<std::string> out;
    if (ids.empty()) {
        return out;
    }
    std::string list;
    for (long long id : ids) {
        list += (list.empty() ? "" : ",") + std::to_string(id);
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        out.clear();
        try {
            for (const DbRow& r : db().Query(
                     "select s.id, s.current_no_of_cons_alarm as c, (select count(*) from access_history h where "
                     "h.service_id=s.id and h.service_status=\"Failed\") as f from service s where s.id in (" +
                     list + ")")) {
                if (r.GetInt("c") != r.GetInt("f")) {
                    out.push_back(r.Get("id") + ": counter " + r.Get("c") + ", failures " + r.Get("f"));
                }
            }
            if (out.empty()) {
                return out;
            }
        } catch (const std::exception& e) {
            db_.reset();
            out = {e.what()};
        }
        std::this_thread::sleep_for(1s);
    }
    return out;
}

std::map<long long, std::map<long long, int>> AlarmsPerMinute(const std::string& receivedLog,
                                                              const std::map<long long, int>& failing) {
    std::map<std::string, long long> byTarget;
    for (const auto& [id, port] : failing) {
        byTarget["[127.0.0.1:" + std::to_string(port)] = id;
    }
    std::map<long long, std::map<long long, int>> out;
    const long long now = MinuteNow();
    std::istringstream in(ReadFile(receivedLog));
    for (std::string line; std::getline(in, line);) {
        const size_t raw = line.find("|raw=<");
        if (raw == std::string::npos) {
            continue;
        }
        const size_t pri = line.find('>', raw);
        long long id = 0;
        for (const auto& [target, sid] : byTarget) {
            const size_t at = line.find(target);
            if (at != std::string::npos && (at + target.size() >= line.size() || !std::isdigit(static_cast<unsigned char>(line[at + target.size()])))) {
                id = sid;
                break;
            }
        }
        // Lines without a known target or too short to hold the timestamp are skipped: '>' ends
        // the priority, "Mmm dd " follows, so HH:MM starts at pri + 8 and the seconds end at pri +
        // 16.
        if (id == 0 || pri == std::string::npos || pri + 16 > line.size()) {
            continue;
        }
        // "Mmm dd HH:MM:SS" of the sender's local clock: the minute of today, or of yesterday
        // for a message sent just before midnight.
        const std::string hhmm = line.substr(pri + 8, 5);
        std::time_t t = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&t, &local);
        local.tm_hour = std::stoi(hhmm.substr(0, 2));
        local.tm_min = std::stoi(hhmm.substr(3, 2));
        local.tm_sec = 0;
        long long minute = static_cast<long long>(std::mktime(&local)) / 60;
        // E.g. at 00:01 a message stamped 23:59 maps to 1438 minutes ahead, so it is moved back
        // 1440 minutes to yesterday.
        if (minute > now + 5) {
            minute -= 24 * 60;
        }
        ++out[id][minute];
    }
    return out;
}

} // namespace velmora::test
