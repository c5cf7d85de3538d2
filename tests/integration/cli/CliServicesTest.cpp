// velmoractl add, update, remove, start, stop, history and the services filters against the
// real database server: what they store, and bad input refused with exit 2 (1 for an id that
// does not exist) before anything is written.
#include "store/ServiceRecords.h"
#include "tests/integration/store/StoreDbTest.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Result of one velmoractl run. The exit code is -1 when the process did not exit normally, so a
// crash never matches an expected code.
struct CtlRun {
    int code;
    std::string out, err;
};

// Each test gets the database and a settings file pointing velmoractl at it. The tests expect the
// service table to start empty: refusals are checked by Count("service") equalling the number of
// services the test itself added.
class CliServicesTest : public StoreDbTest {
protected:
    void SetUp() override {
        StoreDbTest::SetUp();
        std::filesystem::create_directories(app / "conf");
        WriteFile(app / "conf/SysInit.ini",
                  "[Database]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(ServerPort("mariadb")) + "\r\n");
        ASSERT_TRUE(db.OpenAtStart());
    }

    // velmoractl with `args` (the application directory added after them).
    CtlRun Ctl(const std::string& args, const std::string& appDir = "") {
        // An empty appDir means the fixture's own directory. --app-dir always comes last, after
        // the caller's arguments.
        return Run(args + " --app-dir " + (appDir.empty() ? app.path() : appDir));
    }

    // velmoractl with the command line as given, standard input from `input` (else none).
    CtlRun Run(const std::string& line, const std::optional<std::string>& input = std::nullopt,
               const std::string& prefix = "") {
        // The stdin file sits beside the stderr file and is rewritten for each run that passes
        // input. A run without input reads /dev/null instead, so --password-stdin sees an empty
        // standard input.
        const std::string err = errFile.path() + "/stderr", in = errFile.path() + "/stdin";
        if (input) WriteFile(in, *input);
        // prefix goes in front of the program path, so a wrapper such as setpriv can run
        // velmoractl. The line is pasted unquoted, so the callers' quotes and $(...) are handled
        // by the shell.
        const std::string cmd = prefix + std::string(VELMORACTL_PATH) + " " + line + " <" +
                                (input ? in : std::string("/dev/null")) + " 2>" + err;
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int st = ::pclose(p);
        // pclose gives the shell's wait status, and the shell ends with velmoractl's exit code.
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out, ReadFile(err)};
    }

    // The table name is pasted into the SQL. It is only called with names written in these tests.
    long long Count(const std::string& table) {
        return db.Query("select count(*) as n from " + table)[0].GetInt("n");
    }

    // When the row is missing, the failure is recorded and an empty ServiceRow is returned, so the
    // test carries on to its later checks.
    ServiceRow Stored(long long id) {
        const auto row = LoadServiceRow(id, db);
        EXPECT_TRUE(row.has_value()) << id;
        return row.value_or(ServiceRow{});
    }

    // add prints the new id followed by a newline, and atoll reads the digits and stops at the
    // newline. After a failed add the output is empty and the id comes back as 0.
    long long Add(const std::string& args) {
        const CtlRun r = Ctl("add " + args);
        EXPECT_EQ(r.code, 0) << args << "\n" << r.err;
        return std::atoll(r.out.c_str());
    }

    TempDir app, errFile;
    ZUVOzedovUzivara db;
};

} // namespace

// The POP3 type fills its own defaults: port 110, timeout 5000, status Start and one failure
// before an alarm. --hourly 5 is stored as Hourly with minute "05", and --set writes username
// straight into its column.
TEST_F(CliServicesTest, AddStoresTheWizardsRowAndPrintsTheId) {
    const CtlRun r = Ctl("add --type POP3 --host mail.example --title 'mail box' --hourly 5 --set username=bob");
    ASSERT_EQ(r.code, 0) << r.err;
    const long long id = std::atoll(r.out.c_str());
    ASSERT_GT(id, 0) << r.out;
    EXPECT_EQ(r.out, std::to_string(id) + "\n");
    const ServiceRow row = Stored(id);
    EXPECT_EQ(row.Get("service"), "POP3");
    EXPECT_EQ(row.Get("ip"), "mail.example");
    EXPECT_EQ(row.Get("port"), "110");
    EXPECT_EQ(row.Get("timeout"), "5000");
    EXPECT_EQ(row.Get("title"), "mail box");
    EXPECT_EQ(row.Get("username"), "bob");
    EXPECT_EQ(row.Get("status"), "Start");
    EXPECT_EQ(row.Get("schedule_by"), "Hourly");
    EXPECT_EQ(row.Get("schedule_minute"), "05");
    EXPECT_EQ(row.Get("no_of_cons_alarm"), "1");

    // Defaults: every five minutes; a URL host stored as the wizard stores it; --json.
    const CtlRun url = Ctl("add --type URL --host HTTP://Intranet.Example/ --json");
    ASSERT_EQ(url.code, 0) << url.err;
    // rfind(x, 0) == 0 is a starts-with test. The id is then read from just after the 7 characters
    // of {"id": .
    ASSERT_EQ(url.out.rfind("{\"id\": ", 0), 0u) << url.out;
    const ServiceRow u = Stored(std::atoll(url.out.c_str() + 7));
    EXPECT_EQ(u.Get("ip"), "intranet.example/");
    EXPECT_EQ(u.Get("schedule_by"), "Minutely");
    // With no schedule option the service runs every five minutes: Minutely with "5", unpadded,
    // unlike the hourly minute "05" above.
    EXPECT_EQ(u.Get("schedule_minute"), "5");
    EXPECT_EQ(u.Get("port"), "80");
}

