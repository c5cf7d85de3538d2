#include "ZUVOzedovUzivara.h"

#include "ConflictRetry.h"

#include "store/DatabaseHosts.h"

#include "foundation/Clock.h"
#include "foundation/IniFile.h"
#include "foundation/InitSettings.h"
#include "foundation/Messages.h"
#include "foundation/SystemLog.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cctype>
#include <poll.h>
#include <mutex>
#include <sstream>

namespace velmora {

namespace {

// ER_UNKNOWN_COM_ERROR, which a cluster node outside the primary component answers to every
// statement on data.
constexpr unsigned kNodeNotReady = 1047;
constexpr std::string_view kOutsidePrimary =
    "The server is a cluster node outside the primary component and takes no statements "
    "(wsrep_ready is OFF).";

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Errors after which the connection is of no further use: the server went away between
// or during statements, was shut down or killed the session.
bool ConnectionLost(unsigned code) {
    switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case ER_SERVER_SHUTDOWN:
    case ER_CONNECTION_KILLED:
    case 4031:  // the server closed an idle connection (client interaction timeout)
    case kNodeNotReady:  // a cluster node outside the primary component: another node may serve
        return true;
    default:
        return false;
    }
}

// Whether a statement lost with the connection can be sent again without the risk of running
// it twice: a query changes nothing; any other statement only when the loss came before it
// reached the server (not sent, or no connection) or the server refused it with an error.
// After "lost connection during query" the server may have run and committed it.
bool SafeToRunAgain(const std::string& sql, unsigned code) {
    if (IsQueryStatement(sql)) {
        return true;
    }
    return code != CR_SERVER_LOST && code != CR_SERVER_LOST_EXTENDED;
}

// The escaping of mysql_real_escape_string for UTF-8 text, for use before a connection
// exists. UTF-8 continuation bytes never equal an ASCII special character.
std::string EscapeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
        case '\0': out += "\\0"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '\032': out += "\\Z"; break;
        default: out += c; break;
        }
    }
    return out;
}

constexpr std::string_view kNotRunAgain =
    "The connection was lost while the server ran the statement; it is not sent again, as it "
    "may have been stored already : ";

} // namespace

bool IsConnectionError(unsigned code) {
    return ConnectionLost(code) || code == CR_CONNECTION_ERROR || code == CR_UNKNOWN_HOST ||
           code == CR_SERVER_HANDSHAKE_ERR || 
           code == ER_CON_COUNT_ERROR || code == 1927 /* connection was killed */;
}

bool IsDuplicateKey(unsigned code) { return code == ER_DUP_ENTRY; }

bool IsWriteBlocked(unsigned code, std::string_view text) {
    switch (code) {
    case ER_RECORD_FILE_FULL:          // "The table '...' is full"
    case ER_DISK_FULL:                 // "Disk full (...); waiting for someone to free..."
    case ER_OPTION_PREVENTS_STATEMENT: // --read-only
    case ER_READ_ONLY_MODE:
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_LOCK_DEADLOCK:
    case ER_CON_COUNT_ERROR:
        return true;
    default:
        break;
    }
    // errno 28 (ENOSPC) inside a write or storage engine error.
    return text.find("No space left on device") != std::string_view::npos ||
           text.find("Errcode: 28") != std::string_view::npos ||
           text.find("error 28 ") != std::string_view::npos;
}

bool IsQueryStatement(std::string_view sql) {
    size_t i = 0;
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) {
        ++i;
    }
    size_t j = i;
    while (j < sql.size() && std::isalpha(static_cast<unsigned char>(sql[j]))) {
        ++j;
    }
    const std::string_view word = sql.substr(i, j - i);
    for (const char* q : {"select", "show", "desc", "describe", "explain"}) {
        if (SameName(word, q)) {
            return true;
        }
    }
    return false;
}

