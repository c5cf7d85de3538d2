// velmoractl report against the real database server: the JSON it prints, and bad input
// refused with a clear message and exit 2.
#include "tests/integration/store/StoreDbTest.h"

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Service 5 raises an alarm after 2 consecutive failures (no_of_cons_alarm). It has five runs a
// minute apart: Passed 12 ms, Failed, Failed, Passed 18 ms, and a Failed run marked in
// maintenance.
class CliReportTest : public StoreDbTest {
protected:
    void SetUp() override {
        StoreDbTest::SetUp();
        std::filesystem::create_directories(app / "conf");
        WriteFile(app / "conf/SysInit.ini",
                  "[Database]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(ServerPort("mariadb")) + "\r\n");
        ASSERT_TRUE(db.OpenAtStart());
        db.Execute("insert into service (id,service,ip,port,title,no_of_cons_alarm) values "
                   "(5,'TCP','db.example',3306,'db',2)");
        for (const char* row : {"('2026-10-05 10:00:00',5,12,'Passed','n')", "('2026-10-05 10:01:00',5,0,'Failed','n')",
                                "('2026-10-05 10:02:00',5,0,'Failed','n')", "('2026-10-05 10:03:00',5,18,'Passed','n')",
                                "('2026-10-05 10:04:00',5,0,'Failed','y')"}) {
            db.Execute(std::string("insert into access_history (access_datetime,service_id,response_time,"
                                   "service_status,in_maintenance) values ") + row);
        }
    }

    struct Outcome {
        int code;
        std::string out, err;
    };

    // Runs velmoractl through the shell with the arguments unquoted, standard input from /dev/null
    // and standard error into a file. The exit code is -1 when the process did not exit normally.
    Outcome Ctl(const std::string& args) {
        const std::string err = tmp.path() + "/stderr";
        const std::string cmd = std::string(VELMORACTL_PATH) + " " + args + " --app-dir " + app.path() +
                                " </dev/null 2>" + err;
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int st = ::pclose(p);
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out, ReadFile(err)};
    }

    TempDir app, tmp;
    ZUVOzedovUzivara db;
};

} // namespace

TEST_F(CliReportTest, PrintsTheFiguresAsJson) {
    // Worked through: the maintenance run is counted apart, leaving 4 runs, 2 passed and 2 failed,
    // so availability is 2/4 = 50.000. Failures at 10:01 and 10:02 are followed by a pass at
    // 10:03, giving an outage of 120 s. Those two failures reach no_of_cons_alarm 2 once, giving
    // one alarm series.
    const Outcome r = Ctl("report --service 5 --from 2026-10-01 --to 2026-10-31 --json");
    ASSERT_EQ(r.code, 0) << r.err;
    // The mean uses only the passed runs: (12+18)/2 = 15.0. Counting the failed runs' 0 ms would
    // give 7.5.
    EXPECT_EQ(r.out,
              "[\n {\"service_id\": 5, \"title\": \"db\", \"runs\": 4, \"passed\": 2, \"failed\": 2, "
              "\"maintenance_runs\": 1, \"availability_percent\": 50.000, \"alarm_series\": 1, "
              "\"longest_outage_s\": 120, \"mean_response_ms\": 15.0, \"p95_response_ms\": 18}\n]\n");
    // Without --service or --host, the table covers every service. Service 5 is the only one, so
    // its 50.000 has to appear.
    const Outcome table = Ctl("report --from 2026-10-01 --to 2026-10-31");
    ASSERT_EQ(table.code, 0) << table.err;
    EXPECT_NE(table.out.find("Availability %"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("50.000"), std::string::npos) << table.out;
}

// Each bad command line gives exit 2, prints its message on standard error and prints nothing on
// standard output.
TEST_F(CliReportTest, BadInputIsRefusedWithExitTwo) {
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"report --from 2026-10-1 --to 2026-10-31", "--from is a date written YYYY-MM-DD, not \"2026-10-1\""},
        {"report --from 2026-10-01 --to 31.10.2026", "--to is a date written YYYY-MM-DD"},
        {"report --from 2026-02-30 --to 2026-03-01", "--from is a date written YYYY-MM-DD"},
        {"report --from 2026-10-31 --to 2026-10-01", "the period ends (2026-10-01) before it starts (2026-10-31)"},
        {"report --from 2026-10-01", "report needs --from DATE and --to DATE"},
        {"report --service 99 --from 2026-10-01 --to 2026-10-31", "no service with id 99"},
        {"report --service abc --from 2026-10-01 --to 2026-10-31", "a service id is a positive number"},
        {"report --host nowhere.example --from 2026-10-01 --to 2026-10-31", "no service on host \"nowhere.example\""},
        {"report --service 5 --host db.example --from 2026-10-01 --to 2026-10-31", "at most one of --service and --host"},
        {"report --from 2026-10-01 --to 2026-10-31 --week", "--week"},
    };
    // The loop goes on after a failed case, so one run reports every case that did not match.
    for (const auto& c : cases) {
        const Outcome r = Ctl(c.args);
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    // Nothing was summed up by the refused commands.
    EXPECT_EQ(db.Query("select count(*) as n from access_history_report_daily")[0].GetInt("n"), 0);
}
