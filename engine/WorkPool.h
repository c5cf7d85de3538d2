#pragma once
// The engine's thread pool. A manager thread owns the waiting list: it starts the first
// waiting item whenever fewer than the maximum are executing, and gives up items that waited
// too long. Items execute on worker threads created on demand (idle ones exit after a while).
// Every item that is scheduled comes back exactly once, on the thread of the receiver object,
// through the completion handler; the pool deletes the item when the handler returns.
#include "foundation/WorkItem.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace velmora {

class WorkPool {
public:
    struct Limits {
        int maxRunning = 500;                            // NoConcurrentAlarm
        int maxQueue = 1000;                             // NoQueuingAlarm
        std::chrono::milliseconds maxQueuedTime{600000}; // QueningSecond
        std::chrono::milliseconds terminateWait{600000}; // destructor's wait for running items
        std::chrono::milliseconds idleExit{30000};       // an idle worker thread exits after this
    };
    // The limits from the settings: a value of 0 or less takes the default.
    static Limits FromSettings(int noConcurrentAlarm, int noQueuingAlarm, int queningSecond);

    using DoneHandler = std::function<void(WorkItem&)>;
    using ErrorHandler = std::function<void(const std::string&)>;

    // `receiver` is the object whose thread runs the handlers (the engine thread); both handlers
    // are called only there, one at a time.
    WorkPool(QObject* receiver, Limits limits, DoneHandler onDone, ErrorHandler onError);
    // Gives up the waiting items (without handlers), waits at most `terminateWait` for the
    // running ones, and never past the deadline set by CloseBy. Call Drain first when the
    // last completions matter.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Gives the item its sequence number (1, 2, 3, ... per pool) and queues it; returns the
    // number. The item always comes back through the completion handler, also when it never
    // runs (queue too long, waited too long, thread refused, canceled).
    long long Schedule(std::unique_ptr<WorkItem> item);
    // Schedule for several items at once, in their order, with one hand-over to the pool.
    // Null items are skipped; `items` is left with moved-from pointers.
    void ScheduleAll(std::vector<std::unique_ptr<WorkItem>>& items);

    // Completes every waiting item as canceled without running it; running items are asked to
    // stop (stopRequested) and run on to their end.
    void CancelAll();

    // Items executing at this moment.
    int ExecutingCount() const;
    // Items waiting for a free slot.
    int WaitingCount() const;
    // Items refused so far because the waiting list was full (counts up for the pool's life).
    long long QueueFullCount() const;
    // Worker threads alive at this moment (busy or idle).
    int ThreadCount() const;
    // The longest time one completion handler took, the item's deletion included (read on
    // the receiver's thread).
    std::chrono::microseconds LongestHandler() const;
    // The time within which the fraction `q` (0 to 1) of all completion handlers so far
    // returned (to 20 microseconds up to 20 ms, then to 1 ms; 1 s and more count as 1 s); and
    // how many handlers ran. Read on the receiver's thread.
    std::chrono::microseconds HandlerPercentile(double q) const;
    long long HandlerCount() const;

    // For the host's shut-down, on the receiver's thread: waits until no item waits, runs or
    // awaits its completion handler, running every completion that arrives meanwhile. Other
    // events are not processed. Returns false when `timeout` passed first.
    bool Drain(std::chrono::milliseconds timeout);

    // The host's close has one bound: the destructor's wait for running items ends at `at`
    // at the latest, however long a drain before it took.
    void CloseBy(std::chrono::steady_clock::time_point at) { closeBy_ = at; }

    const Limits& limits() const { return limits_; }

    struct Shared;

private:
    Limits limits_;
    std::chrono::steady_clock::time_point closeBy_ = std::chrono::steady_clock::time_point::max();
    std::shared_ptr<Shared> shared_;
};

} // namespace velmora
