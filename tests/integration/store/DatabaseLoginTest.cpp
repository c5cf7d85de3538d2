// The program's own connection: a server that wants the password in clear text is refused
// before the password is sent (a fixture server, as no real one asks so without PAM or LDAP
// set up), and TLS to the real server with its certificate verified.
#include "StoreDbTest.h"

#include "foundation/IniFile.h"
#include "foundation/Messages.h"
#include "tests/support/FakeMySqlServer.h"
#include "tests/support/TestSupport.h"

#include <mysql.h>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr const char* kPassword = "pw-never-in-clear";

ConnectionParams FakeServer(const FakeMySqlServer& server) {
    ConnectionParams p;
    p.host = "127.0.0.1";
    p.port = static_cast<unsigned>(server.port());
    p.user = "monitor";
    p.password = kPassword;
    p.database = "velmoradb";
    return p;
}

bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

} // namespace

TEST(DatabaseLogin, ClearTextRequestRefusedBeforeThePasswordIsSent) {
    using Ask = FakeMySqlServer::Ask;
    InitDatabaseClient();
    for (const Ask ask : {Ask::SwitchToClearText, Ask::GreetWithClearText, Ask::SwitchToDialog}) {
        SCOPED_TRACE(static_cast<int>(ask));
        // The fixture sees the password of a client that does not refuse.
        {
            FakeMySqlServer server(ask);
            MYSQL* raw = mysql_init(nullptr);
            const unsigned tcp = MYSQL_PROTOCOL_TCP;
            mysql_options(raw, MYSQL_OPT_PROTOCOL, &tcp);
            EXPECT_NE(mysql_real_connect(raw, "127.0.0.1", "monitor", kPassword, nullptr,
                                         static_cast<unsigned>(server.port()), nullptr, 0),
                      nullptr)
                << mysql_error(raw);
            mysql_close(raw);
            EXPECT_TRUE(Contains(server.Received(), kPassword));
        }
        // The program's connection refuses, with and without TLS asked for (this server
        // offers none), and nothing of the password reaches the server.
        for (const bool tls : {false, true}) {
            FakeMySqlServer server(ask);
            ConnectionParams p = FakeServer(server);
            p.tls.on = tls;
            ZUVOzedovUzivara db;
            try {
                db.Open(p);
                ADD_FAILURE() << "logged in";
            } catch (const DatabaseError& e) {
                // With TLS asked for, this server (which offers none) is refused even earlier.
                EXPECT_EQ(std::string(e.what()), tls ? "TLS/SSL error: SSL is required, but the server does not support it"
                                                     : kClearTextRefused);
            }
            EXPECT_FALSE(db.IsOpen());
            EXPECT_EQ(server.Answered(), 0);
            EXPECT_FALSE(Contains(server.Received(), kPassword));
        }
    }
}

TEST(DatabaseLogin, ClearTextRefusalIsLoggedAsConnectionFailure) {
    AppDirScope scope;
    FakeMySqlServer server(FakeMySqlServer::Ask::SwitchToClearText);
    TInitSettings& s = InitSettings();
    s.Host = "127.0.0.1";
    s.Port = std::to_string(server.port());
    s.DBUsername = "monitor";
    s.DBPassword = kPassword;
    ZUVOzedovUzivara db;
    EXPECT_FALSE(db.ConnectDatabase(false));
    EXPECT_EQ(CountLines(scope.LogText(), msg::WithError(msg::ERR00101, kClearTextRefused)), 1) << scope.LogText();
    EXPECT_FALSE(Contains(server.Received(), kPassword));
}

class DatabaseTlsTest : public StoreDbTest {
protected:
    void SetUp() override {
        StoreDbTest::SetUp();
        ca = ServerValue("mariadb", "TLSCA");
        ASSERT_FALSE(ca.empty()) << "the mariadb fixture offers no TLS";
        // An account that the server lets in over TLS only.
        admin.Execute("create user if not exists 'velmora_tls'@'127.0.0.1' identified by 'tls pass' require ssl");
        admin.Execute("grant all privileges on velmoradb.* to 'velmora_tls'@'127.0.0.1'");
        admin.Execute("grant select on mysql.* to 'velmora_tls'@'127.0.0.1'");
    }
    void TearDown() override { admin.Execute("drop user if exists 'velmora_tls'@'127.0.0.1'"); }

    static ConnectionParams TlsUser() {
        ConnectionParams p = TestServerParams("mysql");
        p.user = "velmora_tls";
        p.password = "tls pass";
        return p;
    }

    std::string ca;
};