// Every refusal must start standard error with the form's message, then show the add usage, exit 2
// and print nothing. No row may be written by any of them.
TEST_F(CliServicesTest, BadInputIsRefusedWithTheFormsMessageAndNothingIsWritten) {
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"add --type LDAP --host h", "velmoractl add: unknown service type \"LDAP\" (one of URL, "},
        {"add --host h", "velmoractl add: --type is required"},
        {"add --type POP3", "velmoractl add: POP3 Host field is empty.\n"},
        {"add --type POP3 --host h --port 0", "velmoractl add: POP3 Port is invalid integer, zero or empty.\n"},
        {"add --type TCP --host h", "velmoractl add: TCP Port is invalid integer, zero or empty.\n"},
        {"add --type POP3 --host h --port 70000", "velmoractl add: POP3 Port must be a number from 1 to 65535.\n"},
        {"add --type POP3 --host h --hourly 75", "velmoractl add: Please select valid minute and hour.\n"},
        {"add --type POP3 --host h --daily 24:00", "velmoractl add: Please select valid minute and hour.\n"},
        {"add --type POP3 --host h --every 7", "velmoractl add: Please select valid minute and hour.\n"},
        {"add --type POP3 --host h --daily 0600", "velmoractl add: --daily needs HH:MM"},
        {"add --type MySQL --host h", "velmoractl add: Database Name field is empty.\n"},
        {"add --type POP3 --host h --set nosuch=1", "velmoractl add: --set: \"nosuch\" is not a column"},
        {"add --type POP3 --host h --set id=7", "velmoractl add: --set: \"id\" is set by its own option"},
        {"add --type POP3 --host h --status paused", "velmoractl add: --status is start or stop"},
        {"add --type POP3 --host h --hourly 5 --every 5", "velmoractl add: give one of --every, --hourly and --daily"},
        {"add --type POP3 --host h --bogus", "velmoractl add: unknown option \"--bogus\""},
        {"add --type POP3 --host h --port", "velmoractl add: --port needs a value"},
    };
    for (const Case& c : cases) {
        const CtlRun r = Ctl(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find("usage: velmoractl add --type TYPE"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    // The service table started empty, so any stray insert among the cases would show here.
    EXPECT_EQ(Count("service"), 0);
}

// Values that go into a protocol line or a request header cannot hold a line break or NUL:
// add, update and the service.xml import refuse them with the field's name.
TEST_F(CliServicesTest, LineBreaksInProtocolValuesAreRefusedAtSave) {
    // $(printf ...) inside double quotes makes the shell put real CR and LF bytes into the
    // argument, so velmoractl is handed the line break itself.
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"add --type NNTP --host news --set \"username=$(printf 'reader\\r\\nGROUP x')\"",
         "velmoractl add: NNTP User ID must not contain a line break or NUL character.\n"},
        {"add --type URL --host web --set \"url_user_agent=$(printf 'UA\\r\\nX-Injected: 1')\"",
         "velmoractl add: URL User Agent must not contain a line break or NUL character.\n"},
        {"add --type URL --host web --set \"url_header_data=$(printf 'X-A=1\\nX-B: 2')\"",
         "velmoractl add: URL Header Info must not contain a line break or NUL character.\n"},
    };
    for (const Case& c : cases) {
        const CtlRun r = Ctl(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << "\n" << r.err;
    }
    EXPECT_EQ(Count("service"), 0);

    // update with a line break in nntp_group is refused, and the stored group keeps its earlier
    // value.
    const long long id = Add("--type NNTP --host news --set nntp_group=comp.lang.c");
    const CtlRun up = Ctl("update " + std::to_string(id) + " --set \"nntp_group=$(printf 'comp\\r\\nQUIT')\"");
    EXPECT_EQ(up.code, 2) << up.err;
    EXPECT_EQ(up.err.rfind("velmoractl update: NNTP Group must not contain a line break or NUL character.\n", 0), 0u)
        << up.err;
    EXPECT_EQ(Stored(id).Get("nntp_group"), "comp.lang.c");

    // In the XML, &#13;&#10; is CR LF, so the first service's user agent holds a line break. The
    // import skips that service with a note, stores the second and still exits 0.
    WriteFile(app / "service.xml",
              "<services>"
              "<service><service>URL</service><ip>a.example</ip><port>80</port>"
              "<url_user_agent>UA&#13;&#10;X-Injected: 1</url_user_agent></service>"
              "<service><service>NNTP</service><ip>news</ip><port>119</port><nntp_group>g</nntp_group></service>"
              "</services>");
    const CtlRun imp = Ctl("import xml " + app / "service.xml");
    EXPECT_EQ(imp.code, 0) << imp.err;
    // "service 1" counts the services in the file, starting at 1.
    EXPECT_EQ(imp.out, "stored 1 service(s), skipped 1\n"
                       "  skipped service 1: URL User Agent must not contain a line break or NUL character.\n");
    // Two rows: the NNTP service from Add plus the one imported.
    EXPECT_EQ(Count("service"), 2);
}

TEST_F(CliServicesTest, UpdateChangesOnlyWhatIsNamed) {
    const long long id = Add("--type TCP --host 127.0.0.1 --port 22 --title ssh --set command=QUIT");
    // --daily 6:30 is stored as Daily with hour "06" and minute "30". Columns not named, here
    // title and command, are left as they were.
    const CtlRun r = Ctl("update " + std::to_string(id) + " --port 2222 --daily 6:30");
    ASSERT_EQ(r.code, 0) << r.err;
    ServiceRow row = Stored(id);
    EXPECT_EQ(row.Get("port"), "2222");
    EXPECT_EQ(row.Get("schedule_by"), "Daily");
    EXPECT_EQ(row.Get("schedule_hour"), "06");
    EXPECT_EQ(row.Get("schedule_minute"), "30");
    EXPECT_EQ(row.Get("title"), "ssh");
    EXPECT_EQ(row.Get("command"), "QUIT");

    // A new type takes that type's defaults for its own columns.
    ASSERT_EQ(Ctl("update " + std::to_string(id) + " --type SMTP --port 25").code, 0);
    row = Stored(id);
    EXPECT_EQ(row.Get("service"), "SMTP");
    // The host stays the same across the change of type.
    EXPECT_EQ(row.Get("ip"), "127.0.0.1");

    // Bad values and unknown ids change nothing.
    const ServiceRow before = Stored(id);
    // Bad values give exit 2, while a well-formed id with no service gives exit 1.
    struct Case {
        std::string args;
        int code;
        std::string message;
    } cases[] = {
        {"update " + std::to_string(id) + " --port 70000", 2, "velmoractl update: SMTP Port must be a number from 1 to 65535.\n"},
        {"update " + std::to_string(id) + " --host ''", 2, "velmoractl update: SMTP Host field is empty.\n"},
        {"update " + std::to_string(id) + " --type Gopher", 2, "velmoractl update: unknown service type \"Gopher\""},
        {"update " + std::to_string(id) + " --hourly 75", 2, "velmoractl update: Please select valid minute and hour.\n"},
        {"update 99999 --port 25", 1, "velmoractl update: no service with id 99999\n"},
        {"update abc --port 25", 2, "velmoractl update: a service id is a positive number, not \"abc\""},
        {"update --port 25", 2, "velmoractl update: update needs exactly one service id"},
    };
    for (const Case& c : cases) {
        const CtlRun r = Ctl(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << "\n" << r.err;
    }
    // All columns are compared at once, so a column touched by any refused update would show.
    EXPECT_EQ(Stored(id).Columns(), before.Columns());
    EXPECT_EQ(Count("service"), 1);
}

// Both services are linked to contact person 1. stop, start and remove act only on the named
// service.
TEST_F(CliServicesTest, StartStopAndRemove) {
    const long long id = Add("--type Ping --host 127.0.0.1");
    const long long other = Add("--type Ping --host 127.0.0.2");
    const std::string sid = std::to_string(id);
    db.Execute("insert into service_contact_person (service_id, contact_person_id) values (" + sid + ", 1), (" +
               std::to_string(other) + ", 1)");

    EXPECT_EQ(Ctl("stop " + sid).code, 0);
    EXPECT_EQ(Stored(id).Get("status"), "Stop");
    EXPECT_EQ(Stored(other).Get("status"), "Start");
    EXPECT_EQ(Ctl("start " + sid).code, 0);
    EXPECT_EQ(Stored(id).Get("status"), "Start");

    EXPECT_EQ(Ctl("remove " + sid).code, 0);
    EXPECT_FALSE(LoadServiceRow(id, db).has_value());
    EXPECT_TRUE(LoadServiceRow(other, db).has_value());
    // Removing a service also removes its service_contact_person link. The other service's link
    // remains, hence 1.
    EXPECT_EQ(Count("service_contact_person"), 1);

    // Once the service is gone, each command on its id gives exit 1 with exactly one line. A
    // missing id, or 0 (not a positive number), gives exit 2.
    for (const char* command : {"remove", "start", "stop"}) {
        const CtlRun r = Ctl(std::string(command) + " " + sid);
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.err, std::string("velmoractl ") + command + ": no service with id " + sid + "\n");
        EXPECT_EQ(Ctl(std::string(command)).code, 2) << command;
        EXPECT_EQ(Ctl(std::string(command) + " 0").code, 2) << command;
    }
    EXPECT_EQ(Count("service"), 1);
}

// The run at 10:15 belongs to id 99999 and must not appear. The alarm message holds double quotes
// so the escaping in JSON can be checked.
TEST_F(CliServicesTest, HistoryShowsTheLatestRunsAndAlarmMessages) {
    const long long id = Add("--type TCP --host 127.0.0.1 --port 9 --title \"discard\"");
    const std::string sid = std::to_string(id);
    db.Execute("insert into access_history (access_datetime, service_id, response_time, service_status) values "
               "('2026-01-01 10:00:00'," + sid + ",12,'Passed'), ('2026-01-01 10:05:00'," + sid + ",0,'Failed'), "
               "('2026-01-01 10:10:00'," + sid + ",0,'Failed'), ('2026-01-01 10:15:00',99999,1,'Passed')");
    db.Execute("insert into alarm_msg_history (alarm_datetime, service_id, msg, service_status) values "
               "('2026-01-01 10:10:01'," + sid + ",'[127.0.0.1:9 \"refused\"]','Failed')");

    // --last 2 gives the two newest runs, newest first: 10:10 and then 10:05.
    const CtlRun json = Ctl("history " + sid + " --last 2 --json");
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(json.out, "{\"id\": " + sid + ", \"title\": \"discard\", \"service\": \"TCP\",\n \"runs\": [\n"
                        "  {\"time\": \"2026-01-01 10:10:00\", \"status\": \"Failed\", \"response_time_ms\": 0},\n"
                        "  {\"time\": \"2026-01-01 10:05:00\", \"status\": \"Failed\", \"response_time_ms\": 0}\n ],\n"
                        " \"alarms\": [\n"
                        "  {\"time\": \"2026-01-01 10:10:01\", \"status\": \"Failed\", \"message\": "
                        "\"[127.0.0.1:9 \\\"refused\\\"]\"}\n ]}\n");

    const CtlRun text = Ctl("history " + sid);
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("  2026-01-01 10:00:00  Passed  12 ms\n"), std::string::npos) << text.out;
    // Without --last, all three runs appear, plus the alarm line at 10:10:01, for 4 lines. The
    // other service's 10:15 run would make 5.
    EXPECT_EQ(CountLines(text.out, "2026-01-01 10:"), 4) << text.out;

    EXPECT_EQ(Ctl("history 99999").code, 1);
    // A --last of 0, or one that is not a number, is refused with exit 2.
    EXPECT_EQ(Ctl("history " + sid + " --last 0").code, 2);
    EXPECT_EQ(Ctl("history " + sid + " --last x").code, 2);
}

