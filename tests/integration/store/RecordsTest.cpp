// Service records, lookups, escaping, alarm history and housekeeping on the real server.
#include "StoreDbTest.h"

#include "store/History.h"
#include "store/ServiceRecords.h"

#include "foundation/Clock.h"
#include "foundation/SystemLog.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// Integration tests on a real database server for service records: inserts from imports and from
// service rows, lookups by id and value, text with quotes, backslashes and newlines, alarm
// messages written to a table and a file, age-based housekeeping of history rows and log files,
// and the id returned for a new service. SetUp runs the base fixture's setup and then opens the
// fixture connection that every test and helper here uses. Tests that depend on dates set a
// ManualClock and change the shared settings from InitSettings(). TearDown clears that clock so
// later tests see the real one again.
class RecordsTest : public StoreDbTest {
protected:
    void SetUp() override {
        StoreDbTest::SetUp();
        // The assert stops the test here if the connection cannot be opened, so no test body runs
        // without a database.
        ASSERT_TRUE(db.OpenAtStart());
    }
    void TearDown() override { SetClock(nullptr); }

    // The table text is appended unquoted, so a caller may also pass a trailing where clause, as
    // the concurrent insert test does. The count comes from the first row's column n.
    long long Count(const std::string& table) {
        return db.Query("select count(*) as n from " + table)[0].GetInt("n");
    }

    ZUVOzedovUzivara db;
};

// Quotes of both kinds, backslashes (one of them at the very end), an SQL comment mark, a newline
// and non-ASCII bytes; each must come back byte for byte.
const std::vector<std::string> kTricky = {
    "\"; drop table service; --", "a \"quoted\" word", "back\\slash", "C:\\Data\\new",
    "it's", "\\\"", "trailing\\", "line\nbreak", "\xC3\xBCml\xC3\xA4ut",
};

TEST_F(RecordsTest, TextValuesAreStoredAsTyped) {
    for (const std::string& v : kTricky) {
        // The value fills three positions of the positional import record, which the checks below
        // read back as title, ip and database_name.
        ImportRecord f = {"1", "7", "5", v, "14", v, "3306", "1", "1", v, ""};
        ASSERT_TRUE(InsertImportedService(f, nullptr, db)) << v;
        // The row just inserted has the highest id, because this test inserts one service at a
        // time on its single connection.
        const DbRow r = db.Query("select * from service where id=" + std::to_string(MaxId("service", db)))[0];
        EXPECT_EQ(r.Get("title"), v);
        EXPECT_EQ(r.Get("ip"), v);
        EXPECT_EQ(r.Get("database_name"), v);

        // The value goes into the last two positions, read back as wmi_namespace and
        // wmi_process_name; command is set on the row separately.
        ServiceRow row = ImportedServiceRow({"1", "1", "1", "", "15", "h", "0", "1", "1", v, v});
        row.Set("command", v);
        ASSERT_TRUE(InsertServiceRow(row, nullptr, db)) << v;
        const auto stored = LoadServiceRow(MaxId("service", db), db);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->Get("command"), v);
        EXPECT_EQ(stored->Get("wmi_namespace"), v);
        EXPECT_EQ(stored->Get("wmi_process_name"), v);

        // With no exclusion (id 0), the contact's own row makes the value not unique. Excluding
        // its own id makes it unique again, because each value in the list differs from the
        // others.
        db.Execute("insert into contact_person (name) values (" + db.Quote(v) + ")");
        const long long id = FindId("contact_person", "name", v, db);
        EXPECT_GT(id, 0) << v;
        EXPECT_FALSE(IsUniqueValue("contact_person", "name", v, 0, db));
        EXPECT_TRUE(IsUniqueValue("contact_person", "name", v, id, db));

        // Each value is recorded once as an alarm message; the history is compared with the list
        // after the loop.
        RecordAlarmMessage("2008-03-15 10:00:00", 1, "TCP", "Failed", v, "80", "h", db);
    }
    EXPECT_TRUE(db.TableExists("service"));
    // Two service rows per value, one from each insert path: 9 values give 18 rows.
    EXPECT_EQ(Count("service"), static_cast<long long>(2 * kTricky.size()));
    // Every message once, as typed (the server returns rows without an order in any order).
    std::vector<std::string> stored, typed(kTricky.begin(), kTricky.end());
    for (const DbRow& m : db.Query("select msg from alarm_msg_history")) {
        stored.push_back(m.Get("msg"));
    }
    // Both sides are sorted so the comparison ignores the order in which the server returns rows.
    std::sort(stored.begin(), stored.end());
    std::sort(typed.begin(), typed.end());
    EXPECT_EQ(stored, typed);
}

