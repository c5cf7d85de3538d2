#include "ResultWriter.h"

#include "foundation/AppFiles.h"
#include "foundation/Clock.h"
#include "foundation/Messages.h"
#include "foundation/SystemLog.h"

#include <filesystem>

namespace velmora {

namespace fs = std::filesystem;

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

ResultWriter::Applied ResultWriter::Apply(ZUVOzedovUzivara& db, const ResultRecord& r,
                                          std::string& lostText) {
    if (!db.IsOpen()) {
        lostText = "Not connected to the database.";
        return Applied::Lost;
    }
    const TextEscaper escape = [&db](std::string_view s) { return db.Escape(s); };
    for (const std::string& sql : ResultStatements(r, escape)) {
        try {
            db.Execute(sql);
        } catch (const DatabaseUnavailable& e) {
            lostText = e.what();
            return Applied::Lost;
        } catch (const DatabaseError& e) {
            if (IsDuplicateKey(e.code())) {
                continue; // this result's row is stored already
            }
            if (IsConnectionError(e.code()) || !db.IsOpen()) {
                lostText = e.what();
                return Applied::Lost;
            }
            // The server refused the statement itself: sending it again would not help.
            WriteSystemLog("A result of service id " + std::to_string(r.serviceId) +
                               " could not be stored : " + e.what(),
                           LogError);
        }
    }
    return Applied::Stored;
}

bool ResultWriter::RunControl(ZUVOzedovUzivara& db, const char* sql, std::string& lostText) {
    try {
        db.Execute(sql);
        return true;
    } catch (const DatabaseError& e) {
        lostText = e.what();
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
        std::string lost;
        if (Apply(db_, r, lost) == Applied::Stored) {
            return;
        }
        BeginOutage(lost);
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
                                 std::string& lost) {
                return batched ? WriteBatch(db, records, lost) : WriteEach(db, records, lost);
            });
    }
    return *batchThread_;
}

bool ResultWriter::WriteEach(ZUVOzedovUzivara& db, std::vector<ResultRecord>& records,
                             std::string& lostText) {
    for (size_t i = 0; i < records.size(); ++i) {
        if (Apply(db, records[i], lostText) == Applied::Lost) {
            records.erase(records.begin(), records.begin() + static_cast<long>(i));
            return false;
        }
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
        if (const auto text = batchThread_->FailureText()) {
            // The transaction was rolled back, or its fate is unknown: the batch goes to the
            // spool, whose replay skips what the server did store (the result ids).
            BeginOutage(*text);
        }
    }
}

void ResultWriter::DrainBatchThread() {
    if (!batchThread_) {
        return;
    }
    batchThread_->WaitIdle();
    if (auto failed = batchThread_->TakeFailed()) {
        for (const ResultRecord& r : failed->records) {
            Spool(r);
        }
    }
}

bool ResultWriter::WriteBatch(ZUVOzedovUzivara& db, const std::vector<ResultRecord>& batch,
                              std::string& lostText) {
    if (!db.IsOpen()) {
        lostText = "Not connected to the database.";
        return false;
    }
    // A statement sent again on a new connection would run outside the transaction.
    const bool reconnects = db.Reconnects();
    db.SetReconnect(false);
    const TextEscaper escape = [&db](std::string_view s) { return db.Escape(s); };
    bool ok = RunControl(db, "start transaction", lostText);
    bool refused = false;
    if (ok) {
        for (const std::string& sql : BatchStatements(batch, escape)) {
            try {
                db.Execute(sql);
            } catch (const DatabaseUnavailable& e) {
                lostText = e.what();
                ok = false;
                break;
            } catch (const DatabaseError& e) {
                if (IsConnectionError(e.code()) || !db.IsOpen()) {
                    lostText = e.what();
                    ok = false;
                    break;
                }
                refused = true; // the server refused the statement itself
                break;
            }
        }
    }
    if (ok && refused) {
        // One record the server refuses must not cost the others: the batch is written
        // again record by record, so only the refused rows are reported and left out.
        ok = RunControl(db, "rollback", lostText) &&
             RunControl(db, "start transaction", lostText);
        for (size_t i = 0; ok && i < batch.size(); ++i) {
            ok = Apply(db, batch[i], lostText) == Applied::Stored;
        }
    }
    ok = ok && RunControl(db, "commit", lostText);
    db.SetReconnect(reconnects);
    return ok;
}

