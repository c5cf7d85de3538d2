// Connection, creation of velmoradb, column upgrades and recovery after a server restart.
#include "StoreDbTest.h"

#include "store/AvailabilityReport.h"
#include "store/HistoryDaily.h"
#include "store/Schema.h"

#include "foundation/Messages.h"
#include "foundation/Program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

class SchemaTest : public StoreDbTest {};

// A TCP relay on 127.0.0.1 to the test server, one connection at a time. Armed, it lets the
// client's next statement reach the server and then, instead of passing on the server's
// reply, cuts both connections: the statement has run, the client only sees the loss.
class CuttingRelay {
public:
    explicit CuttingRelay(int serverPort) : serverPort_(serverPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~CuttingRelay() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    int port() const { return port_; }
    // Cuts after the server's first reply that follows the client's next request.
    void Arm() { armed_ = true; }
    int cuts() const { return cuts_; }

private:
    void Run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int client = ::accept(listen_, nullptr, nullptr);
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(serverPort_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                Relay(client, server);
            }
            ::close(client);
            ::close(server);
        }
    }
    void Relay(int client, int server) {
        bool requestSeen = false;
        char buf[65536];
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) {
                continue;
            }
            if (p[0].revents != 0) {
                const ssize_t n = ::read(client, buf, sizeof buf);
                if (n <= 0 || ::write(server, buf, static_cast<size_t>(n)) != n) {
                    return;
                }
                requestSeen = armed_;
            }
            if (p[1].revents != 0) {
                const ssize_t n = ::read(server, buf, sizeof buf);
                if (n <= 0) {
                    return;
                }
                if (requestSeen) {
                    armed_ = false;
                    ++cuts_;
                    return; // the reply is dropped with both connections
                }
                if (::write(client, buf, static_cast<size_t>(n)) != n) {
                    return;
                }
            }
        }
    }

    int serverPort_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> armed_{false};
    std::atomic<int> cuts_{0};
    std::thread thread_;
};

long long Scalar(ZUVOzedovUzivara& db, const std::string& sql) {
    return db.Query(sql)[0].GetInt("n", -1);
}

// Makes the database one of a release before the schema version: the next start looks at
// every table, column and index again (the tests change the layout to one of an older
// release first).
void MakeOlder(ZUVOzedovUzivara& db) { db.Execute("drop table if exists velmoradb.schema_version"); }