TEST_F(RecordsTest, Lookups) {
    // On an empty table MaxId and FindId both give 0, and an empty column and value with nothing
    // excluded count as unique.
    EXPECT_EQ(MaxId("contact_person", db), 0);
    EXPECT_EQ(FindId("contact_person", "name", "nobody", db), 0);
    EXPECT_TRUE(IsUniqueValue("contact_person", "", "", 0, db));
    db.Execute("insert into contact_person (name) values (\"Ann\"), (\"Bob\"), (\"Ann\")");
    // The three rows get ids 1 to 3; FindId returns 1 for the first of the two Ann rows.
    EXPECT_EQ(MaxId("contact_person", db), 3);
    EXPECT_EQ(FindId("contact_person", "name", "Ann", db), 1);
    EXPECT_FALSE(IsUniqueValue("contact_person", "name", "Bob", 0, db));
    // Only the edited contact itself carries the name.
    EXPECT_TRUE(IsUniqueValue("contact_person", "name", "Bob", 2, db));
    // Excluding id 1 still leaves the Ann row with id 3, so the name is not unique.
    EXPECT_FALSE(IsUniqueValue("contact_person", "name", "Ann", 1, db));
    EXPECT_TRUE(IsUniqueValue("contact_person", "name", "Cid", 0, db));
    // Neither column nor value: every row but the excluded one is counted.
    EXPECT_FALSE(IsUniqueValue("contact_person", "", "", 2, db));
    // After this delete only row 2 is left, and it is excluded, so no row is counted.
    db.Execute("delete from contact_person where id<>2");
    EXPECT_TRUE(IsUniqueValue("contact_person", "", "", 2, db));
}

TEST_F(RecordsTest, RefusedRowsAreLoggedAndSkipped) {
    // A title of 101 characters is longer than the column allows, so the server refuses the row.
    ServiceRow row = ImportedServiceRow({"1", "1", "1", std::string(101, 't'), "3", "h", "1", "1", "1", "", ""});
    std::string error;
    EXPECT_FALSE(InsertServiceRow(row, &error, db));
    // The error text passed back to the caller names the column that was too long.
    EXPECT_NE(error.find("title"), std::string::npos) << error;
    EXPECT_FALSE(InsertImportedService({"1", "1", "1", std::string(101, 't'), "3", "h", "1", "1", "1", "", ""},
                                       nullptr, db));
    const std::string log = scope.LogText();
    EXPECT_NE(log.find("[ERROR] ERR00510 : Cannot save import service.xml. : Data too long"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[ERROR] ERR00508 : Cannot save import csv file, please see help menu for proper "
                       "format. : Data too long"),
              std::string::npos)
        << log;
    // Neither refused insert left a row behind.
    EXPECT_EQ(Count("service"), 0);
    // A stored import reads back through the service row type.
    ASSERT_TRUE(InsertImportedService({"1", "7", "5", "Web", "1", "10.0.0.9/status", "80", "3", "1", "", ""},
                                      nullptr, db));
    const auto rows = QueryServiceRows("select * from service", db);
    ASSERT_EQ(rows.size(), 1u);
    // The stored import reads back as "Unknown" for service_status and "n" for alarm_email, and
    // with a last_access time that is not the zero date.
    EXPECT_EQ(rows[0].Get("service_status"), "Unknown");
    EXPECT_EQ(rows[0].Get("alarm_email"), "n");
    EXPECT_NE(rows[0].Get("last_access"), "0000-00-00 00:00:00");
    // An id that has no row gives an empty result, not a row.
    EXPECT_FALSE(LoadServiceRow(999, db));
}

