#pragma once
// The data module: the program's single connection to the MariaDB server, statements run
// as text, results read row by row with columns by name. Every failure is a DatabaseError
// carrying the server's (or client library's) message. Used from one thread only.
//
//   ZUVOzedovUzivara& db = Database();
//   db.Execute("update service set status=" + db.Quote(word) + " where id=" + id);
//   for (const DbRow& r : db.Query("select id, title from service")) {
//       long long id = r.GetInt("id"); const std::string& title = r.Get("title");
//   }
#include "store/DatabaseLogin.h"
#include "store/ServiceRow.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql;

namespace velmora {

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string& message, unsigned code = 0)
        : std::runtime_error(message), code_(code) {}
    // The server's or client library's error number; 0 for our own errors.
    unsigned code() const { return code_; }

private:
    unsigned code_;
};

// The server cannot be reached (lost and not reopened). The outage has been logged once when
// it began; callers that run on a timer need not report each failure again.
class DatabaseUnavailable : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// One row of a result. Columns are found by name without regard to case, as the server
// treats column names.
class DbRow {
public:
    // The column's text; "" for NULL. Throws DatabaseError for a column the result lacks.
    const std::string& Get(std::string_view column) const;
    // The column as an integer; `def` for NULL, empty or text that is not a whole number.
    long long GetInt(std::string_view column, long long def = 0) const;
    bool IsNull(std::string_view column) const;
    bool Has(std::string_view column) const;
    // By position (0-based), in the order of the select list.
    const std::string& At(size_t index) const;
    size_t size() const { return values_.size(); }
    // Every column of the row, NULL as "" (for a select of `service` rows).
    ServiceRow ToServiceRow() const;
    // The values in the order of the select list, NULL as "", moved out of the row.
    std::vector<std::string> TakeValues() { return std::move(values_); }

private:
    friend class ZUVOzedovUzivara;
    size_t IndexOf(std::string_view column) const;  // npos when absent
    std::shared_ptr<const std::vector<std::string>> columns_;
    std::vector<std::string> values_;
    std::vector<bool> nulls_;
};

// All rows of a query, in the order the server sent them.
class DbResult {
public:
    const std::vector<std::string>& Columns() const { return *columns_; }
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const DbRow& operator[](size_t i) const { return rows_.at(i); }
    // Moves row i out, leaving an empty row in its place: a caller that goes through a large
    // result once frees each row as it goes.
    DbRow TakeRow(size_t i) { return std::move(rows_.at(i)); }
    std::vector<DbRow>::const_iterator begin() const { return rows_.begin(); }
    std::vector<DbRow>::const_iterator end() const { return rows_.end(); }

private:
    friend class ZUVOzedovUzivara;
    std::shared_ptr<const std::vector<std::string>> columns_ =
        std::make_shared<const std::vector<std::string>>();
    std::vector<DbRow> rows_;
};

struct DatabaseHost;

struct ConnectionParams {
    // One server, or a comma-separated list of host[:port] tried in order on every connect
    // (DatabaseHosts.h); a server without a port uses `port`.
    std::string host = "localhost";
    unsigned port = 3306;
    std::string user = "root";
    std::string password;
    std::string database = "velmoradb";
    // A unix socket path; used instead of host and port when set. Without one the host and
    // port are always reached over TCP, "localhost" included.
    std::string socket;
    // Encryption to the server (off by default). The password goes in clear text only over
    // verified TLS; a server asking for it otherwise is refused (DatabaseLogin.h).
    DatabaseTls tls;
};

class ZUVOzedovUzivara {
public:
    ZUVOzedovUzivara();
    ~ZUVOzedovUzivara();
    ZUVOzedovUzivara(const ZUVOzedovUzivara&) = delete;
    ZUVOzedovUzivara& operator=(const ZUVOzedovUzivara&) = delete;

    // --- Connection -------------------------------------------------------------------
    // Closes the connection if open, connects to the "mysql" database (bootstrap) or to
    // "velmoradb" with the settings' Host, Port, DBUsername and DBPassword. A failure is
    // logged as ERR00101 with the client's text and returns false.
    bool ConnectDatabase(bool bootstrap);
    // The error number of the last failed ConnectDatabase (0 after a success).
    unsigned LastConnectError() const { return lastConnectError_; }
    // Opens a connection with the parameters given; throws DatabaseError on failure.
    void Open(const ConnectionParams& params);
    void Close();
    bool IsOpen() const { return conn_ != nullptr; }
    const ConnectionParams& Params() const { return params_; }
    // The parameters a later reopen uses, before any connection succeeded (a start while
    // the server is out of reach).
    void SetParams(const ConnectionParams& params) { params_ = params; }
    // The parameters ConnectDatabase uses, from the settings. A Port that is not a number
    // from 1 to 65535 gives 3306 and a warning line. [Database] TLS and TLSCA give the
    // encryption.
    static ConnectionParams ParamsFromSettings(bool bootstrap);

    // --- Statements -------------------------------------------------------------------
    // Runs one statement; returns the number of rows it changed. A result it produces is
    // read and dropped.
    unsigned long long Execute(const std::string& sql);
    // Runs a statement that returns rows and reads all of them.
    DbResult Query(const std::string& sql);
    // The AUTO_INCREMENT id of the last insert on this connection.
    unsigned long long LastInsertId() const;