void CheckFullSchema(ZUVOzedovUzivara& db) {
    // The eleven tables of the first release, the three of the charts' daily counts and the
    // maintenance windows, the dependencies between services, two of the availability
    // report, the schema version, and the pollers with their claims of each minute's runs.
    EXPECT_EQ(Scalar(db, "select count(*) as n from information_schema.tables where "
                         "table_schema='velmoradb'"),
              21);
    // Every table is InnoDB with a primary key (what a cluster copies between its nodes).
    EXPECT_EQ(Scalar(db, "select count(*) as n from information_schema.tables t where t.table_schema='velmoradb' "
                         "and (t.engine<>'InnoDB' or not exists (select 1 from information_schema.table_constraints c "
                         "where c.table_schema=t.table_schema and c.table_name=t.table_name and "
                         "c.constraint_type='PRIMARY KEY'))"),
              0);
    EXPECT_EQ(Scalar(db, "select max(version) as n from schema_version where component='tables'"),
              schema::kSchemaVersion);
    // The later columns of the alarm rules, "off" for every row: no suppressing parent, no
    // escalation.
    EXPECT_EQ(Scalar(db, "select count(*) as n from information_schema.columns where table_schema='velmoradb' and "
                         "((table_name='access_history' and column_name='suppressed_by' and is_nullable='YES' and "
                         "(column_default is null or column_default='NULL')) or (table_name='contact_group' and "
                         "column_name in ('escalation_group_id','escalation_delay') and column_default='0' and "
                         "is_nullable='NO'))"),
              3);
    EXPECT_EQ(Scalar(db, "select count(*) as n from information_schema.tables where table_schema='velmoradb' and "
                         "table_name='service_parent' and engine='InnoDB'"),
              1);
    EXPECT_EQ(Scalar(db, "select count(*) as n from history_daily_mark where counted_id=0 and "
                         "history in ('access_history','alarm_msg_history')"),
              2);
    // The marks of rows stored late for the report (stored as on time unless the writer says
    // otherwise) and the range of rows the charts' fold has still to count.
    EXPECT_EQ(Scalar(db, "select count(*) as n from information_schema.columns where table_schema='velmoradb' and "
                         "((table_name='access_history' and column_name='report_counted' and column_default='1' "
                         "and is_nullable='NO') or (table_name='history_daily_mark' and column_name in "
                         "('recount_from','recount_to') and column_default='0'))"),
              3);
    // Both history tables number their rows.
    EXPECT_EQ(Scalar(db, "select count(*) as n from information_schema.columns where "
                         "table_schema='velmoradb' and column_name='id' and column_key='PRI' and "
                         "extra like '%auto_increment%' and table_name in ('access_history','alarm_msg_history')"),
              2);
    EXPECT_EQ(Scalar(db, "select count(distinct table_name, index_name) as n from "
                         "information_schema.statistics where table_schema='velmoradb' and "
                         "index_name<>'PRIMARY'"),
              25); // 15 with the tables, 2 result ids, 3 for the history window, 1 of service_parent,
                   // 1 for the report, 3 marks of the rows summed up (daily counts, report)
    // The result ids of both history tables are unique: a result is never stored twice.
    EXPECT_EQ(Scalar(db, "select count(*) as n from information_schema.statistics where "
                         "table_schema='velmoradb' and column_name='result_id' and "
                         "non_unique=0 and table_name in ('access_history','alarm_msg_history')"),
              2);
    const DbResult grid = db.Query("select * from scheduling");
    ASSERT_EQ(grid.size(), 24u);
    for (size_t h = 0; h < grid.size(); ++h) {
        EXPECT_EQ(grid[h].GetInt("schedule_time"), static_cast<long long>(h));
        for (const char* day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}) {
            EXPECT_EQ(grid[h].Get(day), "yes");
        }
    }
    // The columns stand in table order. The acknowledgement columns are state the engine and
    // the ack commands keep, not part of a service's definition, so the forms and imports never
    // write them; they stand after the first releases' columns (or last, once added to an older
    // table).
    std::vector<std::string> columns = db.ServiceColumns();
    for (const char* c : {"ack_by", "ack_comment", "ack_at"}) {
        const auto at = std::find(columns.begin(), columns.end(), c);
        EXPECT_NE(at, columns.end()) << c;
        if (at != columns.end()) {
            columns.erase(at);
        }
    }
    EXPECT_EQ(columns, ServiceRow::ColumnNames());
    // The zero-date and text defaults are in force.
    db.Execute("insert into service (service, ip, port) values (\"TCP\", \"h\", 1)");
    const DbRow r = db.Query("select * from service")[0];
    EXPECT_EQ(r.Get("last_access"), "0000-00-00 00:00:00");
    EXPECT_EQ(r.Get("service_status"), "Unknown");
    EXPECT_EQ(r.Get("schedule_by"), "Hourly");
    EXPECT_EQ(r.GetInt("buffer_size"), 8192);
    EXPECT_TRUE(r.IsNull("title"));
}

TEST_F(SchemaTest, EmptyServerGetsTheWholeDatabase) {
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    EXPECT_EQ(db.Params().database, "velmoradb");
    CheckFullSchema(db);
    // Only the first attempt (velmoradb missing) was reported.
    const std::string log = scope.LogText();
    EXPECT_EQ(CountLines(log, "ERR00101"), 1) << log;
    EXPECT_EQ(CountLines(log, "ERR0010"), 1) << log;

    // A second start finds everything and changes nothing.
    ZUVOzedovUzivara again;
    ASSERT_TRUE(again.OpenAtStart());
    CheckFullSchema(again);
}

TEST_F(SchemaTest, HistoryIndexesAreAddedToAnOlderDatabaseOnce) {
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    db.Execute("drop index idx_access_history_status_datetime on access_history");
    db.Execute("drop index idx_alarm_msg_history_datetime_row on alarm_msg_history");
    MakeOlder(db);
    const auto count = [&](const std::string& table, const std::string& index) {
        return Scalar(db, "select count(*) as n from information_schema.statistics where "
                          "table_schema='velmoradb' and table_name='" + table +
                          "' and index_name='" + index + "'");
    };
    for (int start = 0; start < 2; ++start) {
        ZUVOzedovUzivara again;
        ASSERT_TRUE(again.OpenAtStart());
        // One entry per indexed column.
        EXPECT_EQ(count("access_history", "idx_access_history_status_datetime"), 4);
        EXPECT_EQ(count("alarm_msg_history", "idx_alarm_msg_history_datetime_row"), 4);
        EXPECT_EQ(count("alarm_msg_history", "idx_alarm_msg_history_service_datetime"), 2);
    }
    EXPECT_EQ(CountLines(scope.LogText(), "ERR00106"), 0);
}