TEST_F(RecordsTest, RecordAlarmMessageFollowsBothSwitches) {
    // The clock is fixed before the file name is taken, so this test and its checks use the same
    // file.
    ManualClock clock(FromLocal(2008, 3, 15, 10, 0));
    SetClock(&clock);
    TInitSettings& s = InitSettings();
    const std::string file = AlarmLogFileName();
    const std::string longText(300, 'm');
    RecordAlarmMessage("2008-03-15 10:00:01", 4, "TCP", "Failed", "[h:80] refused", "80", "h", db);
    // The file line holds the time, [service], [host], [port] and the text, ending in CRLF; the id
    // and status go only into the table.
    EXPECT_EQ(ReadFile(file), "2008-03-15 10:00:01 [TCP] [h] [80] [h:80] refused\r\n");
    const DbRow r = db.Query("select * from alarm_msg_history")[0];
    EXPECT_EQ(r.Get("alarm_datetime"), "2008-03-15 10:00:01");
    EXPECT_EQ(r.GetInt("service_id"), 4);
    EXPECT_EQ(r.Get("service_status"), "Failed");
    // A result text longer than the column is kept as far as it fits.
    RecordAlarmMessage("2008-03-15 10:00:02", 4, "TCP", "Failed", longText, "80", "h", db);
    // The 300-character text is kept as its first 255 characters.
    EXPECT_EQ(db.Query("select msg from alarm_msg_history where alarm_datetime='2008-03-15 10:00:02'")[0].Get("msg"),
              longText.substr(0, 255));

    s.AlarmMsgFileEnable = false;
    RecordAlarmMessage("2008-03-15 10:00:03", 4, "TCP", "Failed", "table only", "80", "h", db);
    s.AlarmMsgDBEnable = false;
    RecordAlarmMessage("2008-03-15 10:00:04", 4, "TCP", "Failed", "nowhere", "80", "h", db);
    s.AlarmMsgFileEnable = true;
    RecordAlarmMessage("2008-03-15 10:00:05", 4, "TCP", "Failed", "file only", "80", "h", db);
    // Table rows come from 10:00:01, 10:00:02 and 10:00:03 only; the two calls made with the table
    // switch off add none.
    EXPECT_EQ(Count("alarm_msg_history"), 3);
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.find("table only"), std::string::npos);
    EXPECT_EQ(text.find("nowhere"), std::string::npos);
    EXPECT_NE(text.find("file only"), std::string::npos);
}

TEST_F(RecordsTest, HouseKeepDeletesByAge) {
    ManualClock clock(FromLocal(2008, 3, 15, 14, 0));
    SetClock(&clock);
    TInitSettings& s = InitSettings();
    // Rows use a 7-day cutoff: at 2008-03-15 14:00 it is 2008-03-08 00:00:00, so 03-01 and 03-07
    // 23:59:59 are deleted and 03-08 00:00:00 stays.
    s.AlarmMsgDBHouseKeepDay = 7;
    s.SystemLogHouseKeepDay = 7;
    s.AlarmMsgFileHouseKeepDay = 5;
    s.AlarmMsgFileEnable = false;  // the files go by age all the same
    for (const char* t : {"2008-03-01 12:00:00", "2008-03-07 23:59:59", "2008-03-08 00:00:00",
                          "2008-03-14 08:00:00", "2008-03-15 09:00:00"}) {
        db.Execute(std::string("insert into alarm_msg_history (alarm_datetime,service_id,msg,service_status) "
                               "values (\"") + t + "\",1,\"m\",\"Failed\")");
        db.Execute(std::string("insert into access_history (access_datetime,service_id,response_time,"
                               "service_status) values (\"") + t + "\",1,5,\"Passed\")");
    }
    namespace fs = std::filesystem;
    const std::string logDir = s.LogDir;
    const std::string alarmDir = scope.appDir() + "/alarms/";
    fs::create_directories(alarmDir);
    s.AlarmMsgFilenamePath = alarmDir;
    // Six dates, each written to both the system log directory and the alarm directory.
    for (const char* d : {"2008-02-01", "2008-03-07", "2008-03-08", "2008-03-09", "2008-03-10", "2008-03-11"}) {
        WriteFile(logDir + "system_" + d + ".log", "x");
        WriteFile(alarmDir + "AlarmMsg_" + d + ".log", "x");
    }
    WriteFile(logDir + "AlarmMsg_2008-01-01.log", "x");  // not in the alarm directory: stays
    WriteFile(logDir + "notes_2008-01-01.log", "x");

    HouseKeep(db);

    // Reads one date column back in the server's sort order, so the lists compare in date order.
    const auto left = [&](const std::string& table, const std::string& column) {
        std::vector<std::string> v;
        for (const DbRow& r : db.Query("select " + column + " as t from " + table + " order by 1")) {
            v.push_back(r.Get("t"));
        }
        return v;
    };
    const std::vector<std::string> kept = {"2008-03-08 00:00:00", "2008-03-14 08:00:00", "2008-03-15 09:00:00"};
    EXPECT_EQ(left("alarm_msg_history", "alarm_datetime"), kept);
    EXPECT_EQ(left("access_history", "access_datetime"), kept);
    // System log: 7 days, so 2008-03-08 and older go; alarm log: 5 days, 2008-03-10 and older.
    for (const char* d : {"2008-02-01", "2008-03-07", "2008-03-08"}) {
        EXPECT_FALSE(fs::exists(logDir + "system_" + d + ".log")) << d;
    }
    for (const char* d : {"2008-03-09", "2008-03-10", "2008-03-11"}) {
        EXPECT_TRUE(fs::exists(logDir + "system_" + d + ".log")) << d;
    }
    // A file date D is deleted when D is on or before today minus the age: 15 − 5 = 10 for alarm
    // files and 15 − 7 = 8 for system logs, while rows of the cutoff day itself stay.
    for (const char* d : {"2008-02-01", "2008-03-07", "2008-03-08", "2008-03-09", "2008-03-10"}) {
        EXPECT_FALSE(fs::exists(alarmDir + "AlarmMsg_" + d + ".log")) << d;
    }
    EXPECT_TRUE(fs::exists(alarmDir + "AlarmMsg_2008-03-11.log"));
    // Only files with the alarm prefix in the alarm directory are aged out; the same name in the
    // log directory and other prefixes stay.
    EXPECT_TRUE(fs::exists(logDir + "AlarmMsg_2008-01-01.log"));
    EXPECT_TRUE(fs::exists(logDir + "notes_2008-01-01.log"));

    // HouseKeepDay 0: every row written before today's midnight goes.
    s.AlarmMsgDBHouseKeepDay = 0;
    HouseKeep(db);
    // The access history follows the alarm-message table's age as well: at 0 the cutoff is
    // 2008-03-15 00:00:00.
    EXPECT_EQ(left("access_history", "access_datetime"), std::vector<std::string>{"2008-03-15 09:00:00"});
    EXPECT_EQ(left("alarm_msg_history", "alarm_datetime"), std::vector<std::string>{"2008-03-15 09:00:00"});
}

