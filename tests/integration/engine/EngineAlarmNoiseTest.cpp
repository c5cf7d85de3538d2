// Alarms that say one thing once, through the real engine with a driven clock: dependencies
// between services, the flood limit with its summary, escalation to a second contact group and
// the outage length of recovery messages. MariaDB holds the rows, rsyslogd and the SMTP server
// on 127.0.0.1 receive what is sent.
#include "engine/MonitorEngine.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/SystemLog.h"
#include "store/ServiceParents.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Counts the lines of the file at path that contain every string in parts. A file that cannot be
// opened counts as zero lines, and an empty parts list matches every line.
int CountWith(const std::string& path, const std::vector<std::string>& parts) {
    int n = 0;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
        bool all = true;
        for (const auto& p : parts) {
            all = all && l.find(p) != std::string::npos;
        }
        n += all ? 1 : 0;
    }
    return n;
}

// Polls cond every 50 ms for up to 15 seconds. Output that reaches a receiving server's log only
// after the pool has drained can be awaited this way. The condition is checked once more after the
// deadline, so that last check decides the result.
bool WaitFor(const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (!cond() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    return cond();
}

// Ports on 127.0.0.1 that refuse connections, all different.
std::vector<int> ClosedPorts(size_t n) {
    // Every listener stays open until all n have been made, so the system cannot hand the same
    // port to two of them. They close together when open goes out of scope at the return.
    std::vector<std::unique_ptr<test::LoopbackListener>> open;
    std::vector<int> ports;
    for (size_t i = 0; i < n; ++i) {
        open.push_back(std::make_unique<test::LoopbackListener>());
        ports.push_back(open.back()->port());
    }
    return ports; // the listeners close here
}

// Gives each test a freshly dropped program database and the engine clock held at 10:00:05. It
// also switches on the alarm message file, alarm history rows and outage lengths in recovery
// texts, and records the path of the syslog server's log.
class EngineAlarmNoise : public ::testing::Test {
protected:
    void SetUp() override {
        // A server whose port is not positive did not start. A failed ASSERT in SetUp stops the
        // test before its body runs.
        for (const char* server : {"mariadb", "syslogd", "smtpd"}) {
            ASSERT_GT(test::ServerPort(server), 0) << server << " did not start";
        }
        test::App();
        test::UseTestServer();
        db = std::make_unique<ZUVOzedovUzivara>();
        // Dropping the database before OpenAtStart keeps rows of earlier tests out of the counts.
        // The escalation and recovery tests write contact and group ids 1 and 2 literally, which
        // assumes empty tables.
        test::DropProgramDatabase();
        ASSERT_TRUE(db->OpenAtStart());
        // The engine reads time through the installed clock, so each clock.Set in Tick moves the
        // schedule. TearDown uninstalls it because the clock member is destroyed with the fixture.
        SetClock(&clock);
        InitSettings().AlarmMsgFileEnable = true;
        InitSettings().AlarmMsgDBEnable = true;
        InitSettings().RecoveryOutageLength = true;
        // The syslog server writes every message it receives into this file, and the tests count
        // matching lines in it.
        syslog = test::ServerValue("syslogd", "LOG");
    }
    void TearDown() override { SetClock(nullptr); }

    // Registers one enabled SysLog alarm method on the test syslog server's port with a timeout of
    // 3000.
    void EnableSysLog() {
        db->Execute("insert into alarm_method (type,enable,ip,port,timeout) values (\"SysLog\",1,"
                    "\"127.0.0.1\"," + std::to_string(test::ServerPort("syslogd")) + ",3000)");
    }
    // A TCP service checked every minute that alarms at each failure (N 1, K 1) by syslog.
    std::string ServiceValues(int port, const std::string& title) {
        // The values line up with kServiceColumns position by position: schedule minute "01",
        // status Start, 1 and 1 for the two alarm counts, timeout 2000, alarm and recovery by
        // syslog, then facility and severity. The title is pasted in unquoted, so it must not
        // contain a double quote.
        return "(\"TCP\",\"127.0.0.1\"," + std::to_string(port) + ",\"" + title +
               "\",\"Minutely\",\"01\",\"Start\",1,1,2000,\"y\",\"y\",\"Local Use Seven\",\"Debug\")";
    }
    // Any number of ServiceValues rows, joined by commas, can follow this prefix as one multi-row
    // insert.
    static constexpr const char* kServiceColumns =
        "insert into service (service,ip,port,title,schedule_by,schedule_minute,status,"
        "no_of_cons_alarm,keep_on_sending,timeout,alarm_syslog,recovery_alarm_syslog,"
        "alarm_syslog_facility,alarm_syslog_severity) values ";
    // Puts the clock at the given minute past ten, always at second 5, so ticks are whole minutes
    // apart. It then runs one service timer round and waits up to 60 s for the pool. An ASSERT
    // here returns only from Tick, so the calling test carries on after a failed drain.
    void Tick(MonitorEngine& engine, int minute) {
        clock.Set(FromLocal(2026, 3, 16, 10, minute, 5));
        engine.TimerServiceTimer();
        ASSERT_TRUE(engine.Pool()->Drain(60s));
    }
    // The query must name its count column n; the value is read from the first row.
    long long Count(const std::string& sql) { return db->Query(sql)[0].GetInt("n"); }

    // scope is declared before db, so it is built first and destroyed after the database object.
    test::AppDirScope scope;
    std::unique_ptr<ZUVOzedovUzivara> db;
    ManualClock clock{FromLocal(2026, 3, 16, 10, 0, 5)};
    std::string syslog;
};

// Fifty children on one refused port depend on a parent on another refused port. In the first
// round only the parent's failure reaches syslog, and the 50 child rows are stored as suppressed
// by it. A minute later the parent and 47 children pass, and the 3 children still failing alarm.
TEST_F(EngineAlarmNoise, ChildrenOfAFailingParentAreStoredButSilentAndAlarmOnceItRecovers) {
    EnableSysLog();
    // Two distinct ports let the parent's syslog lines be told apart from the children's.
    const std::vector<int> ports = ClosedPorts(2);
    const int parentDown = ports[0], childDown = ports[1];
    db->Execute(std::string(kServiceColumns) + ServiceValues(parentDown, "router"));
    // After this single-row insert, LastInsertId is the parent's id. Every later service row is a
    // child.
    const long long parent = static_cast<long long>(db->LastInsertId());
    std::string children;
    for (int i = 0; i < 50; ++i) {
        children += (i ? "," : "") + ServiceValues(childDown, "child" + std::to_string(i));
    }
    db->Execute(std::string(kServiceColumns) + children);
    std::vector<long long> childIds;
    // Ordering by id makes childIds[i] the i-th child inserted, which the update by id range
    // relies on.
    for (const DbRow& r : db->Query("select id from service where id<>" + std::to_string(parent) + " order by id")) {
        childIds.push_back(r.GetInt("id"));
        std::string error;
        // The error text is streamed into the failure message, so a rejected parent link shows
        // why.
        ASSERT_TRUE(SaveServiceParents(childIds.back(), {parent}, error, *db)) << error;
    }

    const std::string parentFailure = "[127.0.0.1:" + std::to_string(parentDown) + " TCP Connection Error";
    const std::string childFailure = "[127.0.0.1:" + std::to_string(childDown) + " TCP Connection Error";
    MonitorEngine engine(*db, EngineHooks{});
    // TimerInitTimer runs the start-up round at the clock's current time, checking all 51 services
    // at 10:00 without a Tick.
    engine.TimerInitTimer(); // 10:00: the parent and its 50 children fail together
    ASSERT_TRUE(engine.Pool()->Drain(60s));
    ASSERT_TRUE(WaitFor([&] { return CountWith(syslog, {parentFailure}) == 1; }));
    EXPECT_EQ(Count("select count(*) as n from access_history where service_status=\"Failed\""), 51);
    // suppressed_by holds the id of the parent that silenced a failure row. Fifty means every
    // child row carries it, and the next check shows the parent's own row does not.
    EXPECT_EQ(Count("select count(*) as n from access_history where suppressed_by=" + std::to_string(parent)), 50);
    EXPECT_EQ(Count("select count(*) as n from access_history where service_id=" + std::to_string(parent) +
                    " and suppressed_by is null"), 1);
    // The failures count as usual and reach the alarm log.
    EXPECT_EQ(Count("select count(*) as n from service where current_no_of_cons_alarm=1"), 51);
    // All 50 child failures still go to the alarm log file, although none of them reached syslog.
    EXPECT_EQ(CountWith(AlarmLogFileName(), {childFailure}), 50);

    // 10:01: the parent is back, 47 children with it, 3 still fail.
    test::LoopbackListener parentUp(64), childrenUp(256);
    db->Execute("update service set port=" + std::to_string(parentUp.port()) + " where id=" + std::to_string(parent));
    // Child ids ascend, so id < childIds[47] selects childIds[0..46], the 47 children that come
    // back. childIds[47], [48] and [49] keep the refused port and are the 3 that still fail.
    db->Execute("update service set port=" + std::to_string(childrenUp.port()) + " where id<" +
                std::to_string(childIds[47]) + " and id<>" + std::to_string(parent));
    Tick(engine, 1);
    // The parent failed at 10:00:05 and passes at 10:01:05, hence "(down 1 min)".
    const std::string parentRecovery =
        "[127.0.0.1:" + std::to_string(parentUp.port()) + " TCP Connection Recovery] (down 1 min)";
    // The three still-failing children are expected to alarm now that their parent passes in the
    // same round.
    ASSERT_TRUE(WaitFor([&] { return CountWith(syslog, {childFailure}) == 3; })) << test::ReadFile(syslog);
    EXPECT_TRUE(WaitFor([&] { return CountWith(syslog, {parentRecovery}) == 1; })) << test::ReadFile(syslog);
    // The 47 children never alarmed, so they send no recovery either.
    EXPECT_EQ(CountWith(syslog, {"127.0.0.1:" + std::to_string(childrenUp.port()) + " TCP Connection Recovery"}), 0);
    // The parent's failure line is still there only once, so the recovery round did not repeat it.
    EXPECT_EQ(CountWith(syslog, {parentFailure}), 1);
    // The count stays at 50, so the second round stored no further suppressed rows.
    EXPECT_EQ(Count("select count(*) as n from access_history where suppressed_by is not null"), 50);
    // The 3 remaining children are at 2 consecutive failures, so their suppressed first failure
    // still counted.
    EXPECT_EQ(Count("select count(*) as n from service where current_no_of_cons_alarm=2"), 3);
    engine.Shutdown(30s);
}

// 300 services on one refused port fail in the same round while the limit is 20 alarms a minute.
// Twenty alarms reach syslog, the other 280 are held and named in one summary at the next minute,
// and the recoveries follow the same pattern a minute later.
TEST_F(EngineAlarmNoise, AFloodToOneReceiverIsCutToTheLimitAndOneSummaryAMinute) {
    EnableSysLog();
    // With 300 failures and a limit of 20, 300 - 20 = 280 alarms are held.
    InitSettings().MaxAlarmsPerMinute = 20;
    const int down = ClosedPorts(1)[0];
    std::string rows;
    for (int i = 0; i < 300; ++i) {
        rows += (i ? "," : "") + ServiceValues(down, "s" + std::to_string(i));
    }
    db->Execute(std::string(kServiceColumns) + rows);
    // Without the leading bracket, tag matches both the alarm lines and the summary, which quotes
    // the first held alarm after "first: [".
    const std::string tag = "127.0.0.1:" + std::to_string(down) + " TCP Connection Error";

    MonitorEngine engine(*db, EngineHooks{});
    engine.TimerInitTimer(); // 10:00: 300 failures
    ASSERT_TRUE(engine.Pool()->Drain(60s));
    // Every failure is in the alarm log; those beyond the limit say they were held.
    EXPECT_EQ(CountWith(AlarmLogFileName(), {tag}), 300);
    // The 280 held lines are those beyond the 20 sent, each marked in the alarm log.
    EXPECT_EQ(CountWith(AlarmLogFileName(), {tag, "(held: summary sent)"}), 280);
    // The same marker ends each held message stored in alarm_msg_history, matched here by a LIKE
    // suffix.
    EXPECT_EQ(Count("select count(*) as n from alarm_msg_history where msg like \"%(held: summary sent)\""), 280);
    ASSERT_TRUE(WaitFor([&] { return CountWith(syslog, {tag}) == 20; }));

    // 10:01: the minute is over, its summary goes out; all 300 are back.
    test::LoopbackListener up(1024);
    // With no where clause, all 300 services move to the listening port.
    db->Execute("update service set port=" + std::to_string(up.port()));
    Tick(engine, 1);
    // The summary counts the held alarms per type (280 TCP) and quotes the first held one.
    const std::string summary = "[Velmora Pro: 280 more alarms in this minute: 280 TCP; first: [" + tag;
    ASSERT_TRUE(WaitFor([&] { return CountWith(syslog, {summary}) == 1; })) << test::ReadFile(syslog);
    EXPECT_EQ(CountWith(syslog, {tag}), 21); // 20 alarms and the summary naming the first held
    const std::string recovery = "[127.0.0.1:" + std::to_string(up.port()) + " TCP Connection Recovery] (down 1 min)";
    // 280 of the 300 recoveries are held too, so the limit applies to recovery messages as well.
    EXPECT_EQ(CountWith(AlarmLogFileName(), {recovery, "(held: summary sent)"}), 280);

    // 10:02: the recoveries' summary.
    Tick(engine, 2);
    // The summary sent at 10:02 covers the recoveries held at 10:01 and quotes the first of them.
    ASSERT_TRUE(WaitFor([&] {
        return CountWith(syslog, {"[Velmora Pro: 280 more alarms in this minute: 280 TCP; first: " + recovery}) == 1;
    })) << test::ReadFile(syslog);
    // 21 means 20 recoveries sent directly plus the summary that quotes one.
    EXPECT_EQ(CountWith(syslog, {recovery}), 21);
    engine.Shutdown(30s);
}

// One service alarms by e-mail at every failure. From the third failing run, its contact's group
// also escalates to a second group. The recovery ends the series, and a new series mails only the
// first group again.
TEST_F(EngineAlarmNoise, EscalationReachesTheSecondGroupAfterTheDelayAndStopsAtRecovery) {
    db->Execute("insert into alarm_method (type,enable,ip,port,smtp_from_address,timeout,read_timeout) values "
                "(\"Email\",1,\"127.0.0.1\"," + std::to_string(test::ServerPort("smtpd")) +
                ",\"alarms@velmora.test\",3000,3000)");
    // The refused port number also goes into both addresses, so mail log lines of this test are
    // recognised by tag.
    const int down = ClosedPorts(1)[0];
    const std::string tag = std::to_string(down);
    const std::string first = "oncall" + tag + "@example.test", second = "lead" + tag + "@example.test";
    db->Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,no_of_cons_alarm,"
                "keep_on_sending,timeout,alarm_email,recovery_alarm_email) values (\"TCP\",\"127.0.0.1\"," + tag +
                ",\"esc\",\"Minutely\",\"01\",\"Start\",1,1,2000,\"y\",\"y\")");
    const long long id = static_cast<long long>(db->LastInsertId());
    // On fresh tables, oncall gets contact_person id 1 and lead gets id 2.
    db->Execute("insert into contact_person (name,email) values (\"oncall\",\"" + first + "\"),(\"lead\",\"" + second + "\")");
    db->Execute("insert into contact_group (name) values (\"leads\")");
    // Group "ops" gets id 2 and escalates to group 1, "leads", after a delay of 2.
    db->Execute("insert into contact_group (name,escalation_group_id,escalation_delay) values (\"ops\",1,2)");
    // Each pair is (person, group): lead belongs to group 1 and oncall to group 2.
    db->Execute("insert into contact_person_group (contact_person_id,contact_group_id) values (2,1),(1,2)");
    // Only oncall is tied to the service directly. Lead can be reached only through the escalation
    // of oncall's group.
    db->Execute("insert into service_contact_person (service_id,contact_person_id) values (" + std::to_string(id) + ",1)");

    const std::string mailLog = test::ServerValue("smtpd", "LOG");
    // Putting quotes around the address makes it match only as a whole quoted entry in a mail log
    // line.
    const auto mails = [&](const std::string& to) { return CountWith(mailLog, {"\"" + to + "\"", tag}); };
    MonitorEngine engine(*db, EngineHooks{});
    engine.TimerInitTimer(); // 10:00 the series begins
    ASSERT_TRUE(engine.Pool()->Drain(60s));
    Tick(engine, 1);
    // After the 10:00 and 10:01 runs, oncall has 2 mails. Lead has none, because the delay of 2
    // has not yet passed.
    ASSERT_TRUE(WaitFor([&] { return mails(first) == 2; }));
    EXPECT_EQ(mails(second), 0);
    Tick(engine, 2); // two minutes after the first failed run: the lead too
    ASSERT_TRUE(WaitFor([&] { return mails(second) == 1; }));
    // The third alarm is one mail with oncall and lead as recipients, in that order.
    EXPECT_EQ(CountWith(mailLog, {"\"" + first + "\", \"" + second + "\"", tag}), 1) << test::ReadFile(mailLog);

    test::LoopbackListener up;
    db->Execute("update service set port=" + std::to_string(up.port()));
    Tick(engine, 3); // recovery: the series is over
    // The series began with the failure at 10:00:05 and recovers at 10:03:05, hence "(down 3
    // min)".
    ASSERT_TRUE(WaitFor([&] {
        return CountWith(mailLog, {"\"" + first + "\"", "TCP Connection Recovery] (down 3 min)"}) == 1;
    })) << test::ReadFile(mailLog);
    // The service goes back to the refused port, starting a new failure series at 10:04.
    db->Execute("update service set port=" + tag);
    Tick(engine, 4); // a new series starts from the first group alone
    Tick(engine, 5);
    ASSERT_TRUE(WaitFor([&] { return mails(first) == 6; })) << test::ReadFile(mailLog); // 3 + 2 alarms, 1 recovery
    // Lead still has its single mail: at 10:05 the new series is only one minute old, below the
    // delay of 2.
    EXPECT_EQ(mails(second), 1);
    engine.Shutdown(30s);
}

} // namespace