// An older database: the history tables without row ids (rows already stored) and no daily
// counts. The upgrade numbers the stored rows in the order they were stored and creates the
// count tables with their marks, once.
TEST_F(SchemaTest, HistoryRowIdsAndDailyCountsAreAddedToAnOlderDatabaseOnce) {
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    for (const char* table : {"access_history", "alarm_msg_history"}) {
        db.Execute(std::string("alter table ") + table + " drop primary key, drop column id, drop column daily_counted");
    }
    db.Execute("drop table history_daily_mark, access_history_daily, alarm_msg_history_daily");
    MakeOlder(db);
    for (const char* t : {"2008-03-02 10:00:00", "2008-03-01 10:00:00", "2008-03-03 10:00:00"}) {
        db.Execute(std::string("insert into access_history (access_datetime,service_id,response_time,"
                               "service_status) values (\"") + t + "\",1,5,\"Passed\")");
        db.Execute(std::string("insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) "
                               "values (\"") + t + "\",1,\"m\",\"Failed\")");
    }
    for (int start = 0; start < 2; ++start) {
        ZUVOzedovUzivara again;
        ASSERT_TRUE(again.OpenAtStart());
        CheckFullSchema(again);
        for (const std::string table : {"access_history", "alarm_msg_history"}) {
            const std::string time = table == "access_history" ? "access_datetime" : "alarm_datetime";
            std::vector<std::string> order;
            for (const DbRow& r : again.Query("select " + time + " as t from " + table + " order by id")) {
                order.push_back(r.Get("t"));
            }
            EXPECT_EQ(order, (std::vector<std::string>{"2008-03-02 10:00:00", "2008-03-01 10:00:00",
                                                       "2008-03-03 10:00:00"}))
                << table;
            // Without counts before, none of the rows is in the daily counts yet: no row is
            // rewritten at the start, the next fold counts them once.
            EXPECT_EQ(Scalar(again, "select count(*) as n from " + table + " where daily_counted=0"), 0) << table;
        }
        ASSERT_TRUE(HistoryDailyCounts::Update(again, HistoryDailyCounts::Access()));
        ASSERT_TRUE(HistoryDailyCounts::Update(again, HistoryDailyCounts::Alarms()));
        for (const std::string daily : {"access_history_daily", "alarm_msg_history_daily"}) {
            EXPECT_EQ(Scalar(again, "select sum(total) as n from " + daily), 3) << daily;
            EXPECT_EQ(Scalar(again, "select count(*) as n from " + daily), 3) << daily;
        }
    }
    EXPECT_EQ(CountLines(scope.LogText(), "ERR00105") + CountLines(scope.LogText(), "ERR00107"), 0)
        << scope.LogText();
}

// An older database without the maintenance mark of the runs and without the report's
// tables: the column is added once, rows stored before count as outside maintenance.
TEST_F(SchemaTest, MaintenanceColumnAndReportTablesAreAddedToAnOlderDatabaseOnce) {
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    db.Execute("alter table access_history drop column in_maintenance");
    db.Execute("drop table access_history_report_daily, access_history_report_mark");
    MakeOlder(db);
    db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status) "
               "values ('2008-03-02 10:00:00',1,5,'Passed')");
    for (int start = 0; start < 2; ++start) {
        ZUVOzedovUzivara again;
        ASSERT_TRUE(again.OpenAtStart());
        CheckFullSchema(again);
        const DbRow column = again.Query("select column_type, is_nullable, column_default from "
                                         "information_schema.columns where table_schema='velmoradb' and "
                                         "table_name='access_history' and column_name='in_maintenance'")[0];
        EXPECT_EQ(column.Get("column_type"), "varchar(1)");
        EXPECT_EQ(column.Get("is_nullable"), "NO");
        EXPECT_EQ(column.Get("column_default"), "'n'");
        EXPECT_EQ(Scalar(again, "select count(*) as n from access_history where in_maintenance='n'"), 1);
        EXPECT_EQ(Scalar(again, "select count(*) as n from access_history_report_mark where "
                                "history='access_history' and counted_id=0 and closed_before=''"),
                  1);
    }
    EXPECT_EQ(CountLines(scope.LogText(), "ERR00105") + CountLines(scope.LogText(), "ERR00107"), 0)
        << scope.LogText();
}

// A row becomes a service row by column name, whatever the order of the select list; of two
// columns with one name the later one counts.
TEST_F(SchemaTest, ResultRowsBecomeServiceRowsByName) {
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    const DbResult rows =
        db.Query("select 'z' as title, 2 as id, 'first' as ip, 'TCP' as service, 'second' as ip "
                 "union all select 'y', 3, 'a', 'UDP', 'b'");
    ASSERT_EQ(rows.size(), 2u);
    struct Case {
        size_t row;
        const char* title;
        const char* id;
        const char* ip;
        const char* service;
    };
    for (const Case c : {Case{0, "z", "2", "second", "TCP"}, Case{1, "y", "3", "b", "UDP"}}) {
        const ServiceRow r = rows[c.row].ToServiceRow();
        EXPECT_EQ(r.Get("title"), c.title);
        EXPECT_EQ(r.Get("id"), c.id);
        EXPECT_EQ(r.Get("ip"), c.ip);
        EXPECT_EQ(r.Get("service"), c.service);
        EXPECT_EQ(r.Columns().size(), 4u);
    }
}