TEST_F(RecordsTest, HouseKeepAgesOutOfRangeNeverDeleteTodayOrEverything) {
    ManualClock clock(FromLocal(2008, 3, 15, 14, 0));
    SetClock(&clock);
    TInitSettings& s = InitSettings();
    const std::string logDir = s.LogDir;
    s.AlarmMsgFilenamePath = logDir;
    struct Case {
        int dbDays, fileDays;
        long long rowsLeft;                 // of the four below
        std::vector<std::string> filesLeft; // dates of AlarmMsg_ and system_ files kept
        bool warned;
    } cases[] = {
        // Below 0 counts as 0: rows before today's midnight go, today's stay.
        {-1, -1, 2, {"2008-03-15"}, false},
        {-7, 0, 2, {"2008-03-15"}, false}, // a file age of 0 keeps today's live log
        {999999999, 999999999, 4, {"2000-01-01", "2008-03-14", "2008-03-15"}, true},
        {2147483647, 1, 4, {"2008-03-15"}, true},
        {1, 1, 3, {"2008-03-15"}, false},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.dbDays) + "/" + std::to_string(c.fileDays);
        // Today's system log is removed and then written again, so every case starts with a live
        // log for today that housekeeping must not touch.
        std::filesystem::remove(logDir + "system_2008-03-15.log");
        WriteSystemLog("case " + what, LogInfo); // today's live system log
        db.Execute("delete from alarm_msg_history");
        db.Execute("delete from access_history");
        for (const char* t : {"1999-12-31 23:00:00", "2008-03-14 08:00:00", "2008-03-15 00:00:00",
                              "2008-03-15 13:00:00"}) {
            db.Execute(std::string("insert into alarm_msg_history (alarm_datetime,service_id,msg,"
                                   "service_status) values (\"") + t + "\",1,\"m\",\"Failed\")");
            db.Execute(std::string("insert into access_history (access_datetime,service_id,"
                                   "response_time,service_status) values (\"") + t + "\",1,5,\"Passed\")");
        }
        for (const char* d : {"2000-01-01", "2008-03-14", "2008-03-15"}) {
            WriteFile(logDir + "AlarmMsg_" + d + ".log", "x");
        }
        s.AlarmMsgDBHouseKeepDay = c.dbDays;
        s.AlarmMsgFileHouseKeepDay = c.fileDays;
        s.SystemLogHouseKeepDay = c.fileDays;
        // With 1 day, for example, the row cutoff is 2008-03-14 00:00:00, so only the 1999 row
        // goes (3 left), and the 2008-03-14 file goes as well.
        HouseKeep(db);
        EXPECT_EQ(Count("alarm_msg_history"), c.rowsLeft) << what;
        EXPECT_EQ(Count("access_history"), c.rowsLeft) << what;
        std::vector<std::string> left;
        for (const char* d : {"2000-01-01", "2008-03-14", "2008-03-15"}) {
            if (std::filesystem::exists(logDir + "AlarmMsg_" + d + ".log")) {
                left.push_back(d);
            }
        }
        EXPECT_EQ(left, c.filesLeft) << what;
        // Today's system log (written by this very test) is never deleted.
        EXPECT_TRUE(std::filesystem::exists(logDir + "system_2008-03-15.log")) << what;
        // The {2147483647, 1} case still warns while its file age is 1, so a huge database age
        // alone raises the warning.
        EXPECT_EQ(scope.LogText().find("reaches back before the year 1000") != std::string::npos,
                  c.warned)
            << what;
    }
}

