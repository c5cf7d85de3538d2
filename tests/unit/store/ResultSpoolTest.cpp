// The result spool apart from the database: record bytes, frames, a torn tail after a
// crash, durable replay progress (and one that names no record), a second process refused,
// a disk that is full, a progress file that cannot be written.
#include "store/ResultJournal.h"
#include "store/ResultRecord.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

using namespace velmora;

namespace {

ResultRecord Sample(long long id, bool alarm = false) {
    ResultRecord r;
    r.resultId = id;
    r.serviceId = 40 + id % 3;
    r.time = "2026-03-16 10:0" + std::to_string(id % 10) + ":05";
    r.counter = static_cast<int>(id % 5);
    r.status = id % 2 ? "Failed" : "Passed";
    r.responseTime = 17 * id;
    r.alarmMessage = alarm;
    r.message = alarm ? "[127.0.0.1:1 ERR10002 \"quoted\" \\ refused]" : "";
    return r;
}

std::vector<long long> Ids(const std::vector<ResultRecord>& rs) {
    std::vector<long long> out;
    for (const auto& r : rs) {
        out.push_back(r.resultId);
    }
    return out;
}

long long FileSize(const std::string& p) {
    return static_cast<long long>(std::filesystem::file_size(p));
}

TEST(ResultRecord, BytesRoundTripAndDamagedBytesAreRefused) {
    for (const ResultRecord& r : {Sample(1), Sample(2, true), ResultRecord{}}) {
        const std::string bytes = EncodeResult(r);
        ASSERT_EQ(DecodeResult(bytes), r);
        // Every shorter prefix and a longer buffer are not a record.
        for (size_t n = 0; n < bytes.size(); ++n) {
            EXPECT_FALSE(DecodeResult(std::string_view(bytes).substr(0, n))) << n;
        }
        EXPECT_FALSE(DecodeResult(bytes + "x"));
    }
}

TEST(ResultRecord, StatementsCarryTheIdTheLiteralTimeAndEscapedTexts) {
    const TextEscaper escape = [](std::string_view s) {
        std::string o;
        for (char c : s) {
            if (c == '"' || c == '\\') o += '\\';
            o += c;
        }
        return o;
    };
    const auto st = ResultStatements(Sample(3, true), escape);
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[0], "insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status,"
                     "result_id) values (\"2026-03-16 10:03:05\",40,\"[127.0.0.1:1 ERR10002 "
                     "\\\"quoted\\\" \\\\ refused]\",\"Failed\",3)");
    EXPECT_EQ(st[1], "update service set current_no_of_cons_alarm=3,last_access=\"2026-03-16 "
                     "10:03:05\",service_status=\"Failed\" where id=40");
    EXPECT_EQ(st[2], "insert into access_history (access_datetime,service_id,response_time,"
                     "service_status,result_id,report_counted) values (\"2026-03-16 10:03:05\",40,51,\"Failed\",3,"
                     "if(cast(\"2026-03-16 10:03:05\" as datetime)<curdate(),0,1))");
    EXPECT_EQ(ResultStatements(Sample(4), escape).size(), 2u);
    // The message is cut to the column's 255 characters, never inside a character.
    ResultRecord longText = Sample(5, true);
    longText.message = std::string(254, 'a') + "\xc3\xa9" + "tail";
    const auto cut = ResultStatements(longText, escape)[0];
    EXPECT_NE(cut.find(std::string(254, 'a') + "\xc3\xa9\","), std::string::npos) << cut;
}

TEST(ResultRecord, IdsAreUniqueAndRiseAcrossSourcesAndSequenceRollover) {
    ResultIdSource a(1000), b(1001);
    std::set<long long> seen;
    long long last = -1;
    for (int i = 0; i < (1 << 22) + 10; ++i) {
        const long long id = a.Next();
        ASSERT_GT(id, last);
        last = id;
        if (i < 1000 || i > (1 << 22) - 5) seen.insert(id);
    }
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(seen.insert(b.Next()).second);
    }
    EXPECT_GT(ResultIdSource().Next(), 0);
}