std::string OutageLengthText(std::chrono::seconds length) {
    long long s = std::max<long long>(length.count(), 0);
    std::string text;
    const long long days = s / 86400, hours = s / 3600 % 24, minutes = s / 60 % 60;
    s %= 60;
    if (days > 0) {
        text += std::to_string(days) + " d ";
    }
    if (days > 0 || hours > 0) {
        text += std::to_string(hours) + " h ";
    }
    if (days > 0 || hours > 0 || minutes > 0) {
        text += std::to_string(minutes) + " min ";
    }
    text += std::to_string(s) + " s";
    return text;
}

std::string OutageEndLine(std::chrono::seconds length) {
    return "Connection to MySQL database is back after an outage of " +
           OutageLengthText(length) + ".";
}

std::string OutageEndLine(std::chrono::seconds length, size_t replayed) {
    std::string line = OutageEndLine(length);
    line.pop_back();
    return line + ", " + std::to_string(replayed) + (replayed == 1 ? " result" : " results") +
           " replayed.";
}

// --- DbRow ------------------------------------------------------------------------------

size_t DbRow::IndexOf(std::string_view column) const {
    if (columns_) {
        for (size_t i = 0; i < columns_->size(); ++i) {
            if (SameName((*columns_)[i], column)) {
                return i;
            }
        }
    }
    return std::string::npos;
}

const std::string& DbRow::Get(std::string_view column) const {
    const size_t i = IndexOf(column);
    if (i == std::string::npos) {
        throw DatabaseError("Field '" + std::string(column) + "' not found");
    }
    return values_[i];
}

long long DbRow::GetInt(std::string_view column, long long def) const {
    const auto v = ParseInteger(Get(column));
    return v ? *v : def;
}

bool DbRow::IsNull(std::string_view column) const {
    const size_t i = IndexOf(column);
    return i == std::string::npos || nulls_[i];
}

bool DbRow::Has(std::string_view column) const { return IndexOf(column) != std::string::npos; }

const std::string& DbRow::At(size_t index) const { return values_.at(index); }

ServiceRow DbRow::ToServiceRow() const {
    if (!columns_) {
        return {};
    }
    // The columns in name order, worked out once per result (its rows share the column
    // list, and their service rows share the sorted names): a tick turns thousands of rows
    // of about a hundred columns each.
    thread_local std::shared_ptr<const std::vector<std::string>> orderedFor;
    thread_local ServiceRow::Layout layout;
    if (orderedFor != columns_) {
        layout = ServiceRow::LayoutOf(*columns_);
        orderedFor = columns_;
    }
    std::vector<std::string> values;
    values.reserve(layout.from.size());
    for (const size_t i : layout.from) {
        values.push_back(values_[i]);
    }
    return ServiceRow::FromSorted(layout.names, std::move(values));
}

// --- ZUVOzedovUzivara ---------------------------------------------------------------------

void InitDatabaseClient() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

ZUVOzedovUzivara::ZUVOzedovUzivara() { InitDatabaseClient(); }

ZUVOzedovUzivara::~ZUVOzedovUzivara() { Close(); }

ZUVOzedovUzivara& Database() {
    static ZUVOzedovUzivara db;
    return db;
}

ConnectionParams ZUVOzedovUzivara::ParamsFromSettings(bool bootstrap) {
    const TInitSettings& s = InitSettings();
    ConnectionParams p;
    p.host = s.Host;
    const auto port = ParseInteger(s.Port);
    if (port && *port > 0 && *port <= 65535) {
        p.port = static_cast<unsigned>(*port);
    } else {
        // Said once per connect, so a mistyped port is not silently replaced.
        p.port = 3306;
        WriteSystemLog("Port \"" + s.Port + "\" of the database settings is not a port number "
                       "(1 to 65535): 3306 is used.",
                       LogWarning);
    }
    p.user = s.DBUsername;
    p.password = s.DBPassword;
    p.database = bootstrap ? "mysql" : "velmoradb";
    p.tls.on = s.TLS;
    p.tls.ca = s.TLSCA;
    return p;
}

