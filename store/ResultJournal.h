#pragma once
// The spool of results that could not be stored yet: an append-only file of records, each
// framed as [length][CRC-32][payload], and beside it a small progress file with the offset
// up to which records have been stored. A record cut short by a crash (a torn tail) fails
// its frame and is dropped when the file is opened, never replayed as garbage. Appends go
// straight to the file (they survive a kill of the process); Sync() makes them durable
// against a crash of the machine and is called in groups by the owner. The progress is
// made durable on every Commit, so a replay that is cut off neither skips a record nor
// loses one; records between the durable progress and a crash are replayed again, which
// the ids of the records make harmless.
#include "store/ResultRecord.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// CRC-32 (IEEE 802.3), as zip files use it.
std::uint32_t Crc32(std::string_view bytes);

// One frame of the journal around `payload`.
std::string FrameRecord(std::string_view payload);

// The complete frames at the start of `bytes`: their payloads, and how many bytes they
// take (everything after is a torn or damaged tail).
struct FrameScan {
    std::vector<std::string> payloads;
    size_t validBytes = 0;
};
FrameScan ScanFrames(std::string_view bytes, size_t maxRecords = SIZE_MAX);

class ResultJournal {
public:
    // `path` the journal file; its progress file is `path` + ".pos".
    explicit ResultJournal(std::string path);
    ~ResultJournal();
    ResultJournal(const ResultJournal&) = delete;
    ResultJournal& operator=(const ResultJournal&) = delete;

    // Opens or creates both files, takes an exclusive lock (another process that has the
    // journal open is refused), drops a torn tail and counts the records still to store.
    // False with `error` when the journal cannot be used.
    bool Open(std::string& error);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // Bytes of a torn tail dropped by Open.
    size_t DroppedBytes() const { return dropped_; }

    // Appends one record (written to the file at once). On failure the file is cut back to
    // where it was, so no partial frame is left before later records.
    bool Append(const ResultRecord& r, std::string& error);
    // Flushes appended records to the disk (fdatasync) when any were appended since.
    bool Sync(std::string& error);

    // Records appended and not yet committed.
    size_t Pending() const { return pending_; }
    bool Empty() const { return pending_ == 0; }
    // Up to `max` of the oldest pending records, in order (undecodable ones skipped and
    // counted as read).
    std::vector<ResultRecord> Peek(size_t max);
    // The records of the last Peek have been stored: the progress moves past them and is
    // made durable; when nothing is pending any more both files are emptied. False with
    // `error` when the progress cannot be written: the records stay pending, and the same
    // Commit may be tried again (until the next Peek).
    bool Commit(std::string& error);
    // Records handed out by the last Peek and not committed yet.
    size_t Peeked() const { return peekCount_; }
    // Every pending record, oldest first, without changing the progress.
    std::vector<ResultRecord> ReadAllPending();

private:
    bool WriteProgress(std::uint64_t offset, std::string& error);

    std::string path_;
    int fd_ = -1;
    int posFd_ = -1;
    std::uint64_t readOffset_ = 0;  // durable progress: records before it are stored
    std::uint64_t endOffset_ = 0;   // end of the last complete frame
    std::uint64_t peekEnd_ = 0;     // end of the records handed out by the last Peek
    size_t peekCount_ = 0;
    size_t pending_ = 0;
    size_t dropped_ = 0;
    bool dirty_ = false;
};

} // namespace velmora
