// velmoractl maintenance add|list|end and ack against the real database server: what they
// store and print, and bad input refused with a clear message and exit 2 (ack of a service
// that is not failing: exit 1) before anything is written.
#include "store/MaintenanceStore.h"
#include "tests/integration/store/StoreDbTest.h"

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Result of one velmoractl run: its exit code, standard output and standard error. The code is -1
// when the process did not exit normally, for example when a signal killed it, so a crash never
// matches an expected 0, 1 or 2.
struct CtlRun {
    int code;
    std::string out, err;
};

// Each test starts from StoreDbTest's database and gets a settings file that points velmoractl at
// that same server. It also gets two TCP services: the first has its last result Failed, the
// second Passed.
class CliMaintenanceTest : public StoreDbTest {
protected:
    // The base SetUp has to run first, because the port written into the settings comes from
    // ServerPort("mariadb"). velmoractl finds conf/SysInit.ini under the directory given with
    // --app-dir.
    void SetUp() override {
        StoreDbTest::SetUp();
        std::filesystem::create_directories(app / "conf");
        WriteFile(app / "conf/SysInit.ini",
                  "[Database]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(ServerPort("mariadb")) + "\r\n");
        // A fatal failure here ends SetUp, and Google Test then skips the test body, so no test
        // runs against an unopened db.
        ASSERT_TRUE(db.OpenAtStart());
        // Insertion order matters: the first row (Failed) is taken to get id 1 and the second
        // (Passed) id 2, and the tests name the services by these numbers on velmoractl's command
        // line.
        db.Execute("insert into service (service,ip,port,title,service_status) values "
                   "(\"TCP\",\"db1.example\",22,\"ssh\",\"Failed\"),"
                   "(\"TCP\",\"db2.example\",22,\"ssh2\",\"Passed\")");
        failing = 1;
        passing = 2;
    }

    // args is pasted unquoted into a shell command, so the single quotes in the callers' strings
    // are the shell's quoting: '2030-05-01 22:00' reaches velmoractl as one argument. Standard
    // input comes from /dev/null, so nothing can wait for typed input. Standard error goes to a
    // file that is read once the process has ended.
    CtlRun Ctl(const std::string& args) {
        const std::string err = errDir.path() + "/stderr";
        const std::string cmd = std::string(VELMORACTL_PATH) + " " + args + " --app-dir " + app.path() +
                                " </dev/null 2>" + err;
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        // fread returns 0 only at end of file, which comes when velmoractl closes its output. The
        // whole of standard output is therefore collected before pclose waits for the exit.
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int st = ::pclose(p);
        // pclose gives the shell's wait status, and the shell ends with velmoractl's own code, so
        // WEXITSTATUS is velmoractl's exit code.
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out, ReadFile(err)};
    }
    // Row count of maintenance_window. It is used to show that refused commands wrote nothing.
    long long Windows() { return db.Query("select count(*) as n from maintenance_window")[0].GetInt("n"); }

    TempDir app, errDir;
    ZUVOzedovUzivara db;
    long long failing = 0, passing = 0;
};

} // namespace

