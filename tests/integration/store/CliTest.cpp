// velmoractl import and services against the real server.
#include "StoreDbTest.h"

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Exit status and captured standard output of one velmoractl run. The code stays -1 when the
// command could not be started or did not exit normally.
struct CtlRun {
    int code = -1;
    std::string out;
};

// Runs the built velmoractl through the shell with stderr thrown away, and reads its stdout in
// 4096-byte chunks until end of file. The args are pasted into the command line as they stand.
CtlRun Ctl(const std::string& args) {
    const std::string cmd = BinaryDir() + "/cli/velmoractl " + args + " 2>/dev/null";
    CtlRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        return r;
    }
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) {
        r.out.append(buf, n);
    }
    const int st = ::pclose(p);
    // A process ended by a signal maps to -1, the same as a failed popen, so it never matches an
    // expected exit code.
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class CliTest : public StoreDbTest {
protected:
    // Each test gets a fresh app folder whose conf/SysInit.ini points the tool at the MariaDB
    // fixture on loopback. The file is written with CRLF line ends, and the tool finds it through
    // --app-dir.
    void SetUp() override {
        StoreDbTest::SetUp();
        std::filesystem::create_directories(app / "conf");
        WriteFile(app / "conf/SysInit.ini",
                  "[Database]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(ServerPort("mariadb")) + "\r\n");
    }
    TempDir app;
};

TEST_F(CliTest, ImportIntoADatabaseFromBeforeTheTitleColumnUpgradesItFirst) {
    {
        ZUVOzedovUzivara db;
        ASSERT_TRUE(db.OpenAtStart());
        // Drops the title column so the table looks like one from before that column existed. The
        // import below must add the column back before storing, since the final count selects by
        // title.
        db.Execute("ALTER TABLE velmoradb.service DROP title");
    }
    WriteFile(app / "s.csv", "1,7,5,Web,1,10.0.0.9,80,3,1,,,\n2,0,15,Mail,3,mx,25,1,1,,,\n");
    const CtlRun r = Ctl("import csv " + app / "s.csv" + " --app-dir " + app.path());
    EXPECT_EQ(r.code, 0) << r.out;
    // Both records have a host, so neither is skipped.
    EXPECT_EQ(r.out, "stored 2 service(s), skipped 0\n");
    EXPECT_EQ(admin.Query("select count(*) as n from velmoradb.service where title in "
                          "(\"Web\",\"Mail\")")[0].GetInt("n"),
              2);
}

TEST_F(CliTest, ImportThenList) {
    WriteFile(app / "s.csv", "1,7,5,Web,1,HTTP://10.0.0.9/Status,80,3,1,,,\n"
                             "1,1,1,NoHost,3,,22,1,1,,,\n"
                             "3,0,10,Ping \"me\",2,alpha,0,1,1,,,\n");
    CtlRun r = Ctl("import csv " + app / "s.csv" + " --app-dir " + app.path());
    EXPECT_EQ(r.code, 0) << r.out;
    // The second CSV line has an empty host field, so it is skipped with the reason printed; the
    // other two lines are stored.
    EXPECT_EQ(r.out, "stored 2 service(s), skipped 1\n"
                     "  skipped line 2: no host (the sixth field is empty or missing)\n");

    WriteFile(app / "service.xml", "<s><i><service>TCP</service><ip>beta</ip><port>22</port>"
                                   "<title>Ssh</title><schedule_by>Hourly</schedule_by>"
                                   "<schedule_minute>07</schedule_minute></i></s>");
    r = Ctl("import xml " + app / "service.xml" + " --app-dir " + app.path());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "stored 1 service(s), skipped 0\n");

    r = Ctl("services --app-dir " + app.path());
    EXPECT_EQ(r.code, 0);
    // Splits the listing at each newline, so text after the last newline is dropped. Four lines
    // means the header plus the three imported services.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> v;
        size_t s = 0;
        for (size_t p; (p = r.out.find('\n', s)) != std::string::npos; s = p + 1) {
            v.push_back(r.out.substr(s, p - s));
        }
        return v;
    }();
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_TRUE(lines[0].starts_with("Title")) << lines[0];
    for (const char* h : {"Service", "IP", "Port", "Schedule", "Con Error", "Last Access", "Result"}) {
        EXPECT_NE(lines[0].find(h), std::string::npos) << h;
    }
    // Sorted by ip: 10.0.0.9/status, alpha, beta.
    EXPECT_TRUE(lines[1].starts_with("Web ")) << lines[1];
    // Method 1 with hour 7 and minute 5 is shown as a daily time.
    EXPECT_NE(lines[1].find("Daily on 07:05"), std::string::npos);
    EXPECT_TRUE(lines[2].starts_with("Ping \"me\"")) << lines[2];
    EXPECT_NE(lines[2].find("---"), std::string::npos);
    // Method 3 with minute 10 is shown as an interval.
    EXPECT_NE(lines[2].find("every 10 min"), std::string::npos);
    EXPECT_NE(lines[3].find("Hourly on 07 min"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("Unknown"), std::string::npos);

    r = Ctl("services --json --app-dir " + app.path());
    EXPECT_EQ(r.code, 0);
    // In the JSON, the Web row has id 1 and its ip is given as stored, lowercased and without the
    // scheme. Port and con_error are given as strings.
    EXPECT_TRUE(r.out.starts_with("[\n  {\"id\": 1, \"title\": \"Web\", \"service\": \"URL\", \"ip\": "
                                  "\"10.0.0.9/status\", \"port\": \"80\", \"schedule\": \"Daily on 07:05\", "
                                  "\"con_error\": \"0\", \"last_access\": \""))
        << r.out;
    // A double quote inside a title is escaped with a backslash in the JSON.
    EXPECT_NE(r.out.find("\"title\": \"Ping \\\"me\\\"\""), std::string::npos) << r.out;
}

TEST_F(CliTest, BadUsageAndUnreachableDatabase) {
    // Usage errors (no file, unknown format, unknown option) exit with 2, an unreadable file exits
    // with 1, and a database that cannot be reached exits with 3.
    EXPECT_EQ(Ctl("import --app-dir " + app.path()).code, 2);
    EXPECT_EQ(Ctl("import pdf x --app-dir " + app.path()).code, 2);
    EXPECT_EQ(Ctl("services --wide --app-dir " + app.path()).code, 2);
    CtlRun r = Ctl("import csv " + app / "missing.csv" + " --app-dir " + app.path());
    EXPECT_EQ(r.code, 1);
    // Same host and port but a wrong password, so only the login fails.
    WriteFile(app / "conf/SysInit.ini", "[Database]\r\nHost=127.0.0.1\r\nPort=" +
                                            std::to_string(ServerPort("mariadb")) + "\r\nDBPassword=wrong\r\n");
    // A database that refuses the login counts as one that cannot be reached.
    EXPECT_EQ(Ctl("services --app-dir " + app.path()).code, 3);
}

} // namespace
