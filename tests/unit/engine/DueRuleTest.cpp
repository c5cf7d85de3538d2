// The due rule the engine applies to its cached rows, case by case (the same rows against
// the server's due query are compared in EngineOutageTest).
#include "engine/EngineCache.h"
#include "engine/Schedule.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;

namespace {

// Builds a due-rule row with only the schedule fields set, plus a started status, a zero alarm
// counter, an Unknown service status and an empty last access, which is enough for IsDue and the
// cache.
ServiceRow Row(const std::string& by, const std::string& hour, const std::string& minute,
               const std::string& status = "Start") {
    ServiceRow r;
    r.Set("schedule_by", by);
    r.Set("schedule_hour", hour);
    r.Set("schedule_minute", minute);
    r.Set("status", status);
    r.Set("current_no_of_cons_alarm", "0");
    r.Set("service_status", "Unknown");
    r.Set("last_access", "");
    return r;
}

TEST(DueRule, ComparesLikeTheServer) {
    struct Case {
        ServiceRow row;
        const char* hh;
        const char* mm;
        bool due;
    } cases[] = {
        {Row("Daily", "09", "30"), "09", "30", true},
        {Row("Daily", "09", "30"), "10", "30", false},
        {Row("Daily", "9", "30"), "09", "30", false},      // text, not number
        {Row("daily ", "09", "30 "), "09", "30", true},    // case and trailing spaces
        {Row("Hourly", "03", "05"), "17", "05", true},
        {Row("Hourly", "03", "5"), "17", "05", false},
        {Row("Minutely", "", "15"), "10", "45", true},
        {Row("Minutely", "", "15"), "10", "50", false},
        {Row("Minutely", "", "00"), "10", "00", false},     // mod by 0 is NULL
        {Row("Minutely", "", "ab"), "10", "00", false},
        {Row("Minutely", "", "5x"), "10", "10", true},      // leading number
        {Row("Minutely", "", " 5"), "10", "10", true},
        {Row("Minutely", "", ".5"), "10", "07", true},      // 7 mod 0.5 = 0
        {Row("Minutely", "", "-5"), "10", "10", true},
        {Row("Minutely", "", "01"), "10", "00", true},
        {Row("MINUTELY", "", "01"), "10", "33", true},
        {Row("Minutely", "", "01", "Stop"), "10", "33", false},
        {Row("Minutely", "", "01", "start"), "10", "33", true},
        {Row("Minutely", "", "01", " Start"), "10", "33", false}, // leading space counts
        {Row("Weekly", "10", "33"), "10", "33", false},
    };
    // Daily and Hourly compare text, so 9 never equals 09, though case and trailing spaces are
    // ignored; Minutely is due when the minute divides evenly by the number read from
    // schedule_minute, 45 mod 15 being 0, and a divisor of 0 or unreadable text is never due. The
    // status must read Start in any case but with no leading space, and any other schedule kind is
    // never due.
    for (const Case& c : cases) {
        EXPECT_EQ(IsDue(c.row, c.hh, c.mm), c.due)
            << c.row.Get("schedule_by") << "|" << c.row.Get("schedule_hour") << "|"
            << c.row.Get("schedule_minute") << "|" << c.row.Get("status") << " at " << c.hh
            << ":" << c.mm;
    }
}

TEST(DueRule, NumbersAsTheServerReadsThem) {
    const std::pair<const char*, double> cases[] = {
        {"12", 12}, {" 7", 7}, {"3abc", 3}, {"abc", 0}, {"", 0}, {"-2", -2}, {"+4", 4},
        {"1.5", 1.5}, {".5", 0.5}, {"1e1", 10}, {"1e", 1}, {"0x10", 0}, {"inf", 0}, {"-", 0},
    };
    // SqlNumber reads the longest leading decimal number after leading spaces, sign, fraction and
    // a complete exponent included, and gives 0 when there is none, so 1e reads as 1 and 0x10 as
    // 0.
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(SqlNumber(text), value) << text;
    }
}

