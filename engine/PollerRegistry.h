#pragma once
// This program as one of the pollers of its database: its row in `poller` (registered at the
// engine's start, a heartbeat every kHeartbeatMs with the services run in the last minute,
// removed at a clean stop) and the live pollers as last read, from which its share of the
// services follows.
#include "engine/PollerShare.h"
#include "foundation/Clock.h"
#include "store/PollerTable.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

class ZUVOzedovUzivara;

class PollerRegistry {
public:
    static constexpr int kHeartbeatMs = 10000;

    PollerRegistry(std::string name, std::string host, long long pid, std::string version);

    const std::string& Name() const { return self_.name; }
    const std::string& Host() const { return self_.host; }
    long long Pid() const { return self_.pid; }
    // Renames the poller; only before it registers.
    void SetName(std::string name);

    enum class Decision { Insert, TakeOver, Refuse };
    // What to do with the row found under this poller's name: none, insert one; this very
    // poller's, a row of a poller that is no longer alive, or a row of this host whose
    // process is gone (a restart after a crash), take it over; a live poller's, refuse.
    static Decision Decide(const std::optional<PollerRow>& found, const std::string& host,
                           long long pid, const std::function<bool(long long)>& running);
    // The program version written into the row.
    static std::string ProgramVersion();
    // Whether a process with this id runs on this host.
    static bool PidRunning(long long pid);
    // "Another poller named NAME is running on HOST (pid PID); set [Poller] Name= to a
    // name of its own."
    static std::string RefusalText(const PollerRow& other);

    // Writes this poller's row. False with `refusal` set when a live poller holds the name.
    // Throws DatabaseError when the server fails.
    bool Register(ZUVOzedovUzivara& db, std::string& refusal);
    bool Registered() const { return registered_; }
    // The heartbeat with the services of the last minute (as of `now`); a row that has gone
    // meanwhile is written again. False with `refusal` set when a live poller took the name
    // meanwhile. Throws DatabaseError.
    bool Heartbeat(ZUVOzedovUzivara& db, TimePoint now, std::string& refusal);
    // Removes this poller's row (a clean stop). Throws DatabaseError.
    void Leave(ZUVOzedovUzivara& db);

    // Reads the live pollers (throws DatabaseError) and returns this poller's share.
    const PollerShare& ReadShare(ZUVOzedovUzivara& db);
    // The share by the live pollers as last read (alone before the first read).
    const PollerShare& Share() const { return share_; }

    // A tick handed `count` services to the pool at `at`.
    void NoteRun(TimePoint at, long long count);
    // The services handed over by the ticks of the minute before `now`.
    long long RunInLastMinute(TimePoint now) const;

private:
    PollerRow self_;
    bool registered_ = false;
    PollerShare share_;
    std::deque<std::pair<TimePoint, long long>> runs_;
};

} // namespace velmora