// Adds one window of each kind: a fixed window for a service with --from/--to, a host window of
// --for 90m starting now, and a weekly window for all services. The same windows are then read
// back from the table and from list, then ended.
TEST_F(CliMaintenanceTest, AddListAndEndWindowsOfEveryKind) {
    const CtlRun one = Ctl("maintenance add --service 1 --from '2030-05-01 22:00' --to '2030-05-02 01:30' "
                           "--reason 'disk swap'");
    ASSERT_EQ(one.code, 0) << one.err;
    // A bare id on standard output. Here it is 1, because SetUp adds no windows before this first
    // add.
    EXPECT_EQ(one.out, "1\n");
    const CtlRun host = Ctl("maintenance add --host db2.example --for 90m --json");
    ASSERT_EQ(host.code, 0) << host.err;
    EXPECT_EQ(host.out, "{\"id\": 2}\n");
    const CtlRun weekly = Ctl("maintenance add --all --weekly sun,mon --at 23:30 --duration 4h --reason backups");
    ASSERT_EQ(weekly.code, 0) << weekly.err;

    // len is computed by the server. The host window started at the moment of the add, so only its
    // length (--for 90m gives 90) can be checked, not its times.
    const DbResult rows = db.Query("select scope, service_id, host, starts_at, ends_at, weekly_days, weekly_start, "
                                   "weekly_duration_min, reason, created_by, "
                                   "timestampdiff(minute, starts_at, ends_at) as len from maintenance_window "
                                   "order by id");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Get("scope"), "service");
    EXPECT_EQ(rows[0].Get("service_id"), "1");
    EXPECT_EQ(rows[0].Get("starts_at"), "2030-05-01 22:00:00");
    EXPECT_EQ(rows[0].Get("ends_at"), "2030-05-02 01:30:00");
    EXPECT_EQ(rows[0].Get("reason"), "disk swap");
    // created_by holds the operator who ran velmoractl, as OperatorName() gives it.
    EXPECT_EQ(rows[0].Get("created_by"), OperatorName());
    EXPECT_EQ(rows[1].Get("scope"), "host");
    EXPECT_EQ(rows[1].Get("host"), "db2.example");
    EXPECT_EQ(rows[1].Get("len"), "90");
    EXPECT_EQ(rows[2].Get("scope"), "all");
    // A weekly window has no fixed start, so starts_at stays NULL.
    EXPECT_TRUE(rows[2].IsNull("starts_at"));
    // Given as sun,mon and stored as mon,sun.
    EXPECT_EQ(rows[2].Get("weekly_days"), "mon,sun");
    EXPECT_EQ(rows[2].Get("weekly_start"), "23:30");
    // --duration 4h is stored in minutes: 4 × 60 = 240.
    EXPECT_EQ(rows[2].Get("weekly_duration_min"), "240");

    const CtlRun list = Ctl("maintenance list --json");
    ASSERT_EQ(list.code, 0) << list.err;
    // Only a prefix is matched, so the operator name after created_by need not be known. The host
    // field is JSON null for a service window.
    EXPECT_NE(list.out.find("{\"id\": 1, \"scope\": \"service\", \"service_id\": 1, \"host\": null, "
                            "\"from\": \"2030-05-01 22:00:00\", \"to\": \"2030-05-02 01:30:00\", \"weekly\": null, "
                            "\"reason\": \"disk swap\", \"created_by\": "),
              std::string::npos)
        << list.out;
    // In list, the weekly window is shown as its days, its start and its length turned back into
    // hours: 240 minutes gives "4h".
    EXPECT_NE(list.out.find("\"scope\": \"all\", \"service_id\": null, \"host\": null, \"from\": null, "
                            "\"to\": null, \"weekly\": \"mon,sun 23:30 4h\""),
              std::string::npos)
        << list.out;

    // Ended: gone from the list, still in --all, and not ended twice.
    ASSERT_EQ(Ctl("maintenance end 2").code, 0);
    // Ending sets ended_at and keeps the row, which is why list --all can still show it.
    EXPECT_FALSE(db.Query("select ended_at from maintenance_window where id=2")[0].IsNull("ended_at"));
    // Without --all, an ended window (the host window on db2.example) is left out, while the
    // weekly one is still listed.
    const CtlRun current = Ctl("maintenance list");
    EXPECT_EQ(current.out.find("db2.example"), std::string::npos) << current.out;
    EXPECT_NE(current.out.find("mon,sun 23:30 4h"), std::string::npos) << current.out;
    const CtlRun all = Ctl("maintenance list --all");
    EXPECT_NE(all.out.find("db2.example"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("[ended "), std::string::npos) << all.out;
    // Ending a window that already has ended_at is refused as bad input, with exit 2.
    const CtlRun again = Ctl("maintenance end 2");
    EXPECT_EQ(again.code, 2);
    EXPECT_NE(again.err.find("window 2 has been ended already"), std::string::npos) << again.err;
}