// Pollers sharing one database, started in the same millisecond: their ids never meet, also
// once a sequence ran out and a source moved its start on into the next milliseconds (where
// another poller's source may start), and each source's ids rise.
TEST(ResultRecord, SourcesOfDifferentPollersStartedTogetherNeverCollide) {
    const char* names[] = {"poller-a", "poller-b", "host1", "host1-console", "db-node-2.example.org"};
    std::set<int> bits;
    for (const char* n : names) {
        bits.insert(ResultIdSource::PollerBits(n));
    }
    ASSERT_EQ(bits.size(), std::size(names)) << "the test's names must hash apart";
    // The hash is fixed: the same in every run and on every platform.
    EXPECT_EQ(ResultIdSource::PollerBits("poller-a"), ResultIdSource::PollerBits(std::string("poller-") + "a"));

    const long long start = 200000000000LL; // about 2026
    std::set<long long> seen;
    size_t total = 0;
    for (const char* n : names) {
        ResultIdSource s(start, n);
        long long last = 0;
        for (int i = 0; i < 3 * 4096 + 7; ++i) { // three sequence rollovers
            const long long id = s.Next();
            ASSERT_GT(id, last) << n;
            last = id;
            seen.insert(id);
            ++total;
        }
    }
    // Sources started one millisecond later, where the first ones moved on to.
    for (const char* n : {"poller-a", "poller-b"}) {
        ResultIdSource later(start + 1, std::string(n) + "-x");
        if (bits.count(ResultIdSource::PollerBits(std::string(n) + "-x")) != 0) {
            continue;
        }
        for (int i = 0; i < 100; ++i) {
            seen.insert(later.Next());
            ++total;
        }
    }
    EXPECT_EQ(seen.size(), total);
    // Positive, with the start's milliseconds where they always were.
    ResultIdSource named(start, "poller-a");
    const long long id = named.Next();
    EXPECT_GT(id, 0);
    EXPECT_EQ(id >> 22, start);
    EXPECT_GT(ResultIdSource("x").Next(), 0);
}

TEST(ResultJournal, FramesStopAtTheFirstDamagedOrCutFrame) {
    const std::string a = FrameRecord("first"), b = FrameRecord("second"), c = FrameRecord("third");
    struct Case {
        const char* name;
        std::string bytes;
        size_t records;
        size_t valid;
    } cases[] = {
        {"whole", a + b + c, 3, a.size() + b.size() + c.size()},
        {"cut payload", a + b + c.substr(0, c.size() - 1), 2, a.size() + b.size()},
        {"cut header", a + b.substr(0, 5), 1, a.size()},
        {"flipped bit", a + std::string(b).replace(10, 1, "X") + c, 1, a.size()},
        {"zero fill", a + std::string(64, '\0'), 1, a.size()},
        {"huge length", a + "\xff\xff\xff\x7f" + std::string(20, 'x'), 1, a.size()},
        {"empty", "", 0, 0},
    };
    for (const Case& k : cases) {
        const FrameScan s = ScanFrames(k.bytes);
        EXPECT_EQ(s.payloads.size(), k.records) << k.name;
        EXPECT_EQ(s.validBytes, k.valid) << k.name;
    }
    EXPECT_EQ(ScanFrames(a + b + c, 2).payloads, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u); // the check value of CRC-32
}

TEST(ResultJournal, ATornTailIsDroppedAndLaterAppendsFollowTheLastWholeRecord) {
    test::TempDir dir;
    const std::string path = dir.path() + "/j";
    {
        ResultJournal j(path);
        std::string err;
        ASSERT_TRUE(j.Open(err)) << err;
        for (long long id = 1; id <= 3; ++id) ASSERT_TRUE(j.Append(Sample(id), err));
    }
    // A crash in the middle of the fourth record: half a frame at the end.
    const std::string frame = FrameRecord(EncodeResult(Sample(4)));
    {
        std::ofstream f(path, std::ios::app | std::ios::binary);
        f << frame.substr(0, frame.size() / 2);
    }
    ResultJournal j(path);
    std::string err;
    ASSERT_TRUE(j.Open(err)) << err;
    EXPECT_EQ(j.DroppedBytes(), frame.size() / 2);
    EXPECT_EQ(j.Pending(), 3u);
    ASSERT_TRUE(j.Append(Sample(5), err));
    EXPECT_EQ(Ids(j.Peek(10)), (std::vector<long long>{1, 2, 3, 5}));
    EXPECT_EQ(j.ReadAllPending(), j.Peek(10));
}

