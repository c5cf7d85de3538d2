// The metrics text: label escaping, which samples exist for which service state, and the
// engine's families (counters by label, the cumulative histogram).
#include "web/PrometheusText.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The builder leaves responseMs unset, so a service has no response time unless a test adds one.
ServiceStatus Service(long long id, std::string title, std::string status,
                      std::string lastAccess) {
    ServiceStatus s;
    s.id = id;
    s.title = std::move(title);
    s.type = "TCP";
    s.host = "10.0.0.5";
    s.port = 22;
    s.monitoring = "Start";
    s.status = std::move(status);
    s.lastAccess = std::move(lastAccess);
    return s;
}

// The line must match in full between two newlines, so "x 1" is not found inside "x 12". A line at
// the very start of the text cannot be found this way.
bool Has(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
}

} // namespace

// Backslash, quote and newline are escaped and valid UTF-8 is kept. An invalid byte becomes the
// replacement character.
TEST(PrometheusText, LabelValuesAreEscaped) {
    const struct {
        std::string raw, escaped;
    } cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\dir\\", "C:\\\\dir\\\\"},
        {"two\nlines", "two\\nlines"},
        {"\\\"\n", "\\\\\\\"\\n"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"}, // invalid UTF-8 replaced
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeLabelValue(c.raw), c.escaped) << c.raw;
    }
}

// The expected value comes from FromLocal, so the check holds in any time zone. The bad inputs are
// empty, the all-zero placeholder, a date alone, trailing text and month 13.
TEST(PrometheusText, StoredTimes) {
    double t = 0;
    ASSERT_TRUE(StoredTimeToEpoch("2026-03-16 10:00:05", t));
    EXPECT_EQ(t, static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                         FromLocal(2026, 3, 16, 10, 0, 5).time_since_epoch())
                                         .count()));
    for (const char* bad : {"", "0000-00-00 00:00:00", "2026-03-16", "2026-03-16 10:00:05x",
                            "2026-13-01 00:00:00"}) {
        EXPECT_FALSE(StoredTimeToEpoch(bad, t)) << bad;
    }
}

// Service 1 passed, service 2 failed and is marked, and service 3 has no result yet.
TEST(PrometheusText, ServiceSamplesFollowWhatIsKnown) {
    ServiceStatus passed = Service(1, "Web \"shop\"\nfront", "Passed", "2026-03-16 10:00:05");
    passed.responseMs = 1234;
    passed.consecutiveFailures = 0;
    ServiceStatus failed = Service(2, "db", "Failed", "2026-03-16 10:01:05");
    failed.consecutiveFailures = 3;
    failed.acknowledged = true;
    failed.inMaintenance = true;
    const ServiceStatus fresh = Service(3, "new", "Unknown", "0000-00-00 00:00:00");
    // Empty counters leave only the service families, plus the build info and the start time taken
    // from the last argument.
    const std::string text =
        BuildMetricsText({passed, failed, fresh}, EngineMetrics::Counters{}, {"1.2.3", 1700000000});

    // Labels come in the order id, title, type, host, and the title is escaped as in
    // EscapeLabelValue.
    const std::string l1 = R"({id="1",title="Web \"shop\"\nfront",type="TCP",host="10.0.0.5"})";
    const std::string l2 = R"({id="2",title="db",type="TCP",host="10.0.0.5"})";
    const std::string l3 = R"({id="3",title="new",type="TCP",host="10.0.0.5"})";
    EXPECT_TRUE(Has(text, "velmora_service_up" + l1 + " 1")) << text;
    EXPECT_TRUE(Has(text, "velmora_service_up" + l2 + " 0"));
    // 1234 ms is written as 1.234 seconds.
    EXPECT_TRUE(Has(text, "velmora_service_response_time_seconds" + l1 + " 1.234"));
    EXPECT_TRUE(Has(text, "velmora_service_consecutive_failures" + l2 + " 3"));
    // The failure count is written even for a service with no result.
    EXPECT_TRUE(Has(text, "velmora_service_consecutive_failures" + l3 + " 0"));
    // The maintenance and acknowledgement marks, 0 while unused.
    EXPECT_TRUE(Has(text, "velmora_service_in_maintenance" + l2 + " 1"));
    EXPECT_TRUE(Has(text, "velmora_service_acknowledged" + l2 + " 1"));
    EXPECT_TRUE(Has(text, "velmora_service_in_maintenance" + l1 + " 0"));
    EXPECT_TRUE(Has(text, "velmora_service_acknowledged" + l1 + " 0"));
    // Nothing known yet: no up, no response time, no result time.
    EXPECT_EQ(text.find("velmora_service_up" + l3), std::string::npos);
    // The failed service has no responseMs, so it has no response-time sample.
    EXPECT_EQ(text.find("velmora_service_response_time_seconds" + l2), std::string::npos);
    EXPECT_EQ(text.find("velmora_service_last_result_timestamp_seconds" + l3), std::string::npos);
    EXPECT_TRUE(Has(text, "velmora_build_info{version=\"1.2.3\"} 1"));
    EXPECT_TRUE(Has(text, "process_start_time_seconds 1700000000"));
    EXPECT_TRUE(Has(text, "# TYPE velmora_service_up gauge"));
}

// Each le line is cumulative: le="2" is 2 + 1 = 3. le="60" stays 3 because the sample in
// buckets[8] lies above 60, so it shows only in +Inf, which equals the count of 4.
TEST(PrometheusText, EngineFamilies) {
    EngineMetrics::Counters c;
    c.checksByType["URL"] = 5;
    c.checksGivenUp = 2;
    c.alarmsSent["SysLog"] = 4;
    c.alarmsFailed["Email"] = 1;
    c.recoveriesSent["SysLog"] = 1;
    c.poolRunning = 3;
    c.poolQueued = 7;
    // false is written as 0.
    c.databaseUp = false;
    c.spoolRecords = 42;
    c.latenessBuckets[0] = 2; // <= 0.1 s
    c.latenessBuckets[3] = 1; // <= 2 s
    c.latenessBuckets[8] = 1; // > 60 s
    c.latenessCount = 4;
    c.latenessSum = 91.5;
    // A configured type without a check yet is listed at 0.
    const std::string text = BuildMetricsText({Service(1, "t", "Passed", "")}, c, {"v", 0});
    for (const char* line : {
             "velmora_checks_total{type=\"TCP\"} 0",
             "velmora_checks_total{type=\"URL\"} 5",
             "velmora_checks_given_up_total 2",
             "velmora_alarms_sent_total{method=\"SysLog\"} 4",
             "velmora_alarms_failed_total{method=\"Email\"} 1",
             "velmora_recoveries_sent_total{method=\"SysLog\"} 1",
             "velmora_pool_running 3",
             "velmora_pool_queued 7",
             "velmora_database_up 0",
             "velmora_spool_records 42",
             "velmora_tick_lateness_seconds_bucket{le=\"0.1\"} 2",
             "velmora_tick_lateness_seconds_bucket{le=\"1\"} 2",
             "velmora_tick_lateness_seconds_bucket{le=\"2\"} 3",
             "velmora_tick_lateness_seconds_bucket{le=\"60\"} 3",
             "velmora_tick_lateness_seconds_bucket{le=\"+Inf\"} 4",
             "velmora_tick_lateness_seconds_sum 91.5",
             "velmora_tick_lateness_seconds_count 4",
             "# TYPE velmora_tick_lateness_seconds histogram",
             "# TYPE velmora_checks_total counter",
         }) {
        // On failure, the whole text is printed for comparison.
        EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
    }
}
