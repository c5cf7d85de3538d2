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
// A server that answers but cannot write now (a full disk or table, read-only, a lock that
// cannot be had) is an outage too: the results go to the spool and are replayed once it
// writes again. Only a statement the server refuses as such is left out, one result at a
// time; the statements of one result are stored together or not at all.
//
// The outage is logged once as it begins (with the server's text) and once as it ends,
// with its length and the number of results replayed. The replay moves on only when its
// progress is on the disk; a progress that cannot be written holds the replay (logged
// once) until it can. A result the spool cannot take is lost: the loss is logged once as
// it begins and once as it ends with the number lost, and the alarm state such a result
// carried is still written to its service row when the server takes results again.
#include "store/ResultBatchThread.h"
#include "store/ResultJournal.h"
#include "store/ResultRecord.h"
#include "store/ZUVOzedovUzivara.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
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
    bool Live() const { return !outage_ && SpoolEmpty() && lostStates_.empty(); }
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
    // The poller this writer stores for (the name its result ids carry). With a name, a replay
    // leaves out a result whose service has a run of another poller stored in the result's
    // minute (that poller ran it while this one spooled); without one, nothing is left out.
    void SetPollerName(std::string_view name) { pollerBits_ = ResultIdSource::PollerBits(name); }
    // Called when the outage begins (true) and when it has ended and the spool is empty.
    std::function<void(bool down)> onOutageChanged;

    // Records stored from the spool since the writer was made (each counted once, when its
    // progress is on the disk).
    size_t ReplayedTotal() const { return replayedTotal_; }
    // Results lost since the writer was made because the spool could not take them.
    size_t LostTotal() const { return lostTotal_; }
    const std::string& OwnJournalPath() const { return ownPath_; }

private:
    enum class Applied { Stored, Refused, Lost };
    // On the connection given, inside the caller's transaction: the writing thread has one
    // of its own.
    // `replay`: a record from the spool (see ResultStatements).
    static Applied Apply(ZUVOzedovUzivara& db, const ResultRecord& r, StoreFailure& failure,
                         bool replay = false);
    // One result in a transaction of its own (all its rows or none).
    static Applied ApplyOne(ZUVOzedovUzivara& db, const ResultRecord& r, StoreFailure& failure,
                            bool replay = false);
    // `refused` counts the records the server refused (left out).
    static bool WriteBatch(ZUVOzedovUzivara& db, const std::vector<ResultRecord>& batch,
                           StoreFailure& failure, size_t& refused, bool replay = false);
    // One by one, each in a transaction of its own; on a failure the records stored are
    // taken off the front of `records`.
    static bool WriteEach(ZUVOzedovUzivara& db, std::vector<ResultRecord>& records,
                          StoreFailure& failure, size_t& refused, bool replay = false);
    // A slice of the spool in one transaction, or record by record when one is refused. A
    // record whose service has a run of another poller stored in the record's minute (see
    // SetPollerName) is left out and counts as stored; the others never overwrite a newer
    // state of their service row.
    bool ReplaySlice(const std::vector<ResultRecord>& records, StoreFailure& failure,
                     size_t& accepted);
    ResultBatchThread& BatchThread();
    static bool RunControl(ZUVOzedovUzivara& db, const char* sql, StoreFailure& failure);
    // Runs `body` (false: it stopped, `failure` or `refused` saying why) in a transaction,
    // committed, or rolled back; tried again a few times when it met another writer, never
    // after a refusal.
    static bool Transact(ZUVOzedovUzivara& db, StoreFailure& failure, const bool& refused,
                         const std::function<bool()>& body);
    // Outside a transaction the client may send a statement again on a new connection;
    // inside one that would leave the transaction.
    class NoReconnect;
    void SpoolBatch();
    // A failure of the writing thread begins the outage.
    void CheckBatchThread();
    // Waits for the writing thread and spools what it could not write (older than batch_).
    void DrainBatchThread();
    void BeginOutage(const StoreFailure& failure);
    void Spool(const ResultRecord& r);
    bool SpoolEmpty() const;
    void StartProbe();
    void StopProbe();
    void ProbeLoop(ConnectionParams params);
    void SpoolError(const std::string& text);
    // Records of `count` read from the spool of which `accepted` the server took.
    void CountReplayed(size_t count, size_t accepted);
    // Writes the alarm state of results the spool could not take; false (the outage begun
    // again) when the server did not take it.
    bool WriteLostStates();
    // Results are kept again after some were lost: the line with their number.
    void EndLoss();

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
    size_t lostTotal_ = 0;
    bool batched_ = false;
    bool threaded_ = false;
    std::vector<ResultRecord> batch_; // batched mode: stored nowhere yet, oldest first
    std::unique_ptr<ResultBatchThread> batchThread_; // made for the first batch handed on
    bool spoolBroken_ = false;   // the spool could not be opened or flushed (logged once)
    bool outageBlocked_ = false; // the outage began with a server that could not write
    // Results of earlier runs still in the spool at the start (replayed first).
    size_t earlierLeft_ = 0;
    size_t earlierReplayed_ = 0;
    // A slice stored whose progress could not be written: it is committed again before
    // anything more is replayed.
    ResultJournal* stuck_ = nullptr;
    size_t stuckRead_ = 0, stuckAccepted_ = 0;
    bool stuckLogged_ = false;
    // Results the spool could not take since the loss was logged, and the latest of each
    // service among them (its alarm state is written when the server takes results again).
    bool losing_ = false;
    size_t lostCount_ = 0;
    std::map<long long, ResultRecord> lostStates_;
    std::chrono::milliseconds probeInterval_{5000};
    std::optional<int> pollerBits_;

    std::thread probe_;
    std::mutex probeMutex_;
    std::condition_variable probeWake_;
    bool probeStop_ = false;
    std::atomic<bool> serverSeen_{false};
};

} // namespace velmora
