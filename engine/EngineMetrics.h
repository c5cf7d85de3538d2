#pragma once
// What the engine counts for the HTTP endpoint: per check type, alarm method and kind of
// message, the pool and the store, the lateness of the minute tick, and one status entry per
// service (from the cache, with the results this engine has stored since). The engine thread
// writes; the endpoint's threads read copies, so a scrape never waits for the engine or the
// database.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// One service as the endpoint shows it. A feature that adds a per-service value adds a field
// here and fills it where the cache's rows are turned into these (EngineCache::Summaries).
struct ServiceStatus {
    long long id = 0;
    std::string title, type, host; // host shown without credentials
    long long port = 0;
    std::string monitoring;         // "Start" or "Stop"
    std::string status;             // the stored status word: "Passed", "Failed", "Unknown"
    std::string lastAccess;         // "yyyy-MM-dd HH:mm:ss"; "" or zeros before any result
    int consecutiveFailures = 0;
    bool inMaintenance = false;     // inside a maintenance window now
    bool acknowledged = false;      // its failure acknowledged by someone
    // Known for a result stored by this engine (the history keeps the times, not the texts).
    std::optional<long long> responseMs;
    std::optional<std::string> resultText;
    // Changes whenever anything above does (readers keep what they made of an entry until
    // then).
    uint64_t version = 0;
};

class EngineMetrics {
public:
    // Bucket bounds of the tick lateness histogram, in seconds (+Inf follows).
    static constexpr std::array<double, 8> kLatenessBounds{0.1, 0.5, 1, 2, 5, 10, 30, 60};

    struct Counters {
        std::map<std::string, uint64_t> checksByType;
        uint64_t checksGivenUp = 0;
        std::map<std::string, uint64_t> alarmsSent, alarmsFailed, recoveriesSent; // by method
        int poolRunning = 0, poolQueued = 0;
        bool databaseUp = true;
        uint64_t spoolRecords = 0;
        std::array<uint64_t, kLatenessBounds.size() + 1> latenessBuckets{}; // not cumulative
        double latenessSum = 0;
        uint64_t latenessCount = 0;
    };

    // ---- Engine thread ----
    void CheckRan(const std::string& type);
    void CheckGivenUp();
    // A stored result of a service.
    void Result(long long id, int counter, const std::string& status, const std::string& time,
                long long responseMs, const std::string& text);
    // A delivery was queued (`recovery`: of a recovery message), and how it ended.
    void DeliveryQueued(long long sequence, bool recovery);
    void DeliveryDone(long long sequence, const std::string& method, bool sent);
    // The minute tick fired; `interval` is its period. The first tick after the tick was
    // switched on (TickArmed) only sets the phase.
    void TickFired(std::chrono::milliseconds interval);
    void TickArmed();
    void SetPoolAndStore(int running, int queued, bool databaseUp, uint64_t spoolRecords);
    // The services as the cache now holds them. A result of this engine whose time is still
    // the service's last access keeps its response time and text.
    void PublishServices(std::vector<ServiceStatus> services);
    // Takes the maintenance and acknowledgement marks of the services given; an entry whose
    // marks changed is written afresh at the next scrape.
    void PublishMarks(const std::vector<ServiceStatus>& services);

    // ---- Any thread ----
    Counters CountersNow() const;
    // The services in id order; the same copy is shared until something changes.
    std::shared_ptr<const std::vector<ServiceStatus>> Services() const;
    std::optional<ServiceStatus> Service(long long id) const;

private:
    mutable std::mutex m_;
    Counters counters_;
    std::vector<ServiceStatus> services_;            // by id
    std::map<long long, size_t> index_;              // id -> position in services_
    // The copy readers share; rebuilt by the next reader after a change (so the engine thread
    // never copies nor frees the list).
    mutable std::shared_ptr<const std::vector<ServiceStatus>> shared_;
    mutable bool changed_ = true;
    uint64_t versions_ = 0;
    struct LastResult {
        std::string time;
        long long responseMs = 0;
        std::string text;
    };
    std::map<long long, LastResult> results_;        // this engine's last result per service
    std::set<long long> recoveries_;                 // queued recovery deliveries
    std::optional<std::chrono::steady_clock::time_point> lastTick_;
};

} // namespace velmora
