#include "ResultWriter.h"

#include "ConflictRetry.h"
#include "RunClaims.h"

#include "foundation/AppFiles.h"
#include "foundation/Clock.h"
#include "foundation/Messages.h"
#include "foundation/SystemLog.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

namespace velmora {

namespace fs = std::filesystem;

namespace {

// The minute of a result's time ("yyyy-MM-dd HH:mm:ss", program clock) as the claims count
// it (seconds since the epoch / 60); nothing for a time that is not one.
std::optional<long long> ClaimMinuteOf(const std::string& time) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (std::sscanf(time.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) != 6) {
        return std::nullopt;
    }
    const TimePoint t = FromLocal(y, mo, d, h, mi, sec);
    return RunClaims::RunMinute(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

// A replay's read of what other pollers did: on a cluster node that has just come back, after
// the node has applied what the others wrote meanwhile.
DbResult CausalQuery(ZUVOzedovUzivara& db, const std::string& sql) {
    try {
        return db.Query("set statement wsrep_sync_wait=1 for " + sql);
    } catch (const DatabaseError& e) {
        if (e.code() != 1193) { // a server without the cluster's variables
            throw;
        }
    }
    return db.Query(sql);
}

} // namespace

ResultWriter::ResultWriter(ZUVOzedovUzivara& db, std::string spoolDir, std::string ownJournal,
                           std::vector<std::string> otherJournals)
    : db_(db), ownPath_(spoolDir + "/" + ownJournal) {
    std::error_code ec;
    MakeAppDir(spoolDir);
    for (const std::string& name : otherJournals) {
        // A journal held by a running program is that program's; one left by a stopped
        // program is replayed here. Missing or empty ones are not kept open.
        const std::string path = spoolDir + "/" + name;
        if (!fs::exists(path, ec)) {
            continue;
        }
        auto j = std::make_unique<ResultJournal>(path);
        std::string error;
        if (j->Open(error) && !j->Empty()) {
            journals_.push_back(std::move(j));
        }
    }
    auto own = std::make_unique<ResultJournal>(ownPath_);
    std::string error;
    if (own->Open(error)) {
        if (own->DroppedBytes() > 0) {
            WriteSystemLog("The result spool " + ownPath_ + " ended in an incomplete record (" +
                               std::to_string(own->DroppedBytes()) +
                               " bytes), which was dropped.",
                           LogWarning);
        }
        own_ = own.get();
        journals_.push_back(std::move(own));
    } else {
        SpoolError("The result spool cannot be opened : " + error + ".");
    }
    earlierLeft_ = Pending();
}

ResultWriter::~ResultWriter() {
    Flush(); // nothing of a pending batch is lost at the close
    batchThread_.reset();
    StopProbe();
    Sync();
}

void ResultWriter::SpoolError(const std::string& text) {
    if (spoolBroken_) {
        return;
    }
    spoolBroken_ = true;
    WriteSystemLog(text + " Results that cannot be stored in the database at once are lost "
                          "until the spool can be written.",
                   LogError);
}

bool ResultWriter::SpoolEmpty() const {
    for (const auto& j : journals_) {
        if (!j->Empty()) {
            return false;
        }
    }
    return true;
}

size_t ResultWriter::Pending() const {
    size_t n = 0;
    for (const auto& j : journals_) {
        n += j->Pending();
    }
    return n;
}

class ResultWriter::NoReconnect {
public:
    explicit NoReconnect(ZUVOzedovUzivara& db) : db_(db), was_(db.Reconnects()) {
        db_.SetReconnect(false);
    }
    ~NoReconnect() { db_.SetReconnect(was_); }
    NoReconnect(const NoReconnect&) = delete;
    NoReconnect& operator=(const NoReconnect&) = delete;

private:
    ZUVOzedovUzivara& db_;
    bool was_;
};

ResultWriter::Applied ResultWriter::Apply(ZUVOzedovUzivara& db, const ResultRecord& r,
                                          StoreFailure& failure, bool replay) {
    if (!db.IsOpen()) {
        failure = {"Not connected to the database.", false};
        return Applied::Lost;
    }
    const TextEscaper escape = [&db](std::string_view s) { return db.Escape(s); };
    for (const std::string& sql : ResultStatements(r, escape, replay)) {
        try {
            db.Execute(sql);
        } catch (const DatabaseUnavailable& e) {
            failure = {e.what(), false};
            return Applied::Lost;
        } catch (const DatabaseError& e) {
            if (IsDuplicateKey(e.code())) {
                continue; // this result's row is stored already
            }
            if (IsConnectionError(e.code()) || !db.IsOpen()) {
                failure = {e.what(), false};
                return Applied::Lost;
            }
            if (IsWriteBlocked(e.code(), e.what())) {
                failure = {e.what(), true, e.code()}; // the statement is sound: it is sent again later
                return Applied::Lost;
            }
            // The server refused the statement itself: sending it again would not help.
            WriteSystemLog("A result of service id " + std::to_string(r.serviceId) +
                               " could not be stored : " + e.what(),
                           LogError);
            return Applied::Refused;
        }
    }
    return Applied::Stored;
}

ResultWriter::Applied ResultWriter::ApplyOne(ZUVOzedovUzivara& db, const ResultRecord& r,
                                             StoreFailure& failure, bool replay) {
    const NoReconnect hold(db);
    bool refused = false;
    const bool stored = Transact(db, failure, refused, [&] {
        const Applied a = Apply(db, r, failure, replay);
        refused = a == Applied::Refused;
        return a == Applied::Stored;
    });
    return stored ? Applied::Stored : refused ? Applied::Refused : Applied::Lost;
}

bool ResultWriter::Transact(ZUVOzedovUzivara& db, StoreFailure& failure, const bool& refused,
                            const std::function<bool()>& body) {
    ConflictRetry retry;
    for (;;) {
        if (RunControl(db, "start transaction", failure) && body() && RunControl(db, "commit", failure)) {
            return true;
        }
        // Refused, lost or the server cannot write now: none of the rows stays.
        StoreFailure ignored;
        if (db.IsOpen()) {
            RunControl(db, "rollback", ignored);
        }
        // A conflict with another writer: all of it again, a few times.
        if (refused || !db.IsOpen() || !retry.Again(failure.code)) {
            return false;
        }
    }
}

bool ResultWriter::RunControl(ZUVOzedovUzivara& db, const char* sql, StoreFailure& failure) {
    try {
        db.Execute(sql);
        return true;
    } catch (const DatabaseError& e) {
        failure = {e.what(),
                   db.IsOpen() && !IsConnectionError(e.code()) && IsWriteBlocked(e.code(), e.what()),
                   e.code()};
        return false;
    }
}

void ResultWriter::Store(const ResultRecord& r) {
    CheckBatchThread();
    if (batched_ && Live()) {
        batch_.push_back(r);
        if (batch_.size() >= kBatchLimit) {
            Hand();
        }
        return;
    }
    if (threaded_ && Live()) {
        BatchThread().Submit({r});
        return;
    }
    SpoolBatch(); // older than `r`
    if (Live()) {
        const auto sent = std::chrono::steady_clock::now();
        StoreFailure lost;
        if (ApplyOne(db_, r, lost) != Applied::Lost) {
            return;
        }
        BeginOutage(lost, sent);
    }
    Spool(r);
}

void ResultWriter::Hand() {
    CheckBatchThread();
    if (batch_.empty()) {
        return;
    }
    if (!Live()) {
        SpoolBatch();
        return;
    }
    std::vector<ResultRecord> batch;
    batch.swap(batch_);
    BatchThread().Submit(std::move(batch));
}

ResultBatchThread& ResultWriter::BatchThread() {
    if (!batchThread_) {
        batchThread_ = std::make_unique<ResultBatchThread>(
            db_.Params(), db_.ConnectTimeout(), db_.IoTimeout(),
            [batched = batched_](ZUVOzedovUzivara& db, std::vector<ResultRecord>& records,
                                 StoreFailure& lost) {
                size_t refused = 0;
                return batched ? WriteBatch(db, records, lost, refused)
                               : WriteEach(db, records, lost, refused);
            });
    }
    return *batchThread_;
}

bool ResultWriter::WriteEach(ZUVOzedovUzivara& db, std::vector<ResultRecord>& records,
                             StoreFailure& failure, size_t& refused, bool replay) {
    for (size_t i = 0; i < records.size(); ++i) {
        const Applied a = ApplyOne(db, records[i], failure, replay);
        if (a == Applied::Lost) {
            records.erase(records.begin(), records.begin() + static_cast<long>(i));
            return false;
        }
        refused += a == Applied::Refused ? 1 : 0;
    }
    return true;
}

void ResultWriter::Flush() {
    Hand();
    if (batchThread_) {
        batchThread_->WaitIdle();
    }
    CheckBatchThread();
}

void ResultWriter::CheckBatchThread() {
    if (batchThread_) {
        if (const auto failure = batchThread_->Failure()) {
            // The transaction was rolled back, or its fate is unknown: the batch goes to the
            // spool, whose replay skips what the server did store (the result ids). The
            // outage is dated by the failed write itself (taken with the batch).
            BeginOutage(*failure, std::chrono::steady_clock::time_point::max());
        }
    }
}

std::chrono::steady_clock::time_point ResultWriter::DrainBatchThread() {
    if (!batchThread_) {
        return std::chrono::steady_clock::time_point::max();
    }
    batchThread_->WaitIdle();
    if (auto failed = batchThread_->TakeFailed()) {
        for (const ResultRecord& r : failed->records) {
            Spool(r);
        }
        return failed->began;
    }
    return std::chrono::steady_clock::time_point::max();
}

bool ResultWriter::WriteBatch(ZUVOzedovUzivara& db, const std::vector<ResultRecord>& batch,
                              StoreFailure& failure, size_t& refused, bool replay) {
    if (!db.IsOpen()) {
        failure = {"Not connected to the database.", false};
        return false;
    }
    bool refusedOne = false;
    {
        // A statement sent again on a new connection would run outside the transaction.
        const NoReconnect hold(db);
        const TextEscaper escape = [&db](std::string_view s) { return db.Escape(s); };
        const std::vector<std::string> statements = BatchStatements(batch, escape, replay);
        const bool committed = Transact(db, failure, refusedOne, [&] {
            for (const std::string& sql : statements) {
                try {
                    db.Execute(sql);
                } catch (const DatabaseUnavailable& e) {
                    failure = {e.what(), false};
                    return false;
                } catch (const DatabaseError& e) {
                    if (IsConnectionError(e.code()) || !db.IsOpen()) {
                        failure = {e.what(), false};
                    } else if (IsWriteBlocked(e.code(), e.what())) {
                        failure = {e.what(), true, e.code()};
                    } else {
                        refusedOne = true; // the server refused the statement itself
                    }
                    return false;
                }
            }
            return true;
        });
        if (committed) {
            return true;
        }
        if (!refusedOne) {
            return false;
        }
    }
    // One record the server refuses must not cost the others: the batch is written again
    // record by record, so only the refused results are reported and left out.
    std::vector<ResultRecord> each = batch;
    return WriteEach(db, each, failure, refused, replay);
}

void ResultWriter::SpoolBatch() {
    std::vector<ResultRecord> batch;
    batch.swap(batch_);
    for (const ResultRecord& r : batch) {
        Spool(r);
    }
}

void ResultWriter::Spool(const ResultRecord& r) {
    std::string error = "the spool could not be opened";
    if (own_ != nullptr && own_->Append(r, error)) {
        // A later result of the service carries its alarm state.
        lostStates_.erase(r.serviceId);
        EndLoss();
        return;
    }
    if (!losing_ && own_ != nullptr) {
        losing_ = true;
        WriteSystemLog("A result cannot be written to the result spool, which holds " +
                           std::to_string(own_->Pending()) + " results : " + error +
                           ". Results that cannot be stored in the database at once are lost "
                           "until the spool can be written.",
                       LogError);
    }
    losing_ = true; // a spool that could not be opened was reported then
    ++lostCount_;
    ++lostTotal_;
    lostStates_[r.serviceId] = r;
}

void ResultWriter::EndLoss() {
    if (!losing_) {
        return;
    }
    losing_ = false;
    if (lostCount_ > 0) {
        WriteSystemLog("Results are kept again; " + std::to_string(lostCount_) +
                           (lostCount_ == 1 ? " result" : " results") +
                           " could not be written to the result spool and " +
                           (lostCount_ == 1 ? "is" : "are") + " lost.",
                       LogWarning);
    }
    lostCount_ = 0;
}

void ResultWriter::Sync() {
    for (const auto& j : journals_) {
        std::string error;
        if (!j->Sync(error)) {
            SpoolError("The result spool cannot be flushed to disk : " + error + ".");
        }
    }
}

bool ResultWriter::NoteFailure(const DatabaseError& e, std::chrono::steady_clock::time_point sent) {
    if (outage_) {
        return true;
    }
    const bool lost = dynamic_cast<const DatabaseUnavailable*>(&e) != nullptr ||
                      IsConnectionError(e.code()) || !db_.IsOpen();
    if (lost) {
        BeginOutage({e.what(), false}, sent);
    }
    return lost;
}

void ResultWriter::BeginOutage(const StoreFailure& failure, std::chrono::steady_clock::time_point sent) {
    outage_ = true;
    // What the writing thread could not write is older than the pending batch, which comes
    // before anything spooled from now on.
    sent = std::min(sent, DrainBatchThread());
    SpoolBatch();
    if (!outageSince_) {
        // Counted from the first write that failed, however much later it was noticed.
        const auto now = std::chrono::steady_clock::now();
        outageSince_ = Now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                   now - std::min(sent, now));
        replayedInOutage_ = 0;
        outageBlocked_ = failure.writeBlocked;
        if (failure.writeBlocked) {
            std::string text = failure.text;
            while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
                text.pop_back();
            }
            WriteSystemLog("The database cannot store results now : " + text +
                               ". Results go to the result spool until it can.",
                           LogError);
        } else {
            WriteSystemLog(msg::WithError(msg::ERR00101, failure.text), LogError);
        }
        if (onOutageChanged) {
            onOutageChanged(true);
        }
    }
    StartProbe();
}