void ZUVOzedovUzivara::Open(const ConnectionParams& params) {
    DropConnection();
    if (!params.socket.empty()) {
        OpenServer(params, params.host, params.port);
    } else {
        std::string error;
        const auto hosts = ParseDatabaseHosts(params.host, params.port, error);
        if (!hosts) {
            throw DatabaseError("Host \"" + params.host + "\" of the database settings: " + error, CR_UNKNOWN_HOST);
        }
        if (hosts->size() == 1) {
            OpenServer(params, hosts->front().host, hosts->front().port);
        } else {
            OpenFirstOf(params, *hosts);
        }
    }
    params_ = params;
    wanted_ = true;
}

// Tries the servers in their order and keeps the first that takes statements. A change of
// the server in use is logged once, so the log shows every move between a cluster's nodes.
void ZUVOzedovUzivara::OpenFirstOf(const ConnectionParams& params, const std::vector<DatabaseHost>& hosts) {
    std::string failures;
    unsigned code = 0;
    for (const DatabaseHost& h : hosts) {
        try {
            OpenServer(params, h.host, h.port);
            if (h.Label() != serverInUse_) {
                serverInUse_ = h.Label();
                WriteSystemLog("The database server in use is " + serverInUse_ + ".", LogInfo);
            }
            return;
        } catch (const DatabaseError& e) {
            failures += (failures.empty() ? "" : "; ") + h.Label() + ": " + e.what();
            code = e.code();
        }
    }
    throw DatabaseError(failures, code);
}

void ZUVOzedovUzivara::OpenServer(const ConnectionParams& params, const std::string& host, unsigned port) {
    MYSQL* m = mysql_init(nullptr);
    if (!m) {
        throw DatabaseError("Out of memory", CR_OUT_OF_MEMORY);
    }
    // Bounded waits: the engine thread must not hang on a server that stopped answering.
    const unsigned connectTimeout = connectTimeout_;
    const unsigned ioTimeout = ioTimeout_;
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // "localhost" would otherwise make the client library take its default local socket and
    // drop the port: the settings' host and port are meant, so they go over TCP.
    const unsigned protocol = params.socket.empty() ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
    mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    RestrictLogin(m, params.tls.on);
    ApplyTls(m, params.tls);
    if (!mysql_real_connect(m, host.c_str(), params.user.c_str(), params.password.c_str(),
                            params.database.c_str(), port,
                            params.socket.empty() ? nullptr : params.socket.c_str(), 0)) {
        const unsigned code = mysql_errno(m);
        const std::string text = LoginErrorText(code, mysql_error(m));
        mysql_close(m);
        throw DatabaseError(text, code);
    }
    conn_ = m;
    try {
        PrepareSession();
        RefuseNodeOutsidePrimary();
    } catch (...) {
        DropConnection();
        throw;
    }
}

// A node of a database cluster that has lost the majority accepts connections and answers
// "select 1", yet refuses every statement on data (error 1047) until it rejoins. Such a node
// is refused at connect like an unreachable server, so the next server of the list is tried.
// A server that is no cluster node (wsrep_on OFF, or no such variable) passes.
void ZUVOzedovUzivara::RefuseNodeOutsidePrimary() {
    if (SingleValue("show variables like 'wsrep_on'") != "ON") {
        return;
    }
    if (SingleValue("show status like 'wsrep_ready'") != "ON") {
        throw DatabaseError(std::string(kOutsidePrimary), kNodeNotReady);
    }
}

// The second column of the first row of a SHOW statement, upper case ("" without a row).
std::string ZUVOzedovUzivara::SingleValue(const std::string& sql) {
    RunStatement(sql);
    MYSQL_RES* res = mysql_store_result(conn_);
    if (!res) {
        ThrowLastError();
    }
    std::string value;
    if (MYSQL_ROW r = mysql_fetch_row(res); r && mysql_num_fields(res) > 1 && r[1]) {
        value = r[1];
    }
    mysql_free_result(res);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return value;
}

void ZUVOzedovUzivara::Close() {
    if (conn_) {
        mysql_close(conn_);
        conn_ = nullptr;
    }
    wanted_ = false;
}