TEST_F(SchemaTest, StrictServerModeStillCreatesZeroDateDefaults) {
    const std::string saved = admin.Query("select @@GLOBAL.sql_mode as m")[0].Get("m");
    admin.Execute("SET GLOBAL sql_mode='STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE,"
                  "ANSI_QUOTES,NO_BACKSLASH_ESCAPES'");
    {
        ZUVOzedovUzivara db;
        const bool ok = db.OpenAtStart();
        admin.Execute("SET GLOBAL sql_mode='" + admin.Escape(saved) + "'");
        ASSERT_TRUE(ok);
        EXPECT_EQ(Scalar(db, "select count(*) as n from information_schema.tables where "
                             "table_schema='velmoradb'"),
                  21);
        // The session reads double quotes as strings and backslashes as escapes.
        const std::string tricky = "a\"b\\c'd";
        db.Execute("insert into contact_person (name) values (" + db.Quote(tricky) + ")");
        EXPECT_EQ(db.Query("select name from contact_person")[0].Get("name"), tricky);
    }
}

TEST_F(SchemaTest, TitleAndDescriptionUpgradeOnlyInTheConsole) {
    {
        ZUVOzedovUzivara db;
        CreateFresh(db);
        db.Execute("ALTER TABLE velmoradb.service DROP title");
        db.Execute("ALTER TABLE velmoradb.service DROP keep_on_sending");
        db.Execute("ALTER TABLE velmoradb.service ADD description VARCHAR(100)");
        MakeOlder(db);
    }
    auto has = [](ZUVOzedovUzivara& db, const std::string& c) {
        const auto cols = db.ServiceColumns();
        return std::find(cols.begin(), cols.end(), c) != cols.end();
    };
    {
        Program().variant = ProgramVariant::Service;
        ZUVOzedovUzivara db;
        ASSERT_TRUE(db.OpenAtStart());
        EXPECT_FALSE(has(db, "title"));
        EXPECT_TRUE(has(db, "description"));
        EXPECT_TRUE(has(db, "keep_on_sending"));  // an upgrade of both programs
    }
    {
        Program().variant = ProgramVariant::Console;
        ZUVOzedovUzivara db;
        ASSERT_TRUE(db.OpenAtStart());
        EXPECT_TRUE(has(db, "title"));
        EXPECT_FALSE(has(db, "description"));
    }
}

TEST_F(SchemaTest, WrongPasswordGivesTwoConnectErrors) {
    InitSettings().DBPassword = "not-the-password";
    ZUVOzedovUzivara db;
    EXPECT_FALSE(db.OpenAtStart());
    EXPECT_FALSE(db.IsOpen());
    const std::string log = scope.LogText();
    EXPECT_EQ(CountLines(log, "[ERROR] ERR00101 : Connot make connection to MySQL database. : "
                              "Access denied for user 'root'"),
              2)
        << log;
}

TEST_F(SchemaTest, FailingCreationStatementReportsAndEndsTheProgram) {
    ZUVOzedovUzivara db;
    CreateFresh(db);
    try {
        db.ExecuteDdl("CREATE INDEX idx_service_ip ON service(ip(500));", "idx_service_ip",
                      ZUVOzedovUzivara::DdlIndex);
        FAIL() << "a failing creation statement must end the program";
    } catch (const ProgramEnded&) {
    }
    // The message with the server's reason.
    EXPECT_NE(scope.LogText().find("[ERROR] ERR00106 : Cannot create MySQL index [idx_service_ip]. : Duplicate key "
                                   "name 'idx_service_ip'\r\n"),
              std::string::npos)
        << scope.LogText();
    EXPECT_FALSE(db.TableExists("no_such_table"));
    EXPECT_TRUE(db.TableExists("access_history"));
    EXPECT_FALSE(db.TableExists("ACCESS_HISTORY"));
}

TEST_F(SchemaTest, ErrorsCarryTheServerText) {
    ZUVOzedovUzivara db;
    CreateFresh(db);
    try {
        db.Execute("select * from no_such_table");
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos) << e.what();
        EXPECT_EQ(e.code(), 1146u);
    }
    EXPECT_THROW(db.Query("select"), DatabaseError);
    EXPECT_THROW(db.Query("select 1 as a")[0].Get("b"), DatabaseError);
    ZUVOzedovUzivara closed;
    EXPECT_THROW(closed.Execute("select 1"), DatabaseError);
}

TEST_F(SchemaTest, LocalhostWithAPortIsReachedOverTcp) {
    // "localhost" would make the client library take its default socket and drop the port;
    // every program goes through ConnectDatabase, the console's login form included.
    InitSettings().Host = "localhost";
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart()) << scope.LogText();
    EXPECT_EQ(db.Query("select @@port as n")[0].GetInt("n"), ServerPort("mariadb"));
    EXPECT_EQ(db.Query("select @@datadir as d")[0].Get("d"),
              admin.Query("select @@datadir as d")[0].Get("d"));
}

