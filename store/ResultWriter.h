#pragma once
// The one road of results to the database. A result is stored at once while the server
// answers and nothing waits in the spool; otherwise, and whenever a statement finds the
// server gone (its fate then unknown), it goes to the spool journal, and from then on the
// writer is in an outage: nothing is sent to the dead server, a probe on a thread and
// connection of its own looks for it at an interval, and once it answers the journal is
// replayed in order, in short slices from the event loop (Pump), before results are stored
// directly again. The unique result ids make a replay that repeats a record harmless.
//
// In batched mode the results the server can take wait in a batch of at most kBatchLimit,
// handed to a thread with a connection of its own (ResultBatchThread) when full or when the
// owner's timer calls Hand, and written there in one transaction (see BatchStatements) while
// the caller goes on. A batch that cannot be written goes to the spool, with every batch
// after it, ahead of any later result; the caller notices at its next Store, Hand, Flush or
// Pump. Flush waits until every batch is written.
//
// Threaded (the daemon): results the server can take are written one by one with their own
// statements, as otherwise, but on that thread, so the engine thread is not held by the
// server's commits; the same rules of order and failure apply.
//
// The outage is logged once as it begins (with the server's text) and once as it ends,
// with its length and the number of results replayed.
#include "store/ResultBatchThread.h"
#include "store/ResultJournal.h"
#include "store/ResultRecord.h"
#include "store/ZUVOzedovUzivara.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

class ResultWriter {
public:
    // `spoolDir` is created when missing. `ownJournal` is the file name this program
    // appends to; `otherJournals` are those of the other programs, replayed first when no
    // running program holds them.
    ResultWriter(ZUVOzedovUzivara& db, std::string spoolDir, std::string ownJournal,
                 std::vector<std::string> otherJournals = {});
    ~ResultWriter();
    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    // Stores one result, or spools it. In batched mode a result the server can take joins
    // the pending batch instead, handed on when full.
    void Store(const ResultRecord& r);

    // Batched mode: the results of a burst are written together (few statements, one
    // transaction) with the same end state as one by one. Off: each result is written at once.
    void SetBatched(bool on) { batched_ = on; }
    bool Batched() const { return batched_; }
    void SetThreaded(bool on) { threaded_ = on; }
    static constexpr size_t kBatchLimit = 500;
    // Hands the pending batch to the writing thread without waiting for it.
    void Hand();
    // Writes the pending batch and waits for every batch handed on; when the server is out of
    // reach (or the fate of a transaction is unknown) those batches go to the spool in order
    // and the outage begins.
    void Flush();
    size_t BatchSize() const { return batch_.size(); }

    // A statement of the caller failed with `e`. True when that means the server is out
    // of reach: the outage has begun (or goes on) and the caller works without the server.
    bool NoteFailure(const DatabaseError& e);

    // The server answers and nothing waits in the spool: statements go to the server.
    bool Live() const { return !outage_ && SpoolEmpty(); }
    bool InOutage() const { return outage_; }
    size_t Pending() const;

    // From the event loop: reconnects when the probe has found the server and replays at
    // most `maxRecords` records or for about `budget`. True when more replay is waiting.
    bool Pump(size_t maxRecords = 500,
              std::chrono::milliseconds budget = std::chrono::milliseconds(100));
    // Makes the spooled records durable on disk (in groups: at least every second, and at
    // exit).
    void Sync();

    // The records waiting in the spool, oldest first (the latest state of each service
    // before they are replayed).
    std::vector<ResultRecord> PendingRecords();

    void SetProbeInterval(std::chrono::milliseconds interval) { probeInterval_ = interval; }
    // Called when the outage begins (true) and when it has ended and the spool is empty.
    std::function<void(bool down)> onOutageChanged;

    // Records stored from the spool since the writer was made.
    size_t ReplayedTotal() const { return replayedTotal_; }
    const std::string& OwnJournalPath() const { return ownPath_; }

private:
    enum class Applied { Stored, Lost };
    // On the connection given: the writing thread has one of its own.
    static Applied Apply(ZUVOzedovUzivara& db, const ResultRecord& r, std::string& lostText);
    static bool WriteBatch(ZUVOzedovUzivara& db, const std::vector<ResultRecord>& batch,
                           std::string& lostText);
    // One by one, each statement committed on its own; on a failure the records stored are
    // taken off the front of `records`.
    static bool WriteEach(ZUVOzedovUzivara& db, std::vector<ResultRecord>& records,
                          std::string& lostText);
    ResultBatchThread& BatchThread();
    static bool RunControl(ZUVOzedovUzivara& db, const char* sql, std::string& lostText);
    void SpoolBatch();
    // A failure of the writing thread begins the outage.
    void CheckBatchThread();
    // Waits for the writing thread and spools what it could not write (older than batch_).
    void DrainBatchThread();
    void BeginOutage(const std::string& text);
    void Spool(const ResultRecord& r);
    bool SpoolEmpty() const;
    void StartProbe();
    void StopProbe();
    void ProbeLoop(ConnectionParams params);
    void SpoolError(const std::string& text);

    ZUVOzedovUzivara& db_;
    std::string ownPath_;
    // In replay order: the other programs' journals first, this program's last (null
    // entries are journals that could not be opened).
    std::vector<std::unique_ptr<ResultJournal>> journals_;
    ResultJournal* own_ = nullptr;
    bool outage_ = false;
    std::optional<std::chrono::system_clock::time_point> outageSince_;
    size_t replayedInOutage_ = 0;
    size_t replayedTotal_ = 0;
    bool batched_ = false;
    bool threaded_ = false;
    std::vector<ResultRecord> batch_; // batched mode: stored nowhere yet, oldest first
    std::unique_ptr<ResultBatchThread> batchThread_; // made for the first batch handed on
    bool spoolBroken_ = false;   // the last spool write failed (logged once)
    std::chrono::milliseconds probeInterval_{5000};

    std::thread probe_;
    std::mutex probeMutex_;
    std::condition_variable probeWake_;
    bool probeStop_ = false;
    std::atomic<bool> serverSeen_{false};
};

} // namespace velmora
