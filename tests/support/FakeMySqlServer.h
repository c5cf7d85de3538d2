#pragma once
// A MySQL-protocol server on 127.0.0.1 that wants the password in clear text: it greets
// (protocol 10) and then asks for the mysql_clear_password or the dialog plugin, the way a
// server authenticating through PAM or LDAP does. Every byte a client sends is kept, so a
// test can tell whether a password ever reached the server. A client that answers the
// request gets an OK packet (it is logged in); nothing else is served.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::test {

class FakeMySqlServer {
public:
    enum class Ask {
        SwitchToClearText,  // greets with mysql_native_password, then switches to mysql_clear_password
        GreetWithClearText, // names mysql_clear_password in the greeting itself
        SwitchToDialog,     // switches to the dialog plugin with a password question
        SwitchToNative,     // switches to mysql_native_password (a hashed answer: no clear text)
    };
    explicit FakeMySqlServer(Ask ask);
    ~FakeMySqlServer();
    FakeMySqlServer(const FakeMySqlServer&) = delete;
    FakeMySqlServer& operator=(const FakeMySqlServer&) = delete;

    int port() const { return port_; }
    // Everything clients sent so far, all connections in order.
    std::string Received() const;
    // Connections that answered the request for the password (and were logged in).
    int Answered() const { return answered_; }

private:
    void Loop();
    void Serve(int fd);

    Ask ask_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    mutable std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

} // namespace velmora::test