TEST_F(SchemaTest, AStatementLostWhileTheServerRanItIsNeverStoredTwice) {
    ZUVOzedovUzivara db;
    CreateFresh(db);
    CuttingRelay relay(ServerPort("mariadb"));
    ConnectionParams viaRelay = TestServerParams("velmoradb");
    viaRelay.port = static_cast<unsigned>(relay.port());
    db.Open(viaRelay);

    const std::string insert = "insert into access_history (access_datetime,service_id,"
                               "response_time,service_status) values (now(),7,5,\"Passed\")";
    const auto rows = [&] {
        return admin.Query("select count(*) as n from velmoradb.access_history where service_id=7")[0]
            .GetInt("n");
    };
    // Cut after the server stored the row: the client cannot know, so it must not send it again.
    relay.Arm();
    try {
        db.Execute(insert);
        FAIL() << "a lost insert must be reported";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("it is not sent again"), std::string::npos) << e.what();
        EXPECT_EQ(e.code(), 2013u);
    }
    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_EQ(rows(), 1);
    // The next statement works on the new connection.
    db.Execute(insert);
    EXPECT_EQ(rows(), 2);
    // A query lost the same way is simply asked again.
    relay.Arm();
    EXPECT_EQ(db.Query("select count(*) as n from access_history where service_id=7")[0].GetInt("n"), 2);
    EXPECT_EQ(relay.cuts(), 2);
    // An update lost the same way is not sent twice either.
    relay.Arm();
    EXPECT_THROW(db.Execute("update access_history set response_time=response_time+1 where "
                            "service_id=7"),
                 DatabaseError);
    EXPECT_EQ(admin.Query("select sum(response_time) as n from velmoradb.access_history where "
                          "service_id=7")[0].GetInt("n"),
              12);
    db.Close();
}

TEST_F(SchemaTest, ServerRestartIsSurvivedAndLoggedOnce) {
    ZUVOzedovUzivara db;
    CreateFresh(db);
    db.Execute("insert into service (service, ip, port) values (\"TCP\", \"a\", 1)");
    admin.Close();

    ServerCommand("restart");
    // The next statement reconnects and runs.
    db.Execute("insert into service (service, ip, port) values (\"TCP\", \"b\", 2)");
    EXPECT_EQ(db.Query("select count(*) as n from service")[0].GetInt("n"), 2);
    std::string log = scope.LogText();
    EXPECT_EQ(CountLines(log, "ERR00101"), 2) << log;  // one from the creation at start

    // A longer outage: every statement fails, one line is logged; then work goes on.
    ServerCommand("stop");
    EXPECT_THROW(db.Execute("select 1"), DatabaseUnavailable);
    EXPECT_THROW(db.Query("select 1"), DatabaseUnavailable);
    EXPECT_THROW(db.Query("select 1"), DatabaseUnavailable);
    EXPECT_TRUE(db.InOutage());
    ServerCommand("start");
    EXPECT_EQ(db.Query("select count(*) as n from service")[0].GetInt("n"), 2);
    log = scope.LogText();
    EXPECT_EQ(CountLines(log, "ERR00101"), 3) << log;
    // Each outage also ends with one line that gives its length.
    EXPECT_EQ(CountLines(log, "[INFO] Connection to MySQL database is back after an outage of "), 2)
        << log;
    EXPECT_FALSE(db.InOutage());
    admin.Open(TestServerParams());
}

} // namespace

// The later alarm_method columns are added to a table that lacks them (both programs), and
// a row stored before gets their defaults.
TEST_F(SchemaTest, AlarmMethodTlsColumnsAdded) {
    {
        ZUVOzedovUzivara db;
        CreateFresh(db);
        for (const char* c : {"smtp_starttls", "tls_verify", "tls_ca"})
            db.Execute(std::string("ALTER TABLE velmoradb.alarm_method DROP ") + c);
        db.Execute("insert into alarm_method (type, enable, ip, port) values ('Email', 1, 'mx', 25)");
        MakeOlder(db);
    }
    Program().variant = ProgramVariant::Service;
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    const DbResult r = db.Query("select smtp_starttls, tls_verify, tls_ca from alarm_method where type='Email'");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Get("smtp_starttls"), "STARTTLS when offered");
    EXPECT_EQ(r[0].Get("tls_verify"), "0");
    EXPECT_EQ(r[0].Get("tls_ca"), "");
    // A second start finds them and adds nothing.
    ZUVOzedovUzivara again;
    EXPECT_TRUE(again.OpenAtStart());
}

