#include "ResultJournal.h"

#include "foundation/AppFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr size_t kHeader = 8;
constexpr std::uint32_t kMaxPayload = 1u << 20;

const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    return table;
}

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

std::uint32_t GetU32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    return v;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WriteAll(int fd, const char* p, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

// Reads [from, to) of the file; shorter at the end of the file.
std::string ReadRange(int fd, std::uint64_t from, std::uint64_t to) {
    std::string buf;
    if (to <= from) {
        return buf;
    }
    buf.resize(static_cast<size_t>(to - from));
    size_t got = 0;
    while (got < buf.size()) {
        const ssize_t r = ::pread(fd, buf.data() + got, buf.size() - got,
                                  static_cast<off_t>(from + got));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        got += static_cast<size_t>(r);
    }
    buf.resize(got);
    return buf;
}

// Whether a complete frame starts at `pos` of a file of `size` bytes, or `pos` ends the
// last complete frame (a torn tail may follow). Progress is only ever written there.
bool AtFrameStart(int fd, std::uint64_t pos, std::uint64_t size) {
    if (pos == 0) {
        return true;
    }
    if (pos < size &&
        !ScanFrames(ReadRange(fd, pos, std::min(size, pos + kHeader + kMaxPayload)), 1).payloads.empty()) {
        return true;
    }
    // No complete frame at `pos`: it is still right when the frames from the start end there.
    std::uint64_t at = 0;
    while (at < pos) {
        const FrameScan scan = ScanFrames(ReadRange(fd, at, std::min(pos, at + (4u << 20))));
        if (scan.validBytes == 0) {
            break;
        }
        at += scan.validBytes;
    }
    return at == pos;
}

} // namespace

