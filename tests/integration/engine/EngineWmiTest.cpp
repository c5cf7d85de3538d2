// The three WMI types through the whole engine against the WinRM fixture: a failure (a wrong
// password) writes the alarm log line with the type's port field, the next pass sends the
// type's recovery text.
#include "engine/MonitorEngine.h"

#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/SystemLog.h"
#include "store/ZUVOzedovUzivara.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// A delivery that goes nowhere; the test notes its message when it is built.
class QuietSender : public AlarmSender {
public:
    // Keeps only the method name, which goes to the base class.
    explicit QuietSender(std::string method) : AlarmSender(std::move(method)) {}
    // Marks the delivery as sent with a fixed text and contacts nothing, so the engine carries on
    // as after a real send.
    void Execute() override { SetSent("[sent]"); }
};

TEST(EngineWmi, AlarmLogLineAndRecoveryTextCarryTheWmiPortField) {
    // The program database lives on the MariaDB fixture; it is dropped and recreated below, so a
    // missing server ends the test here.
    ASSERT_GT(test::ServerPort("mariadb"), 0);
    const int winrm = test::ServerPort("winrm");
    ASSERT_GT(winrm, 0) << "the winrm fixture did not start";
    test::App();
    test::AppDirScope scope;
    test::UseTestServer();
    // The alarm message file is put in the log directory that the test reads from later through
    // AlarmLogFileName().
    InitSettings().AlarmMsgFilenamePath = InitSettings().LogDir;
    test::DropProgramDatabase();
    ZUVOzedovUzivara db;
    ASSERT_TRUE(db.OpenAtStart());
    // A manual clock at 10:00:05 fixes the time of the first pass and of the history rows; it is
    // unset again at the end of the test.
    ManualClock clock(FromLocal(2026, 3, 16, 10, 0, 5));
    SetClock(&clock);

    const std::string host = "127.0.0.1:" + std::to_string(winrm);
    // One enabled SysLog method, so the services with alarm_syslog and recovery_alarm_syslog set
    // to "y" have a method to send through.
    db.Execute("insert into alarm_method (type,enable,ip,port) values (\"SysLog\",1,\"127.0.0.1\",514)");
    struct Svc {
        const char* type;
        const char* extraColumns; // wmi_process_name, wmi_freespace, wmi_specified_drive
        std::string portField;
        std::string recovery;
        long long id = 0;
    } svcs[] = {
        {"WMI Process", "\"notepad.exe,a.exe\",0,0", "notepad.exe,a.exe",
         "[" + host + ":notepad.exe,a.exe WMI Connection Recovery]"},
        {"WMI Share Folder", "\"Data\",0,0", "Data", "[" + host + ":Data WMI Connection Recovery]"},
        {"WMI HD Freespace", "\"\",1073741824,1", "1073741824",
         "[" + host + ": Harddisk Freespace resume to basic requirement]"},
    };
    // Each row gets the refused password "wrong" so the first pass fails, and no_of_cons_alarm 1
    // so that one failure is enough to alarm.
    for (Svc& v : svcs) {
        db.Execute(std::string("insert into service (service,ip,port,username,password,wmi_namespace,"
                               "wmi_process_name,wmi_freespace,wmi_specified_drive,schedule_by,"
                               "schedule_minute,status,no_of_cons_alarm,keep_on_sending,"
                               "alarm_syslog,recovery_alarm_syslog) values (\"") +
                   v.type + "\"," + db.Quote(host) + ",0,\"wmiadmin\",\"wrong\",\"root\\\\CIMV2\"," +
                   v.extraColumns + ",\"Minutely\",\"01\",\"Start\",1,1,\"y\",\"y\")");
        // The id ties each service to its alarm_msg_history row and its status row below.
        v.id = static_cast<long long>(db.LastInsertId());
    }
    // The notepad.exe of the process list is missing: only a.exe runs on the fixture.
    db.Execute("update service set wmi_process_name=\"a.exe\" where service=\"WMI Process\"");
    // The expected port field and recovery text follow the process list as it now stands.
    svcs[0].portField = "a.exe";
    svcs[0].recovery = "[" + host + ":a.exe WMI Connection Recovery]";

    std::mutex m;
    std::vector<std::string> sent;
    EngineHooks hooks;
    // Every message the engine builds is recorded here; the mutex guards the vector because the
    // checks run on pool threads.
    hooks.createSender = [&](const AlarmMethodSettings&, const std::string& method,
                             const std::string&, const std::string& message,
                             const AlarmParams&) -> std::unique_ptr<AlarmSender> {
        std::lock_guard lk(m);
        sent.push_back(message);
        return std::make_unique<QuietSender>(method);
    };
    auto engine = std::make_unique<MonitorEngine>(db, hooks);
    // Drain waits up to 60 s for the pool, so all results and sends exist before anything is read.
    engine->TimerInitTimer(); // 10:00: all three fail (the password is refused)
    ASSERT_TRUE(engine->Pool()->Drain(60s));

    const std::string alarmLog = test::ReadFile(AlarmLogFileName());
    for (const Svc& v : svcs) {
        const DbResult r = db.Query("select alarm_datetime, msg from alarm_msg_history where "
                                    "service_id=" + std::to_string(v.id));
        ASSERT_EQ(r.size(), 1u) << v.type;
        const std::string line = r[0].Get("alarm_datetime") + " [" + v.type + "] [" + host +
                                 "] [" + v.portField + "] " + r[0].Get("msg") + "\r\n";
        EXPECT_NE(alarmLog.find(line), std::string::npos) << line << "\n" << alarmLog;
    }
    // Each alarmed at once (threshold 1) with its own result text.
    EXPECT_EQ(sent.size(), 3u);

    // The password is corrected for every service at once, so each check can pass on the next run.
    db.Execute("update service set password=\"wmipass\"");
    sent.clear();
    // One minute later, the Minutely schedule makes all three due again.
    clock.Set(FromLocal(2026, 3, 16, 10, 1, 5));
    engine->TimerServiceTimer(); // all three pass: one recovery text each
    ASSERT_TRUE(engine->Pool()->Drain(60s));
    std::vector<std::string> expected;
    for (const Svc& v : svcs) {
        expected.push_back(v.recovery);
        EXPECT_EQ(db.Query("select service_status from service where id=" + std::to_string(v.id))[0]
                      .Get("service_status"),
                  "Passed")
            << v.type;
    }
    // Both lists are sorted because the pool finishes the checks in no fixed order.
    std::sort(sent.begin(), sent.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sent, expected);
    // The engine is released before the clock it was given is unset.
    engine.reset();
    SetClock(nullptr);
}

} // namespace