// An older database: no maintenance table, no maintenance mark on the runs and no
// acknowledgement columns. The start adds them once; stored rows get the unused values.
TEST_F(SchemaTest, MaintenanceAndAcknowledgementAreAddedToAnOlderDatabaseOnce) {
    {
        ZUVOzedovUzivara db;
        CreateFresh(db);
        db.Execute("drop table maintenance_window");
        db.Execute("alter table access_history drop column in_maintenance");
        db.Execute("alter table service drop column ack_by, drop column ack_comment, drop column ack_at");
        db.Execute("insert into service (service, ip, port) values (\"TCP\", \"h\", 1)");
        db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status) "
                   "values (\"2008-03-02 10:00:00\",1,5,\"Passed\")");
        MakeOlder(db);
    }
    for (int start = 0; start < 2; ++start) {
        ZUVOzedovUzivara db;
        ASSERT_TRUE(db.OpenAtStart());
        CheckFullSchema(db);
        const DbRow s = db.Query("select ack_by, ack_comment, ack_at from service")[0];
        EXPECT_EQ(s.Get("ack_by"), "");
        EXPECT_EQ(s.Get("ack_comment"), "");
        EXPECT_TRUE(s.IsNull("ack_at"));
        EXPECT_EQ(db.Query("select in_maintenance from access_history")[0].Get("in_maintenance"), "n");
        EXPECT_EQ(Scalar(db, "select count(*) as n from information_schema.tables where table_schema="
                             "'velmoradb' and table_name='maintenance_window' and engine='InnoDB'"),
                  1);
    }
    EXPECT_EQ(CountLines(scope.LogText(), "ERR00105") + CountLines(scope.LogText(), "ERR00107"), 0)
        << scope.LogText();
}

// A database from before the SNMP check type: the ten snmp_ columns are added by both
// programs, once, at the end of the table, and the rows already stored read as "off".
TEST_F(SchemaTest, SnmpColumnsAreAddedToAnOlderServiceTableOnce) {
    const std::vector<std::string> snmp = {"snmp_oid",           "snmp_version",       "snmp_community",
                                           "snmp_user",          "snmp_auth_protocol", "snmp_auth_password",
                                           "snmp_priv_protocol", "snmp_priv_password", "snmp_operator",
                                           "snmp_value"};
    {
        ZUVOzedovUzivara db;
        CreateFresh(db);
        for (const std::string& c : snmp) db.Execute("ALTER TABLE velmoradb.service DROP " + c);
        db.Execute("insert into service (service, ip, port) values (\"TCP\", \"h\", 7)");
        MakeOlder(db);
    }
    Program().variant = ProgramVariant::Service;
    for (int start = 0; start < 2; ++start) {
        ZUVOzedovUzivara db;
        ASSERT_TRUE(db.OpenAtStart());
        const auto cols = db.ServiceColumns();
        ASSERT_GE(cols.size(), snmp.size());
        EXPECT_EQ(std::vector<std::string>(cols.end() - static_cast<long>(snmp.size()), cols.end()), snmp);
        const DbRow r = db.Query("select * from service")[0];
        EXPECT_EQ(r.Get("service"), "TCP");
        EXPECT_EQ(r.Get("snmp_version"), "2c");
        for (const std::string& c : snmp) {
            if (c != "snmp_version") {
                EXPECT_EQ(r.Get(c), "") << c;
                EXPECT_FALSE(r.IsNull(c)) << c;
            }
        }
    }
    EXPECT_EQ(CountLines(scope.LogText(), "ERR00105"), 0);
}

TEST_F(SchemaTest, CheckRuleColumnsAreAddedToAnOlderDatabaseWithTheirOffValues) {
    const char* added[] = {"cert_warn_days", "content_match", "content_match_regex", "content_match_absent",
                           "response_limit_ms"};
    {
        ZUVOzedovUzivara db;
        CreateFresh(db);
        for (const char* c : added) db.Execute(std::string("ALTER TABLE velmoradb.service DROP ") + c);
        db.Execute("insert into service (service, ip, port) values (\"TCP\", \"old\", 1)");
        MakeOlder(db);
    }
    Program().variant = ProgramVariant::Service;  // the daemon upgrades too
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    const auto cols = db.ServiceColumns();  // at the end, in order
    ASSERT_GE(cols.size(), std::size(added));
    EXPECT_EQ(std::vector<std::string>(cols.end() - static_cast<long>(std::size(added)), cols.end()),
              std::vector<std::string>(std::begin(added), std::end(added)));
    const DbRow r = db.Query("select * from service where ip=\"old\"")[0];
    EXPECT_EQ(r.Get("cert_warn_days"), "0");
    EXPECT_EQ(r.Get("content_match"), "");
    EXPECT_EQ(r.Get("content_match_regex"), "n");
    EXPECT_EQ(r.Get("content_match_absent"), "n");
    EXPECT_EQ(r.Get("response_limit_ms"), "0");
}