void ResultWriter::StartProbe() {
    StopProbe();
    serverSeen_ = false;
    probeStop_ = false;
    probe_ = std::thread([this, p = db_.Params()] { ProbeLoop(p); });
}

void ResultWriter::StopProbe() {
    {
        std::lock_guard lk(probeMutex_);
        probeStop_ = true;
    }
    probeWake_.notify_all();
    if (probe_.joinable()) {
        probe_.join();
    }
}

void ResultWriter::ProbeLoop(ConnectionParams params) {
    ZUVOzedovUzivara probe;
    probe.SetReconnect(false);
    probe.SetOutageLog(false);
    probe.SetTimeouts(2, 2);
    std::unique_lock lk(probeMutex_);
    while (!probeStop_) {
        if (probeWake_.wait_for(lk, probeInterval_, [this] { return probeStop_; })) {
            break;
        }
        lk.unlock();
        bool up = false;
        try {
            probe.Open(params);
            probe.Query("select 1");
            up = true;
        } catch (const std::exception&) {
        }
        probe.Close();
        lk.lock();
        if (up) {
            serverSeen_ = true;
            break;
        }
    }
}

bool ResultWriter::ReplaySlice(const std::vector<ResultRecord>& all, StoreFailure& failure,
                               size_t& accepted) {
    // The records whose minute another poller stored meanwhile, or has claimed and may still
    // be storing, are left out. Runs of the record's own poller (its bits in the result id: a
    // journal of another program on this host is replayed too) and rows without an id
    // (imported, or from before result ids) are no reason: one poller may store several runs
    // in a minute.
    std::vector<ResultRecord> records;
    const TextEscaper escape = [this](std::string_view s) { return db_.Escape(s); };
    const std::string sql = pollerBits_ ? StoredMinutesQuery(all, escape) : std::string();
    if (!sql.empty()) {
        std::map<std::pair<long long, std::string>, std::set<int>> stored;
        std::map<long long, std::pair<long long, int>> claims; // service: minute, poller bits
        try {
            for (const DbRow& r : CausalQuery(db_, sql)) {
                if (!r.IsNull("result_id")) {
                    stored[{r.GetInt("service_id"), r.Get("m")}].insert(
                        ResultIdSource::PollerBitsOf(r.GetInt("result_id")));
                }
            }
            std::set<long long> services;
            for (const ResultRecord& r : all) {
                services.insert(r.serviceId);
            }
            std::string in;
            for (long long id : services) {
                in += (in.empty() ? "" : ",") + std::to_string(id);
            }
            try {
                for (const DbRow& r : CausalQuery(db_, "select service_id, run_minute, poller from service_claim "
                                                       "where service_id in (" + in + ")")) {
                    claims[r.GetInt("service_id")] = {r.GetInt("run_minute"),
                                                      ResultIdSource::PollerBits(r.Get("poller"))};
                }
            } catch (const DatabaseError& e) {
                if (!db_.IsOpen() || IsConnectionError(e.code())) {
                    throw;
                }
                // No claims table (a database of an older schema): the stored rows decide.
            }
        } catch (const DatabaseError& e) {
            failure = {e.what(),
                       db_.IsOpen() && !IsConnectionError(e.code()) && IsWriteBlocked(e.code(), e.what()),
                       e.code()};
            return false;
        }
        for (const ResultRecord& r : all) {
            const int own = ResultIdSource::PollerBitsOf(r.resultId);
            const auto found = stored.find({r.serviceId, MinuteOf(r.time)});
            bool other = found != stored.end() &&
                         std::any_of(found->second.begin(), found->second.end(),
                                     [own](int bits) { return bits != own; });
            const auto claim = claims.find(r.serviceId);
            const std::optional<long long> minute = ClaimMinuteOf(r.time);
            if (claim != claims.end() && minute && claim->second.first == *minute && claim->second.second != own) {
                other = true;
            }
            if (!other) {
                records.push_back(r);
            }
        }
    } else {
        records = all;
    }
    size_t refused = 0;
    if (records.empty()) {
        accepted = all.size();
        return true;
    }
    if (batched_) {
        // Batched mode replays a slice as it writes a batch.
        if (!WriteBatch(db_, records, failure, refused, true)) {
            return false;
        }
        accepted = all.size() - refused;
        return true;
    }
    // One transaction per slice: one log flush on the server instead of one per result. A
    // slice cut off by a failure is rolled back and replayed whole.
    bool refusedOne = false;
    {
        // A statement sent again on a new connection would run outside the slice's
        // transaction, after the server rolled back the slice's first records.
        const NoReconnect hold(db_);
        const bool committed = Transact(db_, failure, refusedOne, [&] {
            for (const ResultRecord& r : records) {
                const Applied a = Apply(db_, r, failure, true);
                refusedOne = a == Applied::Refused;
                if (a != Applied::Stored) {
                    return false;
                }
            }
            return true;
        });
        if (committed) {
            accepted = all.size();
            return true;
        }
        if (!refusedOne) {
            return false;
        }
    }
    // A result the server refuses must not take the others with it.
    std::vector<ResultRecord> each = records;
    if (!WriteEach(db_, each, failure, refused, true)) {
        return false;
    }
    accepted = all.size() - refused;
    return true;
}