TEST_F(DatabaseTlsTest, VerifiedTlsToTheRealServer) {
    // Settings: both keys read, off when absent, never written back.
    const IniFile f = IniFile::FromText("[Database]\nHost=127.0.0.1\nTLS=1\nTLSCA=" + ca + "\n");
    TInitSettings read;
    ReadSettingsFile(f, ProgramVariant::Service, read);
    EXPECT_TRUE(read.TLS);
    EXPECT_EQ(read.TLSCA, ca);
    const IniFile none = IniFile::FromText("[Database]\nHost=127.0.0.1\n");
    TInitSettings off;
    ReadSettingsFile(none, ProgramVariant::Service, off);
    EXPECT_FALSE(off.TLS);
    IniFile written;
    WriteSettingsFile(read, ProgramVariant::Console, written);
    EXPECT_FALSE(Contains(written.Text(), "TLS"));

    // From the settings to an encrypted connection.
    TInitSettings& s = InitSettings();
    s.DBUsername = "velmora_tls";
    s.DBPassword = "tls pass";
    s.TLS = true;
    s.TLSCA = ca;
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.ConnectDatabase(true)) << scope.LogText();
    const DbResult cipher = db.Query("show session status like 'Ssl_cipher'");
    ASSERT_EQ(cipher.size(), 1u);
    EXPECT_FALSE(cipher[0].At(1).empty());
    db.Close();
    // The CA given as a folder prepared with "openssl rehash".
    TempDir folder;
    ASSERT_EQ(std::system(("cp " + ca + " " + folder.path() + "/ && openssl rehash " + folder.path() +
                           " >/dev/null 2>&1").c_str()),
              0);
    ConnectionParams viaFolder = TlsUser();
    viaFolder.tls = {true, folder.path()};
    EXPECT_NO_THROW(db.Open(viaFolder));
    db.Close();

    // Without TLS the account is refused by the server.
    s.TLS = false;
    EXPECT_FALSE(db.ConnectDatabase(true));
}

TEST_F(DatabaseTlsTest, UntrustedCertificateOrNameRefused) {
    TempDir other;
    ASSERT_EQ(std::system(("bash " + SourceDir() + "/tests/servers/testca.sh " + other.path()).c_str()), 0);
    struct Case {
        std::string ca;
        std::string host;
    } cases[] = {
        {other.path() + "/ca.pem", "127.0.0.1"},  // another CA
        {"", "127.0.0.1"},                        // the system's roots
        {ca, "127.1"},                            // the right CA, a name the certificate lacks
    };
    // 127.1 is 127.0.0.1 spelt short: without TLS it reaches the server.
    ConnectionParams shortName = TestServerParams();
    shortName.host = "127.1";
    ZUVOzedovUzivara plain;
    ASSERT_NO_THROW(plain.Open(shortName));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ca + " " + c.host);
        ConnectionParams p = TlsUser();
        p.host = c.host;
        p.tls = {true, c.ca};
        ZUVOzedovUzivara db;
        try {
            db.Open(p);
            ADD_FAILURE() << "logged in";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("TLS/SSL error: ", 0), 0u) << e.what();
        }
        EXPECT_FALSE(db.IsOpen());
    }
}

// A real account that authenticates through PAM (the server asks for the dialog plugin):
// refused without TLS; over verified TLS the password is answered, and PAM decides (it knows
// no such user here, so the server denies the login).
TEST_F(DatabaseTlsTest, ClearTextOnlyOverVerifiedTls) {
    if (const std::string why = test::PamLoginSkipReason(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    try {
        admin.Execute("INSTALL SONAME 'auth_pam'");
    } catch (const DatabaseError& e) {
        if (e.code() != 1968 /* already installed */) {
            GTEST_SKIP() << "no PAM plugin in the server here: " << e.what();
        }
    }
    admin.Execute("create user if not exists 'velmora_pam'@'127.0.0.1' identified via pam using 'velmora-test'");
    ConnectionParams p = TestServerParams();
    p.user = "velmora_pam";
    p.password = "pam password";
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls);
        p.tls = {tls, ca};
        ZUVOzedovUzivara db;
        try {
            db.Open(p);
            ADD_FAILURE() << "logged in";
        } catch (const DatabaseError& e) {
            if (tls) {
                EXPECT_EQ(std::string(e.what()).rfind("Access denied for user 'velmora_pam'", 0), 0u) << e.what();
            } else {
                EXPECT_STREQ(e.what(), kClearTextRefused);
            }
        }
    }
    admin.Execute("drop user if exists 'velmora_pam'@'127.0.0.1'");
}