void ResultWriter::SpoolBatch() {
    std::vector<ResultRecord> batch;
    batch.swap(batch_);
    for (const ResultRecord& r : batch) {
        Spool(r);
    }
}

void ResultWriter::Spool(const ResultRecord& r) {
    if (own_ == nullptr) {
        return; // reported when the spool could not be opened
    }
    std::string error;
    if (own_->Append(r, error)) {
        spoolBroken_ = false;
        return;
    }
    SpoolError("A result cannot be written to the result spool : " + error + ".");
}

void ResultWriter::Sync() {
    for (const auto& j : journals_) {
        std::string error;
        if (!j->Sync(error)) {
            SpoolError("The result spool cannot be flushed to disk : " + error + ".");
        }
    }
}

bool ResultWriter::NoteFailure(const DatabaseError& e) {
    if (outage_) {
        return true;
    }
    const bool lost = dynamic_cast<const DatabaseUnavailable*>(&e) != nullptr ||
                      IsConnectionError(e.code()) || !db_.IsOpen();
    if (lost) {
        BeginOutage(e.what());
    }
    return lost;
}

void ResultWriter::BeginOutage(const std::string& text) {
    outage_ = true;
    // What the writing thread could not write is older than the pending batch, which comes
    // before anything spooled from now on.
    DrainBatchThread();
    SpoolBatch();
    if (!outageSince_) {
        outageSince_ = Now();
        replayedInOutage_ = 0;
        WriteSystemLog(msg::WithError(msg::ERR00101, text), LogError);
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
    const auto deadline = std::chrono::steady_clock::now() + budget;
    size_t done = 0;
    for (const auto& j : journals_) {
        while (!j->Empty()) {
            // Batched mode replays in slices of a batch, written as a batch is.
            const size_t slice = batched_ ? kBatchLimit : 100;
            const std::vector<ResultRecord> records =
                j->Peek(std::min<size_t>(maxRecords - done, slice));
            // One transaction per slice: one log flush on the server instead of one per
            // statement. A slice cut off by a failure is rolled back and replayed whole.
            std::string lost;
            bool ok = false;
            if (batched_) {
                ok = WriteBatch(db_, records, lost);
            } else {
                // A statement sent again on a new connection would run outside the slice's
                // transaction, after the server rolled back the slice's first records.
                const bool reconnects = db_.Reconnects();
                db_.SetReconnect(false);
                ok = RunControl(db_, "start transaction", lost);
                for (size_t i = 0; ok && i < records.size(); ++i) {
                    ok = Apply(db_, records[i], lost) == Applied::Stored;
                }
                ok = ok && RunControl(db_, "commit", lost);
                db_.SetReconnect(reconnects);
            }
            if (!ok) {
                BeginOutage(lost);
                return false;
            }
            std::string error;
            if (!j->Commit(error)) {
                SpoolError("The progress of the result spool cannot be written : " + error + ".");
            }
            done += records.size();
            replayedInOutage_ += records.size();
            replayedTotal_ += records.size();
            if (records.empty() || done >= maxRecords || std::chrono::steady_clock::now() >= deadline) {
                return !SpoolEmpty() || outageSince_.has_value();
            }
        }
    }
    // Another program's journal, once stored, is given back (its lock with it).
    std::erase_if(journals_, [this](const std::unique_ptr<ResultJournal>& j) {
        return j.get() != own_ && j->Empty();
    });
    if (!outageSince_ && replayedInOutage_ > 0) {
        // A spool left by an earlier run, stored after the start.
        WriteSystemLog(std::to_string(replayedInOutage_) +
                           " results of an earlier run were stored from the result spool.",
                       LogInfo);
        replayedInOutage_ = 0;
    }
    if (outageSince_) {
        const auto length =
            std::chrono::duration_cast<std::chrono::seconds>(Now() - *outageSince_);
        outageSince_.reset();
        WriteSystemLog(OutageEndLine(length, replayedInOutage_), LogInfo);
        if (onOutageChanged) {
            onOutageChanged(false);
        }
    }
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