namespace {

// The creation statements and looks at the layout a connection has sent since it was opened.
std::map<std::string, long long> SchemaStatements(ZUVOzedovUzivara& db) {
    std::map<std::string, long long> counts;
    for (const DbRow& r : db.Query("show session status where variable_name in ('Com_alter_table',"
                                   "'Com_create_table','Com_create_index','Com_drop_table','Com_show_keys',"
                                   "'Com_show_fields','Com_show_tables','Com_insert')")) {
        if (r.GetInt("Value") != 0) {
            counts[r.Get("Variable_name")] = r.GetInt("Value");
        }
    }
    return counts;
}

} // namespace

// A database made by this version: a start reads the version row and nothing else, neither
// statement that changes the layout nor a look at tables, columns or indexes. The console's
// own upgrades are made once too, at the console's first start after the daemon made the
// rest.
TEST_F(SchemaTest, AStartAtTheCurrentVersionRunsNoCreationStep) {
    Program().variant = ProgramVariant::Service;
    {
        ZUVOzedovUzivara first;
        ASSERT_TRUE(first.OpenAtStart());
    }
    const struct {
        ProgramVariant variant;
        bool steps; // the start makes (or looks for) something
    } starts[] = {{ProgramVariant::Service, false}, {ProgramVariant::Console, true},
                  {ProgramVariant::Console, false}, {ProgramVariant::Service, false}};
    int n = 0;
    for (const auto& start : starts) {
        Program().variant = start.variant;
        ZUVOzedovUzivara db;
        ASSERT_TRUE(db.OpenAtStart());
        const auto counts = SchemaStatements(db);
        if (start.steps) {
            EXPECT_FALSE(counts.empty()) << "start " << n;
        } else {
            EXPECT_TRUE(counts.empty()) << "start " << n << ": " << counts.begin()->first << "="
                                        << counts.begin()->second;
        }
        ++n;
    }
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    CheckFullSchema(db);
}

// Two programs started at once on an empty server: both make (or find) the whole schema,
// neither ends with a creation error, and the default rows are there once.
TEST_F(SchemaTest, TwoProgramsCreatingTheSchemaAtOnceBothSucceed) {
    InitDatabaseClient();
    for (int round = 0; round < 3; ++round) {
        admin.Execute("drop database if exists velmoradb");
        std::latch go(2);
        bool ok[2] = {false, false};
        std::string failure[2];
        std::thread programs[2];
        for (int i = 0; i < 2; ++i) {
            programs[i] = std::thread([&, i] {
                try {
                    ZUVOzedovUzivara db;
                    go.arrive_and_wait();
                    ok[i] = db.OpenAtStart();
                } catch (const std::exception& e) {
                    failure[i] = e.what();
                }
            });
        }
        for (auto& t : programs) {
            t.join();
        }
        EXPECT_TRUE(ok[0] && ok[1]) << "round " << round << ": " << failure[0] << " / " << failure[1];
        ZUVOzedovUzivara db;
        ASSERT_TRUE(db.OpenAtStart());
        CheckFullSchema(db);
    }
    const std::string log = scope.LogText();
    EXPECT_EQ(CountLines(log, "ERR00104") + CountLines(log, "ERR00105") + CountLines(log, "ERR00106") +
                  CountLines(log, "ERR00107"),
              0)
        << log;
}

// A server that refuses to make a table: the log has the message and the server's reason.
TEST_F(SchemaTest, ARefusedTableIsLoggedWithTheServersReason) {
    admin.Execute("create database velmoradb");
    admin.Execute("drop user if exists 'velmora_nocreate'@'%'");
    admin.Execute("create user 'velmora_nocreate'@'%'");
    admin.Execute("grant select, insert, update, delete on velmoradb.* to 'velmora_nocreate'@'%'");
    InitSettings().DBUsername = "velmora_nocreate";
    ZUVOzedovUzivara db;
    EXPECT_THROW(db.OpenAtStart(), ProgramEnded);
    admin.Execute("drop user 'velmora_nocreate'@'%'");
    const std::string log = scope.LogText();
    EXPECT_EQ(CountLines(log, "[ERROR] ERR00105 : Cannot create MySQL table [service]. : CREATE command denied"), 1)
        << log;
}