// b (POP3) is the only failing service. The two TCP services are passing.
TEST_F(CliServicesTest, ServicesFilters) {
    const long long a = Add("--type TCP --host alpha.example --port 22");
    const long long b = Add("--type POP3 --host beta.example");
    Add("--type TCP --host gamma.example --port 25");
    db.Execute("update service set service_status='Failed' where id=" + std::to_string(b));
    db.Execute("update service set service_status='Passed' where id<>" + std::to_string(b));

    // Collects the id that follows each {"id": in the JSON and joins them with commas, in the
    // order the output lists them.
    const auto ids = [&](const std::string& args) {
        const CtlRun r = Ctl("services --json " + args);
        EXPECT_EQ(r.code, 0) << r.err;
        std::string out;
        for (size_t p = r.out.find("{\"id\": "); p != std::string::npos; p = r.out.find("{\"id\": ", p + 1)) {
            out += (out.empty() ? "" : ",") + std::to_string(std::atoll(r.out.c_str() + p + 7));
        }
        return out;
    };
    EXPECT_EQ(ids("--failed"), std::to_string(b));
    EXPECT_EQ(ids("--type POP3"), std::to_string(b));
    // ALPHA matches alpha.example: a part of the host in another case is enough.
    EXPECT_EQ(ids("--host ALPHA"), std::to_string(a));
    // The filters combine: the one failing service is POP3, so TCP plus --failed finds none.
    EXPECT_EQ(ids("--type TCP --failed"), "");
    // No filter lists all three services, which gives two commas.
    EXPECT_EQ(CountLines(ids(""), ","), 2);
    EXPECT_EQ(Ctl("services --type Gopher").code, 2);
}