    // When a statement finds the server gone (restarted, connection dropped), the
    // connection is opened again once with the same parameters and the statement runs
    // again, provided the server cannot have run it already: a query always, a statement
    // that changes data only when the loss was seen before it was sent or the server
    // refused it. A change lost while the server ran it is not sent twice; it fails with a
    // DatabaseError saying so. When the server cannot be reached, DatabaseUnavailable.
    // An outage is logged once when it begins, as ERR00101 with the server's text, and once
    // when the server answers again, with its length. On by default.
    void SetReconnect(bool on) { reconnect_ = on; }
    bool Reconnects() const { return reconnect_; }
    // Whether the server has been out of reach since the last statement.
    bool InOutage() const { return outageSince_.has_value(); }
    // Whether this module writes the outage's begin and end lines itself (on by default);
    // off where a caller (the engine's result writer) reports the outage as a whole.
    void SetOutageLog(bool on) { outageLog_ = on; }
    // Waits of later connections: for the connection, and for each read or write of a
    // statement. Defaults 10 s and 60 s.
    void SetTimeouts(unsigned connectSeconds, unsigned ioSeconds) {
        connectTimeout_ = connectSeconds;
        ioTimeout_ = ioSeconds;
    }
    unsigned ConnectTimeout() const { return connectTimeout_; }
    unsigned IoTimeout() const { return ioTimeout_; }

    // --- Values in statements -----------------------------------------------------------
    // The text escaped for a quoted literal with the connection's character set (without
    // a connection: the same escaping for UTF-8 text).
    std::string Escape(std::string_view text) const;
    // The escaped text in double quotes, as every text value of a statement is written.
    std::string Quote(std::string_view text) const;

    // --- Schema (the start-up sequence) ------------------------------------------------
    // Step 1 and 2 of opening the database at start: connect to velmoradb and create what
    // is missing, else connect to "mysql", create velmoradb and its schema. Returns whether
    // the connection to velmoradb is open. `beforeCreate` runs before a new database is
    // created (the console's "please be patient" notice).
    bool OpenAtStart(const std::function<void()>& beforeCreate = {});
    // On the open bootstrap connection: creates velmoradb, reconnects to it, creates the
    // schema.
    void CreateDatabase();
    // Creates every missing table with its indexes and default rows, then runs the column
    // upgrades of `service`; the console-only upgrades when the program is the console.
    // Does nothing when no connection is open.
    void CreateSchema();
    void CreateSchema(bool consoleUpgrades);
    // Adds the result id column with its unique index to access_history and
    // alarm_msg_history where missing (the guard against storing a result twice).
    void AddResultIdColumns();
    // Whether "show tables" lists the name (exact, with case); any error gives false.
    bool TableExists(const std::string& table);
    enum DdlKind { DdlDatabase = 0, DdlTable = 1, DdlIndex = 2, DdlRows = 3 };
    // Runs one creation statement; a failure is reported as ERR00104..ERR00107 and ends
    // the program.
    void ExecuteDdl(const std::string& sql, const std::string& name, int kind);
    // The column names of `service` ("desc velmoradb.service"); throws on failure.
    std::vector<std::string> ServiceColumns();

private:
    template <typename F>
    auto WithReconnect(const std::string& sql, F&& run);
    void OpenServer(const ConnectionParams& params, const std::string& host, unsigned port);
    void OpenFirstOf(const ConnectionParams& params, const std::vector<DatabaseHost>& hosts);
    void RefuseNodeOutsidePrimary();
    std::string SingleValue(const std::string& sql);
    void Reopen();          // opens again with the same parameters; DatabaseUnavailable
    bool PeerClosed() const; // the idle connection was closed by the server
    void BeginOutage(const std::string& error);
    void EndOutage();
    void RunStatement(const std::string& sql);
    void DropConnection();  // closes without giving up the connection
    [[noreturn]] void ThrowLastError();
    void PrepareSession();

    st_mysql* conn_ = nullptr;
    ConnectionParams params_;
    bool wanted_ = false;  // opened and not closed on purpose: reopen after a loss
    bool reconnect_ = true;
    std::optional<std::chrono::system_clock::time_point> outageSince_;
    unsigned lastConnectError_ = 0;
    bool outageLog_ = true;
    std::string serverInUse_;  // of a list of servers: the one connected last ("host:port")
    unsigned connectTimeout_ = 10;
    unsigned ioTimeout_ = 60;
};

// Whether an error number means the connection is of no further use (the server went away,
// was shut down, killed the session, did not answer in time or cannot be reached).
bool IsConnectionError(unsigned code);
// The server's answer to a row whose unique key is there already.
bool IsDuplicateKey(unsigned code);
// Whether an error means the server answers but cannot write now (its disk or a table is
// full, it runs read-only, a lock could not be had, too many connections): the statement
// itself is sound and may be sent again later. `text` is the error's text (a full disk
// also shows as errno 28 inside other errors).
bool IsWriteBlocked(unsigned code, std::string_view text);

// Whether a statement only reads (select, show, desc, describe, explain): safe to send again.
bool IsQueryStatement(std::string_view sql);
// A length as "2 min 0 s" (days and hours as far as needed).
std::string OutageLengthText(std::chrono::seconds length);
// The line logged when the server answers again after an outage of `length`.
std::string OutageEndLine(std::chrono::seconds length);
// The same line with the number of results stored from the spool since the server came back.
std::string OutageEndLine(std::chrono::seconds length, size_t replayed);

// The program's data module.
ZUVOzedovUzivara& Database();

// Initialises the client library once (not thread-safe on its own). Every data module does
// it; code that opens client connections on worker threads calls it before starting them.
void InitDatabaseClient();

} // namespace velmora
