// The spool of unstored results as it is found at a start: framed records (some of them
// results, some other bytes), a torn or damaged tail, and a progress file (pointing at a
// record, anywhere, or damaged). Opening keeps every complete record and drops only the
// tail; the records still to store are those from the progress on (all of them when the
// progress does not point at a record); reading them all and taking them in groups give
// the same results in the same order, and after the last group both files are empty.
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "store/ResultJournal.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace velmora;

namespace {

std::string Progress(std::uint64_t offset) {
    std::string p;
    for (int i = 0; i < 8; ++i) p.push_back(static_cast<char>((offset >> (8 * i)) & 0xFF));
    const std::uint32_t crc = Crc32(p);
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    return p;
}

ResultRecord SomeRecord(FuzzedDataProvider& in) {
    ResultRecord r;
    r.resultId = in.ConsumeIntegral<long long>();
    r.serviceId = in.ConsumeIntegral<long long>();
    r.time = in.ConsumeRandomLengthString(24);
    r.counter = in.ConsumeIntegral<int>();
    r.status = in.ConsumeRandomLengthString(8);
    r.responseTime = in.ConsumeIntegral<long long>();
    r.alarmMessage = in.ConsumeBool();
    r.message = in.ConsumeRandomLengthString(64);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::string file;
    std::vector<size_t> starts;  // offset of each frame
    std::vector<std::optional<ResultRecord>> records;
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 12);
    for (size_t i = 0; i < count; ++i) {
        std::string payload;
        if (in.ConsumeBool()) {
            const ResultRecord r = SomeRecord(in);
            payload = EncodeResult(r);
            records.emplace_back(r);
        } else {
            payload = in.ConsumeRandomLengthString(48);
            if (payload.empty()) payload = "x";
            records.push_back(DecodeResult(payload));
        }
        starts.push_back(file.size());
        file += FrameRecord(payload);
    }
    const size_t validBytes = file.size();
    starts.push_back(validBytes);
    // The progress: at a record, at any offset (with a good check sum), or damaged bytes.
    std::string progress;
    size_t firstPending = 0;  // index of the first record still to store
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        firstPending = in.ConsumeIntegralInRange<size_t>(0, count);
        progress = Progress(starts[firstPending]);
        break;
    case 1: {
        const std::uint64_t at = in.ConsumeIntegral<std::uint64_t>();
        progress = Progress(at);
        // Pointing past the file or not at a record: the progress is not trusted.
        const auto found = std::find(starts.begin(), starts.end(), at);
        firstPending = found == starts.end() ? 0 : static_cast<size_t>(found - starts.begin());
        break;
    }
    default:
        progress = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 16));
        if (progress.size() == 12 && Crc32(std::string_view(progress).substr(0, 8)) ==
                                         (static_cast<std::uint32_t>(static_cast<unsigned char>(progress[8])) |
                                          static_cast<std::uint32_t>(static_cast<unsigned char>(progress[9])) << 8 |
                                          static_cast<std::uint32_t>(static_cast<unsigned char>(progress[10])) << 16 |
                                          static_cast<std::uint32_t>(static_cast<unsigned char>(progress[11])) << 24)) {
            return 0;  // a good progress after all: case 1 covers it
        }
        break;
    }
    // A tail without a complete record anywhere in it (one at its start would be kept, one
    // further in could be named by the progress).
    std::string tail = in.ConsumeRemainingBytesAsString();
    for (size_t i = 0; i < tail.size(); ++i) {
        if (ScanFrames(std::string_view(tail).substr(i), 1).validBytes > 0) {
            tail.clear();
        }
    }
    file += tail;

    const std::string path = fuzz::ScratchDir() + "/journal";
    fuzz::WriteFile(path, file);
    fuzz::WriteFile(path + ".pos", progress);

    std::vector<ResultRecord> expected;
    for (size_t i = firstPending; i < count; ++i) {
        if (records[i]) expected.push_back(*records[i]);
    }
    {
        ResultJournal journal(path);
        std::string error;
        FUZZ_CHECK(journal.Open(error));
        FUZZ_CHECK(journal.DroppedBytes() == tail.size());
        FUZZ_CHECK(journal.Pending() == count - firstPending);
        FUZZ_CHECK(fuzz::ReadFile(path) == file.substr(0, validBytes));
        FUZZ_CHECK(journal.ReadAllPending() == expected);
        std::vector<ResultRecord> taken;
        for (int guard = 0; !journal.Empty() && guard < 64; ++guard) {
            const auto group = journal.Peek(3);
            taken.insert(taken.end(), group.begin(), group.end());
            FUZZ_CHECK(journal.Commit(error));
        }
        FUZZ_CHECK(journal.Empty());
        FUZZ_CHECK(taken == expected);
    }
    FUZZ_CHECK(fuzz::ReadFile(path).empty() || count == firstPending);
    return 0;
}