TEST_F(CliServicesTest, GlobalOptionsHelpAndExitCodes) {
    // Global options before the command: velmoractl --app-dir DIR --json services.
    const std::string cmd = std::string(VELMORACTL_PATH) + " --app-dir " + app.path() + " --json services";
    // std::system returns the wait status, and 0 means velmoractl exited with 0.
    EXPECT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0);

    CtlRun r = Ctl("add --help");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("usage: velmoractl add --type TYPE --host HOST", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nexamples:\n  velmoractl add --type TCP"), std::string::npos) << r.out;
    // Measures every line of the help, the last one included even without a newline, so the help
    // must fit 79 columns.
    size_t longest = 0;
    for (size_t p = 0, q; p < r.out.size(); p = q + 1) {
        q = r.out.find('\n', p);
        if (q == std::string::npos) q = r.out.size();
        longest = std::max(longest, q - p);
    }
    EXPECT_LE(longest, 79u) << r.out;

    r = Ctl("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("  3  the database could not be reached"), std::string::npos) << r.out;
    r = Ctl("--version");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("velmoractl ", 0), 0u);
    EXPECT_EQ(Ctl("frobnicate").code, 2);

    // A database that cannot be reached: exit 3, and nothing else is tried.
    TempDir away;
    std::filesystem::create_directories(away / "conf");
    // The port is taken and then closed, so nothing listens on it and the connection is refused.
    LoopbackListener closed;
    const int port = closed.port();
    closed.Close();
    WriteFile(away / "conf/SysInit.ini", "[Database]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\n");
    // Every command that needs the database ends with exit 3 and one line on standard error.
    // Nothing goes to standard output.
    for (const char* args : {"services", "add --type Ping --host h", "history 1", "remove 1", "check --id 1",
                             "alarm --method SysLog --to ops --message m", "import csv /dev/null"}) {
        r = Ctl(args, away.path());
        EXPECT_EQ(r.code, 3) << args << "\n" << r.err;
        EXPECT_NE(r.err.find("cannot connect to velmoradb at 127.0.0.1:" + std::to_string(port) + ": "),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(CountLines(r.err, "\n"), 1) << r.err;  // one line, the client's reason in it
        EXPECT_EQ(r.out, "") << args;
    }
}

// Options work in both the --opt value and the --opt=value form, before or after the command. The
// cases run in order on one service, and the last one removes it.
TEST_F(CliServicesTest, GlobalOptionsInBothFormsWithEveryCommand) {
    const std::string dir = app.path(), ctl = std::string(VELMORACTL_PATH);
    const long long id = Add("--type TCP --host 127.0.0.1 --port 22 --title ssh");
    const std::string sid = std::to_string(id);
    // The CSV is empty, so import stores and skips nothing.
    WriteFile(app / "s.csv", "");
    struct Case {
        std::string line;
        std::string out;  // the start of standard output
    } cases[] = {
        {"--json version", "{\"version\": \""},
        {"version --json --app-dir=" + dir, "{\"version\": \""},
        {"--app-dir=" + dir + " --json services", "[\n  {\"id\": " + sid},
        {"services --app-dir=" + dir + " --type=TCP --json", "[\n  {\"id\": " + sid},
        {"--app-dir " + dir + " stop " + sid + " --json", ""},
        {"start --app-dir=" + dir + " " + sid, ""},
        {"history --last=1 " + sid + " --json --app-dir=" + dir, "{\"id\": " + sid},
        {"update " + sid + " --title=ssh2 --json --app-dir=" + dir, "{\"id\": " + sid + "}"},
        {"import csv " + app / "s.csv" + " --json --app-dir=" + dir, "{\"stored\": 0, \"skipped\": 0, \"notes\": []}"},
        {"--json --app-dir=" + dir + " import csv " + app / "s.csv", "{\"stored\": 0"},
        {"--app-dir=" + dir + " remove --json " + sid, ""},
    };
    for (const Case& c : cases) {
        // Run rather than Ctl, because each line already carries its own --app-dir.
        const CtlRun r = Run(c.line);
        EXPECT_EQ(r.code, 0) << c.line << "\n" << r.err;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << c.line << "\n" << r.out;
    }
    // The last case removed the only service.
    EXPECT_EQ(Count("service"), 0);
    // A flag with a value, and an option without its value before a global one, are refused.
    for (const char* line : {"services --failed=1", "version --bogus", "services --type --json"}) {
        // --failed takes no value, --bogus is unknown, and in "--type --json" the type's value is
        // missing rather than being --json.
        EXPECT_EQ(Run(std::string(line) + " --app-dir=" + dir).code, 2) << line;
    }
}

TEST_F(CliServicesTest, AMissingApplicationDirectoryOrUnreadableSettingsAreNamed) {
    // A directory under the fixture's TempDir that is never created.
    const std::string missing = app / "no/such/dir";
    WriteFile(app / "a-file", "");
    struct Case {
        std::string args, appDir, message;
    } cases[] = {
        {"services", missing, "velmoractl services: the application directory " + missing + " does not exist\n"},
        {"add --type Ping --host h", missing, "velmoractl add: the application directory " + missing + " does not exist\n"},
        {"alarm --method SysLog --to h --message m --no-db", missing,
         "velmoractl alarm: the application directory " + missing + " does not exist\n"},
        {"check --type TCP --host 127.0.0.1 --port 9", missing,
         "velmoractl check: the application directory " + missing + " does not exist\n"},
        {"remove 1", app / "a-file", "velmoractl remove: the application directory " + app / "a-file" +
                                         " is not a directory\n"},
    };
    for (const Case& c : cases) {
        const CtlRun r = Ctl(c.args, c.appDir);
        EXPECT_EQ(r.code, 3) << c.args;
        EXPECT_EQ(r.err, c.message);
    }
    // Naming the missing directory must not create it.
    EXPECT_FALSE(std::filesystem::exists(app / "no"));

    // Settings that cannot be read: the file and the reason, not the defaults' server.
    TempDir other;
    // create_directories makes SysInit.ini itself a directory, so reading it fails with "it is a
    // directory".
    std::filesystem::create_directories(other / "conf/SysInit.ini");
    CtlRun r = Ctl("services", other.path());
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "velmoractl services: cannot read the settings file " + other / "conf/SysInit.ini" +
                         ": it is a directory\n");
    std::filesystem::remove(other / "conf/SysInit.ini");
    WriteFile(other / "conf/SysInit.ini", "[Database]\r\nHost=127.0.0.1\r\n");
    ::chmod((other / "conf/SysInit.ini").c_str(), 0);
    // Root reads any file: it gives up the capabilities that let it.
    const std::string drop = ::geteuid() == 0 ? "setpriv --inh-caps=-all --bounding-set=-all " : "";
    // setpriv is first run on true. When that fails, the test is skipped rather than run as root,
    // which could still read the file.
    if (!drop.empty() && std::system("setpriv --bounding-set=-all true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "setpriv cannot drop the capabilities here (util-linux missing or not permitted)";
    }
    // With drop as the prefix, setpriv starts velmoractl without capabilities, so mode 0 blocks
    // root too.
    r = Run("services --app-dir " + other.path(), std::nullopt, drop);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "velmoractl services: cannot read the settings file " + other / "conf/SysInit.ini" +
                         ": Permission denied\n");
}

