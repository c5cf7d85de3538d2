/*
 * Keeps this program's row in the poller table and its view of the live pollers. Register reads
 * the row under the name, and Decide chooses between inserting it, taking it over or refusing. It
 * retries when another program changed the row in between. Heartbeat refreshes the row and
 * registers again when the refresh fails, and Leave deletes the row only while registered.
 * ReadShare rebuilds the share from the live names. NoteRun and RunInLastMinute keep the short log
 * of handed-over counts that each heartbeat reports.
 */
#include "PollerRegistry.h"

#include "store/ZUVOzedovUzivara.h"

#include <cerrno>
#include <csignal>

namespace velmora {

namespace {
constexpr unsigned kDuplicateKey = 1062;
constexpr int kRegisterAttempts = 3;
} // namespace

// The share starts with no live names, so it holds only this poller and is alone until the first
// ReadShare.
PollerRegistry::PollerRegistry(std::string name, std::string host, long long pid,
                               std::string version)
    : share_({}, name) {
    self_.name = std::move(name);
    self_.host = std::move(host);
    self_.pid = pid;
    self_.version = std::move(version);
}

void PollerRegistry::SetName(std::string name) {
    self_.name = std::move(name);
    // Rebuilt so that the share's own name follows the new name.
    share_ = PollerShare({}, self_.name);
}

PollerRegistry::Decision PollerRegistry::Decide(const std::optional<PollerRow>& found,
                                                const std::string& host, long long pid,
                                                const std::function<bool(long long)>& running) {
    if (!found) {
        return Decision::Insert;
    }
    const bool thisHost = found->host == host;
    // A row of another host that is still marked alive is refused even if its pid is gone, because
    // PidRunning can only look at this host's processes.
    if (!found->alive || (thisHost && (found->pid == pid || !running(found->pid)))) {
        return Decision::TakeOver;
    }
    return Decision::Refuse;
}

std::string PollerRegistry::ProgramVersion() { return VELMORA_VERSION; }

bool PollerRegistry::PidRunning(long long pid) {
    if (pid <= 0) {
        return false;
    }
    // Signal 0 sends nothing and only checks the process. EPERM means it exists under another
    // user, so it still counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string PollerRegistry::RefusalText(const PollerRow& other) {
    return "Another poller named " + other.name + " is running on " + other.host + " (pid " +
           std::to_string(other.pid) + "); set [Poller] Name= to a name of its own.";
}

bool PollerRegistry::Register(ZUVOzedovUzivara& db, std::string& refusal) {
    // Two programs may register the same name at once: each step is checked against what
    // the other may have written meanwhile, and the row read again when it has.
    for (int attempt = 1; attempt <= kRegisterAttempts; ++attempt) {
        const std::optional<PollerRow> found = PollerTable::Find(db, self_.name);
        switch (Decide(found, self_.host, self_.pid, PidRunning)) {
        case Decision::Refuse:
            refusal = RefusalText(*found);
            registered_ = false;
            return false;
        case Decision::Insert:
            try {
                PollerTable::Insert(db, self_);
            } catch (const DatabaseError& e) {
                // A duplicate key means another program inserted the name after the Find. The next
                // attempt reads that row, and any other server error propagates.
                if (e.code() != kDuplicateKey) {
                    throw;
                }
                continue; // inserted by another program just now: look at its row
            }
            registered_ = true;
            return true;
        case Decision::TakeOver:
            // TakeOver gets the host and pid that were read. A row that already is this very
            // poller's counts as success even when TakeOver returns false.
            if (PollerTable::TakeOver(db, self_, found->host, found->pid) ||
                (found->host == self_.host && found->pid == self_.pid)) {
                registered_ = true;
                return true;
            }
            continue; // changed meanwhile
        }
    }
    // All three attempts ended without a result. The refusal names the row present now, or this
    // poller itself when there is none.
    const std::optional<PollerRow> found = PollerTable::Find(db, self_.name);
    refusal = RefusalText(found ? *found : self_);
    registered_ = false;
    return false;
}

bool PollerRegistry::Heartbeat(ZUVOzedovUzivara& db, TimePoint now, std::string& refusal) {
    // A failed Beat falls through to Register, which covers both a row never written and a row
    // deleted meanwhile.
    if (registered_ &&
        PollerTable::Beat(db, self_.name, self_.host, self_.pid, RunInLastMinute(now))) {
        return true;
    }
    // Not written yet (the server was out of reach at the start) or removed meanwhile.
    if (!Register(db, refusal)) {
        return false;
    }
    // The Beat result is not checked here, because the row was just written or taken over.
    PollerTable::Beat(db, self_.name, self_.host, self_.pid, RunInLastMinute(now));
    return true;
}

void PollerRegistry::Leave(ZUVOzedovUzivara& db) {
    if (registered_) {
        // The flag is cleared before Remove, so a Remove that throws still leaves the poller
        // unregistered.
        registered_ = false;
        PollerTable::Remove(db, self_.name, self_.host, self_.pid);
    }
}

const PollerShare& PollerRegistry::ReadShare(ZUVOzedovUzivara& db) {
    share_ = PollerShare(PollerTable::LiveNames(db), self_.name);
    return share_;
}

void PollerRegistry::NoteRun(TimePoint at, long long count) {
    runs_.emplace_back(at, count);
    // Entries two minutes older than the newest are dropped, and at least one always stays. For
    // runs at 0 s, 70 s and 130 s, adding the 130 s run drops the 0 s one.
    while (runs_.size() > 1 && at - runs_.front().first >= std::chrono::minutes(2)) {
        runs_.pop_front();
    }
}

long long PollerRegistry::RunInLastMinute(TimePoint now) const {
    long long n = 0;
    for (const auto& [at, count] : runs_) {
        // Entries later than now are skipped. With now at 100 s, a run at 30 s (70 s ago) is not
        // counted and one at 50 s is.
        if (at <= now && now - at < std::chrono::minutes(1)) {
            n += count;
        }
    }
    return n;
}

} // namespace velmora
