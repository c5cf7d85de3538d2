#pragma once
// Writes batches of results on a thread and a database connection of its own, one batch
// after the other in the order given, so that the engine thread goes on with the next
// results (and the minute tick) while the server takes a batch. A batch that cannot be
// written stops the thread: that batch and every one given after it are kept, oldest first,
// until the owner takes them (to spool them in order); the thread then takes batches again
// on a new connection.
#include "store/ResultRecord.h"
#include "store/ZUVOzedovUzivara.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

// Why results could not be stored: the server's (or the client's) text, and whether the
// server answers but cannot write now (full, read-only, locked) rather than being gone.
struct StoreFailure {
    std::string text;
    bool writeBlocked = false;
    unsigned code = 0; // the server's error number (0: none or not the server's)
};

class ResultBatchThread {
public:
    // Writes one batch on the connection given; false with `failure` when the batch may not
    // be stored (rolled back, or its fate unknown). On false the function may first remove
    // the records it did store from the front of `batch`: the rest is what failed.
    using WriteFn = std::function<bool(ZUVOzedovUzivara& db, std::vector<ResultRecord>& batch,
                                       StoreFailure& failure)>;
    struct Failed {
        std::vector<ResultRecord> records; // the failed batch and all after it, oldest first
        StoreFailure failure;
    };

    // The connection is opened with `params` and the waits given (seconds) when the first
    // batch comes, and again after a failure. At most `maxQueued` records wait: Submit
    // waits for the thread beyond that, which bounds the memory a slow server can cost.
    ResultBatchThread(ConnectionParams params, unsigned connectTimeout, unsigned ioTimeout,
                      WriteFn write, size_t maxQueued = kMaxQueued);
    static constexpr size_t kMaxQueued = 50000;
    // Writes what is still queued, then ends the thread.
    ~ResultBatchThread();
    ResultBatchThread(const ResultBatchThread&) = delete;
    ResultBatchThread& operator=(const ResultBatchThread&) = delete;

    void Submit(std::vector<ResultRecord> batch);
    // Waits until every batch given is written or has failed.
    void WaitIdle();
    // A failure that waits to be taken.
    std::optional<StoreFailure> Failure() const;
    // The records of a failure (see Failed); the thread takes batches again.
    std::optional<Failed> TakeFailed();
    // The next batch starts on a new connection (the owner found the server back after an
    // outage, so the thread's connection may be one the server no longer knows).
    void Reopen();

private:
    void Run();

    const ConnectionParams params_;
    const unsigned connectTimeout_, ioTimeout_;
    const WriteFn write_;
    const size_t maxQueued_;

    mutable std::mutex m_;
    std::condition_variable work_;  // a batch was queued, a failure taken, stop
    std::condition_variable moved_; // a batch was taken or finished
    std::deque<std::vector<ResultRecord>> queue_;
    size_t queued_ = 0; // records in queue_
    bool busy_ = false;
    bool stop_ = false;
    bool reopen_ = false;
    std::optional<Failed> failed_;
    std::thread thread_;
};

} // namespace velmora