TEST_F(CliServicesTest, AHungDatabaseIsAnsweredWithinTheDaemonsWait) {
    // A server that takes the connection and never answers: the client's own waits would
    // be 10 s (20 s for add, which also tries the server's "mysql" database); velmoractl
    // waits 2 s for the connection, as the daemon does.
    LoopbackListener silent;
    TempDir hung;
    std::filesystem::create_directories(hung / "conf");
    WriteFile(hung / "conf/SysInit.ini", "[Database]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(silent.port()) + "\r\n");
    for (const char* args : {"services", "add --type Ping --host h"}) {
        const auto begin = std::chrono::steady_clock::now();
        const CtlRun r = Ctl(args, hung.path());
        const auto waited = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(r.code, 3) << args;
        // The command word is whatever comes before the first space: "services" or "add".
        const std::string command = std::string(args).substr(0, std::string(args).find(' '));
        EXPECT_EQ(r.err.rfind("velmoractl " + command + ": cannot connect", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("cannot connect to velmoradb at 127.0.0.1:" + std::to_string(silent.port()) + ": "),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(CountLines(r.err, "\n"), 1) << r.err;
        // 8 s is under the client's own 10 s wait and leaves room above velmoractl's 2 s.
        EXPECT_LT(waited, std::chrono::seconds(8)) << args;
    }
}

TEST_F(CliServicesTest, PasswordsFromAFileOrStandardInput) {
    // --password-stdin takes only the first line, without its newline: "s3cret pass\nnext line\n"
    // gives "s3cret pass".
    CtlRun r = Run("add --type POP3 --host mail.example --set username=bob --password-stdin --app-dir " + app.path(),
                   "s3cret pass\nnext line\n");
    ASSERT_EQ(r.code, 0) << r.err;
    const long long id = std::atoll(r.out.c_str());
    EXPECT_EQ(Stored(id).Get("password"), "s3cret pass");
    EXPECT_EQ(Stored(id).Get("username"), "bob");

    const std::string sid = std::to_string(id);
    WriteFile(app / "pw", "from a file\r\n");
    ::chmod((app / "pw").c_str(), 0600);
    // The file's trailing CR LF is dropped: "from a file\r\n" gives "from a file".
    r = Ctl("update " + sid + " --set-from-file password=" + app / "pw");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Stored(id).Get("password"), "from a file");
    WriteFile(app / "cmd", "two\nlines\n");
    // The --opt=value form. Only the final newline is dropped and the inner one stays:
    // "two\nlines\n" gives "two\nlines".
    r = Ctl("update " + sid + " --set-from-file=command=" + app / "cmd");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Stored(id).Get("command"), "two\nlines");
    // An empty line is an empty password.
    r = Run("update " + sid + " --password-stdin --app-dir " + app.path(), "\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Stored(id).Get("password"), "");

    const ServiceRow before = Stored(id);
    struct Case {
        std::string args;
        std::optional<std::string> input;
        std::string message;
    } cases[] = {
        {"update " + sid + " --password-stdin", "", "velmoractl update: --password-stdin: standard input is empty\n"},
        {"update " + sid + " --password-stdin --set password=x", "y\n",
         "velmoractl update: --password-stdin: \"password\" is given by another option too\n"},
        {"update " + sid + " --set-from-file password=" + app / "none", std::nullopt,
         "velmoractl update: --set-from-file: cannot read " + app / "none" + ": No such file or directory\n"},
        {"update " + sid + " --set-from-file id=" + app / "pw", std::nullopt,
         "velmoractl update: --set-from-file: \"id\" is set by its own option or by the monitor\n"},
        {"update " + sid + " --set-from-file " + app / "pw", std::nullopt,
         "velmoractl update: --set-from-file needs COLUMN=VALUE, not \"" + app / "pw" + "\"\n"},
        {"check --id " + sid + " --password-stdin", "x\n", "velmoractl check: --id runs the stored service as it is"},
    };
    for (const Case& c : cases) {
        // input nullopt means standard input from /dev/null.
        r = Run(c.args + " --app-dir " + app.path(), c.input);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << "\n" << r.err;
    }
    EXPECT_EQ(Stored(id).Columns(), before.Columns());

    // check: the password reaches the probe (a MySQL login on the real server).
    const std::string user = "cli_pw_" + std::to_string(::getpid());
    db.Execute("create user '" + user + "'@'%' identified by 'Pass word 1'");
    const std::string mysql = "check --type MySQL --host 127.0.0.1 --port " + std::to_string(ServerPort("mariadb")) +
                              " --set username=" + user + " --set database_name=information_schema --password-stdin";
    // Exit 0 when the MySQL login succeeds and 1 when it fails. The space in the password shows
    // the whole line is passed on.
    r = Run(mysql, "Pass word 1\n");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    r = Run(mysql, "wrong\n");
    EXPECT_EQ(r.code, 1) << r.out;
    WriteFile(app / "mysql.pw", "Pass word 1\n");
    // The --port= form, with the password read from a file this time.
    r = Run("check --type MySQL --host 127.0.0.1 --port=" + std::to_string(ServerPort("mariadb")) + " --set username=" +
            user + " --set database_name=information_schema --set-from-file password=" + app / "mysql.pw");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    db.Execute("drop user '" + user + "'@'%'");
}

// An SNMP service from the command line: the type's defaults, its columns by --set, the
// form's refusals, and an update that changes only the named column.
TEST_F(CliServicesTest, SnmpServicesByAddAndUpdate) {
    // SNMP fills port 161, timeout 5000, version 2c and community public. 'snmp_operator=>=' is
    // single-quoted so the shell does not take > as a redirection.
    const long long id = Add("--type SNMP --host ups.example --set snmp_oid=1.3.6.1.2.1.33.1.2.4.0 "
                             "--set 'snmp_operator=>=' --set snmp_value=90");
    ServiceRow row = Stored(id);
    EXPECT_EQ(row.Get("service"), "SNMP");
    EXPECT_EQ(row.Get("port"), "161");
    EXPECT_EQ(row.Get("timeout"), "5000");
    EXPECT_EQ(row.Get("snmp_version"), "2c");
    EXPECT_EQ(row.Get("snmp_community"), "public");
    EXPECT_EQ(row.Get("snmp_oid"), "1.3.6.1.2.1.33.1.2.4.0");
    EXPECT_EQ(row.Get("snmp_operator"), ">=");
    EXPECT_EQ(row.Get("snmp_value"), "90");

    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"add --type SNMP --host h", "velmoractl add: SNMP OID field is empty.\n"},
        {"add --type SNMP --host h --set snmp_oid=sysUpTime.0",
         "velmoractl add: SNMP OID must be numeric and dotted, e.g. 1.3.6.1.2.1.1.3.0.\n"},
        {"add --type SNMP --host h --set snmp_oid=1.3.6.1 --set snmp_version=3",
         "velmoractl add: SNMPv3 user name required.\n"},
        {"add --type SNMP --host h --set snmp_oid=1.3.6.1 --set 'snmp_operator=<' --set snmp_value=lots",
         "velmoractl add: SNMP Value must be a number for the operator <.\n"},
        {"update " + std::to_string(id) + " --set snmp_auth_protocol=SHA --set snmp_version=3 --set snmp_user=ops "
                                          "--set snmp_auth_password=short",
         "velmoractl update: SNMPv3 authentication password must be at least 8 characters.\n"},
    };
    for (const Case& c : cases) {
        const CtlRun r = Ctl(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << "\n" << r.err;
    }
    // Only the first add was stored, so none of the refused adds wrote a row.
    EXPECT_EQ(Count("service"), 1);

    // Only snmp_value changes, while operator and OID keep their stored values.
    const CtlRun up = Ctl("update " + std::to_string(id) + " --set snmp_value=95");
    ASSERT_EQ(up.code, 0) << up.err;
    row = Stored(id);
    EXPECT_EQ(row.Get("snmp_value"), "95");
    EXPECT_EQ(row.Get("snmp_operator"), ">=");
    EXPECT_EQ(row.Get("snmp_oid"), "1.3.6.1.2.1.33.1.2.4.0");
}

// --parent on add and update, the parents in services --json, and a cycle refused with exit 1
// and nothing written.
TEST_F(CliServicesTest, ParentsAreStoredShownAndACycleIsRefused) {
    const long long router = Add("--type Ping --host 10.0.0.1");
    // Each --parent adds one row to service_parent. app is given two, web before router.
    const long long web = Add("--type TCP --host 10.0.0.2 --port 80 --parent " + std::to_string(router));
    const long long app = Add("--type TCP --host 10.0.0.3 --port 81 --parent " + std::to_string(web) + " --parent " +
                              std::to_string(router));
    // The parent ids of one service, ascending and joined by commas. It returns "" when the
    // service has none.
    const auto parents = [&](long long id) {
        std::string out;
        for (const DbRow& r : db.Query("select parent_id from service_parent where service_id=" + std::to_string(id) +
                                       " order by parent_id")) {
            out += (out.empty() ? "" : ",") + r.Get("parent_id");
        }
        return out;
    };
    EXPECT_EQ(parents(web), std::to_string(router));
    EXPECT_EQ(parents(app), std::to_string(router) + "," + std::to_string(web));

    CtlRun r = Ctl("services --json");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("{\"id\": " + std::to_string(app) + ","), std::string::npos);
    // services --json lists app's parents in ascending id order: router, then web.
    EXPECT_NE(r.out.find("\"parents\": [" + std::to_string(router) + ", " + std::to_string(web) + "]}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"parents\": []}"), std::string::npos) << r.out; // the router

    // router -> app -> web -> router, and a service that is its own parent: refused.
    for (const std::string& args : {"update " + std::to_string(router) + " --title loop --parent " + std::to_string(app),
                                    "update " + std::to_string(web) + " --parent " + std::to_string(web)}) {
        // Both updates would close a loop, and both give exit 1.
        r = Ctl(args);
        EXPECT_EQ(r.code, 1) << args;
        EXPECT_NE(r.err.find("A service cannot depend on itself or on a service that depends on it."), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(parents(router), "");
    EXPECT_EQ(parents(web), std::to_string(router));
    // The --title in the refused update was not stored either. router was added without a title,
    // so its title stays "".
    EXPECT_EQ(Stored(router).Get("title"), ""); // the update as a whole was refused

    // An unknown parent is refused on add with no service stored; "none" clears the parents.
    const long long services = Count("service");
    // An unknown parent gives exit 1, and no service row is left behind.
    r = Ctl("add --type Ping --host 10.0.0.9 --parent 9999");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("No service with id 9999."), std::string::npos) << r.err;
    EXPECT_EQ(Count("service"), services);
    // --parent none removes all of app's parents.
    EXPECT_EQ(Ctl("update " + std::to_string(app) + " --parent none").code, 0);
    EXPECT_EQ(parents(app), "");
    // Removing a service removes its dependencies.
    EXPECT_EQ(Ctl("remove " + std::to_string(router)).code, 0);
    // Removing router also removed web's link to it.
    EXPECT_EQ(parents(web), "");
}

// The rule columns by --set: stored by add and update, checked with the forms' messages.
TEST_F(CliServicesTest, CheckRuleColumnsBySetAreStoredAndChecked) {
    // The single quotes keep the space, the parentheses and the | away from the shell.
    const long long id = Add("--type URL --host web.example/health --hourly 5 --set cert_warn_days=30 "
                             "--set 'content_match=Status: (OK|fine)' --set content_match_regex=y "
                             "--set response_limit_ms=1500");
    ServiceRow row = Stored(id);
    EXPECT_EQ(row.Get("cert_warn_days"), "30");
    EXPECT_EQ(row.Get("content_match"), "Status: (OK|fine)");
    EXPECT_EQ(row.Get("content_match_regex"), "y");
    EXPECT_EQ(row.Get("content_match_absent"), "n");  // not named: the column's off value
    EXPECT_EQ(row.Get("response_limit_ms"), "1500");

    // Each update is refused with exit 2. The stored values checked after the loop stay as they
    // were.
    const std::pair<std::string, std::string> refused[] = {
        {"--set cert_warn_days=-1", "Certificate Warning Days must be a number from 0 to 3650."},
        {"--set cert_warn_days=4000", "Certificate Warning Days must be a number from 0 to 3650."},
        {"--set response_limit_ms=99999999", "Response Time Limit must be a number from 0 to 3600000 ms."},
        {"--set 'content_match=Status: (OK'", "Content Match: invalid regular expression: missing ): Status: (OK"},
    };
    for (const auto& [args, message] : refused) {
        const CtlRun r = Ctl("update " + std::to_string(id) + " " + args);
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    row = Stored(id);
    EXPECT_EQ(row.Get("cert_warn_days"), "30");
    EXPECT_EQ(row.Get("content_match"), "Status: (OK|fine)");

    // 0 is the lowest accepted number of warning days.
    const CtlRun r = Ctl("update " + std::to_string(id) + " --set content_match_absent=y --set cert_warn_days=0");
    EXPECT_EQ(r.code, 0) << r.err;
    row = Stored(id);
    EXPECT_EQ(row.Get("content_match_absent"), "y");
    EXPECT_EQ(row.Get("cert_warn_days"), "0");
}
