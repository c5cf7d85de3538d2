// The MySQL check against the test MariaDB server: a monitoring login with a password,
// wrong credentials, an unknown and an empty database, and servers that refuse or never answer.
#include "LoopbackServers.h"
#include "checks/ThreadDBMySQLCheck.h"
#include "tests/support/FakeMySqlServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstring>

using namespace velmora;

namespace {
const char* kUser = "velmon";
const char* kPassword = "mon pass 'quoted'";
const char* kDatabase = "velmora_mon_check";

class MySqlCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        MYSQL* c = mysql_init(nullptr);
        ASSERT_TRUE(mysql_real_connect(c, "127.0.0.1", "root", "", nullptr,
                                       static_cast<unsigned>(test::ServerPort("mariadb")), nullptr, 0))
            << mysql_error(c);
        char escaped[128];
        mysql_real_escape_string(c, escaped, kPassword, std::strlen(kPassword));
        const std::string statements[] = {
            std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase,
            std::string("CREATE USER IF NOT EXISTS '") + kUser + "'@'127.0.0.1' IDENTIFIED BY '" + escaped + "'",
            std::string("GRANT SELECT ON ") + kDatabase + ".* TO '" + kUser + "'@'127.0.0.1'",
        };
        for (const auto& s : statements) ASSERT_EQ(mysql_query(c, s.c_str()), 0) << mysql_error(c);
        mysql_close(c);
    }

    static ThreadDBMySQLCheck Make(std::string port, std::string db, std::string user, std::string password) {
        return ThreadDBMySQLCheck(CheckContext{}, "127.0.0.1", std::move(port),
                                  {std::move(db), std::move(user), std::move(password), ""});
    }
};
} // namespace

TEST_F(MySqlCheck, LoginOutcomesAndTexts) {
    const std::string port = std::to_string(test::ServerPort("mariadb"));
    const std::string at = "[127.0.0.1:" + port + "@";

    auto ok = Make(port, kDatabase, kUser, kPassword);
    ok.Execute();
    EXPECT_TRUE(ok.passed);
    EXPECT_EQ(ok.status, "Passed");
    EXPECT_EQ(ok.result_text, at + kDatabase + " MySQL Connection Succeed]");

    // An empty database name is handed over as it is: nothing stands after "@".
    auto noDb = Make(port, "", kUser, kPassword);
    noDb.Execute();
    EXPECT_EQ(noDb.result_text, at + " MySQL Connection Succeed]");

    // The server's own refusal stands between "Error:" and "]".
    auto wrong = Make(port, kDatabase, kUser, "not it");
    wrong.Execute();
    EXPECT_FALSE(wrong.passed);
    EXPECT_EQ(wrong.status, "Failed");
    const std::string lead = at + kDatabase + " MySQL Connection Error:Access denied for user 'velmon'@";
    EXPECT_EQ(wrong.result_text.rfind(lead, 0), 0u) << wrong.result_text;
    EXPECT_EQ(wrong.result_text.back(), ']');
    EXPECT_GE(wrong.response_time, 0);

    auto unknown = Make(port, "no_such_db_here", kUser, kPassword);
    unknown.Execute();
    EXPECT_FALSE(unknown.passed);
    EXPECT_NE(unknown.result_text.find("@no_such_db_here MySQL Connection Error:"), std::string::npos);
    EXPECT_NE(unknown.result_text.find("no_such_db_here"), unknown.result_text.rfind("no_such_db_here"))
        << "the driver's message names the database: " << unknown.result_text;
}