TEST(ResultJournal, ProgressSurvivesACrashAndEmptiesTheFilesWhenAllIsStored) {
    test::TempDir dir;
    const std::string path = dir.path() + "/j";
    {
        ResultJournal j(path);
        std::string err;
        ASSERT_TRUE(j.Open(err));
        for (long long id = 1; id <= 5; ++id) ASSERT_TRUE(j.Append(Sample(id, id == 2), err));
        ASSERT_TRUE(j.Sync(err));
        EXPECT_EQ(Ids(j.Peek(2)), (std::vector<long long>{1, 2}));
        ASSERT_TRUE(j.Commit(err));
        // Read, not committed: a crash now replays them again.
        EXPECT_EQ(Ids(j.Peek(2)), (std::vector<long long>{3, 4}));
    }
    {
        ResultJournal j(path);
        std::string err;
        ASSERT_TRUE(j.Open(err));
        EXPECT_EQ(j.Pending(), 3u);
        EXPECT_EQ(Ids(j.Peek(100)), (std::vector<long long>{3, 4, 5}));
        ASSERT_TRUE(j.Commit(err));
        EXPECT_TRUE(j.Empty());
        EXPECT_EQ(FileSize(path), 0);
        // New records start afresh after the emptied file.
        ASSERT_TRUE(j.Append(Sample(6), err));
    }
    ResultJournal j(path);
    std::string err;
    ASSERT_TRUE(j.Open(err));
    EXPECT_EQ(Ids(j.Peek(100)), (std::vector<long long>{6}));
}

TEST(ResultJournal, AProgressThatNamesNoRecordNeverCutsTheFile) {
    // Three records and half a fourth; the progress file is then written with each offset
    // (and a good check sum), as a file changed behind the journal's back may leave it.
    const std::string one = FrameRecord(EncodeResult(Sample(1)));
    const std::string two = FrameRecord(EncodeResult(Sample(2)));
    const std::string three = FrameRecord(EncodeResult(Sample(3)));
    const std::string torn = FrameRecord(EncodeResult(Sample(4))).substr(0, 9);
    const size_t whole = one.size() + two.size() + three.size();
    struct Case {
        size_t progress;
        std::vector<long long> pending;
    } cases[] = {
        {one.size(), {2, 3}},                 // at the second record
        {whole, {}},                          // after the last whole one, before the torn tail
        {one.size() + 3, {1, 2, 3}},          // inside the second record: start over
        {whole + 4, {1, 2, 3}},               // inside the torn tail
        {whole + torn.size(), {1, 2, 3}},     // at the end, after the torn tail
        {whole + torn.size() + 1, {1, 2, 3}}, // past the end
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string path = dir.path() + "/j";
        std::ofstream(path, std::ios::binary) << one << two << three << torn;
        std::string pos;
        for (int i = 0; i < 8; ++i) pos.push_back(static_cast<char>((static_cast<uint64_t>(c.progress) >> (8 * i)) & 0xFF));
        const uint32_t crc = Crc32(pos);
        for (int i = 0; i < 4; ++i) pos.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
        std::ofstream(path + ".pos", std::ios::binary) << pos;

        ResultJournal j(path);
        std::string err;
        ASSERT_TRUE(j.Open(err)) << err;
        EXPECT_EQ(j.DroppedBytes(), torn.size()) << c.progress;
        EXPECT_EQ(FileSize(path), static_cast<long long>(whole)) << c.progress;
        EXPECT_EQ(j.Pending(), c.pending.size()) << c.progress;
        EXPECT_EQ(Ids(j.ReadAllPending()), c.pending) << c.progress;
    }
}

TEST(ResultJournal, ASecondOpenerIsRefusedAndAFullDiskLeavesNoPartialFrame) {
    test::TempDir dir;
    const std::string path = dir.path() + "/j";
    ResultJournal j(path);
    std::string err;
    ASSERT_TRUE(j.Open(err));
    ResultJournal other(path);
    EXPECT_FALSE(other.Open(err));
    EXPECT_NE(err.find(path), std::string::npos) << err;

    // A write the file system refuses half-way (here the file size limit, as a full disk
    // would): the append fails with the reason and the file is cut back to its last whole
    // frame, so the next opener finds the records before it and nothing torn.
    const std::string full = dir.path() + "/full";
    {
        ResultJournal f(full);
        ASSERT_TRUE(f.Open(err)) << err;
        ASSERT_TRUE(f.Append(Sample(1), err)) << err;
        const auto size = std::filesystem::file_size(full);
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = size + 10;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        err.clear();
        const bool appended = f.Append(Sample(2), err);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(appended);
        EXPECT_NE(err.find("File too large"), std::string::npos) << err;
        EXPECT_EQ(f.Pending(), 1u);
        EXPECT_EQ(std::filesystem::file_size(full), size);
        EXPECT_TRUE(f.Sync(err)) << err;
    }
    ResultJournal again(full);
    ASSERT_TRUE(again.Open(err)) << err;
    EXPECT_EQ(again.Pending(), 1u);
    EXPECT_EQ(again.DroppedBytes(), 0u);

    // A link or a device where the journal should be is not written through.
    std::filesystem::create_symlink("/dev/full", dir.path() + "/link");
    ResultJournal link(dir.path() + "/link");
    EXPECT_FALSE(link.Open(err));
    EXPECT_NE(err.find("Too many levels of symbolic links"), std::string::npos) << err;

    // A directory where the journal should be: the open fails with the reason.
    std::filesystem::create_directory(dir.path() + "/dir");
    ResultJournal d(dir.path() + "/dir");
    EXPECT_FALSE(d.Open(err));
    EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;
}

