// velmoractl pollers against the real database server: the table and the JSON, alive judged
// by the server's clock, and a database without the table.
#include "tests/integration/store/StoreDbTest.h"

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Each test gets the database and a settings file pointing velmoractl at it. The test inserts the
// poller rows itself.
class CliPollersTest : public StoreDbTest {
protected:
    void SetUp() override {
        StoreDbTest::SetUp();
        std::filesystem::create_directories(app / "conf");
        WriteFile(app / "conf/SysInit.ini",
                  "[Database]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(ServerPort("mariadb")) + "\r\n");
        ASSERT_TRUE(db.OpenAtStart());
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

TEST_F(CliPollersTest, ListsThePollersAsATableAndAsJson) {
    // One alive, one whose heartbeat is 31 s old, one with a name that needs escaping.
    db.Execute("insert into poller (name,host,pid,version,started_at,heartbeat_at,services) values "
               "('web01','web01.example',100,'1.0','2026-12-01 10:00:00',NOW(),312),"
               "('web02','web02.example',200,'1.0','2026-12-01 10:00:00',NOW() - INTERVAL 31 SECOND,288),"
               "('a\"b','h',300,'1.0','2026-12-01 10:00:00','2026-12-01 10:00:00',0)");
    // NOW() is the database server's clock, not the test machine's. The heartbeats are read back
    // as the server formatted them, and the expected output uses those strings.
    const std::string beat =
        db.Query("select DATE_FORMAT(heartbeat_at,'%Y-%m-%d %H:%i:%s') as t from poller where name='web01'")[0].Get("t");
    const std::string stale =
        db.Query("select DATE_FORMAT(heartbeat_at,'%Y-%m-%d %H:%i:%s') as t from poller where name='web02'")[0].Get("t");

    Outcome r = Ctl("pollers --json");
    ASSERT_EQ(r.code, 0) << r.err;
    // Rows come in name order, not insertion order, so a"b is first. Its quote is escaped as \" in
    // JSON. The heartbeat 31 s old is reported as not alive.
    EXPECT_EQ(r.out, "[\n"
                     "  {\"name\": \"a\\\"b\", \"host\": \"h\", \"heartbeat_at\": \"2026-12-01 10:00:00\", "
                     "\"alive\": false, \"services\": 0},\n"
                     "  {\"name\": \"web01\", \"host\": \"web01.example\", \"heartbeat_at\": \"" + beat +
                         "\", \"alive\": true, \"services\": 312},\n"
                     "  {\"name\": \"web02\", \"host\": \"web02.example\", \"heartbeat_at\": \"" + stale +
                         "\", \"alive\": false, \"services\": 288}\n"
                     "]\n");

    r = Ctl("pollers");
    ASSERT_EQ(r.code, 0) << r.err;
    // Each column is padded to its widest value, header included. In the table the name a"b
    // appears unescaped.
    EXPECT_EQ(r.out, "Name   Host           Last heartbeat       Alive  Services\n"
                     "a\"b    h              2026-12-01 10:00:00  no     0\n"
                     "web01  web01.example  " + beat + "  yes    312\n"
                     "web02  web02.example  " + stale + "  no     288\n");

    // --all is not an option of pollers, so it is refused with exit 2.
    EXPECT_EQ(Ctl("pollers --all").code, 2);

    // No poller yet, and a database made before pollers existed: an empty list.
    db.Execute("delete from poller");
    EXPECT_EQ(Ctl("pollers --json").out, "[]\n");
    // With the poller table dropped, velmoractl still exits 0 and prints only the header, with
    // each column as wide as its heading.
    db.Execute("drop table poller");
    r = Ctl("pollers");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Name  Host  Last heartbeat  Alive  Services\n");
}