TEST_F(MySqlCheck, RefusingAndSilentServersFailWithinTheLimits) {
    int closedPort = 0;
    ::close(test::BindLoopback(SOCK_STREAM, closedPort));
    auto refused = Make(std::to_string(closedPort), "db", "u", "p");
    refused.Execute();
    EXPECT_FALSE(refused.passed);
    EXPECT_EQ(refused.result_text.rfind("[127.0.0.1:" + std::to_string(closedPort) + "@db MySQL Connection Error:", 0), 0u)
        << refused.result_text;

    // Accepts and never says a word: the read limit ends the login.
    test::TcpServer silent([](int, const std::atomic<bool>& stop) {
        for (int i = 0; i < 60 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    auto quiet = Make(std::to_string(silent.port()), "db", "u", "p");
    quiet.SetTimeLimits(1, 1);
    quiet.Execute();
    EXPECT_FALSE(quiet.passed);
    EXPECT_LT(quiet.response_time, 3000);
    EXPECT_EQ(quiet.result_text.rfind("[127.0.0.1:" + std::to_string(silent.port()) + "@db MySQL Connection Error:", 0), 0u)
        << quiet.result_text;
}

// A missing host or port is named like in every other check, also where the client library
// would quietly go to localhost or to 3306 (an empty host with the server's port would log in).
TEST_F(MySqlCheck, MissingHostOrPortIsNamedLikeOtherChecks) {
    const std::string port = std::to_string(test::ServerPort("mariadb"));
    struct Case {
        std::string host, port, expected;
    };
    const Case cases[] = {
        {"127.0.0.1", "0", "[127.0.0.1:0@" + std::string(kDatabase) + " MySQL Connection Error:ERR10002 Port required]"},
        {"127.0.0.1", "", "[127.0.0.1:@" + std::string(kDatabase) + " MySQL Connection Error:ERR10002 Port required]"},
        {"127.0.0.1", "33o6", "[127.0.0.1:33o6@" + std::string(kDatabase) + " MySQL Connection Error:ERR10002 Port required]"},
        {"", port, "[:" + port + "@" + kDatabase + " MySQL Connection Error:ERR10001 Host/IP required]"},
        {"127.0.0.1", "70000",
         "[127.0.0.1:70000@" + std::string(kDatabase) + " MySQL Connection Error:Port 70000 is out of range (1 to 65535).]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + ":" + c.port);
        ThreadDBMySQLCheck check(CheckContext{}, c.host, c.port, {kDatabase, kUser, kPassword, ""});
        check.Execute();
        EXPECT_FALSE(check.passed);
        EXPECT_EQ(check.status, "Failed");
        EXPECT_EQ(check.result_text, c.expected);
    }
}

// A server that asks for the password in clear text (as PAM or LDAP accounts do) fails the
// check before the password is sent; one that switches to a hashed plugin logs in.
TEST_F(MySqlCheck, ClearTextRequestRefusedBeforeThePasswordIsSent) {
    using Ask = test::FakeMySqlServer::Ask;
    const std::string password = "check-pw-never-in-clear";
    struct Case {
        Ask ask;
        const char* ending;
    } cases[] = {
        {Ask::SwitchToClearText, " MySQL Connection Error:the server asked for the password in clear text; refused]"},
        {Ask::GreetWithClearText, " MySQL Connection Error:the server asked for the password in clear text; refused]"},
        {Ask::SwitchToDialog, " MySQL Connection Error:the server asked for the password in clear text; refused]"},
        {Ask::SwitchToNative, " MySQL Connection Succeed]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ask));
        test::FakeMySqlServer server(c.ask);
        auto check = Make(std::to_string(server.port()), "shop", "monitor", password);
        check.Execute();
        EXPECT_EQ(check.result_text, "[127.0.0.1:" + std::to_string(server.port()) + "@shop" + c.ending);
        EXPECT_EQ(check.passed, c.ask == Ask::SwitchToNative);
        EXPECT_EQ(server.Received().find(password), std::string::npos);
    }
}

// The real server with an account that authenticates through PAM: the server asks for the
// password through the dialog plugin, in clear text, and the check refuses.
TEST_F(MySqlCheck, RealServerWithPamAccountIsRefused) {
    if (const std::string why = test::PamLoginSkipReason(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    MYSQL* c = mysql_init(nullptr);
    ASSERT_TRUE(mysql_real_connect(c, "127.0.0.1", "root", "", nullptr,
                                   static_cast<unsigned>(test::ServerPort("mariadb")), nullptr, 0))
        << mysql_error(c);
    const bool pluginThere = mysql_query(c, "INSTALL SONAME 'auth_pam'") == 0 || mysql_errno(c) == 1968 /* loaded */;
    if (!pluginThere) {
        const std::string why = mysql_error(c);
        mysql_close(c);
        GTEST_SKIP() << "the server's PAM plugin cannot be loaded here: " << why;
    }
    ASSERT_EQ(mysql_query(c, "CREATE USER IF NOT EXISTS 'velmon_pam'@'127.0.0.1' IDENTIFIED VIA pam USING 'velmora-test'"), 0)
        << mysql_error(c);
    const std::string port = std::to_string(test::ServerPort("mariadb"));
    auto check = Make(port, kDatabase, "velmon_pam", "pam password");
    check.Execute();
    EXPECT_FALSE(check.passed);
    EXPECT_EQ(check.result_text, "[127.0.0.1:" + port + "@" + kDatabase +
                                     " MySQL Connection Error:the server asked for the password in clear text; refused]");
    mysql_query(c, "DROP USER IF EXISTS 'velmon_pam'@'127.0.0.1'");
    mysql_close(c);
}