void ResultWriter::CountReplayed(size_t count, size_t accepted) {
    const size_t earlier = std::min(earlierLeft_, count);
    earlierLeft_ -= earlier;
    earlierReplayed_ += std::min(earlier, accepted);
    replayedInOutage_ += accepted;
    replayedTotal_ += accepted;
}

bool ResultWriter::WriteLostStates() {
    if (lostStates_.empty()) {
        return true;
    }
    const NoReconnect hold(db_);
    StoreFailure failure;
    bool ok = RunControl(db_, "start transaction", failure);
    const TextEscaper escape = [this](std::string_view s) { return db_.Escape(s); };
    for (auto it = lostStates_.begin(); ok && it != lostStates_.end(); ++it) {
        try {
            // Stored late: a newer state of the row (another poller's) stays.
            db_.Execute(ServiceStateStatement(it->second, escape, true));
        } catch (const DatabaseError& e) {
            if (IsConnectionError(e.code()) || !db_.IsOpen() ||
                IsWriteBlocked(e.code(), e.what())) {
                failure = {e.what(), IsWriteBlocked(e.code(), e.what()) && db_.IsOpen()};
                ok = false;
            } else {
                WriteSystemLog("The state of service id " + std::to_string(it->first) +
                                   " could not be stored : " + e.what(),
                               LogError);
            }
        }
    }
    if (ok && RunControl(db_, "commit", failure)) {
        lostStates_.clear();
        return true;
    }
    StoreFailure ignored;
    if (db_.IsOpen()) {
        RunControl(db_, "rollback", ignored);
    }
    BeginOutage(failure);
    return false;
}

