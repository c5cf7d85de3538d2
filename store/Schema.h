#pragma once
// The schema of velmoradb as statement texts: tables in creation order, each with its
// indexes, the default rows of the hour grid and the column upgrades of `service`.
#include <string>
#include <vector>

namespace velmora::schema {

struct Index {
    std::string name;
    std::string statement;
};

struct Table {
    std::string name;
    std::string statement;           // "create table velmoradb.<name> (...) CHARACTER SET UTF8;"
    std::vector<Index> indexes;
    std::vector<std::string> rows;   // default rows, inserted right after the indexes
};

inline constexpr const char* kCreateDatabase =
    "CREATE DATABASE IF NOT EXISTS velmoradb CHARACTER SET UTF8;";

// The version of the schema this program makes, kept in `schema_version` once every table,
// column and index of it is there. A start that finds this version (or a later one) stored
// runs no creation step at all, not even a look at which tables or columns exist. Adding a
// table, a column or an index anywhere in the creation steps means raising this number, or
// databases made before the change never get it.
inline constexpr int kSchemaVersion = 1;

// The table of the versions made: the part every program makes ("tables") and the upgrades
// only the console runs ("console").
inline constexpr const char* kSchemaVersionTable =
    "create table if not exists velmoradb.schema_version (component VARCHAR(30) NOT NULL,"
    "version INTEGER NOT NULL,PRIMARY KEY (component)) ENGINE=InnoDB CHARACTER SET UTF8;";

// The tables of the first release that have no key of their own. Each gets an invisible
// row number as its primary key (every table of a cluster needs one to be copied between
// nodes): `select *` and inserts without a column list see the columns they always saw.
const std::vector<std::string>& KeylessTables();
inline constexpr const char* kRowIdColumn = "row_id BIGINT NOT NULL AUTO_INCREMENT INVISIBLE";

// The type of the marks of a history row: in the charts' daily counts (daily_counted, see
// HistoryDaily.h) counted (1) or not yet (0); of access_history, in the availability report's
// daily sums (report_counted, see AvailabilityReport.h) 0 for a row stored after its day had
// ended that is not summed up yet, else 1 (new rows are stored with 1 unless late).
inline constexpr const char* kCountedMarkType = "TINYINT NOT NULL";

// The columns of history_daily_mark that hold the range of row ids the fold still has to
// count (rows stored before the history rows had their mark of the daily counts).
inline constexpr const char* kDailyRecountColumns =
    "recount_from BIGINT NOT NULL DEFAULT 0,recount_to BIGINT NOT NULL DEFAULT 0";

// The eleven tables in creation order.
const std::vector<Table>& Tables();

// One upgrade step: when `column` is missing (or, for a drop, present) run `statements`.
struct Upgrade {
    std::string column;
    bool drop = false;               // true: the step runs when the column exists
    bool consoleOnly = false;
    std::vector<std::string> statements;
};
const std::vector<Upgrade>& Upgrades();

// Columns of `alarm_method` added after its first release: the e-mail sender's STARTTLS
// choice and the certificate verification of the e-mail and SMS-by-HTTP senders. Each step
// runs when its column is missing (the table statement above creates the table without them).
struct AlarmMethodColumn {
    std::string column;
    std::string statement;
};
const std::vector<AlarmMethodColumn>& AlarmMethodUpgrades();

// Indexes of the history tables added after their first release, so the history window's
// pages and charts are read from an index instead of sorting the whole table. Each is
// created when the table lacks an index of that name.
struct HistoryIndex {
    std::string table;
    std::string name;
    std::string statement;
};
const std::vector<HistoryIndex>& HistoryIndexUpgrades();

// Tables added after the first release: the daily counts of both histories that the history
// window's charts read, and the mark of how far each history has been counted. Each is
// created when missing, with its rows.
const std::vector<Table>& HistoryDailyTables();

// The statement that gives a history table its row id when it has none: a number the server
// assigns to each row as it is stored, so rows are told apart (even rows with equal values)
// and rows stored after a known point are found through the primary key.
std::string HistoryRowIdStatement(const std::string& table);

// Columns of access_history added after its first release, each added when missing.
struct HistoryColumn {
    std::string column;
    std::string statement;
};
const std::vector<HistoryColumn>& AccessHistoryColumnUpgrades();

// Tables of the availability report: per service and day the figures of the runs
// (access_history_report_daily), and how far the history has been summed up
// (access_history_report_mark). Each is created when missing, with its rows.
const std::vector<Table>& ReportTables();

// The definition of a `service` column as it stands in the table statement
// ("keep_on_sending INTEGER NOT NULL DEFAULT 1"); "" for an unknown column.
std::string ServiceColumnDefinition(const std::string& column);

// Tables of the pollers that share one database: the live pollers (`poller`) and the
// minute each service's scheduled run was last claimed for, and by whom (`service_claim`).
// Each is created when missing.
const std::vector<Table>& PollerTables();

} // namespace velmora::schema