// A database from before the marks of summed-up rows, its history summed up by row id. No
// row is rewritten at the start but the report's late ones: rows above the report's former
// mark of days it had summed up. The rows above the charts' former mark are counted by the
// next fold, once, with the rows stored from now on.
TEST_F(SchemaTest, TheMarksOfSummedUpRowsKeepWhatTheFormerRowIdMarksSaid) {
    ZUVOzedovUzivara db;
    CreateFresh(db);
    std::vector<long long> ids;
    for (const char* t : {"2008-03-01 10:00:00", "2008-03-02 10:00:00", "2008-03-03 10:00:00"}) {
        db.Execute(std::string("insert into access_history (access_datetime,service_id,response_time,"
                               "service_status) values (\"") + t + "\",1,5,\"Passed\")");
        ids.push_back(static_cast<long long>(db.LastInsertId()));
    }
    // The charts counted the first two rows, the report summed up the days before 03-03 with
    // the first row.
    db.Execute("update history_daily_mark set counted_id=" + std::to_string(ids[1]) +
               " where history='access_history'");
    db.Execute("insert into access_history_daily (service_id,day,total,last_time) values "
               "(1,'2008-03-01',1,'2008-03-01 10:00:00'),(1,'2008-03-02',1,'2008-03-02 10:00:00')");
    db.Execute("update access_history_report_mark set counted_id=" + std::to_string(ids[0]) +
               ", closed_before='2008-03-03'");
    db.Execute("alter table access_history drop column daily_counted, drop column report_counted");
    db.Execute("alter table history_daily_mark drop column recount_from, drop column recount_to");
    MakeOlder(db);
    for (int start = 0; start < 2; ++start) {
        ZUVOzedovUzivara again;
        ASSERT_TRUE(again.OpenAtStart());
        std::vector<std::string> marks;
        for (const DbRow& r :
             again.Query("select daily_counted, report_counted from access_history order by id limit 3")) {
            marks.push_back(r.Get("daily_counted") + r.Get("report_counted"));
        }
        EXPECT_EQ(marks, (std::vector<std::string>{"11", "10", "11"}));
        // Rows stored from now on are not in the charts' counts yet, and on time for the report.
        again.Execute("insert into access_history (access_datetime,service_id,response_time,service_status) "
                      "values (\"2008-03-04 10:00:00\",1,5,\"Passed\")");
        EXPECT_EQ(Scalar(again, "select count(*) as n from access_history where daily_counted=0 and "
                                "report_counted=1 and access_datetime='2008-03-04 10:00:00'"),
                  1);
        ASSERT_TRUE(HistoryDailyCounts::Update(again, HistoryDailyCounts::Access()));
        std::vector<std::string> counts;
        for (const DbRow& r : again.Query("select day, total from access_history_daily order by day")) {
            counts.push_back(r.Get("day") + "=" + r.Get("total"));
        }
        EXPECT_EQ(counts, (std::vector<std::string>{"2008-03-01=1", "2008-03-02=1", "2008-03-03=1",
                                                    "2008-03-04=" + std::to_string(start + 1)}));
    }
}

// The report's figures through the upgrade of its mark, from a database whose report had
// summed days up (a row stored since into one of them is summed up again) and from one whose
// report never ran (nothing is marked, everything summed up whole).
TEST_F(SchemaTest, TheReportsFiguresStayExactThroughTheUpgradeOfItsMark) {
    for (const bool reported : {true, false}) {
        SCOPED_TRACE(reported ? "report ran before" : "no report before");
        admin.Execute("drop database if exists velmoradb");
        ZUVOzedovUzivara db;
        CreateFresh(db);
        db.Execute("insert into service (id,service,ip,port,title) values (1,'TCP','h.example',80,'h')");
        // Three and two days ago (a report sums up every day from the first one).
        const std::string first =
            db.Query("select date_format(curdate() - interval 3 day,'%Y-%m-%d') as d")[0].Get("d");
        const std::string second =
            db.Query("select date_format(curdate() - interval 2 day,'%Y-%m-%d') as d")[0].Get("d");
        const auto store = [&](const std::string& time, const char* status) {
            db.Execute("insert into access_history (access_datetime,service_id,response_time,"
                       "service_status) values ('" + time + "',1,5,'" + status + "')");
        };
        store(first + " 10:00:00", "Passed");
        store(second + " 10:00:00", "Failed");
        if (reported) {
            AvailabilityReport::UpdateDaily(db);
        }
        db.Execute("alter table access_history drop column report_counted");
        if (!reported) {
            db.Execute("drop table access_history_report_daily, access_history_report_mark");
        }
        // Stored by the older program after its last report: into a summed-up day, and today.
        store(first + " 11:00:00", "Passed");
        db.Execute("insert into access_history (access_datetime,service_id,response_time,service_status) "
                   "values (now(),1,5,'Passed')");
        MakeOlder(db);
        ZUVOzedovUzivara again;
        ASSERT_TRUE(again.OpenAtStart());
        EXPECT_EQ(Scalar(again, "select count(*) as n from access_history where report_counted=0"), reported ? 1 : 0);
        for (int round = 0; round < 2; ++round) {
            const auto rows = AvailabilityReport::Compute(again, {}, first, second);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].runs, 3) << round;
            EXPECT_EQ(rows[0].passed, 2) << round;
        }
        EXPECT_EQ(Scalar(again, "select count(*) as n from access_history where report_counted=0"), 0);
        EXPECT_EQ(Scalar(again, "select sum(runs) as n from access_history_report_daily"), 3);
    }
}
