#pragma once
// How the program logs in to a MariaDB/MySQL server, for its own connection and for the
// MySQL check alike: which authentication plugins the client library may use, encryption of
// the connection, and the text of a login refused for want of it.
//
// The password never goes to the server in clear text (the mysql_clear_password plugin, the
// dialog plugin's answer to a password question, as servers authenticating through PAM or
// LDAP ask for) unless the connection is encrypted to a verified server; a server that asks
// for it otherwise is refused before anything of the password is sent.
#include <string>

struct st_mysql;

namespace velmora {

// The text of a login refused because the server wanted the password in clear text.
inline constexpr const char* kClearTextRefused = "the server asked for the password in clear text; refused";

// Encryption of a connection: off, or TLS with the server's certificate verified against the
// CA file or folder `ca` (the system's roots when empty) and the host name or address.
struct DatabaseTls {
    bool on = false;
    std::string ca;
};

// Sets the plugins the client library may log in with (before connecting). `encrypted`:
// the connection is verified TLS, so the clear-text plugins may send the password.
void RestrictLogin(st_mysql* conn, bool encrypted);

// Requests TLS as `tls` says (before connecting); nothing when it is off.
void ApplyTls(st_mysql* conn, const DatabaseTls& tls);

// The text of a failed login: the client library's own, or kClearTextRefused when the
// server asked for a clear-text plugin that RestrictLogin left out.
std::string LoginErrorText(unsigned code, const std::string& text);

} // namespace velmora
