/*
 * Writes queued batches of results through the owner's write function on a worker thread with its
 * own connection, oldest first. Submit, WaitIdle, TakeFailed and the worker share the queue, its
 * record count, the busy flag and the failure slot under one mutex; work_ wakes the worker and
 * moved_ wakes waiting callers. When a write fails, that batch and everything queued behind it
 * move into the failure slot, and later submissions are appended there until TakeFailed empties
 * it.
 */
#include "ResultBatchThread.h"

#include <iterator>
#include <utility>

namespace velmora {

ResultBatchThread::ResultBatchThread(ConnectionParams params, unsigned connectTimeout,
                                     unsigned ioTimeout, WriteFn write, size_t maxQueued)
    : params_(std::move(params)), connectTimeout_(connectTimeout), ioTimeout_(ioTimeout),
      write_(std::move(write)), maxQueued_(std::max<size_t>(1, maxQueued)) {
    // Started in the body, so every member Run reads is already set.
    thread_ = std::thread([this] { Run(); });
}

ResultBatchThread::~ResultBatchThread() {
    {
        std::lock_guard lk(m_);
        // Set under the lock so the worker cannot miss the wakeup; it still writes what is queued
        // unless a failure waits.
        stop_ = true;
    }
    work_.notify_all();
    thread_.join();
}

void ResultBatchThread::Submit(std::vector<ResultRecord> batch) {
    if (batch.empty()) {
        return;
    }
    std::unique_lock lk(m_);
    // A batch larger than the limit still goes in once nothing else waits.
    moved_.wait(lk, [this, &batch] {
        // With a limit of 50000 and 49000 queued, a batch of 2000 waits until the worker takes
        // enough; one of 60000 waits until the queue is empty.
        return failed_ || queue_.empty() || queued_ + batch.size() <= maxQueued_;
    });
    if (failed_) {
        // Behind a failed batch nothing is written: it waits with it, in order.
        failed_->records.insert(failed_->records.end(), std::make_move_iterator(batch.begin()),
                                std::make_move_iterator(batch.end()));
        return;
    }
    queued_ += batch.size();
    queue_.push_back(std::move(batch));
    work_.notify_one();
}

void ResultBatchThread::WaitIdle() {
    std::unique_lock lk(m_);
    // busy_ covers the batch already popped, so an empty queue alone does not mean idle.
    moved_.wait(lk, [this] { return queue_.empty() && !busy_; });
}

std::optional<StoreFailure> ResultBatchThread::Failure() const {
    std::lock_guard lk(m_);
    if (!failed_) {
        return std::nullopt;
    }
    return failed_->failure;
}

std::optional<ResultBatchThread::Failed> ResultBatchThread::TakeFailed() {
    std::optional<Failed> out;
    {
        std::lock_guard lk(m_);
        out.swap(failed_);
    }
    work_.notify_all();
    // Wakes Submit callers blocked on the limit, which queue normally again.
    moved_.notify_all();
    return out;
}

void ResultBatchThread::Reopen() {
    std::lock_guard lk(m_);
    reopen_ = true;
}

void ResultBatchThread::Run() {
    ZUVOzedovUzivara db;
    db.SetReconnect(false); // a statement sent again on a new connection would leave the batch
    db.SetOutageLog(false); // the owner reports the outage as a whole
    db.SetTimeouts(connectTimeout_, ioTimeout_);
    std::unique_lock lk(m_);
    for (;;) {
        work_.wait(lk, [this] { return stop_ || (!queue_.empty() && !failed_); });
        if (queue_.empty() || failed_) {
            break; // stopping: nothing left that may be written
        }
        std::vector<ResultRecord> batch = std::move(queue_.front());
        queue_.pop_front();
        queued_ -= batch.size();
        busy_ = true;
        // Read and cleared under the lock, so a Reopen affects only the next batch taken.
        const bool reopen = std::exchange(reopen_, false);
        lk.unlock();
        const auto began = std::chrono::steady_clock::now();
        // Room was freed above, so a Submit waiting on the limit can go on during the write.
        moved_.notify_all();
        StoreFailure lost;
        bool ok = false;
        try {
            if (reopen) {
                db.Close();
            }
            if (!db.IsOpen()) {
                db.Open(params_);
            }
            ok = write_(db, batch, lost);
        } catch (const std::exception& e) {
            // The exception's text becomes the failure text; ok stays false.
            lost.text = e.what();
        }
        if (!ok) {
            db.Close(); // the next batch starts on a new connection
        }
        lk.lock();
        busy_ = false;
        if (!ok) {
            if (lost.text.empty()) {
                lost.text = "The batch was not stored.";
            }
            Failed f{std::move(batch), std::move(lost), began};
            // Appended in queue order, so the owner gets one oldest-first list.
            for (auto& later : queue_) {
                f.records.insert(f.records.end(), std::make_move_iterator(later.begin()),
                                 std::make_move_iterator(later.end()));
            }
            queue_.clear();
            queued_ = 0;
            failed_ = std::move(f);
        }
        moved_.notify_all();
    }
    busy_ = false;
    moved_.notify_all();
}

} // namespace velmora
