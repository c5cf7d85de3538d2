// One trust policy for both TLS stacks: with peer verification on and no root file or
// folder, the own TLS layer (TCP check) and libcurl (URL check) both trust the system's roots,
// and nothing else. The system's roots are pointed at a test certificate through OpenSSL's
// SSL_CERT_FILE / SSL_CERT_DIR, which is how the default paths can be chosen without root.
#include "FixtureServers.h"
#include "checks/CheckBuilders.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace velmora {
namespace {

ServiceRow TlsRow(const char* type, const std::string& ip, int port) {
    ServiceRow row;
    row.Set("service", type);
    row.Set("ip", ip);
    row.Set("port", std::to_string(port));
    row.Set("timeout", "2000");
    row.Set("read_timeout", "2000");
    row.Set("url_method", "Get");
    row.Set("ssl_enable", "y");
    row.Set("ssl_method", "1");
    row.Set("ssl_peer", "y");
    row.Set("ssl_fail", "n");
    row.Set("ssl_once", "n");
    return row;
}

std::string RunRow(const ServiceRow& row) {
    auto check = BuildCheck(row);
    check->Execute();
    return check->result_text;
}

TEST(TlsTrust, BothStacksUseTheSystemRootsWhenVerifyingWithoutRoots) {
    const std::string dir = (std::filesystem::temp_directory_path() / "velmora-tls-trust").string();
    std::filesystem::create_directories(dir);
    test::MakeSelfSignedCert(dir);
    test::TlsFixtureServer server(dir + "/cert.pem", dir + "/key.pem", "220 ready\r\n");
    const std::string p = std::to_string(server.Port());
    const std::string url = "https://127.0.0.1:" + p + "/";
    ::setenv("SSL_CERT_DIR", (dir + "/no-such-folder").c_str(), 1);

    // The system's roots hold the server's certificate: both handshakes succeed.
    ::setenv("SSL_CERT_FILE", (dir + "/cert.pem").c_str(), 1);
    EXPECT_EQ(RunRow(TlsRow("TCP", "127.0.0.1", server.Port())), "[127.0.0.1:" + p + " TCP Connection Succeed]");
    const std::string trusted = RunRow(TlsRow("URL", url, server.Port()));
    EXPECT_EQ(trusted.find("certificate"), std::string::npos) << trusted;  // fails later: not HTTP

    // They do not: both refuse the certificate.
    ::setenv("SSL_CERT_FILE", "/dev/null", 1);
    const std::string tcp = RunRow(TlsRow("TCP", "127.0.0.1", server.Port()));
    EXPECT_EQ(tcp.rfind("[127.0.0.1:" + p + " TCP Connection Error:TLS handshake failed", 0), 0u) << tcp;
    EXPECT_NE(tcp.find("certificate"), std::string::npos) << tcp;
    const std::string refused = RunRow(TlsRow("URL", url, server.Port()));
    EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;

    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace velmora
