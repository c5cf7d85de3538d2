#include "DatabaseLogin.h"

#include <errmsg.h>
#include <mysql.h>

#include <filesystem>

namespace velmora {

namespace {

// Plugins that never put the password on the wire as it is (hashes, challenge-response, the
// server's public key, Kerberos). With the two below they are every plugin the client library
// brings.
constexpr const char* kHashedPlugins =
    "mysql_native_password,mysql_old_password,caching_sha2_password,sha256_password,client_ed25519,"
    "auth_gssapi_client,parsec";
// Plugins that send the password as typed.
constexpr const char* kClearTextPlugins[] = {"mysql_clear_password", "dialog"};

} // namespace

void RestrictLogin(st_mysql* conn, bool encrypted) {
    std::string allowed = kHashedPlugins;
    if (encrypted) {
        for (const char* p : kClearTextPlugins) allowed += std::string(",") + p;
    }
    mysql_optionsv(conn, MARIADB_OPT_RESTRICTED_AUTH, allowed.c_str());
}

void ApplyTls(st_mysql* conn, const DatabaseTls& tls) {
    if (!tls.on) return;
    const my_bool on = 1;
    // No fallback to an unencrypted connection, and the certificate must lead to a trusted
    // CA and name the host.
    mysql_optionsv(conn, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(conn, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    if (!tls.ca.empty()) {
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(tls.ca, ec);  // prepared with "openssl rehash"
        mysql_optionsv(conn, folder ? MYSQL_OPT_SSL_CAPATH : MYSQL_OPT_SSL_CA, tls.ca.c_str());
    }
}

std::string LoginErrorText(unsigned code, const std::string& text) {
    // Only the clear-text plugins are left out of the list, so a refused plugin is one of
    // them. (The library's own text does not always name the plugin the server asked for.)
    if (code == CR_PLUGIN_NOT_ALLOWED) return kClearTextRefused;
    return text;
}

} // namespace velmora