TEST(DueRule, TheCacheAdvancesTheAlarmStateAndOrdersLikeTheQuery) {
    EngineCache cache;
    ServiceRow a = Row("Minutely", "", "01");
    a.Set("id", "7");
    a.Set("ip", "b.example");
    a.Set("service", "TCP");
    ServiceRow b = a;
    b.Set("id", "3");
    b.Set("ip", "A.example");
    ServiceRow c = a;
    c.Set("id", "5");
    c.Set("service", "Ping");
    cache.UpdateService(a);
    cache.UpdateService(b);
    cache.UpdateService(c);
    LocalTime t{};
    t.hour = 10;
    t.minute = 4;
    std::vector<long long> order;
    // Due lists by ip and then service, so 3 on A.example comes first and, on b.example, Ping of 5
    // comes before TCP of 7.
    for (const ServiceRow& r : cache.Due(t)) order.push_back(r.GetInt("id"));
    EXPECT_EQ(order, (std::vector<long long>{3, 5, 7}));
    // ApplyResult takes the id, the new consecutive count, the status and the time, and the cached
    // row shows the count and status at once.
    cache.ApplyResult(7, 2, "Failed", "2026-03-16 10:04:05");
    EXPECT_EQ(cache.Find(7)->Get("current_no_of_cons_alarm"), "2");
    EXPECT_EQ(cache.Find(7)->Get("service_status"), "Failed");
}

TEST(DueRule, TheCacheFileKeepsEveryRowAndADamagedFileIsRefused) {
    EngineCache cache;
    for (int id = 1; id <= 3; ++id) {
        ServiceRow r = Row("Minutely", "", std::to_string(id));
        r.Set("id", std::to_string(id));
        r.Set("ip", "127.0.0." + std::to_string(id));
        // Line breaks, quotes and a two-byte UTF-8 character in the title, an empty password in
        // the URL details, the contacts and the applied result all have to come back from the file
        // unchanged.
        r.Set("title", "line\nbreak \"and\" \xc3\xa9");
        if (id == 2) {
            r.urlDetails = {{"user", "a"}, {"password", ""}};
        }
        cache.UpdateService(r);
    }
    cache.SetContacts(2, {{"n", "e@example.test", "123", "p"}});
    cache.ApplyResult(3, 4, "Failed", "2026-03-16 10:04:05");
    test::TempDir dir;
    const std::string path = dir.path() + "/service.cache";
    std::string error;
    ASSERT_TRUE(cache.Save(path, error)) << error;

    EngineCache back;
    ASSERT_TRUE(back.LoadFile(path));
    LocalTime t{};
    t.hour = 10;
    t.minute = 6; // multiples of 1, 2 and 3
    const auto a = cache.Due(t), b = back.Due(t);
    ASSERT_EQ(b.size(), 3u);
    for (size_t i = 0; i < a.size(); ++i) {
        // Both caches list the same rows in the same order, compared column by column and by URL
        // details.
        EXPECT_EQ(a[i].Columns(), b[i].Columns());
        EXPECT_EQ(a[i].urlDetails, b[i].urlDetails);
    }
    EXPECT_EQ(back.Find(3)->Get("current_no_of_cons_alarm"), "4");
    ASSERT_EQ(back.Contacts(2).size(), 1u);
    EXPECT_EQ(back.Contacts(2)[0].sms, "123");

    // Cut short, or one byte changed: refused, and what was loaded stays.
    const std::string bytes = test::ReadFile(path);
    // The damaged forms are the file missing its last byte, the file with byte 40 replaced and an
    // empty file.
    for (const std::string& damaged :
         {bytes.substr(0, bytes.size() - 1), std::string(bytes).replace(40, 1, "~"), std::string()}) {
        test::WriteFile(path, damaged);
        EXPECT_FALSE(back.LoadFile(path));
        EXPECT_EQ(back.ServiceCount(), 3u);
    }
    EXPECT_FALSE(back.LoadFile(dir.path() + "/missing"));
    // A directory that cannot take the file: an error, no crash.
    EXPECT_FALSE(cache.Save(dir.path() + "/no/such/dir/cache", error));
    EXPECT_FALSE(error.empty());
}

} // namespace