void ZUVOzedovUzivara::DropConnection() {
    if (conn_) {
        mysql_close(conn_);
        conn_ = nullptr;
    }
}

// Statements enclose text in double quotes and rely on backslash escapes; a server whose
// mode reads double quotes as names or backslashes as plain characters would turn an
// escaped value back into statement text, so this session turns both modes off.
void ZUVOzedovUzivara::PrepareSession() {
    RunStatement("select @@SESSION.sql_mode");
    MYSQL_RES* res = mysql_store_result(conn_);
    if (!res) {
        ThrowLastError();
    }
    std::string mode;
    if (MYSQL_ROW r = mysql_fetch_row(res); r && r[0]) {
        mode = r[0];
    }
    mysql_free_result(res);
    std::string kept;
    bool changed = false;
    std::stringstream ss(mode);
    for (std::string flag; std::getline(ss, flag, ',');) {
        if (flag == "ANSI_QUOTES" || flag == "NO_BACKSLASH_ESCAPES" || flag == "ANSI") {
            changed = true;
            continue;
        }
        if (!flag.empty()) {
            kept += (kept.empty() ? "" : ",") + flag;
        }
    }
    if (changed) {
        RunStatement("SET SESSION sql_mode='" + kept + "'");
    }
}

bool ZUVOzedovUzivara::ConnectDatabase(bool bootstrap) {
    Close();
    try {
        Open(ParamsFromSettings(bootstrap));
        EndOutage();
        lastConnectError_ = 0;
        return true;
    } catch (const DatabaseError& e) {
        lastConnectError_ = e.code();
        WriteSystemLog(msg::WithError(msg::ERR00101, e.what()), LogError);
        return false;
    }
}

void ZUVOzedovUzivara::ThrowLastError() {
    throw DatabaseError(mysql_error(conn_), mysql_errno(conn_));
}

void ZUVOzedovUzivara::RunStatement(const std::string& sql) {
    if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) {
        ThrowLastError();
    }
}

void ZUVOzedovUzivara::BeginOutage(const std::string& error) {
    if (outageSince_) {
        return;
    }
    outageSince_ = Now();
    if (outageLog_) {
        WriteSystemLog(msg::WithError(msg::ERR00101, error), LogError);
    }
}

void ZUVOzedovUzivara::EndOutage() {
    if (!outageSince_) {
        return;
    }
    const auto length = std::chrono::duration_cast<std::chrono::seconds>(Now() - *outageSince_);
    outageSince_.reset();
    if (outageLog_) {
        WriteSystemLog(OutageEndLine(length), LogInfo);
    }
}

void ZUVOzedovUzivara::Reopen() {
    try {
        Open(ConnectionParams(params_));
    } catch (const DatabaseError& e) {
        BeginOutage(e.what());
        throw DatabaseUnavailable(e.what(), e.code());
    }
}