std::uint32_t Crc32(std::string_view bytes) {
    const auto& t = CrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        c = t[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

std::string FrameRecord(std::string_view payload) {
    std::string out;
    out.reserve(kHeader + payload.size());
    PutU32(out, static_cast<std::uint32_t>(payload.size()));
    PutU32(out, Crc32(payload));
    out.append(payload);
    return out;
}

FrameScan ScanFrames(std::string_view bytes, size_t maxRecords) {
    FrameScan scan;
    size_t at = 0;
    while (scan.payloads.size() < maxRecords && bytes.size() - at >= kHeader) {
        const std::uint32_t len = GetU32(bytes.data() + at);
        const std::uint32_t crc = GetU32(bytes.data() + at + 4);
        if (len == 0 || len > kMaxPayload || bytes.size() - at - kHeader < len) {
            break;
        }
        const std::string_view payload = bytes.substr(at + kHeader, len);
        if (Crc32(payload) != crc) {
            break;
        }
        scan.payloads.emplace_back(payload);
        at += kHeader + len;
    }
    scan.validBytes = at;
    return scan;
}

ResultJournal::ResultJournal(std::string path) : path_(std::move(path)) {}

ResultJournal::~ResultJournal() {
    std::string ignored;
    if (fd_ >= 0) {
        Sync(ignored);
        ::close(fd_);
    }
    if (posFd_ >= 0) {
        ::close(posFd_);
    }
}

bool ResultJournal::Open(std::string& error) {
    fd_ = OpenAppFile(path_, O_RDWR | O_CREAT, FileKind::Private);
    if (fd_ < 0) {
        error = Errno(path_.c_str());
        return false;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error = Errno(path_.c_str());
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    const std::string posPath = path_ + ".pos";
    posFd_ = OpenAppFile(posPath, O_RDWR | O_CREAT, FileKind::Private);
    if (posFd_ < 0) {
        error = Errno(posPath.c_str());
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // The progress: offset and its CRC; anything else counts as the start.
    std::uint64_t pos = 0;
    const std::string p = ReadRange(posFd_, 0, 12);
    if (p.size() == 12 && Crc32(std::string_view(p).substr(0, 8)) == GetU32(p.data() + 8)) {
        pos = static_cast<std::uint64_t>(GetU32(p.data())) |
              (static_cast<std::uint64_t>(GetU32(p.data() + 4)) << 32);
    }
    struct stat st {};
    ::fstat(fd_, &st);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (pos > size || !AtFrameStart(fd_, pos, size)) {
        // Emptied after the progress was written, or changed behind the journal's back: the
        // progress names no record, so start over (the ids guard repeats) rather than cut
        // the file there.
        pos = 0;
    }
    // Counts the records after the progress in slices, and finds the end of the last
    // complete frame.
    std::uint64_t at = pos;
    size_t count = 0;
    constexpr std::uint64_t kSlice = 4u << 20;
    while (at < size) {
        const std::string buf = ReadRange(fd_, at, std::min(size, at + kSlice + kHeader + kMaxPayload));
        const FrameScan scan = ScanFrames(buf);
        if (scan.validBytes == 0) {
            break;
        }
        count += scan.payloads.size();
        at += scan.validBytes;
        if (scan.validBytes < buf.size() && buf.size() < kSlice) {
            break; // a damaged frame inside the last slice
        }
    }
    if (at < size) {
        dropped_ = static_cast<size_t>(size - at);
        if (::ftruncate(fd_, static_cast<off_t>(at)) != 0) {
            error = Errno(path_.c_str());
            return false;
        }
    }
    readOffset_ = pos;
    peekEnd_ = pos;
    endOffset_ = at;
    pending_ = count;
    if (p.size() < 12) {
        // A new progress file gets its bytes now, while there is room: later progress is
        // written over them in place and needs no new space on a disk that has filled.
        std::string ignored;
        WriteProgress(pos, ignored);
    }
    return true;
}

bool ResultJournal::Append(const ResultRecord& r, std::string& error) {
    if (fd_ < 0) {
        error = path_ + ": not open";
        return false;
    }
    const std::string frame = FrameRecord(EncodeResult(r));
    if (!WriteAll(fd_, frame.data(), frame.size(), static_cast<off_t>(endOffset_))) {
        error = Errno(path_.c_str());
        // No part of a frame may stay before the records that come later.
        [[maybe_unused]] const int rc = ::ftruncate(fd_, static_cast<off_t>(endOffset_));
        return false;
    }
    endOffset_ += frame.size();
    ++pending_;
    dirty_ = true;
    return true;
}

bool ResultJournal::Sync(std::string& error) {
    if (!dirty_ || fd_ < 0) {
        return true;
    }
    if (::fdatasync(fd_) != 0 && errno != EINVAL) {
        error = Errno(path_.c_str());
        return false;
    }
    dirty_ = false;
    return true;
}

std::vector<ResultRecord> ResultJournal::Peek(size_t max) {
    std::vector<ResultRecord> out;
    peekEnd_ = readOffset_;
    peekCount_ = 0;
    std::uint64_t at = readOffset_;
    while (out.size() < max && at < endOffset_) {
        const size_t want = std::min<size_t>(max - out.size(), 4096);
        const std::string buf =
            ReadRange(fd_, at, std::min<std::uint64_t>(endOffset_, at + want * 512 + kHeader + kMaxPayload));
        const FrameScan scan = ScanFrames(buf, want);
        if (scan.payloads.empty()) {
            break;
        }
        for (const std::string& p : scan.payloads) {
            if (auto r = DecodeResult(p)) {
                out.push_back(std::move(*r));
            }
            ++peekCount_;
        }
        at += scan.validBytes;
    }
    peekEnd_ = at;
    return out;
}

bool ResultJournal::Commit(std::string& error) {
    if (peekEnd_ <= readOffset_) {
        return true;
    }
    // Nothing changes here before the progress is on the disk: a progress that cannot be
    // written leaves the records pending, and the same Commit may be tried again.
    if (peekCount_ >= pending_ && peekEnd_ == endOffset_) {
        // Everything is stored: the progress back to the start first, then the file
        // emptied (a crash between the two replays records the ids make harmless).
        if (!WriteProgress(0, error)) {
            return false;
        }
        if (::ftruncate(fd_, 0) != 0) {
            error = Errno(path_.c_str());
            // The records stay pending; the progress goes back to where it was (should
            // that fail too, the next start stores them again, which the ids make harmless).
            std::string ignored;
            WriteProgress(readOffset_, ignored);
            return false;
        }
        readOffset_ = peekEnd_ = endOffset_ = 0;
        pending_ = 0;
        peekCount_ = 0;
        dirty_ = false;
        return true;
    }
    if (!WriteProgress(peekEnd_, error)) {
        return false;
    }
    pending_ -= std::min(pending_, peekCount_);
    peekCount_ = 0;
    readOffset_ = peekEnd_;
    return true;
}

std::vector<ResultRecord> ResultJournal::ReadAllPending() {
    const std::uint64_t keepRead = readOffset_;
    std::vector<ResultRecord> all;
    std::uint64_t at = readOffset_;
    while (at < endOffset_) {
        const std::string buf = ReadRange(fd_, at, std::min<std::uint64_t>(endOffset_, at + (4u << 20)));
        const FrameScan scan = ScanFrames(buf);
        if (scan.payloads.empty()) {
            break;
        }
        for (const std::string& p : scan.payloads) {
            if (auto r = DecodeResult(p)) {
                all.push_back(std::move(*r));
            }
        }
        at += scan.validBytes;
    }
    readOffset_ = keepRead;
    return all;
}

bool ResultJournal::WriteProgress(std::uint64_t offset, std::string& error) {
    std::string p;
    PutU32(p, static_cast<std::uint32_t>(offset & 0xFFFFFFFFu));
    PutU32(p, static_cast<std::uint32_t>(offset >> 32));
    PutU32(p, Crc32(p));
    // The records must be on the disk before a progress that names them is.
    if (dirty_ && ::fdatasync(fd_) == 0) {
        dirty_ = false;
    }
    if (!WriteAll(posFd_, p.data(), p.size(), 0) || (::fdatasync(posFd_) != 0 && errno != EINVAL)) {
        error = Errno((path_ + ".pos").c_str());
        return false;
    }
    return true;
}

} // namespace velmora
