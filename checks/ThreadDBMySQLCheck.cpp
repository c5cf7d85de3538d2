#include "ThreadDBMySQLCheck.h"

#include "checks/CheckBuilders.h"
#include "foundation/InitSettings.h"
#include "store/DatabaseLogin.h"

#include "net/NetError.h"
#include "net/Resolver.h"
#include "net/TcpClient.h"

#include <mysql.h>

#include <charconv>
#include <optional>
#include <poll.h>
#include <mutex>

namespace velmora {

namespace {
void LibraryInit() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Runs mysql_real_connect in non-blocking mode until it is done or `deadline` passes:
// whether the login succeeded, or nullopt when the deadline ended it.
std::optional<bool> ConnectWithin(MYSQL* conn, const net::Deadline& deadline, const char* host, const char* user,
                   const char* password, const char* database, unsigned port) {
    MYSQL* ret = nullptr;
    int status = mysql_real_connect_start(&ret, conn, host, user, password, database, port, nullptr, 0);
    while (status != 0) {
        int ms = deadline.RemainingMs();
        if (ms <= 0) return std::nullopt;
        if (status & MYSQL_WAIT_TIMEOUT) {
            const unsigned libraryMs = mysql_get_timeout_value_ms(conn);
            if (libraryMs < static_cast<unsigned>(ms)) ms = static_cast<int>(libraryMs);
        }
        pollfd p{mysql_get_socket(conn), 0, 0};
        if (status & MYSQL_WAIT_READ) p.events |= POLLIN;
        if (status & MYSQL_WAIT_WRITE) p.events |= POLLOUT;
        if (status & MYSQL_WAIT_EXCEPT) p.events |= POLLPRI;
        const int n = poll(&p, p.fd >= 0 && p.events ? 1 : 0, ms);
        int event = 0;
        if (n == 0) {
            if (!(status & MYSQL_WAIT_TIMEOUT)) continue;  // our own deadline is checked above
            event = MYSQL_WAIT_TIMEOUT;
        } else if (n > 0) {
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) event |= MYSQL_WAIT_READ;
            if (p.revents & POLLOUT) event |= MYSQL_WAIT_WRITE;
            if (p.revents & POLLPRI) event |= MYSQL_WAIT_EXCEPT;
        } else {
            continue;  // EINTR
        }
        if (event == 0) continue;  // nothing the library waits for
        status = mysql_real_connect_cont(&ret, conn, event);
    }
    return ret != nullptr;
}

// The port text as a number; text that is not a whole decimal number counts as no port (0).
long long PortNumber(const std::string& text) {
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
    return v;
}
} // namespace

ThreadDBMySQLCheck::ThreadDBMySQLCheck(CheckContext context, std::string host, std::string port,
                                       MySqlCheckSettings settings)
    : ProbeCheck("MySQL", std::move(context), std::move(host), std::move(port)),
      settings_(std::move(settings)) {}

void ThreadDBMySQLCheck::Probe() {
    const std::string target = "[" + Host() + ":" + Port() + "@" + settings_.database;
    // No host or no port is refused here like in every other check: the client library would
    // quietly go to localhost or to 3306 instead.
    const long long port = PortNumber(Port());
    try {
        net::CheckTarget(Host(), port);
    } catch (const std::exception& e) {
        SetFailed();
        result_text = target + " MySQL Connection Error:" + net::ConnectErrorEnding(e);
        return;
    }
    // The client library looks the name up without a limit of its own; a lookup that does not
    // end within the connect timeout fails the check with the text the library gives for a
    // name it could not look up (EAI_AGAIN).
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        const auto looked = net::Resolved::Lookup(Host(), "", hints, net::Deadline::In(connectTimeout_ * 1000LL));
        if (looked.TimedOut()) {
            SetFailed();
            result_text = target + " MySQL Connection Error:Unknown server host '" + Host() + "' (" +
                          std::to_string(EAI_AGAIN) + ")]";
            return;
        }
    }
    LibraryInit();
    MYSQL* conn = mysql_init(nullptr);
    if (!conn) {
        SetFailed();
        result_text = target + " MySQL Connection Error:Out of memory]";
        return;
    }
    // A network check: always TCP, also for "localhost", and no option files.
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(conn, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(conn, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout_);
    mysql_optionsv(conn, MYSQL_OPT_READ_TIMEOUT, &readWriteTimeout_);
    mysql_optionsv(conn, MYSQL_OPT_WRITE_TIMEOUT, &readWriteTimeout_);
    const my_bool reconnect = 0;
    mysql_optionsv(conn, MYSQL_OPT_RECONNECT, &reconnect);
    mysql_options(conn, MYSQL_OPT_NONBLOCK, nullptr);
    // The password never goes in clear text: a server asking for it so is refused.
    RestrictLogin(conn, false);

    // The login runs in the library's non-blocking mode under one deadline for the whole
    // exchange: its own timeouts count per read, which a server that trickles its handshake
    // could stretch without end.
    const std::optional<bool> login = ConnectWithin(
        conn, net::Deadline::In((connectTimeout_ + readWriteTimeout_) * 1000LL), Host().c_str(), settings_.user.c_str(),
        settings_.password.c_str(), settings_.database.c_str(), static_cast<unsigned>(port));
    if (!login) {
        SetFailed();
        result_text = target + " MySQL Connection Error:Connecting to the server timed out.]";
    } else if (*login) {
        SetPassed();
        result_text = target + " MySQL Connection Succeed]";
    } else {
        SetFailed();
        // The message may quote what the server sent.
        const std::string message = net::Trim(ServerText(LoginErrorText(mysql_errno(conn), mysql_error(conn))));
        result_text = message.empty() ? target + " MySQL Connection Error]"
                                      : target + " MySQL Connection Error:" + message + "]";
    }
    mysql_close(conn);
}

std::string ThreadDBMySQLCheck::EscapedErrorText(const std::exception& e) const {
    return "[" + Host() + ":" + Port() + "@" + settings_.database + " MySQL Connection Error:" + ErrorMessage(e) + "]";
}

void ThreadDBMySQLCheck::CleanUp() noexcept {}

std::unique_ptr<CheckItem> BuildDBMySQLCheck(const ServiceRow& row, const CheckBuild& b) {
    MySqlCheckSettings s;
    s.database = row.Get("database_name");
    s.user = row.Get("username");
    s.password = row.Get("password");
    s.driverLibrary = InitSettings().DriverLibraryPath;
    return std::make_unique<ThreadDBMySQLCheck>(b.context, row.Get("ip"), PortFromRow(row), std::move(s));
}

} // namespace velmora