// Each refused command must give exit 2 and its message on standard error. Once all have run, no
// window and no acknowledgement may exist.
TEST_F(CliMaintenanceTest, BadWindowsAreRefusedWithExitTwoAndNothingWritten) {
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"maintenance add --service 1 --from '2030-05-02 10:00' --to '2030-05-02 09:00'",
         "the window's end (2030-05-02 09:00) is not after its start (2030-05-02 10:00)"},
        {"maintenance add --service 1 --from '2030-05-02 10:00' --to '2030-05-02 10:00'", "is not after its start"},
        {"maintenance add --service 99 --for 2h", "no service with id 99; nothing written"},
        {"maintenance add --service 1 --from '02.05.2030 10:00' --to '2030-05-02 11:00'",
         "--from is a date and time \"YYYY-MM-DD HH:MM\", not \"02.05.2030 10:00\""},
        {"maintenance add --service 1 --from '2030-05-02 10:00' --to '2030-05-02 11'", "--to is a date and time"},
        {"maintenance add --service 1 --from '2030-02-30 10:00' --to '2030-03-02 11:00'", "--from is a date"},
        {"maintenance add --all --at 22:00 --duration 4h", "a weekly window needs --weekly with at least one day"},
        {"maintenance add --all --weekly '' --at 22:00 --duration 4h", "needs --weekly with at least one day"},
        {"maintenance add --all --weekly mon,funday --at 22:00 --duration 4h", "not \"mon,funday\""},
        {"maintenance add --all --weekly mon --at 25:00 --duration 4h", "--at is a time of day HH:MM"},
        {"maintenance add --all --weekly mon --at 22:00 --duration 8d", "at most 7d"},
        {"maintenance add --all --weekly mon --at 22:00 --duration 4h --from '2030-05-02 10:00'",
         "a weekly window takes --weekly, --at and --duration"},
        {"maintenance add --all --for 2", "--for is a length such as 90m"},
        {"maintenance add --service 1 --host db1.example --for 2h", "name exactly one of"},
        {"maintenance add --for 2h", "name exactly one of"},
        {"maintenance add --all", "give the window's end"},
        {"maintenance end 42", "no maintenance window with id 42; nothing written"},
        {"maintenance end x", "a window id is a positive number"},
        {"maintenance stop 1", "maintenance needs add, list or end"},
        {"ack 1", "give either --comment TEXT or --clear"},
        {"ack 1 --comment '  '", "--comment must not be empty"},
        {"ack 1 --comment x --clear", "give either --comment TEXT or --clear"},
    };
    for (const Case& c : cases) {
        const CtlRun r = Ctl(c.args);
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // SetUp adds no windows, so a single row written by any refused case would show here.
    EXPECT_EQ(Windows(), 0);
    // None of the refused ack cases may have set ack_by on either service.
    EXPECT_EQ(db.Query("select count(*) as n from service where ack_by<>\"\"")[0].GetInt("n"), 0);
}

// ack works only on a service whose last result is Failed. Acking the passing service, or one that
// does not exist, gives exit 1 rather than the exit 2 of malformed input.
TEST_F(CliMaintenanceTest, AckOnlyAFailingServiceAndClearIt) {
    const CtlRun refused = Ctl("ack 2 --comment 'looking into it'");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("service 2 is not failing (its last result: Passed); only a failing service can "
                               "be acknowledged"),
              std::string::npos)
        << refused.err;
    // No service has id 9; this is also exit 1, not 2.
    EXPECT_EQ(Ctl("ack 9 --comment x").code, 1);

    // On success, ack_by is the operator, ack_comment is the text exactly as given, and ack_at is
    // set.
    const CtlRun ok = Ctl("ack 1 --comment 'disk replaced, resync running'");
    ASSERT_EQ(ok.code, 0) << ok.err;
    const DbResult row = db.Query("select ack_by, ack_comment, ack_at from service where id=1");
    EXPECT_EQ(row[0].Get("ack_by"), OperatorName());
    EXPECT_EQ(row[0].Get("ack_comment"), "disk replaced, resync running");
    EXPECT_FALSE(row[0].IsNull("ack_at"));

    // --clear puts ack_by and ack_comment back to empty strings and ack_at back to NULL.
    ASSERT_EQ(Ctl("ack 1 --clear").code, 0);
    const DbResult cleared = db.Query("select ack_by, ack_comment, ack_at from service where id=1");
    EXPECT_EQ(cleared[0].Get("ack_by"), "");
    EXPECT_EQ(cleared[0].Get("ack_comment"), "");
    EXPECT_TRUE(cleared[0].IsNull("ack_at"));
}