namespace {

// The recovery message names how long the service was down, over every method that carries the
// message: e-mail, SMS over SMPP, SMS by HTTP, syslog and pager (an SNMP trap carries no text).
TEST_F(EngineAlarmNoise, RecoveryTextCarriesTheOutageLengthOverEveryMethod) {
    // This test also needs the SMSC, the HTTP gateway and the pager server, on top of those SetUp
    // checks.
    for (const char* server : {"smsc", "httpgateway", "snppd"}) {
        ASSERT_GT(test::ServerPort(server), 0) << server << " did not start";
    }
    const int down = ClosedPorts(1)[0];
    const std::string tag = std::to_string(down);
    const auto port = [](const char* server) { return std::to_string(test::ServerPort(server)); };
    // One insert creates five methods. For SMS by HTTP, the ip column holds a URL template with
    // $MSISDN and $MESSAGE, and the tag is appended in t= so the gateway's log line belongs to
    // this test.
    db->Execute("insert into alarm_method (type,enable,ip,port,smtp_from_address,url_method,timeout,read_timeout) values "
                "(\"Email\",1,\"127.0.0.1\"," + port("smtpd") + ",\"alarms@velmora.test\",\"\",3000,3000),"
                "(\"SMS\",1,\"127.0.0.1\"," + port("smsc") + ",\"\",\"\",3000,3000),"
                "(\"SMS by HTTP\",1,\"http://127.0.0.1:" + port("httpgateway") + "/send?to=$MSISDN&text=$MESSAGE&t=" +
                tag + "\",80,\"\",\"Get\",3000,3000),"
                "(\"SysLog\",1,\"127.0.0.1\"," + port("syslogd") + ",\"\",\"\",3000,3000),"
                "(\"SNPP\",1,\"127.0.0.1\"," + port("snppd") + ",\"\",\"\",3000,3000)");
    // Only the recovery flags of the five methods are set on this service.
    db->Execute("insert into service (service,ip,port,title,schedule_by,schedule_minute,status,no_of_cons_alarm,"
                "keep_on_sending,timeout,recovery_alarm_email,recovery_alarm_smpp,recovery_alarm_httpsms,"
                "recovery_alarm_syslog,recovery_alarm_snpp,alarm_syslog_facility,alarm_syslog_severity) values "
                "(\"TCP\",\"127.0.0.1\"," + tag + ",\"rec\",\"Minutely\",\"01\",\"Start\",1,1,2000,\"y\",\"y\",\"y\","
                "\"y\",\"y\",\"Local Use Seven\",\"Debug\")");
    const long long id = static_cast<long long>(db->LastInsertId());
    // The phone number and pager id also carry the tag, so records of other runs cannot match.
    const std::string mail = "rec" + tag + "@example.test", number = "79" + tag, pager = "88" + tag;
    db->Execute("insert into contact_person (name,email,sms,pager_id) values (\"rec\",\"" + mail + "\",\"" + number +
                "\",\"" + pager + "\")");
    db->Execute("insert into service_contact_person (service_id,contact_person_id) values (" + std::to_string(id) + ",1)");

    MonitorEngine engine(*db, EngineHooks{});
    engine.TimerInitTimer(); // 10:00:05 the service fails
    ASSERT_TRUE(engine.Pool()->Drain(60s));
    test::LoopbackListener up;
    db->Execute("update service set port=" + std::to_string(up.port()));
    Tick(engine, 12); // 10:12:05 it is back
    // No round runs between 10:00:05 and 10:12:05, so the length is the 12 minutes between the
    // failure and the recovery.
    const std::string text = "[127.0.0.1:" + std::to_string(up.port()) + " TCP Connection Recovery] (down 12 min)";

    EXPECT_TRUE(WaitFor([&] { return CountWith(test::ServerValue("smtpd", "LOG"), {mail, text}) == 1; }));
    EXPECT_TRUE(WaitFor([&] { return CountWith(syslog, {text}) == 1; }));
    // The pager server logs the text it received after the MESS command.
    EXPECT_TRUE(WaitFor([&] { return CountWith(test::ServerValue("snppd", "LOG"), {"MESS " + text}) == 1; }));
    // The SMSC records the GSM 7-bit text as hex; " (down 12 min)" is the same in ASCII.
    std::string hex;
    // Each byte becomes two lowercase hex digits, high nibble first: ' ' (0x20) gives "20" and 'd'
    // (0x64) gives "64".
    for (const unsigned char c : std::string(" (down 12 min)")) {
        static const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    EXPECT_TRUE(WaitFor([&] {
        // One submit_sm to the contact's number must contain the hex of the outage suffix.
        return CountWith(test::ServerValue("smsc", "RECORDS"),
                         {"\"destination_addr\":\"" + number + "\"", "\"command\":\"submit_sm\"", hex}) == 1;
    }));
    EXPECT_TRUE(WaitFor([&] {
        // The gateway logs the query URL-encoded: "]" as %5D, "(" as %28, ")" as %29 and each
        // space as "+".
        return CountWith(test::ServerValue("httpgateway", "LOG"), {"t=" + tag, "Recovery%5D+%28down+12+min%29"}) == 1;
    })) << test::ReadFile(test::ServerValue("httpgateway", "LOG"));
    // "Alarming Message" prefixes a failed delivery in the engine's log, as the credentials test
    // in EngineAlarmsTest shows, so its absence means all five deliveries succeeded.
    EXPECT_EQ(scope.LogText().find("Alarming Message"), std::string::npos) << scope.LogText();
    engine.Shutdown(30s);
}

} // namespace
