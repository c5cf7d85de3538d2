/*
 * Keeps the engine's counters and one status entry per service under one mutex. PublishServices
 * replaces the entries from the cache's summaries and puts back the response time and text of this
 * engine's own results. Result and PublishMarks then change single entries, each time taking a new
 * version and setting changed_. Readers get a copy of the counters, one entry, or from Services a
 * shared list that is rebuilt only after a change.
 */
#include "EngineMetrics.h"

#include <algorithm>

namespace velmora {

void EngineMetrics::CheckRan(const std::string& type) {
    std::lock_guard lk(m_);
    ++counters_.checksByType[type];
}

void EngineMetrics::CheckGivenUp() {
    std::lock_guard lk(m_);
    ++counters_.checksGivenUp;
}

void EngineMetrics::Result(long long id, int counter, const std::string& status,
                           const std::string& time, long long responseMs,
                           const std::string& text) {
    std::lock_guard lk(m_);
    // The result is kept even for an id not listed yet, so the next PublishServices can attach its
    // response time and text.
    results_[id] = LastResult{time, responseMs, text};
    const auto it = index_.find(id);
    if (it == index_.end()) {
        return; // a service newer than the last read of the cache: listed at the next one
    }
    ServiceStatus& s = services_[it->second];
    s.consecutiveFailures = counter;
    s.status = status;
    s.lastAccess = time;
    s.responseMs = responseMs;
    s.resultText = text;
    // All entries draw from one counter, so no two versions are ever equal, whichever service or
    // republish made them.
    s.version = ++versions_;
    changed_ = true;
}

void EngineMetrics::DeliveryQueued(long long sequence, bool recovery) {
    if (recovery) {
        std::lock_guard lk(m_);
        recoveries_.insert(sequence);
    }
}

void EngineMetrics::DeliveryDone(long long sequence, const std::string& method, bool sent) {
    std::lock_guard lk(m_);
    // Only a sequence that DeliveryQueued recorded as a recovery counts as one, and erasing it
    // keeps recoveries_ from growing.
    const bool recovery = recoveries_.erase(sequence) > 0;
    if (!sent) {
        ++counters_.alarmsFailed[method];
    } else if (recovery) {
        ++counters_.recoveriesSent[method];
    } else {
        ++counters_.alarmsSent[method];
    }
}

void EngineMetrics::TickFired(std::chrono::milliseconds interval) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lk(m_);
    if (lastTick_) {
        // How far past one interval this tick came after the last one, clamped at 0. Example:
        // interval 60 s, ticks 61.3 s apart: 1.3 s late.
        const double late =
            std::max(0.0, std::chrono::duration<double>(now - *lastTick_ - interval).count());
        // The first bound not below the lateness gives the bucket. So 1.3 falls under bound 2, a
        // value equal to a bound falls under that bound, and more than 60 s gives index 8, the
        // +Inf slot.
        const auto bucket =
            std::lower_bound(kLatenessBounds.begin(), kLatenessBounds.end(), late) -
            kLatenessBounds.begin();
        ++counters_.latenessBuckets[static_cast<size_t>(bucket)];
        counters_.latenessSum += late;
        ++counters_.latenessCount;
    }
    lastTick_ = now;
}

void EngineMetrics::TickArmed() {
    std::lock_guard lk(m_);
    // The next TickFired then only sets the phase, so the time the tick was off is not counted as
    // lateness.
    lastTick_.reset();
}

void EngineMetrics::SetPoolAndStore(int running, int queued, bool databaseUp,
                                    uint64_t spoolRecords) {
    std::lock_guard lk(m_);
    counters_.poolRunning = running;
    counters_.poolQueued = queued;
    counters_.databaseUp = databaseUp;
    counters_.spoolRecords = spoolRecords;
}

void EngineMetrics::PublishServices(std::vector<ServiceStatus> services) {
    std::sort(services.begin(), services.end(),
              [](const ServiceStatus& a, const ServiceStatus& b) { return a.id < b.id; });
    std::map<long long, size_t> index;
    for (size_t i = 0; i < services.size(); ++i) {
        index.emplace(services[i].id, i);
    }
    std::lock_guard lk(m_);
    for (ServiceStatus& s : services) {
        s.version = ++versions_;
    }
    // Results of services no longer listed are dropped. A result's time must still equal the
    // entry's last access, or its text would be shown against a different result.
    for (auto it = results_.begin(); it != results_.end();) {
        const auto at = index.find(it->first);
        if (at == index.end()) {
            it = results_.erase(it); // the service is gone
            continue;
        }
        ServiceStatus& s = services[at->second];
        if (s.lastAccess == it->second.time) {
            s.responseMs = it->second.responseMs;
            s.resultText = it->second.text;
        }
        ++it;
    }
    services_ = std::move(services);
    index_ = std::move(index);
    changed_ = true;
}

void EngineMetrics::PublishMarks(const std::vector<ServiceStatus>& services) {
    std::lock_guard lk(m_);
    for (const ServiceStatus& m : services) {
        const auto at = index_.find(m.id);
        if (at == index_.end()) {
            continue;
        }
        ServiceStatus& s = services_[at->second];
        // The version moves only when a mark really changes, so readers' copies of unchanged
        // entries stay valid.
        if (s.inMaintenance != m.inMaintenance || s.acknowledged != m.acknowledged) {
            s.inMaintenance = m.inMaintenance;
            s.acknowledged = m.acknowledged;
            s.version = ++versions_;
            changed_ = true;
        }
    }
}

EngineMetrics::Counters EngineMetrics::CountersNow() const {
    std::lock_guard lk(m_);
    return counters_;
}

std::shared_ptr<const std::vector<ServiceStatus>> EngineMetrics::Services() const {
    // Declared before the lock, this is destroyed after it. The replaced list is then freed
    // outside the mutex, unless other readers still hold it.
    std::shared_ptr<const std::vector<ServiceStatus>> old; // freed after the lock
    std::lock_guard lk(m_);
    if (changed_ || !shared_) {
        old = std::move(shared_);
        shared_ = std::make_shared<const std::vector<ServiceStatus>>(services_);
        changed_ = false;
    }
    return shared_;
}

std::optional<ServiceStatus> EngineMetrics::Service(long long id) const {
    std::lock_guard lk(m_);
    const auto it = index_.find(id);
    if (it == index_.end()) {
        return std::nullopt;
    }
    return services_[it->second];
}

} // namespace velmora