bool ZUVOzedovUzivara::PeerClosed() const {
    // Between statements nothing is due from the server: anything readable is the end of
    // the connection (or the error packet a server sends before it closes an idle one).
    const int fd = static_cast<int>(mysql_get_socket(conn_));
    if (fd < 0) {
        return false;
    }
    pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

template <typename F>
auto ZUVOzedovUzivara::WithReconnect(const std::string& sql, F&& run) {
    if (!conn_) {
        if (!wanted_ || !reconnect_) {
            throw DatabaseError("Not connected to the database.");
        }
        // The server was lost earlier and could not be reached since: try again now.
        Reopen();
    } else if (reconnect_ && PeerClosed()) {
        // Found before the statement is sent, so running it on a new connection is safe.
        BeginOutage("The server closed the connection.");
        DropConnection();
        Reopen();
    }
    try {
        auto result = run();
        EndOutage();
        return result;
    } catch (const DatabaseError& e) {
        if (!reconnect_ || !ConnectionLost(e.code())) {
            if (e.code() != 0) {
                EndOutage();  // the server answered
            }
            throw;
        }
        BeginOutage(e.what());
        DropConnection();
        Reopen();
        if (!SafeToRunAgain(sql, e.code())) {
            EndOutage();
            throw DatabaseError(std::string(kNotRunAgain) + e.what(), e.code());
        }
    }
    auto result = run();
    EndOutage();
    return result;
}

unsigned long long ZUVOzedovUzivara::Execute(const std::string& sql) {
    const auto once = [&] {
        return WithReconnect(sql, [&]() -> unsigned long long {
            RunStatement(sql);
            if (MYSQL_RES* res = mysql_store_result(conn_)) {
                mysql_free_result(res);
                return 0;
            }
            if (mysql_field_count(conn_) != 0) {
                ThrowLastError();
            }
            const my_ulonglong n = mysql_affected_rows(conn_);
            return n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<unsigned long long>(n);
        });
    };
    // A statement of its own (no transaction open, autocommit on) that lost to another writer
    // (a deadlock, or a cluster node's write committed first) was rolled back whole by the
    // server: it is sent again a few times. Not after a lock wait that ran out: that wait was
    // long already. Inside a transaction the caller tries the whole transaction again.
    ConflictRetry retry;
    for (;;) {
        const bool single = conn_ != nullptr && (conn_->server_status & SERVER_STATUS_AUTOCOMMIT) != 0 &&
                            (conn_->server_status & SERVER_STATUS_IN_TRANS) == 0;
        try {
            return once();
        } catch (const DatabaseError& e) {
            if (!single || e.code() != ER_LOCK_DEADLOCK || !retry.Again(e.code())) {
                throw;
            }
        }
    }
}

DbResult ZUVOzedovUzivara::Query(const std::string& sql) {
    return WithReconnect(sql, [&]() -> DbResult {
        RunStatement(sql);
        MYSQL_RES* res = mysql_store_result(conn_);
        DbResult result;
        if (!res) {
            if (mysql_field_count(conn_) != 0) {
                ThrowLastError();
            }
            return result;  // a statement without rows
        }
        const unsigned n = mysql_num_fields(res);
        auto columns = std::make_shared<std::vector<std::string>>();
        MYSQL_FIELD* fields = mysql_fetch_fields(res);
        for (unsigned i = 0; i < n; ++i) {
            columns->emplace_back(fields[i].name, fields[i].name_length);
        }
        result.columns_ = columns;
        result.rows_.reserve(static_cast<size_t>(mysql_num_rows(res)));
        while (MYSQL_ROW r = mysql_fetch_row(res)) {
            const unsigned long* lengths = mysql_fetch_lengths(res);
            DbRow row;
            row.columns_ = columns;
            row.values_.reserve(n);
            row.nulls_.reserve(n);
            for (unsigned i = 0; i < n; ++i) {
                row.nulls_.push_back(r[i] == nullptr);
                row.values_.emplace_back(r[i] ? std::string(r[i], lengths[i]) : std::string());
            }
            result.rows_.push_back(std::move(row));
        }
        const bool failed = mysql_errno(conn_) != 0;
        mysql_free_result(res);
        if (failed) {
            ThrowLastError();
        }
        return result;
    });
}

unsigned long long ZUVOzedovUzivara::LastInsertId() const {
    return conn_ ? static_cast<unsigned long long>(mysql_insert_id(conn_)) : 0;
}

std::string ZUVOzedovUzivara::Escape(std::string_view text) const {
    if (!conn_) {
        return EscapeUtf8(text);
    }
    std::string out(text.size() * 2 + 1, '\0');
    const unsigned long n =
        mysql_real_escape_string(conn_, out.data(), text.data(), static_cast<unsigned long>(text.size()));
    if (n == static_cast<unsigned long>(-1)) {
        return EscapeUtf8(text);
    }
    out.resize(n);
    return out;
}

std::string ZUVOzedovUzivara::Quote(std::string_view text) const { return "\"" + Escape(text) + "\""; }

} // namespace velmora