TEST_F(RecordsTest, NewServiceIdIsTheInsertsOwnWhileOthersInsert) {
    // An import on another connection inserts all the while; the id returned must always be
    // the row just stored, never a newer one of the import.
    std::atomic<bool> stop{false};
    // A second connection inserts services without pause until stop is set, so new ids from
    // another session appear between this connection's inserts and reads.
    std::thread importer([&] {
        ZUVOzedovUzivara other;
        other.Open(TestServerParams("velmoradb"));
        while (!stop) {
            other.Execute("insert into service (service,ip,port,title) values "
                          "(\"TCP\",\"import\",1,\"imported\")");
        }
    });
    ServiceRow row = ImportedServiceRow({"3", "0", "1", "", "3", "wizard", "22", "1", "1", "", ""});
    int wrong = 0;
    for (int i = 0; i < 60; ++i) {
        row.Set("title", "wizard " + std::to_string(i));
        const long long id = InsertNewServiceRow(row, db);
        const DbResult r = db.Query("select title from service where id=" + std::to_string(id));
        // An id counts as wrong if no row has it or if the row it points to has another title.
        wrong += r.empty() || r[0].Get("title") != row.Get("title");
    }
    stop = true;
    importer.join();
    EXPECT_EQ(wrong, 0);
    // Checks that the other thread did insert during the run, so the test really had concurrent
    // inserts.
    EXPECT_GT(Count("service where title=\"imported\""), 0);
}

TEST_F(RecordsTest, RunResultsOfAService) {
    ASSERT_TRUE(InsertImportedService({"3", "0", "1", "t", "3", "h", "22", "3", "1", "", ""}, nullptr, db));
    const long long id = MaxId("service", db);
    RecordAccess(id, 42, "Failed", db);
    UpdateServiceAfterRun(id, 2, "Failed", db);
    // The server computes recent from its own clock: 1 if the access was stored within the last
    // minute.
    const DbRow a = db.Query("select *, access_datetime > now() - interval 1 minute as recent from access_history")[0];
    EXPECT_EQ(a.GetInt("service_id"), id);
    EXPECT_EQ(a.GetInt("response_time"), 42);
    EXPECT_EQ(a.Get("service_status"), "Failed");
    EXPECT_EQ(a.GetInt("recent"), 1);
    const auto row = LoadServiceRow(id, db);
    ASSERT_TRUE(row);
    // The count passed to UpdateServiceAfterRun is stored as current_no_of_cons_alarm, together
    // with the run's status.
    EXPECT_EQ(row->GetInt("current_no_of_cons_alarm"), 2);
    EXPECT_EQ(row->Get("service_status"), "Failed");
}

TEST_F(RecordsTest, HouseKeepFailingDeleteReachesTheCaller) {
    // With the table gone the housekeeping delete fails, and the test expects HouseKeep to throw
    // DatabaseError to its caller.
    db.Execute("drop table access_history");
    EXPECT_THROW(HouseKeep(db), DatabaseError);
}

} // namespace
