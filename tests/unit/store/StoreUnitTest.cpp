// The store's pure pieces: statement texts, value tables, import record conversions, CSV
// splitting, the service list texts and the dated-file housekeeping.
#include "store/History.h"
#include "store/Import.h"
#include "store/Schema.h"
#include "store/ServiceRecords.h"
#include "store/ValueTables.h"

#include "tests/support/TestSupport.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "store/ZUVOzedovUzivara.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

using namespace std::string_literals;

using namespace velmora;
using namespace velmora::test;

namespace {

// Checks the table list by position: eleven tables, with the long service statement pinned by
// fragments so that a column moved, renamed or given another default fails here.
TEST(Schema, StatementTextsAreExact) {
    const auto& tables = schema::Tables();
    ASSERT_EQ(tables.size(), 11u);
    // The leading columns must open the statement in exactly this order, so a new column cannot be
    // put before port.
    EXPECT_TRUE(tables[0].statement.starts_with(
              "create table velmoradb.service (id INTEGER NOT NULL AUTO_INCREMENT,PRIMARY KEY "
              "(id),service VARCHAR(50) NOT NULL,ip VARCHAR(500) NOT NULL,port INTEGER NOT NULL,"))
        << tables[0].statement;
    // Each find checks a run of adjacent columns, so columns inside one run must stay side by
    // side.
    EXPECT_NE(tables[0].statement.find(",last_access DATETIME NOT NULL DEFAULT \"0000-00-00 "
                                       "00:00:00\",service_status VARCHAR(10) NOT NULL DEFAULT "
                                       "\"Unknown\","),
              std::string::npos);
    EXPECT_NE(tables[0].statement.find(
              ",ssl_once VARCHAR(1) NOT NULL DEFAULT \"n\",ssl_fail VARCHAR(1) NOT NULL DEFAULT "
              "\"n\","),
              std::string::npos);
    // The acknowledgement of a failing service, empty while unused.
    EXPECT_NE(tables[0].statement.find(",ack_by VARCHAR(50) NOT NULL DEFAULT \"\",ack_comment "
                                       "VARCHAR(255) NOT NULL DEFAULT \"\",ack_at DATETIME"),
              std::string::npos);
    // The webhook routing flags, off by default.
    EXPECT_NE(tables[0].statement.find(",alarm_webhook VARCHAR(1) NOT NULL DEFAULT \"n\",recovery_alarm_webhook "
                                       "VARCHAR(1) NOT NULL DEFAULT \"n\""),
              std::string::npos);
    // The SNMP check's columns follow the columns of the first releases, then the check rules.
    EXPECT_NE(tables[0].statement.find(
              ",snmp_operator VARCHAR(10) NOT NULL DEFAULT \"\",snmp_value VARCHAR(255) NOT NULL DEFAULT "
              "\"\","), std::string::npos);
    // The statement must end with response_limit_ms and the InnoDB/UTF8 suffix, so new columns go
    // before response_limit_ms.
    EXPECT_TRUE(tables[0].statement.ends_with(
               ",cert_warn_days INTEGER NOT NULL DEFAULT 0,content_match VARCHAR(500) NOT NULL "
               "DEFAULT \"\",content_match_regex VARCHAR(1) DEFAULT \"n\",content_match_absent VARCHAR(1) "
               "DEFAULT \"n\",response_limit_ms INTEGER NOT NULL DEFAULT 0) ENGINE=InnoDB CHARACTER SET UTF8;"))
        << tables[0].statement;
    // The scheduling table is compared whole: seven day columns defaulting to "yes" and an
    // invisible auto-increment row_id as its only key.
    EXPECT_EQ(tables[10].statement,
              "create table velmoradb.scheduling (schedule_time integer NOT NULL DEFAULT 0,mon "
              "varchar(3) NOT NULL DEFAULT \"yes\",tue varchar(3) NOT NULL DEFAULT \"yes\",wed "
              "varchar(3) NOT NULL DEFAULT \"yes\",thu varchar(3) NOT NULL DEFAULT \"yes\",fri "
              "varchar(3) NOT NULL DEFAULT \"yes\",sat varchar(3) NOT NULL DEFAULT \"yes\",sun "
              "varchar(3) NOT NULL DEFAULT \"yes\",row_id BIGINT NOT NULL AUTO_INCREMENT INVISIBLE,"
              "PRIMARY KEY (row_id)) ENGINE=InnoDB CHARACTER SET UTF8;");
    // The seeded row at index 7 carries schedule_time 7 with every day on.
    EXPECT_EQ(tables[10].rows[7], "insert into velmoradb.scheduling "
                                  "(schedule_time,mon,tue,wed,thu,fri,sat,sun) values "
                                  "(7,\"yes\",\"yes\",\"yes\",\"yes\",\"yes\",\"yes\",\"yes\")");
    // The index count is summed over all tables, so adding or dropping an index anywhere changes
    // the total of 15.
    size_t indexes = 0;
    for (const auto& t : tables) {
        indexes += t.indexes.size();
    }
    EXPECT_EQ(indexes, 15u);
    // Upgrades are checked by their position in the list, so inserting an upgrade earlier shifts
    // every index below.
    const auto& up = schema::Upgrades();
    EXPECT_EQ(up[0].statements[0],
              "ALTER TABLE velmoradb.service ADD recovery_alarm_email VARCHAR(1) NOT NULL DEFAULT \"n\";");
    EXPECT_EQ(up[2].statements[0],
              "ALTER TABLE velmoradb.service ADD keep_on_sending INTEGER NOT NULL DEFAULT 1;");
    EXPECT_EQ(up[6].statements[0], "ALTER TABLE velmoradb.service DROP description;");
    // The column field names the column an upgrade adds; statements holds the ALTER text run for
    // it.
    EXPECT_EQ(up[11].column, "cert_warn_days");
    EXPECT_EQ(up[11].statements[0], "ALTER TABLE velmoradb.service ADD cert_warn_days INTEGER NOT NULL DEFAULT 0;");
    EXPECT_EQ(up[13].statements[0], "ALTER TABLE velmoradb.service ADD content_match_regex VARCHAR(1) DEFAULT \"n\";");
}


TEST(ValueTables, NamesCodesAndDefaults) {
    // Eighteen names, with "SNMP" last.
    EXPECT_EQ(CheckTypeNames().size(), 18u);
    EXPECT_EQ(CheckTypeNames().back(), "SNMP");
    // Check type codes count from 1: 1 is URL, 13 Telnet, 17 WMI Share Folder; code 0, like an
    // unknown code, falls back to URL.
    EXPECT_EQ(CheckTypeName(1), "URL");
    EXPECT_EQ(CheckTypeName(13), "Telnet");
    EXPECT_EQ(CheckTypeName(17), "WMI Share Folder");
    EXPECT_EQ(CheckTypeName(0), "URL");
    EXPECT_EQ(CheckTypeName(18), "URL");  // "SNMP" has no import code
    // The reverse lookup does give SNMP a nonzero code, and it matches names exactly: "rsh" is
    // unknown and yields 0.
    EXPECT_NE(CheckTypeCode("SNMP"), 0);
    EXPECT_EQ(CheckTypeCode("Rsh"), 12);
    EXPECT_EQ(CheckTypeCode("rsh"), 0);
    // Schedule codes are strings: "1" Daily, "2" Hourly, "7" Minutely.
    EXPECT_STREQ(ScheduleMethodFromCode("1"), "Daily");
    EXPECT_STREQ(ScheduleMethodFromCode("2"), "Hourly");
    EXPECT_STREQ(ScheduleMethodFromCode("7"), "Minutely");
    // Facility codes count from 0, so the last of 24, Local Use Seven, is 23; an unknown name also
    // gives 0.
    EXPECT_EQ(SyslogFacilities().size(), 24u);
    EXPECT_EQ(SyslogFacilityCode("Local Use Seven"), 23);
    EXPECT_EQ(SyslogFacilityCode("nonsense"), 0);
    EXPECT_EQ(SyslogSeverityCode("Debug"), 7);
    EXPECT_EQ(SyslogSeverityCode(""), 0);
    // Labels depend on the protocol and the auth code; POP3 maps "True" to 1 and "False" to 0.
    EXPECT_EQ(AuthTypeLabel("IMAP", 1), "User / Pass");
    EXPECT_EQ(AuthTypeLabel("SMTP", 0), "None");
    EXPECT_EQ(AuthTypeFromLabel("POP3", "True"), 1);
    EXPECT_EQ(AuthTypeFromLabel("POP3", "False"), 0);
    // 42949672960 is 40 × 1073741824, hence "40G". A byte count that matches no label, such as 5,
    // is shown as "50G".
    EXPECT_EQ(FreeSpaceLabel(107374182), "100M");
    EXPECT_EQ(FreeSpaceLabel(42949672960), "40G");
    EXPECT_EQ(FreeSpaceLabel(5), "50G");
    // 3G reads back as 3 × 1073741824 bytes.
    EXPECT_EQ(FreeSpaceBytes("3G"), 3221225472);
    // Yes and true in the shown spellings and cases count as yes; "1" and a leading blank do not.
    for (const auto& [text, yes] : std::vector<std::pair<std::string, bool>>{
             {"y", true}, {"Yes", true}, {"t", true}, {"True", true}, {"n", false}, {"", false},
             {"1", false}, {" y", false}}) {
        EXPECT_EQ(IsYes(text), yes) << text;
    }
    // GetYes applies the same rule to a column, and an unset column reads as no.
    ServiceRow row;
    row.Set("ssl_peer", "T");
    EXPECT_TRUE(row.GetYes("ssl_peer"));
    EXPECT_FALSE(row.GetYes("ssl_once"));
}

TEST(ServiceRecords, NormaliseHost) {
    EXPECT_EQ(NormaliseHost("HTTP://10.0.0.9/Status"), "10.0.0.9/status");
    EXPECT_EQ(NormaliseHost("HttpS://Example.ORG/"), "example.org/");
    EXPECT_EQ(NormaliseHost("Mail.Example.org"), "mail.example.org");
    EXPECT_EQ(NormaliseHost(""), "");
    // Only the first of each scheme goes.
    EXPECT_EQ(NormaliseHost("http://a/http://b"), "a/http://b");
}

TEST(Import, SplittingLinesAndFields) {
    // A CR, an LF or a CRLF each end one line. A break at the very end leaves no empty last line,
    // but an empty line between two breaks is kept.
    EXPECT_EQ(SplitLines("a\rb\nc\r\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\r\n\r\nb\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(SplitLines("").empty());

    // The split always gives eleven fields, kept exactly as written, without trimming or
    // unquoting.
    const ImportRecord f = SplitImportLine("1,7,5,Web, \"q\" ,HTTP://x/,80,3,1,,,");
    EXPECT_EQ(f[0], "1");
    EXPECT_EQ(f[4], " \"q\" ");  // blanks and quotes stay
    EXPECT_EQ(f[5], "HTTP://x/");
    EXPECT_EQ(f[10], "");
    // The eleventh field is only read when a comma follows it.
    EXPECT_EQ(SplitImportLine("1,2,3,4,5,6,7,8,9,A,B")[10], "");
    EXPECT_EQ(SplitImportLine("1,2,3,4,5,6,7,8,9,A,B,")[10], "B");
    // A short line: the field without a comma and all later ones are empty.
    const ImportRecord s = SplitImportLine("1,2,3,4,5,host");
    // "5" is followed by a comma and so is read; "host" has none, so field 5 stays empty.
    EXPECT_EQ(s[4], "5");
    EXPECT_EQ(s[5], "");
}

// Converts an eleven-field import record into a service row; each case checks only the columns it
// lists.
TEST(Import, RecordConversions) {
    struct Case {
        ImportRecord in;
        std::vector<std::pair<std::string, std::string>> expect;
    };
    // In the first case, code 1 becomes Daily, hour 7 and minute 5 are padded to "07" and "05",
    // and type 1 becomes URL. In the second, Minutely forces the hour to "00"; the non-numbers
    // "x", "y" and "z" give port 0, one consecutive alarm and keep_on_sending 0. Hour 30 and
    // minute 75 clamp to 23 and 59, and type 99 falls back to URL. A negative or non-numeric hour
    // or minute gives "00". Hourly drops the hour, and SNTP gets an 8192 buffer.
    const std::vector<Case> cases = {
        {{"1", "7", "5", "Web", "1", "10.0.0.9/status", "80", "3", "1", "", ""},
         {{"schedule_by", "Daily"}, {"schedule_hour", "07"}, {"schedule_minute", "05"}, {"service", "URL"},
          {"ip", "10.0.0.9/status"}, {"port", "80"}, {"no_of_cons_alarm", "3"}, {"keep_on_sending", "1"},
          {"wmi_freespace", "107374182"}, {"buffer_size", "0"}, {"url_max_redirect", "10"},
          {"status", "Start"}, {"alarm_syslog_facility", "Kernel"}, {"alarm_snmp_trap_community", "public"},
          {"ssl_verify_depth", "0"}, {"sntp_time_different", "0"}}},
        {{"3", "7", "5", "", "3", "h", "x", "y", "z", "", ""},
         {{"schedule_by", "Minutely"}, {"schedule_hour", "00"}, {"schedule_minute", "05"}, {"service", "TCP"},
          {"port", "0"}, {"no_of_cons_alarm", "1"}, {"keep_on_sending", "0"}, {"wmi_freespace", "107374182"}}},
        {{"1", "30", "75", "", "99", "h", "1", "1", "1", "", ""},
         {{"schedule_hour", "23"}, {"schedule_minute", "59"}, {"service", "URL"}}},
        {{"1", "-4", "x", "", "2", "h", "0", "1", "1", "", ""},
         {{"schedule_hour", "00"}, {"schedule_minute", "00"}, {"service", "Ping"}}},
        {{"2", "9", "30", "", "11", "h", "123", "1", "1", "", ""},
         {{"schedule_by", "Hourly"}, {"schedule_hour", "00"}, {"schedule_minute", "30"}, {"service", "SNTP"},
          {"buffer_size", "8192"}}},
        {{"1", "1", "1", "", "16", "h", "0", "1", "1", "5", ""}, {{"wmi_freespace", "107374182"}}},
        {{"1", "1", "1", "", "16", "h", "0", "1", "1", "99999999999", ""}, {{"wmi_freespace", "53687091200"}}},
        {{"1", "1", "1", "", "16", "h", "0", "1", "1", "1073741824", ""}, {{"wmi_freespace", "1073741824"}}},
        {{"1", "1", "1", "", "3", "h", "0", "1", "1", "1073741824", ""}, {{"wmi_freespace", "107374182"}}},
        {{"1", "1", "1", "", "14", "h", "3306", "1", "1", "shop", "B"},
         {{"database_name", "shop"}, {"wmi_process_name", ""}}},
        {{"1", "1", "1", "", "15", "h", "0", "1", "1", "root\\CIMV2", "a.exe;b.exe"},
         {{"wmi_namespace", "root\\CIMV2"}, {"wmi_process_name", "a.exe;b.exe"}, {"database_name", ""}}},
        {{"1", "1", "1", "", "17", "h", "0", "1", "1", "A", "C:\\Data"},
         {{"wmi_process_name", "C:\\Data"}, {"wmi_namespace", ""}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const ServiceRow row = ImportedServiceRow(cases[i].in);
        for (const auto& [col, value] : cases[i].expect) {
            EXPECT_EQ(row.Get(col), value) << "case " << i << " column " << col;
        }
    }
}

// Builds a service row from named XML elements read through a callback, and a missing element
// reads as empty. For WMI Share Folder, the share folder element fills wmi_process_name and the
// process element is ignored; a bad port becomes "0". Some absent columns stay empty, while others
// take defaults such as "n" and "Emergency".
TEST(Import, ServiceXmlRowMapping) {
    std::map<std::string, std::string> el = {{"service", "WMI Share Folder"}, {"wmi_share_folder", "C:\\Data"},
                                             {"wmi_process_name", "ignored.exe"}, {"port", "x"},
                                             {"wmi_freespace", "21474836480"}, {"ip", "srv"}};
    // The lambda captures el by reference, so changing el between calls changes what the next
    // ServiceXmlRow sees.
    auto text = [&](const std::string& n) {
        const auto it = el.find(n);
        return it == el.end() ? std::string() : it->second;
    };
    ServiceRow row = ServiceXmlRow(text);
    EXPECT_EQ(row.Get("wmi_process_name"), "C:\\Data");
    EXPECT_EQ(row.Get("port"), "0");
    EXPECT_EQ(row.Get("wmi_freespace"), "21474836480");
    EXPECT_EQ(row.Get("ssl_enable"), "");
    EXPECT_EQ(row.Get("alarm_email"), "n");
    EXPECT_EQ(row.Get("alarm_syslog_severity"), "Emergency");
    el["service"] = "WMI Process";
    // WMI Process takes its own element, and any other type leaves the column empty.
    EXPECT_EQ(ServiceXmlRow(text).Get("wmi_process_name"), "ignored.exe");
    el["service"] = "TCP";
    EXPECT_EQ(ServiceXmlRow(text).Get("wmi_process_name"), "");
}

// Formats the list columns of a service.
TEST(ServiceRecords, ListTexts) {
    ServiceRow r;
    r.Set("service", "URL");
    r.Set("ip", "see http://x/http://10.0.0.5/status");
    r.Set("schedule_by", "Daily");
    r.Set("schedule_hour", "07");
    r.Set("schedule_minute", "05");
    EXPECT_EQ(ServiceListIp(r), "10.0.0.5/status");
    // Daily shows hour and minute, Hourly only the minute, and Minutely reads "every NN min".
    EXPECT_EQ(ServiceListSchedule(r), "Daily on 07:05");
    r.Set("ip", "https://a/");
    EXPECT_EQ(ServiceListIp(r), "https://a/");
    r.Set("schedule_by", "Hourly");
    EXPECT_EQ(ServiceListSchedule(r), "Hourly on 05 min");
    r.Set("schedule_by", "Minutely");
    EXPECT_EQ(ServiceListSchedule(r), "every 05 min");
    r.Set("service", "WMI HD Freespace");
    r.Set("ip", "srv");
    r.Set("wmi_freespace", "2147483648");
    // The free-space type appends its limit as a label: 2147483648 bytes is 2G. The process type
    // appends the process name.
    EXPECT_EQ(ServiceListIp(r), "srv : Freespace <= 2G");
    r.Set("service", "WMI Process");
    r.Set("wmi_process_name", "a.exe");
    EXPECT_EQ(ServiceListIp(r), "srv : a.exe");
}

// Builds the insert for a converted row. The test uses a default-constructed instance only for its
// Quote.
TEST(ServiceRecords, InsertStatementShape) {
    ZUVOzedovUzivara unconnected;
    // Type code 3 makes the service TCP, and the title holds a quote and a backslash to check
    // escaping.
    ServiceRow row = ImportedServiceRow({"1", "7", "5", "a\"b\\c", "3", "h", "80", "3", "1", "", ""});
    // The timeout goes in as just its number, 5000, and the rest of the text is dropped.
    row.Set("timeout", "5000; drop table service");
    const std::string sql = ServiceInsertStatement(row, unconnected);
    EXPECT_TRUE(sql.starts_with("insert into service (service,ip,port,title,auth_type,tls_type,username,"
                                "password,schedule_by,schedule_hour,schedule_minute,no_of_cons_alarm,"
                                "current_no_of_cons_alarm,reset_to_zero,keep_on_sending,last_access,status,"))
        << sql;
    EXPECT_NE(sql.find(") values (\"TCP\",\"h\",80,\"a\\\"b\\\\c\",0,0,\"\",\"\",\"Daily\",\"07\","
                       "\"05\",3,0,0,1,now(),\"Start\",0,5000,"),
              std::string::npos)
        << sql;
    // The comma count fixes the number of columns, so adding or removing one changes it.
    EXPECT_EQ(std::count(sql.begin(), sql.end(), ','), 2 * 92 + 1) << sql;  // 93 names, 93 values
    EXPECT_EQ(sql.find("drop table"), std::string::npos);  // a number column takes numbers only
    // The columns of the later check rules go in only when a row turns them on.
    EXPECT_EQ(sql.find("cert_warn_days"), std::string::npos);
    // Setting cert_warn_days and content_match adds their names after ssl_fail.
    // content_match_absent set to "n" adds no column.
    row.Set("cert_warn_days", "30");
    row.Set("content_match", "it's \"up\"");
    row.Set("content_match_absent", "n");
    const std::string on = ServiceInsertStatement(row, unconnected);
    EXPECT_NE(on.find(",ssl_fail,cert_warn_days,content_match) values ("), std::string::npos) << on;
    // Inside a value, both single and double quotes get a backslash.
    EXPECT_TRUE(on.ends_with(",30,\"it\\'s \\\"up\\\"\")")) << on;
    // The s suffix keeps the embedded NUL in the string. Quote wraps the text in double quotes and
    // escapes a quote, a backslash, a newline, a CR and a NUL as backslash pairs.
    EXPECT_EQ(unconnected.Quote("x'\"\\\n\r\0y"s), "\"x\\'\\\"\\\\\\n\\r\\0y\"");
}

TEST(HouseKeeping, DatedFilesOfTheAgeAndOlderGo) {
    TempDir dir;
    // The clock is fixed at 2008-03-15 10:30 and must be reset with SetClock(nullptr) before the
    // test ends.
    ManualClock clock(FromLocal(2008, 3, 15, 10, 30));
    SetClock(&clock);
    EXPECT_EQ(DateDaysAgo(7), "2008-03-08");
    // Fifteen days back crosses into February, and 2008 is a leap year, so it lands on the 29th.
    EXPECT_EQ(DateDaysAgo(15), "2008-02-29");
    EXPECT_EQ(DateDaysAgo(0), "2008-03-15");
    SetClock(nullptr);

    // Only names made of the prefix, a zero-padded date and ".log" count. A date before or on the
    // cutoff deletes the file.
    const std::vector<std::string> gone = {"system_2008-03-08.log", "system_2008-03-06.log",
                                           "system_2007-12-31.log"};
    const std::vector<std::string> kept = {"system_2008-03-09.log", "system_2008-03-15.log",
                                           "system_notes.log",      "system_2008-03-01.log.bak",
                                           "other_2008-03-01.log",  "system_2008-3-1.log",
                                           "xsystem_2008-03-01.log"};
    for (const auto& n : gone) {
        WriteFile(dir / n, "x");
    }
    for (const auto& n : kept) {
        WriteFile(dir / n, "x");
    }
    // The cutoff is passed explicitly, so no clock is needed here. The return value counts the
    // deleted files: 3.
    EXPECT_EQ(DeleteDatedFiles(dir.path() + "/system_", "2008-03-08"), 3);
    for (const auto& n : gone) {
        EXPECT_FALSE(std::filesystem::exists(dir / n)) << n;
    }
    for (const auto& n : kept) {
        EXPECT_TRUE(std::filesystem::exists(dir / n)) << n;
    }
}

// A negative age gives today, never a later date. An age reaching before 1000-01-01, such as 1100
// years or the largest long long, gives nullopt without overflow. An age landing exactly on
// 1000-01-01 is still accepted.
TEST(HouseKeeping, CutoffIsNeverLaterThanTodayAndAbsurdAgesKeepEverything) {
    ManualClock clock(FromLocal(2008, 3, 15, 10, 30));
    SetClock(&clock);
    struct Case {
        long long days;
        std::optional<std::string> cutoff;
    } cases[] = {
        {7, "2008-03-08"},
        {0, "2008-03-15"},
        {-1, "2008-03-15"},
        {-999999999, "2008-03-15"},
        {365LL * 1100, std::nullopt},
        {999999999, std::nullopt},
        {9223372036854775807LL, std::nullopt},
        {(std::chrono::sys_days{std::chrono::year{2008} / 3 / 15} -
          std::chrono::sys_days{std::chrono::year{1000} / 1 / 1})
             .count(),
         "1000-01-01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HouseKeepCutoff(c.days), c.cutoff) << c.days;
    }
    SetClock(nullptr);
}

// A statement counts as a query when it starts with select, show, desc, describe or explain, in
// any case, after blanks or an opening parenthesis. The keyword must be a whole word, so "selectx"
// and an empty text are not queries.
TEST(DatabaseTexts, QueriesAreTheStatementsSafeToSendTwice) {
    struct Case {
        const char* sql;
        bool query;
    } cases[] = {
        {"select 1", true},
        {"  SELECT * from service", true},
        {"(select 1) union (select 2)", true},
        {"show tables", true},
        {"desc velmoradb.service", true},
        {"describe service", true},
        {"Explain select 1", true},
        {"insert into access_history values (1)", false},
        {"update service set x=1", false},
        {"delete from access_history", false},
        {"selectx", false},
        {"", false},
        {"set session sql_mode=''", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsQueryStatement(c.sql), c.query) << c.sql;
    }
}

// Durations are spelled from the largest non-zero unit down, and the smaller units are kept even
// when zero. A negative duration prints as "0 s".
TEST(DatabaseTexts, OutageEndLineSaysHowLongItLasted) {
    using std::chrono::seconds;
    const std::pair<long long, const char*> cases[] = {
        {0, "0 s"},
        {59, "59 s"},
        {60, "1 min 0 s"},
        {3600 + 62, "1 h 1 min 2 s"},
        {2 * 86400 + 5, "2 d 0 h 0 min 5 s"},
        {-3, "0 s"},
    };
    for (const auto& [secs, text] : cases) {
        EXPECT_EQ(OutageEndLine(seconds(secs)),
                  std::string("Connection to MySQL database is back after an outage of ") + text +
                      ".");
    }
}

// The decision uses the text as well as the code. Error 1030 counts as blocked for error 28 (no
// space) but not for error 128. Locks, deadlocks and too many connections also count as blocked.
TEST(DatabaseTexts, ErrorsOfAServerThatCannotWriteNowAreToldFromRefusedStatements) {
    struct Case {
        unsigned code;
        const char* text;
        bool blocked;
    };
    const Case cases[] = {
        {1114, "The table 'access_history' is full", true},
        {1021, "Disk full (/var/tmp/#sql_1); waiting for someone to free some space...", true},
        {1030, "Got error 28 \"No space left on device\" from storage engine InnoDB", true},
        {3, "Error writing file './velmoradb/access_history.ibd' (Errcode: 28 \"No space left "
            "on device\")", true},
        {1290, "The MariaDB server is running with the --read-only option so it cannot execute "
               "this statement", true},
        {1836, "Running in read-only mode", true},
        {1205, "Lock wait timeout exceeded; try restarting transaction", true},
        {1213, "Deadlock found when trying to get lock; try restarting transaction", true},
        {1040, "Too many connections", true},
        // The statement itself is wrong: sending it again would not help.
        {1064, "You have an error in your SQL syntax", false},
        {1406, "Data too long for column 'msg' at row 1", false},
        {1146, "Table 'velmoradb.access_history' doesn't exist", false},
        {1030, "Got error 128 \"Too many active concurrent transactions\"", false},
        {1062, "Duplicate entry '7' for key 'idx_access_history_result_id'", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWriteBlocked(c.code, c.text), c.blocked) << c.code << " " << c.text;
    }
}

// The refused part and its log hint appear only once skipped is non-zero.
TEST(ImportTexts, SummaryCountsStoredAndRefusedRecords) {
    ImportOutcome out;
    out.stored = 3;
    EXPECT_EQ(ImportSummary(out), "3 service(s) stored.");
    out.skipped = 2;
    EXPECT_EQ(ImportSummary(out),
              "3 service(s) stored, 2 record(s) refused; the reason of each is in the system log.");
}

// Counts the comma-separated pieces but not a last piece that is empty or blank. So a trailing
// comma or trailing blanks add nothing, and a comma inside the title adds a field.
TEST(ImportTexts, FieldCountOfACsvLine) {
    const struct {
        const char* line;
        size_t fields;
    } cases[] = {
        {"1,7,5,Web,1,10.0.0.1,80,3,1,,,", 11},          // every field followed by a comma
        {"1,7,5,Web,1,10.0.0.1,80,3,1,A,B", 11},         // the eleventh without its comma
        {"1,7,5,Web,1,10.0.0.1,80,3,1,A,B, ", 11},       // blanks after the last comma
        {"1,7,5,Web,1,10.0.0.1,80,3,1,A,B,C", 12},       // a twelfth field
        {"1,7,5,a, b,1,10.0.0.1,80,3,1,,,", 12},         // a comma inside the title
        {"1,7,5,Web,1,10.0.0.1,22", 7},                  // a short line
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImportLineFieldCount(c.line), c.fields) << c.line;
    }
}

// With true, the report uses singular or plural by count ("1 service", "2 lines") and puts each
// note on its own line. With false and canceled set, it names done and total and says the later
// records were not read.
TEST(ImportTexts, ReportCountsImportedAndSkippedAndNamesEachSkippedRecord) {
    ImportOutcome out;
    out.stored = 1;
    out.total = out.done = 3;
    out.skipped = 2;
    out.notes = {"line 2: no host", "line 3: wrong field count"};
    EXPECT_EQ(ImportReport(out, true),
              "1 service imported, 2 lines skipped.\nline 2: no host\nline 3: wrong field count");
    out = {};
    out.stored = 120;
    out.done = 120;
    out.total = 5000;
    out.canceled = true;
    EXPECT_EQ(ImportReport(out, false), "Import canceled after 120 of 5000 records: 120 services "
                                        "imported, 0 records skipped; the records after were not read.");
}

// Port text is trimmed and must be a number from 1 to 65535. Otherwise 3306 is used and one
// warning line is logged for each read. The cases avoid the text "3306", since the counter treats
// every 3306 result as a warning.
TEST(DatabaseTexts, ABadPortInTheSettingsGivesTheDefaultAndAWarning) {
    AppDirScope scope;
    const std::pair<const char*, unsigned> cases[] = {
        {"3307", 3307}, {" 3308 ", 3308}, {"abc", 3306}, {"0", 3306}, {"70000", 3306}, {"", 3306},
    };
    int warnings = 0;
    for (const auto& [text, port] : cases) {
        InitSettings().Port = text;
        // ParamsFromSettings reads InitSettings each call, so each assignment above takes effect.
        EXPECT_EQ(ZUVOzedovUzivara::ParamsFromSettings(false).port, port) << text;
        warnings += port == 3306;
        EXPECT_EQ(CountLines(scope.LogText(), "of the database settings is not a port number"),
                  warnings)
            << text;
    }
    EXPECT_NE(scope.LogText().find("Port \"abc\" of the database settings is not a port number "
                                   "(1 to 65535): 3306 is used."),
              std::string::npos);
}

} // namespace
