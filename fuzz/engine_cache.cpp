// The engine's cache file as it is found at a start while the database is out of reach:
// any content in its frame either loads or leaves the cache as it was; a cache that loaded
// answers the tick's questions (due services, the hour grid, contacts, a stored result) and
// saves to a file that loads again and saves to the same bytes.
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "engine/EngineCache.h"
#include "store/ResultJournal.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace velmora;

namespace {

// A text of the file: its length (8 octets, little endian), then the text.
std::string Text(std::string_view s) {
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((static_cast<unsigned long long>(s.size()) >> (8 * i)) & 0xFF));
    out.append(s);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider in(data, size);
    LocalTime now;
    now.year = 2026;
    now.month = 12;
    now.day = in.ConsumeIntegralInRange<int>(1, 31);
    now.hour = in.ConsumeIntegralInRange<int>(0, 23);
    now.minute = in.ConsumeIntegralInRange<int>(0, 59);
    now.weekday = in.ConsumeIntegralInRange<int>(0, 6);
    // The format line is put in front: the rest of the input is what follows it.
    const std::string body = Text("velmora engine cache 1") + in.ConsumeRemainingBytesAsString();

    const std::string dir = fuzz::ScratchDir();
    fuzz::WriteFile(dir + "/cache", FrameRecord(body));
    EngineCache cache;
    if (!cache.LoadFile(dir + "/cache")) {
        FUZZ_CHECK(!cache.Loaded() && cache.ServiceCount() == 0);
        return 0;
    }
    FUZZ_CHECK(cache.Loaded());

    const std::vector<ServiceRow> due = cache.Due(now);
    FUZZ_CHECK(due.size() <= cache.ServiceCount());
    (void)cache.GateValues(now);
    for (const ServiceRow& row : due) {
        const long long id = row.GetInt("id");
        FUZZ_CHECK(cache.Find(id).has_value());
        (void)cache.Contacts(id);
    }
    if (!due.empty()) {
        cache.ApplyResult(due.front().GetInt("id"), 1, "Failed", "2026-12-13 10:00:00");
        cache.UpdateService(due.front());
    }

    std::string error;
    FUZZ_CHECK(cache.Save(dir + "/saved", error));
    EngineCache again;
    FUZZ_CHECK(again.LoadFile(dir + "/saved"));
    FUZZ_CHECK(again.ServiceCount() == cache.ServiceCount());
    FUZZ_CHECK(again.Save(dir + "/saved2", error));
    FUZZ_CHECK(fuzz::ReadFile(dir + "/saved") == fuzz::ReadFile(dir + "/saved2"));
    return 0;
}