bool ResultWriter::Pump(size_t maxRecords, std::chrono::milliseconds budget) {
    CheckBatchThread();
    if (outage_) {
        if (!serverSeen_) {
            return false;
        }
        StopProbe();
        try {
            db_.Open(ConnectionParams(db_.Params()));
        } catch (const DatabaseError&) {
            StartProbe(); // answered the probe, refused us: look again
            return false;
        }
        outage_ = false;
        if (batchThread_) {
            batchThread_->Reopen();
        }
    }
    if (stuck_ != nullptr) {
        // The server has the records of the last slice; nothing more is replayed before the
        // spool says so on the disk.
        std::string error;
        if (!stuck_->Commit(error)) {
            return false;
        }
        CountReplayed(stuckRead_, stuckAccepted_);
        stuck_ = nullptr;
        stuckLogged_ = false;
    }
    const auto deadline = std::chrono::steady_clock::now() + budget;
    size_t done = 0;
    for (const auto& j : journals_) {
        while (!j->Empty()) {
            const size_t slice = batched_ ? kBatchLimit : 100;
            const std::vector<ResultRecord> records =
                j->Peek(std::min<size_t>(maxRecords - done, slice));
            StoreFailure failure;
            size_t accepted = 0;
            if (!ReplaySlice(records, failure, accepted)) {
                BeginOutage(failure);
                return false;
            }
            const size_t read = j->Peeked();
            std::string error;
            if (!j->Commit(error)) {
                // The records stay pending: counted and given up once the progress can be
                // written, and stored again at the next start should it never be.
                stuck_ = j.get();
                stuckAccepted_ = accepted;
                stuckRead_ = read;
                if (!stuckLogged_) {
                    stuckLogged_ = true;
                    WriteSystemLog("The result spool cannot be emptied : " + error +
                                       ". Its results stay in it and are stored once its "
                                       "progress can be written.",
                                   LogError);
                }
                return false;
            }
            CountReplayed(read, accepted);
            done += read;
            if (read == 0 || done >= maxRecords || std::chrono::steady_clock::now() >= deadline) {
                return !SpoolEmpty() || outageSince_.has_value() || !lostStates_.empty();
            }
        }
    }
    // Another program's journal, once stored, is given back (its lock with it).
    std::erase_if(journals_, [this](const std::unique_ptr<ResultJournal>& j) {
        return j.get() != own_ && j->Empty();
    });
    if (!WriteLostStates()) {
        return false;
    }
    EndLoss();
    if (outageSince_) {
        const auto length =
            std::chrono::duration_cast<std::chrono::seconds>(Now() - *outageSince_);
        outageSince_.reset();
        WriteSystemLog(outageBlocked_
                           ? "The database stores results again after an outage of " +
                                 OutageLengthText(length) + ", " +
                                 std::to_string(replayedInOutage_) +
                                 (replayedInOutage_ == 1 ? " result" : " results") + " replayed."
                           : OutageEndLine(length, replayedInOutage_),
                       LogInfo);
        earlierReplayed_ = 0; // counted in the line of the outage
        if (onOutageChanged) {
            onOutageChanged(false);
        }
    } else if (earlierReplayed_ > 0) {
        // A spool left by an earlier run, stored after the start.
        WriteSystemLog(std::to_string(earlierReplayed_) +
                           " results of an earlier run were stored from the result spool.",
                       LogInfo);
        earlierReplayed_ = 0;
    }
    replayedInOutage_ = 0;
    return false;
}

std::vector<ResultRecord> ResultWriter::PendingRecords() {
    std::vector<ResultRecord> all;
    for (const auto& j : journals_) {
        auto part = j->ReadAllPending();
        all.insert(all.end(), std::make_move_iterator(part.begin()),
                   std::make_move_iterator(part.end()));
    }
    return all;
}

} // namespace velmora
