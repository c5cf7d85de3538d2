#pragma once
// What the tests of several pollers need around the real daemons: loopback ports for the
// checks to reach, daemons each on an application directory of its own, the monitored
// services in the database, and a ledger that reads back who ran what in which minute.
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

// Minutes as the claims count them: seconds since the epoch / 60.
long long MinuteNow();
int SecondOfMinute();
// Sleeps until `seconds` past the start of `minute`.
void SleepUntil(long long minute, int seconds);
// "HH:MM" of a minute in local time, for messages.
std::string MinuteText(long long minute);

// A few TCP ports on 127.0.0.1 that accept every connection and close it at once: a TCP
// check of any of them passes. One thread serves all of them.
class AcceptingPorts {
public:
    explicit AcceptingPorts(int count);
    ~AcceptingPorts();
    AcceptingPorts(const AcceptingPorts&) = delete;
    AcceptingPorts& operator=(const AcceptingPorts&) = delete;
    const std::vector<int>& ports() const { return ports_; }

private:
    std::vector<int> fds_;
    std::vector<int> ports_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// `count` ports on 127.0.0.1 where nothing listens, below the kernel's range of local ports,
// so no outgoing connection of the daemons takes one as its own port meanwhile: a TCP check
// of one fails at once with a refused connection.
std::vector<int> RefusingPorts(int count);

// One VelmoraProService on an application directory of its own, with a SysInit.ini naming
// the poller and its database servers.
class PollerDaemon {
public:
    PollerDaemon(std::string name, std::string hosts, unsigned port);
    ~PollerDaemon();
    PollerDaemon(const PollerDaemon&) = delete;
    PollerDaemon& operator=(const PollerDaemon&) = delete;

    const std::string& name() const { return name_; }
    void Start();
    void Kill();    // kill -9
    int Stop();     // SIGTERM, the exit code
    bool Running();
    // Today's system log of the daemon, and its standard error of the last start.
    std::string LogText() const;
    std::string Err() const;

private:
    std::string name_;
    TempDir dir_;
    int starts_ = 0;
    std::unique_ptr<ProgramProcess> proc_;
};

// The monitored services: `passing` TCP services against `accepting`'s ports and one per
// port of `refusing`, all due every minute. The failing ones raise an alarm at every failure
// by the syslog method to the receiver at `syslogPort` (none when 0).
struct ServicePlan {
    int passing = 0;
    std::vector<int> accepting;
    std::vector<int> refusing;
    int syslogPort = 0;
};
struct PlannedServices {
    std::vector<long long> all;
    std::map<long long, int> failing; // service id -> the refusing port it checks
};
// Creates velmoradb afresh on `params`' server (the program's own start-up does it, as the
// daemons would) and adds the services.
PlannedServices PrepareServices(const ConnectionParams& params, const ServicePlan& plan);

// What the database shows about one minute.
struct MinuteRuns {
    long long minute = 0;
    int once = 0;                        // services with exactly one result
    std::vector<long long> missing;      // services without a result
    std::vector<long long> twice;        // services with more than one
    std::map<std::string, int> claims;   // services claimed for the minute, per poller
    // Results of the minute per poller, by the poller's bits in the result id ("?" for an id
    // of none of the pollers).
    std::map<std::string, int> stored;
    int Claimed(const std::string& poller) const;
    int StoredBy(const std::string& poller) const;
    // The poller's part of the services' claims for the minute.
    double Share(const std::string& poller, int services) const;
    std::string Describe() const;
};

// Reads the claims of every minute while they last (a claim row holds the last minute's
// claimant of one service, so it is read at least once a minute) and the results of minutes
// that have ended.
class RunLedger {
public:
    // `pollers`: the names whose results are told apart by their result ids.
    RunLedger(ConnectionParams params, std::vector<long long> services, std::vector<std::string> pollers);
    // Reads service_claim and the poller table now; a read that fails is skipped (the server
    // may be the one just stopped).
    void Sample();
    // Waits until `seconds` past the start of `minute`, sampling every few seconds.
    void WaitUntil(long long minute, int seconds);
    // Waits until `done` holds, sampling, for at most `limit`; whether it held.
    bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit);
    // The services whose claim for `minute` names `poller`.
    int ClaimedNow(long long minute, const std::string& poller);
    // The services whose claim for `minute` was seen naming `poller`.
    std::set<long long> ClaimedBy(long long minute, const std::string& poller) const;
    MinuteRuns Tally(long long minute);
    // Stored failures against the consecutive-failure counter of each service in `ids`: the
    // services where they differ, as "id: counter C, failures F" (read until they agree, a
    // result may be half stored at one moment).
    std::vector<std::string> CounterMismatches(const std::vector<long long>& ids);
    ZUVOzedovUzivara& db();

private:
    ConnectionParams params_;
    std::vector<long long> services_;
    std::map<long long, std::string> pollerOfBits_;
    std::unique_ptr<ZUVOzedovUzivara> db_;
    std::map<std::pair<long long, long long>, std::string> claims_; // (service, minute) -> poller
};

// The syslog alarms received for each failing service in each minute of the sender's clock,
// from the receiver's log (lines of other tests are passed over by their port).
std::map<long long, std::map<long long, int>> AlarmsPerMinute(const std::string& receivedLog,
                                                              const std::map<long long, int>& failing);

} // namespace velmora::test