TEST(ResultJournal, AProgressThatCannotBeWrittenLeavesTheRecordsPendingUntilItCan) {
    test::TempDir dir;
    const std::string path = dir.path() + "/j";
    const std::string pos = path + ".pos";
    {
        ResultJournal j(path);
        std::string err;
        ASSERT_TRUE(j.Open(err)) << err;
        EXPECT_EQ(FileSize(pos), 12); // its bytes are there before the disk can fill
        for (long long id = 1; id <= 5; ++id) ASSERT_TRUE(j.Append(Sample(id), err));
        std::string reason;
        if (!test::SetImmutable(pos, true, &reason)) {
            GTEST_SKIP() << reason;
        }
        // A slice and then the last one: neither moves on while the write fails, and each
        // commit can be tried again.
        for (const size_t take : {2u, 100u}) {
            const size_t before = j.Pending();
            ASSERT_EQ(j.Peek(take).size(), std::min<size_t>(take, before));
            for (int attempt = 0; attempt < 2; ++attempt) {
                err.clear();
                EXPECT_FALSE(j.Commit(err));
                EXPECT_NE(err.find(pos), std::string::npos) << err;
                EXPECT_EQ(j.Pending(), before);
                EXPECT_EQ(j.Peeked(), std::min<size_t>(take, before));
            }
            EXPECT_EQ(FileSize(path) > 0, true);
            ASSERT_TRUE(test::SetImmutable(pos, false));
            ASSERT_TRUE(j.Commit(err)) << err;
            EXPECT_EQ(j.Pending(), before - std::min<size_t>(take, before));
            ASSERT_TRUE(test::SetImmutable(pos, true));
        }
        EXPECT_TRUE(j.Empty());
        EXPECT_EQ(FileSize(path), 0);
        ASSERT_TRUE(test::SetImmutable(pos, false));
        // A progress that failed and was never written again: the next start stores those
        // records again (the ids make that harmless), none is skipped.
        for (long long id = 6; id <= 8; ++id) ASSERT_TRUE(j.Append(Sample(id), err));
        ASSERT_TRUE(test::SetImmutable(pos, true));
        j.Peek(2);
        EXPECT_FALSE(j.Commit(err));
        ASSERT_TRUE(test::SetImmutable(pos, false));
    }
    ResultJournal j(path);
    std::string err;
    ASSERT_TRUE(j.Open(err)) << err;
    EXPECT_EQ(Ids(j.Peek(100)), (std::vector<long long>{6, 7, 8}));
}

TEST(ResultJournal, ASpoolStartedOnADiskThatThenFillsStillEmptiesItself) {
    test::TempDir dir;
    test::SmallTmpfs disk(dir.path() + "/disk", 8192); // two pages
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Reason();
    }
    const std::string path = dir.path() + "/disk/j";
    ResultJournal j(path);
    std::string err;
    ASSERT_TRUE(j.Open(err)) << err;
    // The records take what is left of the disk.
    long long id = 0;
    while (j.Append(Sample(++id, true), err)) {
        ASSERT_LT(id, 10000);
    }
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    const size_t spooled = j.Pending();
    ASSERT_GT(spooled, 10u);
    // The replay's progress is written over the bytes the file already has.
    size_t stored = 0;
    while (!j.Empty()) {
        stored += j.Peek(7).size();
        ASSERT_TRUE(j.Commit(err)) << err;
    }
    EXPECT_EQ(stored, spooled);
    EXPECT_EQ(FileSize(path), 0);
    EXPECT_TRUE(j.Append(Sample(id), err)) << err; // room again
}

} // namespace
