// The new-service wizard against the private MariaDB server: navigation and its texts, what
// Finish stores (schedule, URL host, post fields, text exactly as typed, contacts), the
// validation messages, test runs against a loopback listener, and a refused insert.
#include "WizardTestSupport.h"

#include "console/ConsoleHost.h"
#include "console/TDependsOnBox.h"
#include "console/TFormSetupScheduling.h"
#include "console/TFrameURLForm.h"

#include "engine/MonitorEngine.h"
#include "foundation/InitSettings.h"
#include "store/ServiceParents.h"
#include "store/ServiceRecords.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QtTest/qtestspontaneevent.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using W = TFormSetupScheduling;

namespace {

// Fixture: the wizard is shown in SetUp and reads its lists then, so a test that adds persons or
// services afterwards calls ResetForm to read them again.
class WizardTest : public ConsoleDbTest {
protected:
    void SetUp() override {
        ConsoleDbTest::SetUp();
        wiz = std::make_unique<TFormSetupScheduling>(nullptr);
        wiz->show();
        pages = wiz->Pages();
    }
    void TearDown() override {
        // The wizard is destroyed first, so the base fixture's teardown runs with no wizard left
        // alive.
        wiz.reset();
        ConsoleDbTest::TearDown();
    }
    // From "Startup" to Step 2 with the given schedule.
    void ToStep2(const QString& by = "Hourly", const QString& a = "05", const QString& b = {}) {
        wiz->TntButtonNextClick();
        ChooseSchedule(wiz.get(), by, a, b);
        wiz->TntButtonNextClick();
        ASSERT_EQ(wiz->CurrentPage(), W::Step2) << Shown();
    }
    // From Step 2 through Finish, with nothing ticked on the alarm page but `alarm`.
    void FinishFromStep2(const QString& alarm = {}) {
        while (wiz->CurrentPage() != W::Step5) {
            const int before = wiz->CurrentPage();
            wiz->TntButtonNextClick();
            ASSERT_NE(wiz->CurrentPage(), before) << Shown();
        }
        if (!alarm.isEmpty()) {
            // The box name is "CheckFailure" plus the method, e.g. "SysLog" gives
            // CheckFailureSysLog.
            Child<QCheckBox>(wiz.get(), "CheckFailure" + alarm)->setChecked(true);
        }
        wiz->TntButtonNextClick();
        ASSERT_EQ(wiz->CurrentPage(), W::Step6) << Shown();
        // On Step 6 Next is Finish; it passes with no contact ticked only when the chosen alarms
        // need none.
        wiz->TntButtonNextClick();
    }

    std::unique_ptr<TFormSetupScheduling> wiz;
    TServiceEditPages* pages = nullptr;
};

// Polls done until it holds or ms elapse (15 s by default), letting Qt events run for up to 50 ms
// and sleeping 10 ms between checks; the last call to done decides, so a result arriving at the
// deadline still counts.
bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace

TEST_F(WizardTest, MinutelyPingSkipsStep3BothWaysAndSysLogAloneFinishes) {
    // Back is disabled on the Startup page, the first one.
    EXPECT_FALSE(Child<QPushButton>(wiz.get(), "ButtonBack")->isEnabled());
    EXPECT_EQ(Child<QPushButton>(wiz.get(), "ButtonNext")->text(), "&Next >");
    wiz->TntButtonNextClick();
    EXPECT_EQ(wiz->CurrentPage(), W::Step1);
    EXPECT_EQ(wiz->StatusText(), "Please select the scheduling method.");
    wiz->TntButtonNextClick();  // nothing chosen
    EXPECT_EQ(wiz->CurrentPage(), W::Step1);
    // Next with no method chosen stays on Step 1 and shows the message.
    EXPECT_EQ(Shown(), "Please select the scheduling method.");
    Child<QRadioButton>(wiz.get(), "RadioByMinutely")->setChecked(true);
    wiz->TntButtonNextClick();  // list still at "Please select"
    // A method chosen with its list still at "Please select" is refused the same way.
    EXPECT_EQ(Shown(), "Please select the scheduling method.");
    ChooseSchedule(wiz.get(), "Minutely", "15");
    wiz->TntButtonNextClick();
    EXPECT_EQ(wiz->CurrentPage(), W::Step2);
    EXPECT_EQ(wiz->StatusText(), "Please select service.");

    // Ping has no TLS, so Next from Step 2 goes straight to Step 4 and Back from Step 4 returns to
    // Step 2.
    pages->SelectType("Ping");
    EXPECT_EQ(pages->SslHeading()->text(), "Ping does not support SSL.");
    SetField(pages, "Ping", "ip", "127.0.0.1");
    wiz->TntButtonNextClick();
    EXPECT_EQ(wiz->CurrentPage(), W::Step4);
    EXPECT_EQ(Child<QLabel>(wiz.get(), "LabelService")->text(), "Service : Ping");
    EXPECT_EQ(Child<QLabel>(wiz.get(), "LabelIP")->text(), "IP : 127.0.0.1");
    // Ping has no port, so the label is empty after the colon.
    EXPECT_EQ(Child<QLabel>(wiz.get(), "LabelPort")->text(), "Port : ");
    wiz->TntButtonBackClick();
    EXPECT_EQ(wiz->CurrentPage(), W::Step2);
    wiz->TntButtonNextClick();
    EXPECT_EQ(wiz->CurrentPage(), W::Step4);
    wiz->TntButtonNextClick();
    EXPECT_EQ(wiz->CurrentPage(), W::Step5);
    EXPECT_EQ(wiz->StatusText(), "Please select the below alarm method(s).");
    Child<QCheckBox>(wiz.get(), "CheckFailureSysLog")->setChecked(true);
    // A webhook, like syslog, needs no contact.
    Child<QCheckBox>(wiz.get(), "CheckRecoveryWebhook")->setChecked(true);
    wiz->TntButtonNextClick();
    EXPECT_EQ(wiz->CurrentPage(), W::Step6);
    EXPECT_EQ(Child<QPushButton>(wiz.get(), "ButtonNext")->text(), "&Finish");
    wiz->TntButtonNextClick();
    EXPECT_EQ(Shown(), "New service has been setup successfully.");

    const long long id = wiz->SavedId();
    ASSERT_GT(id, 0);
    EXPECT_EQ(ServiceValue(id, "service"), "Ping");
    EXPECT_EQ(ServiceValue(id, "schedule_by"), "Minutely");
    // A Minutely schedule stores hour "00"; port 0 and timeout 5000 are Ping's stored defaults.
    EXPECT_EQ(ServiceValue(id, "schedule_hour"), "00");
    EXPECT_EQ(ServiceValue(id, "schedule_minute"), "15");
    EXPECT_EQ(ServiceValue(id, "port"), "0");
    EXPECT_EQ(ServiceValue(id, "timeout"), "5000");
    EXPECT_EQ(ServiceValue(id, "alarm_syslog"), "y");
    // The webhook's failure flag stays "n" while its recovery flag is "y"; with syslog and webhook
    // only, no contact row is stored.
    EXPECT_EQ(ServiceValue(id, "alarm_email"), "n");
    EXPECT_EQ(ServiceValue(id, "alarm_webhook"), "n");
    EXPECT_EQ(ServiceValue(id, "recovery_alarm_webhook"), "y");
    EXPECT_EQ(ServiceValue(id, "status"), "Start");
    // A new service starts with counter 0, service_status "Unknown" and status "Start".
    EXPECT_EQ(ServiceValue(id, "current_no_of_cons_alarm"), "0");
    EXPECT_EQ(ServiceValue(id, "keep_on_sending"), "1");
    EXPECT_EQ(ServiceValue(id, "reset_to_zero"), "1");
    EXPECT_EQ(ServiceValue(id, "no_of_cons_alarm"), "1");
    EXPECT_EQ(ServiceValue(id, "service_status"), "Unknown");
    EXPECT_EQ(Count("service_contact_person"), 0);
}

TEST_F(WizardTest, UrlIsStoredLowerCaseWithoutSchemeAndTextsExactlyAsTyped) {
    ToStep2("Daily", "07", "30");
    // The text holds a double quote, a backslash, an apostrophe, a dash and non-ASCII letters, to
    // show each is stored without escaping.
    const QString odd = QString::fromUtf8("He said \"hi\" \\ 'x' — Grüße €");
    Child<QLineEdit>(wiz.get(), "EditTitle")->setText(odd);
    pages->SelectType("URL");
    SetField(pages, "URL", "url_method", "Post");
    // The whole text is lowered, path and query included, and the scheme is dropped, as checked
    // below.
    SetField(pages, "URL", "ip", "HTTP://WWW.Example.COM/Some/PATH?Q=1");
    SetField(pages, "URL", "url_cookie", odd);
    SetField(pages, "URL", "url_user_agent", "Agent\\\"7\"");
    // Username typed but "Authentication" not ticked: not stored.
    SetField(pages, "URL", "username", "nobody");
    auto* frame = static_cast<TFrameURLForm*>(pages->Frame("URL"));
    Child<QLineEdit>(frame, "FrameURL_PostName")->setText("na\"me");
    Child<QLineEdit>(frame, "FrameURL_PostValue")->setText(QString::fromUtf8("v\\ä"));
    // AddPostField takes the name and value fields as one entry and shows the removal hint.
    frame->AddPostField();
    EXPECT_EQ(wiz->StatusText(),
              "You can right click or double click on the below list to remove the selected record.");
    Child<QLineEdit>(frame, "FrameURL_PostName")->setText("second");
    Child<QLineEdit>(frame, "FrameURL_PostValue")->setText("2");
    frame->AddPostField();
    Child<QLineEdit>(frame, "FrameURL_PostName")->setText("only name");  // no value: not added
    frame->AddPostField();
    EXPECT_EQ(Child<QListWidget>(frame, "FrameURL_PostList")->count(), 2);
    // Removing moves the entry back into the fields; adding it again puts it last.
    Child<QLineEdit>(frame, "FrameURL_PostName")->clear();
    // The name field is cleared first, so the check below sees the name that removing item 0 puts
    // back.
    frame->RemovePostField(Child<QListWidget>(frame, "FrameURL_PostList")->item(0));
    EXPECT_EQ(Child<QLineEdit>(frame, "FrameURL_PostName")->text(), "na\"me");
    // Adding it again puts it after "second" in the stored rows.
    frame->AddPostField();
    // Not an integer where none is required: stored as 0.
    Child<QCheckBox>(wiz.get(), "CheckEnableSSL")->setChecked(true);
    Child<QLineEdit>(wiz.get(), "EditSSLVerifyDepth")->setText("deep");
    Child<QLineEdit>(wiz.get(), "EditSSLCertFile")->setText(QString::fromUtf8("/tmp/c\"ért\\.pem"));
    FinishFromStep2();
    EXPECT_EQ(Shown(), "New service has been setup successfully.");

    const long long id = wiz->SavedId();
    // Scheme dropped and every letter lowered.
    EXPECT_EQ(ServiceValue(id, "ip"), "www.example.com/some/path?q=1");
    EXPECT_EQ(ServiceValue(id, "schedule_by"), "Daily");
    EXPECT_EQ(ServiceValue(id, "schedule_hour"), "07");
    EXPECT_EQ(ServiceValue(id, "schedule_minute"), "30");
    EXPECT_EQ(ServiceValue(id, "title"), odd.toStdString());
    EXPECT_EQ(ServiceValue(id, "url_cookie"), odd.toStdString());
    EXPECT_EQ(ServiceValue(id, "url_user_agent"), "Agent\\\"7\"");
    EXPECT_EQ(ServiceValue(id, "url_method"), "Post");
    // Max redirects 10 and the accept text are stored as defaults though never typed.
    EXPECT_EQ(ServiceValue(id, "url_max_redirect"), "10");
    EXPECT_EQ(ServiceValue(id, "url_accept"), "text/html, */*");
    // The username typed without ticking Authentication is not stored.
    EXPECT_EQ(ServiceValue(id, "username"), "");
    EXPECT_EQ(ServiceValue(id, "proxy_port"), "0");
    EXPECT_EQ(ServiceValue(id, "ssl_enable"), "y");
    EXPECT_EQ(ServiceValue(id, "ssl_verify_depth"), "0");
    EXPECT_EQ(ServiceValue(id, "ssl_cert_file"), "/tmp/c\"ért\\.pem");
    const DbResult details = Database().Query(
        "select fieldname, fieldvalue, isFile from service_url_detail where service_id=" +
        std::to_string(id));
    ASSERT_EQ(details.size(), 2u);
    // "second" comes first because the other entry was removed and added again last.
    EXPECT_EQ(details[0].Get("fieldname"), "second");
    EXPECT_EQ(details[1].Get("fieldname"), "na\"me");
    EXPECT_EQ(details[1].Get("fieldvalue"), "v\\ä");
    // A typed post value is stored with isFile "n".
    EXPECT_EQ(details[1].Get("isFile"), "n");
}

TEST_F(WizardTest, RequiredFieldsAreRefusedWithTheirLabels) {
    struct Case {
        QString type;
        std::vector<std::pair<std::string, QString>> fields;
        QString box;  // a check box to tick first ("" for none)
        std::string message;
    };
    // Each case leads to one refusal, whose message names the type and the field's label.
    const std::vector<Case> cases = {
        {"TCP", {{"ip", "127.0.0.1"}, {"port", ""}}, {}, "TCP Port is invalid integer, zero or empty."},
        {"TCP", {{"ip", "127.0.0.1"}, {"port", "0"}}, {}, "TCP Port is invalid integer, zero or empty."},
        {"TCP", {{"ip", "127.0.0.1"}, {"port", "8o"}}, {}, "TCP Port is invalid integer, zero or empty."},
        {"TCP", {{"ip", ""}, {"port", "80"}}, {}, "TCP Host field is empty."},
        {"TCP", {{"ip", "h"}, {"port", "80"}, {"read_timeout", ""}}, {}, "TCP Read Timeout is invalid integer, zero or empty."},
        {"URL", {{"ip", ""}}, {}, "URL field is empty."},
        {"URL", {{"ip", "x"}}, "FrameURL_UseProxy", "URL Proxy IP field is empty."},
        {"URL", {{"ip", "x"}, {"proxy_ip", "p"}}, "FrameURL_UseProxy", "URL Proxy Port is invalid integer, zero or empty."},
        {"FTP", {{"ip", "x"}}, "FrameFTP_UseProxy", "FTP Proxy IP field is empty."},
        {"UDP", {{"ip", "x"}, {"port", "53"}, {"buffer_size", ""}}, {}, "UDP Buffer Size is invalid integer, zero or empty."},
        {"SNTP", {{"ip", "x"}}, "FrameSNTP_sntp_compare_time", "SNTP Time Different is invalid integer, zero or empty."},
        {"DNS", {{"ip", "x"}}, "FrameDNS_CheckReturnResult", "DNS Expect IP/Domain field is empty."},
        {"NNTP", {{"ip", "x"}}, "FrameNNTP_CheckGroup", "NNTP Group field is empty."},
        {"MySQL", {{"ip", "x"}}, {}, "Database Name field is empty."},
        {"WMI Process", {{"ip", "pc"}, {"wmi_namespace", ""}}, {}, "WMI Name Space field is empty."},
        {"WMI Share Folder", {{"ip", "pc"}}, {}, "WMI Share Folder(s) Name field is empty."},
        {"WMI HD Freespace", {{"ip", "pc"}}, {}, "Please select the freespace size."},
    };
    ToStep2();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // ResetForm and ToStep2 give each case an empty form on Step 2.
        wiz->ResetForm();
        ToStep2();
        pages->SelectType(c.type);
        // Some fields are required only once their box is ticked, so the box is ticked before the
        // fields are filled.
        if (!c.box.isEmpty()) {
            Child<QCheckBox>(wiz.get(), c.box)->setChecked(true);
        }
        for (const auto& [column, text] : c.fields) {
            SetField(pages, c.type, column, text);
        }
        wiz->TntButtonNextClick();
        EXPECT_EQ(wiz->CurrentPage(), W::Step2);
        EXPECT_EQ(Shown(), c.message);
    }
    // The SNTP time difference is entered only with its box, and only then required.
    wiz->ResetForm();
    ToStep2();
    pages->SelectType("SNTP");
    SetField(pages, "SNTP", "ip", "127.0.0.1");
    QWidget* diff = pages->Frame("SNTP")->FieldWidget("sntp_time_different");
    // Without its box the field is disabled, and Next passes to Step 4.
    EXPECT_FALSE(diff->isEnabled());
    wiz->TntButtonNextClick();
    EXPECT_EQ(wiz->CurrentPage(), W::Step4) << Shown();
    Child<QCheckBox>(wiz.get(), "FrameSNTP_sntp_compare_time")->setChecked(true);
    EXPECT_TRUE(diff->isEnabled());
}

TEST_F(WizardTest, APersonTickedDirectlyAndInAGroupIsStoredOnce) {
    const long long ann = AddPerson("Ann \"A\"");
    const long long bob = AddPerson("Bob");
    AddPerson("Carl");
    AddGroup("Ops", {ann, bob});
    wiz->ResetForm();
    // Three persons and one group; the group comes last, with "Group" in column 1.
    ASSERT_EQ(pages->ContactList()->topLevelItemCount(), 4);
    EXPECT_EQ(pages->ContactList()->topLevelItem(3)->text(1), "Group");
    ToStep2();
    pages->SelectType("TCP");
    SetField(pages, "TCP", "ip", "127.0.0.1");
    SetField(pages, "TCP", "port", "25");
    while (wiz->CurrentPage() != W::Step5) {
        wiz->TntButtonNextClick();
    }
    // A recovery SMS alarm needs a contact.
    Child<QCheckBox>(wiz.get(), "CheckRecoverySMS")->setChecked(true);
    wiz->TntButtonNextClick();
    // Next from Step 5 moves to Step 6 and shows the contact message there.
    EXPECT_EQ(Shown(), "Please select contact(s) for the alarming method(s).");
    EXPECT_EQ(wiz->CurrentPage(), W::Step6);
    EXPECT_EQ(Child<QPushButton>(wiz.get(), "ButtonNext")->text(), "&Finish");
    wiz->TntButtonNextClick();  // Finish with no contact
    EXPECT_EQ(Shown(), "Please select contact(s) for the alarming method(s).");
    EXPECT_EQ(wiz->CurrentPage(), W::Step6);
    TickContact(pages, "Ann \"A\"");
    // Ann is ticked directly and through Ops, Bob only through Ops, Carl not at all: Ann and Bob
    // are stored once each.
    TickContact(pages, "Ops");
    wiz->TntButtonNextClick();
    EXPECT_EQ(Shown(), "New service has been setup successfully.");
    const DbResult pairs = Database().Query(
        "select contact_person_id from service_contact_person where service_id=" +
        std::to_string(wiz->SavedId()) + " order by contact_person_id");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].GetInt("contact_person_id"), ann);
    EXPECT_EQ(pairs[1].GetInt("contact_person_id"), bob);
}

TEST_F(WizardTest, TestRunShowsTheStatusWordAndStoresNothing) {
    LoopbackListener open;
    // The second listener's port is taken and then closed, so nothing listens there and its run is
    // expected to fail.
    LoopbackListener closed;
    const int closedPort = closed.port();
    closed.Close();
    ToStep2();
    pages->SelectType("TCP");
    SetField(pages, "TCP", "ip", "127.0.0.1");
    SetField(pages, "TCP", "timeout", "2000");
    auto* result = Child<QPlainTextEdit>(wiz.get(), "MemoResult");
    auto* button = Child<QPushButton>(wiz.get(), "ButtonTestConnection");
    for (const auto& [port, word] :
         std::vector<std::pair<int, QString>>{{open.port(), "Passed"}, {closedPort, "Failed"}}) {
        SetField(pages, "TCP", "port", QString::number(port));
        // The run is asynchronous: the status and the disabled button show at once, and WaitFor
        // lets events run until the button comes back.
        wiz->TntButtonTestClick();
        EXPECT_EQ(wiz->StatusText(), "Service connection is testing now.");
        EXPECT_FALSE(button->isEnabled());
        ASSERT_TRUE(WaitFor([&] { return button->isEnabled(); }));
        // The status word, and under it what the check found (why it failed).
        const QStringList lines = result->toPlainText().split('\n');
        EXPECT_EQ(lines.first(), word);
        ASSERT_EQ(lines.size(), 2) << result->toPlainText().toStdString();
        EXPECT_TRUE(lines[1].contains("127.0.0.1")) << lines[1].toStdString();
        EXPECT_EQ(wiz->StatusText(), "Service connection has been tested.");
    }
    // A test run writes no service, access or alarm row.
    EXPECT_EQ(Count("service"), 0);
    EXPECT_EQ(Count("access_history"), 0);
    EXPECT_EQ(Count("alarm_msg_history"), 0);
    // Invalid fields stop a test before anything runs.
    SetField(pages, "TCP", "port", "");
    // Validation runs before the test: the invalid port is refused and the button is never
    // disabled.
    wiz->TntButtonTestClick();
    EXPECT_EQ(Shown(), "TCP Port is invalid integer, zero or empty.");
    EXPECT_TRUE(button->isEnabled());

    // A run that cannot start is reported, and "testing now" does not stay behind.
    SetField(pages, "TCP", "port", QString::number(open.port()));
    // A runner that throws stands for a run that cannot start: ERR90054 is shown, the status
    // cleared and the button enabled again.
    wiz->SetTestRunner([](std::unique_ptr<CheckItem>) { throw std::runtime_error("no worker"); });
    wiz->TntButtonTestClick();
    EXPECT_NE(Shown().find("ERR90054"), std::string::npos);
    EXPECT_EQ(wiz->StatusText(), "");
    EXPECT_TRUE(button->isEnabled());
    // A run still out when the wizard is cancelled: its text goes with it.
    std::vector<std::unique_ptr<CheckItem>> held;
    // This runner keeps the checks without running them, so the run is still out when the wizard
    // is cancelled.
    wiz->SetTestRunner([&](std::unique_ptr<CheckItem> c) { held.push_back(std::move(c)); });
    wiz->TntButtonTestClick();
    EXPECT_EQ(wiz->StatusText(), "Service connection is testing now.");
    wiz->reject();
    EXPECT_EQ(wiz->StatusText(), "");
}

namespace {
// The part of the main window's engine view a test run needs: the result goes to the wizard.
class SetupView : public EngineView {
public:
    void EngineStarted() override {}
    void SchedulingChanged(bool, const std::string&) override {}
    void ServiceProcessing(long long) override {}
    void ShowCheckResult(long long, int, const std::string&, const std::string&) override {}
    // Records the check's origin before passing it to the static DeliverSetupResult, which hands
    // the result to the wizard.
    void SetupResult(const CheckItem& check) override {
        origin = check.Context().origin;
        TFormSetupScheduling::DeliverSetupResult(check);
    }
    void DeliveryQueued(long long, const std::string&, const std::string&, const std::string&,
                        const std::string&) override {}
    void DeliveryFinished(long long, const std::string&) override {}
    void OtherItemDone(WorkItem&) override {}
    void ShowError(const std::string&) override {}
    std::string origin;
};

class EngineHost : public ConsoleHost {
public:
    explicit EngineHost(MonitorEngine* e) : engine(e) {}
    MonitorEngine* Engine() override { return engine; }
    void NestedFormOpened() override {}
    void NestedFormClosed() override {}
    // Counts the refreshes the wizard asks of the main window.
    void ServicesChanged() override { ++servicesChanged; }
    void ContactsChanged() override {}
    void AlarmMethodsChanged() override {}
    void ShowStatus(const QString&) override {}
    MonitorEngine* engine;
    int servicesChanged = 0;
};
} // namespace

TEST_F(WizardTest, ATestRunThePoolGaveUpIsShownAsNotRunWithItsReason) {
    std::vector<std::unique_ptr<CheckItem>> held;
    // The runner keeps the checks unrun, so the test sets each pool outcome and delivers it by
    // hand.
    wiz->SetTestRunner([&](std::unique_ptr<CheckItem> c) { held.push_back(std::move(c)); });
    ToStep2();
    pages->SelectType("TCP");
    SetField(pages, "TCP", "ip", "127.0.0.1");
    SetField(pages, "TCP", "port", "22");
    const std::pair<PoolOutcome, std::string> cases[] = {
        {PoolOutcome::Busy, "Execution queue is too long."},
        {PoolOutcome::Busy, "Maximum wait time exceeded."},
        {PoolOutcome::Canceled, ""},
    };
    const QString shown[] = {"Not run : Execution queue is too long.",
                             "Not run : Maximum wait time exceeded.", "Not run : Canceled."};
    // Each click adds one held check; the i-th is given the i-th outcome and delivered.
    for (size_t i = 0; i < std::size(cases); ++i) {
        wiz->TntButtonTestClick();
        ASSERT_EQ(held.size(), i + 1);
        CheckItem& check = *held[i];
        check.poolOutcome = cases[i].first;
        check.poolMessage = cases[i].second;
        TFormSetupScheduling::DeliverSetupResult(check);
        const QString text = Child<QPlainTextEdit>(wiz.get(), "MemoResult")->toPlainText();
        // A check the pool gave up shows "Not run : " with the pool's message, "Canceled." when
        // that message is empty, and never "Passed".
        EXPECT_TRUE(text.startsWith(shown[i])) << text.toStdString();
        EXPECT_FALSE(text.startsWith("Passed")) << text.toStdString();
    }
}

TEST_F(WizardTest, TestRunGoesThroughTheEnginePoolWithOriginSetup) {
    MonitorEngine engine(Database(), EngineHooks{}, true);
    SetupView view;
    engine.AttachView(&view);
    engine.TimerInitTimer();
    engine.SetSchedulingActive(false);
    // The pool must exist for the test run to go through the engine.
    ASSERT_NE(engine.Pool(), nullptr);
    EngineHost host(&engine);
    // The fixture's wizard is replaced by one with the host, whose Engine() returns this engine.
    wiz = std::make_unique<TFormSetupScheduling>(&host);
    wiz->show();
    pages = wiz->Pages();
    LoopbackListener open;
    ToStep2();
    pages->SelectType("TCP");
    SetField(pages, "TCP", "ip", "127.0.0.1");
    SetField(pages, "TCP", "port", QString::number(open.port()));
    wiz->TntButtonTestClick();
    auto* button = Child<QPushButton>(wiz.get(), "ButtonTestConnection");
    ASSERT_TRUE(WaitFor([&] { return button->isEnabled(); })) << Shown();
    // The check reached the view through the engine with origin "Setup".
    EXPECT_EQ(view.origin, "Setup");
    EXPECT_EQ(Child<QPlainTextEdit>(wiz.get(), "MemoResult")->toPlainText().split('\n').first(),
              "Passed");
    // A run through the engine's pool also writes no access or service row.
    EXPECT_EQ(Count("access_history"), 0);
    EXPECT_EQ(Count("service"), 0);
    // Finishing tells the main window to refresh its lists.
    FinishFromStep2("SysLog");
    // One Finish causes one ServicesChanged.
    EXPECT_EQ(host.servicesChanged, 1);
    // The wizard is destroyed before the engine shuts down and before host and engine leave scope.
    wiz.reset();
    engine.Shutdown(std::chrono::seconds(10));
}

TEST_F(WizardTest, ARefusedInsertShowsItsCodeAndKeepsWhatWasTyped) {
    ToStep2();
    Child<QLineEdit>(wiz.get(), "EditTitle")->setText("keep me");
    pages->SelectType("TCP");
    SetField(pages, "TCP", "ip", "127.0.0.1");
    SetField(pages, "TCP", "port", "7");
    while (wiz->CurrentPage() != W::Step6) {
        wiz->TntButtonNextClick();
    }
    // The rename makes the insert fail in the database; the table is renamed back before any
    // check.
    Database().Execute("rename table service to service_away");
    wiz->TntButtonNextClick();
    Database().Execute("rename table service_away to service");
    const std::string shown = Shown();
    // rfind with position 0 matches only at the start: the message begins with the code and has no
    // success text.
    EXPECT_EQ(shown.rfind("ERR90044 : ", 0), 0u) << shown;
    EXPECT_EQ(shown.find("successfully"), std::string::npos);
    EXPECT_NE(scope->LogText().find("ERR90044 : "), std::string::npos);
    // After the refusal the wizard stays on Step 6 with the title as typed, so Finish can be
    // pressed again.
    EXPECT_EQ(wiz->CurrentPage(), W::Step6);
    EXPECT_EQ(Child<QLineEdit>(wiz.get(), "EditTitle")->text(), "keep me");
    wiz->TntButtonNextClick();
    EXPECT_EQ(Shown(), "New service has been setup successfully.");
    EXPECT_EQ(ServiceValue(wiz->SavedId(), "title"), "keep me");
    // One row: the refused insert left nothing behind.
    EXPECT_EQ(Count("service"), 1);
}

TEST_F(WizardTest, ScreenshotsOfEveryPageAndFrame) {
    AddPerson("Ann");
    // An empty group still gives the contact page a group line for the screenshot.
    AddGroup("Ops", {});
    wiz->ResetForm();
    // A fixed size gives every screenshot the same dimensions.
    wiz->resize(900, 700);
    Screenshot(wiz.get(), "wizard_0_startup");
    wiz->TntButtonNextClick();
    ChooseSchedule(wiz.get(), "Daily", "08", "15");
    Screenshot(wiz.get(), "wizard_1_schedule");
    wiz->TntButtonNextClick();
    auto* types = pages->TypeList();
    // Every type in the type list gets a screenshot and the height check.
    for (int i = 0; i < types->count(); ++i) {
        const QString type = types->itemText(i);
        pages->SelectType(type);
        Screenshot(wiz.get(), "frame_" + QString(type).replace(' ', '_'));
        // The frame fits its page: nothing squeezed below its own minimum height.
        TFrameServiceForm* f = pages->CurrentFrame();
        EXPECT_GE(f->height(), f->minimumSizeHint().height()) << type.toStdString();
    }
    pages->SelectType("URL");
    SetField(pages, "URL", "ip", "http://127.0.0.1/");
    wiz->TntButtonNextClick();
    Child<QCheckBox>(wiz.get(), "CheckEnableSSL")->setChecked(true);
    Screenshot(wiz.get(), "wizard_3_ssl");
    wiz->TntButtonNextClick();
    Screenshot(wiz.get(), "wizard_4_test");
    wiz->TntButtonNextClick();
    Child<QCheckBox>(wiz.get(), "CheckFailureSNMP")->setChecked(true);
    Child<QCheckBox>(wiz.get(), "CheckFailureSysLog")->setChecked(true);
    Screenshot(wiz.get(), "wizard_5_alarm");
    auto* alarmTabs = Child<QTabWidget>(wiz.get(), "TabsAlarm");
    // Index 2 is the tab the SNMP box enables, as the trap test shows; index 3 is the SysLog tab.
    alarmTabs->setCurrentIndex(2);
    Screenshot(wiz.get(), "wizard_5_alarm_snmp");
    alarmTabs->setCurrentIndex(3);
    Screenshot(wiz.get(), "wizard_5_alarm_syslog");
    wiz->TntButtonNextClick();
    Screenshot(wiz.get(), "wizard_6_contacts");
}

TEST_F(WizardTest, Step4LabelsOfTheWmiTypesAndTheTlsPage) {
    ToStep2();
    pages->SelectType("WMI HD Freespace");
    SetField(pages, "WMI HD Freespace", "ip", "pc7");
    Child<QComboBox>(wiz.get(), "FrameWMIHDFreespace_wmi_freespace")->setCurrentText("<= 2G");
    // The drive item is chosen by its text as it stands in the list.
    Child<QComboBox>(wiz.get(), "FrameWMIHDFreespace_wmi_specified_drive")->setCurrentText("C drive only");
    wiz->TntButtonNextClick();
    ASSERT_EQ(wiz->CurrentPage(), W::Step4) << Shown();
    EXPECT_EQ(Child<QLabel>(wiz.get(), "LabelIP")->text(), "IP : pc7");
    // For the WMI types the port label shows the type's own choice instead of a port.
    EXPECT_EQ(Child<QLabel>(wiz.get(), "LabelPort")->text(), "HD Freespace : C drive only <= 2G");
    wiz->TntButtonBackClick();
    pages->SelectType("WMI Process");
    SetField(pages, "WMI Process", "ip", "pc7");
    SetField(pages, "WMI Process", "wmi_process_name", "a.exe, b.exe");
    wiz->TntButtonNextClick();
    EXPECT_EQ(Child<QLabel>(wiz.get(), "LabelPort")->text(), "Process : a.exe, b.exe");
    wiz->TntButtonBackClick();

    // A type with TLS goes through Step 3; "Enable SSL" enables its controls; "..." fills the path.
    pages->SelectType("SMTP");
    EXPECT_EQ(pages->SslHeading()->text(), "Please config the below SSL settings :");
    SetField(pages, "SMTP", "ip", "127.0.0.1");
    wiz->TntButtonNextClick();
    ASSERT_EQ(wiz->CurrentPage(), W::Step3);
    EXPECT_EQ(wiz->StatusText(), "Please config the below SSL and Proxy settings.");
    auto* method = Child<QComboBox>(wiz.get(), "ComboSSLMethod");
    // The SSL controls stay disabled until "Enable SSL" is ticked.
    EXPECT_FALSE(method->isEnabled());
    Child<QCheckBox>(wiz.get(), "CheckEnableSSL")->setChecked(true);
    EXPECT_TRUE(method->isEnabled());
    // The queued name is what the next file dialog returns; the dialog is expected to start in the
    // log directory.
    dialogs::QueueFileName("/etc/ssl/certs/x.pem");
    Child<QPushButton>(wiz.get(), "EditSSLRootCertFileBrowse")->click();
    EXPECT_EQ(dialogs::LastFileDialogStart(), QString::fromStdString(InitSettings().LogDir));
    EXPECT_EQ(Child<QLineEdit>(wiz.get(), "EditSSLRootCertFile")->text(), "/etc/ssl/certs/x.pem");
    wiz->TntButtonNextClick();
    // SMTP's default port 25 reaches the Step 4 label though it was never typed.
    EXPECT_EQ(Child<QLabel>(wiz.get(), "LabelPort")->text(), "Port : 25");
    wiz->TntButtonBackClick();
    // Back from Step 4 returns to Step 3 for a type with TLS.
    EXPECT_EQ(wiz->CurrentPage(), W::Step3);
    EXPECT_EQ(Child<QPushButton>(wiz.get(), "ButtonNext")->toolTip(), "Click Next to next step...");
}

// Values that go into a protocol line are refused with their field's name, as required
// fields are; nothing is stored.
TEST_F(WizardTest, ProtocolValuesWithLineBreaksAreRefused) {
    struct Case {
        QString type;
        std::vector<std::pair<std::string, QString>> fields;
        std::string message;
    };
    // CR LF, LF alone and CR alone are each refused.
    const std::vector<Case> cases = {
        {"NNTP", {{"ip", "news"}, {"username", "reader\r\nGROUP x"}}, "NNTP User ID must not contain a line break or NUL character."},
        {"NNTP", {{"ip", "news"}, {"password", "a\nb"}}, "NNTP Password must not contain a line break or NUL character."},
        {"URL", {{"ip", "web"}, {"url_user_agent", "UA\r\nX-Injected: 1"}}, "URL User Agent must not contain a line break or NUL character."},
        {"URL", {{"ip", "web"}, {"url_header_data", "X-A=1\rX-B: 2"}}, "URL Header Info must not contain a line break or NUL character."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        wiz->ResetForm();
        ToStep2();
        pages->SelectType(c.type);
        for (const auto& [column, text] : c.fields) {
            SetField(pages, c.type, column, text);
        }
        wiz->TntButtonNextClick();
        EXPECT_EQ(wiz->CurrentPage(), W::Step2);
        EXPECT_EQ(Shown(), c.message);
    }
    // No refused case stored a service.
    EXPECT_EQ(Count("service"), 0);
}

// Next to "Enable SSL" a line says whether the server's certificate will be verified; it
// follows the two switches and the type.
TEST_F(WizardTest, TheTlsPageSaysWhetherTheCertificateIsVerified) {
    ToStep2();
    pages->SelectType("SMTP");
    SetField(pages, "SMTP", "ip", "127.0.0.1");
    wiz->TntButtonNextClick();
    ASSERT_EQ(wiz->CurrentPage(), W::Step3);
    auto* note = Child<QLabel>(wiz.get(), "LabelSSLVerifyNote");
    auto* ssl = Child<QCheckBox>(wiz.get(), "CheckEnableSSL");
    auto* peer = Child<QCheckBox>(wiz.get(), "CheckSSLPeer");
    // The note is hidden until SSL is enabled; peer verification starts off, so it first says "not
    // verified".
    EXPECT_TRUE(note->isHidden());
    ssl->setChecked(true);
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), "The server's certificate will not be verified (Verify Peer on the Verify Mode tab is off).");
    peer->setChecked(true);
    EXPECT_EQ(note->text(), "The server's certificate will be verified.");
    Screenshot(wiz.get(), "wizard-tls-verified");
    peer->setChecked(false);
    EXPECT_EQ(note->text(), "The server's certificate will not be verified (Verify Peer on the Verify Mode tab is off).");
    ssl->setChecked(false);
    EXPECT_TRUE(note->isHidden());
    // A type without TLS says nothing about certificates, whatever the switches.
    ssl->setChecked(true);
    wiz->TntButtonBackClick();
    // Ping hides the note even with SSL ticked; URL shows it again.
    pages->SelectType("Ping");
    EXPECT_TRUE(note->isHidden());
    pages->SelectType("URL");
    EXPECT_FALSE(note->isHidden());
}

// A new WMI service proposes the verification of an https:// computer's certificate; it can
// be switched off, and the other TLS switches do not touch it.
TEST_F(WizardTest, NewWmiServicesProposeVerifiedCertificates) {
    // Run once keeping the proposed tick and once clearing it.
    for (const bool keep : {true, false}) {
        wiz->ResetForm();
        ToStep2();
        pages->SelectType("WMI Process");
        SetField(pages, "WMI Process", "ip", "https://pc7:5986/wsman");
        SetField(pages, "WMI Process", "wmi_process_name", "a.exe");
        auto* verify = Child<QCheckBox>(wiz.get(), "FrameWMIProcess_ssl_peer");
        // A new WMI service proposes verification: the box starts ticked.
        EXPECT_TRUE(verify->isChecked());
        EXPECT_EQ(verify->text(), "Verify the certificate of an https:// computer");
        verify->setChecked(keep);
        FinishFromStep2();
        EXPECT_EQ(Shown(), "New service has been setup successfully.");
        EXPECT_EQ(ServiceValue(wiz->SavedId(), "ssl_peer"), keep ? "y" : "n");
        // ssl_enable stays "n": the WMI box sets ssl_peer only.
        EXPECT_EQ(ServiceValue(wiz->SavedId(), "ssl_enable"), "n");
    }
}

TEST_F(WizardTest, SnmpTrapFieldsAreStoredByVersionAndTheDetailTabsFollowTheBoxes) {
    struct Case {
        QString version;
        std::string community, enterprise, username, password;
    };
    // Version 1 stores the community and enterprise; version 3 stores the text of those same two
    // widgets as trap username and password; version 2 stores none of the four.
    const std::vector<Case> cases = {{"1", "priv\"ate", "1.3.6\\1", "", ""},
                                     {"2", "", "", "", ""},
                                     {"3", "", "", "priv\"ate", "1.3.6\\1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        wiz->ResetForm();
        ToStep2();
        pages->SelectType("Ping");
        SetField(pages, "Ping", "ip", "127.0.0.1");
        while (wiz->CurrentPage() != W::Step5) {
            wiz->TntButtonNextClick();
        }
        auto* tabs = Child<QTabWidget>(wiz.get(), "TabsAlarm");
        // The SNMP and SysLog detail tabs are disabled until an alarm box of theirs is ticked.
        EXPECT_FALSE(tabs->isTabEnabled(2));
        EXPECT_FALSE(tabs->isTabEnabled(3));
        // A recovery SNMP box alone enables tab 2 and leaves tab 3 disabled.
        Child<QCheckBox>(wiz.get(), "CheckRecoverySNMP")->setChecked(true);
        EXPECT_TRUE(tabs->isTabEnabled(2));
        EXPECT_FALSE(tabs->isTabEnabled(3));
        Child<QComboBox>(wiz.get(), "ComboSNMPVersion")->setCurrentText(c.version);
        Child<QLineEdit>(wiz.get(), "EditSNMPTrapOID")->setText("1.3.6.1.4.1");
        Child<QComboBox>(wiz.get(), "ComboSNMPCommunity")->setEditText("priv\"ate");
        Child<QLineEdit>(wiz.get(), "EditSNMPEnterprise")->setText("1.3.6\\1");
        Child<QComboBox>(wiz.get(), "ComboSysLogFacility")->setCurrentText("Local Use Three");
        // Index 4 is stored as "4".
        Child<QComboBox>(wiz.get(), "ComboKeepOnSending")->setCurrentIndex(4);
        Child<QComboBox>(wiz.get(), "ComboConsecutiveErrors")->setCurrentText("12");
        // Next goes to Step 6 and then Finishes; a recovery SNMP alarm needs no contact here.
        wiz->TntButtonNextClick();
        wiz->TntButtonNextClick();
        ASSERT_EQ(Shown(), "New service has been setup successfully.");
        const long long id = wiz->SavedId();
        EXPECT_EQ(ServiceValue(id, "alarm_snmp_version"), c.version.toStdString());
        EXPECT_EQ(ServiceValue(id, "alarm_snmp_trap_oid"), "1.3.6.1.4.1");
        EXPECT_EQ(ServiceValue(id, "alarm_snmp_trap_community"), c.community);
        EXPECT_EQ(ServiceValue(id, "alarm_snmp_trap_enterprise"), c.enterprise);
        EXPECT_EQ(ServiceValue(id, "alarm_snmp_trap_username"), c.username);
        EXPECT_EQ(ServiceValue(id, "alarm_snmp_trap_password"), c.password);
        EXPECT_EQ(ServiceValue(id, "recovery_alarm_snmp"), "y");
        EXPECT_EQ(ServiceValue(id, "alarm_snmp"), "n");
        EXPECT_EQ(ServiceValue(id, "alarm_syslog_facility"), "Local Use Three");
        // The severity, never touched, is stored as "Emergency".
        EXPECT_EQ(ServiceValue(id, "alarm_syslog_severity"), "Emergency");
        EXPECT_EQ(ServiceValue(id, "keep_on_sending"), "4");
        EXPECT_EQ(ServiceValue(id, "no_of_cons_alarm"), "12");
    }
}

// A test run started before Cancel ends in the next session of the wizard without a trace;
// the next session's own run shows its result. A restore after minimising (a spontaneous
// show) keeps what was typed.
TEST_F(WizardTest, AnEarlierSessionsTestResultDoesNotLandAndARestoreKeepsTheInput) {
    std::vector<std::unique_ptr<CheckItem>> held;
    wiz->SetTestRunner([&](std::unique_ptr<CheckItem> c) { held.push_back(std::move(c)); });
    ToStep2();
    pages->SelectType("TCP");
    SetField(pages, "TCP", "ip", "127.0.0.1");
    SetField(pages, "TCP", "port", "7");
    wiz->TntButtonTestClick();
    ASSERT_EQ(held.size(), 1u);
    // reject ends the session; the next show starts again on the Startup page.
    wiz->reject();
    wiz->show(); // the next session
    QApplication::processEvents();
    EXPECT_EQ(wiz->CurrentPage(), W::Startup);
    held[0]->status = "Failed";
    held[0]->result_text = "[127.0.0.1:7 old run]";
    // A result from the cancelled session is ignored: the memo stays empty.
    TFormSetupScheduling::DeliverSetupResult(*held[0]);
    auto* result = Child<QPlainTextEdit>(wiz.get(), "MemoResult");
    EXPECT_TRUE(result->toPlainText().isEmpty());

    ToStep2();
    pages->SelectType("TCP");
    SetField(pages, "TCP", "ip", "127.0.0.1");
    SetField(pages, "TCP", "port", "8");
    wiz->TntButtonTestClick();
    ASSERT_EQ(held.size(), 2u);
    // The old check is still ignored once the new session has a run of its own out.
    TFormSetupScheduling::DeliverSetupResult(*held[0]); // late, from the old session: ignored
    EXPECT_TRUE(result->toPlainText().isEmpty());
    held[1]->status = "Failed";
    held[1]->result_text = "[127.0.0.1:8 ERR10003 Invalid Host/IP]";
    TFormSetupScheduling::DeliverSetupResult(*held[1]);
    // The new run's result shows as the status word, a newline and the result text.
    EXPECT_EQ(result->toPlainText(), "Failed\n[127.0.0.1:8 ERR10003 Invalid Host/IP]");

    // Minimise and restore: the window system shows the form again, spontaneously.
    Child<QLineEdit>(wiz.get(), "EditTitle")->setText("typed before minimising");
    const int page = wiz->CurrentPage();
    QShowEvent restore;
    QSpontaneKeyEvent::setSpontaneous(&restore);
    // Delivered as the window system does (sendEvent would clear the spontaneous mark).
    static_cast<QObject*>(wiz.get())->event(&restore);
    EXPECT_EQ(Child<QLineEdit>(wiz.get(), "EditTitle")->text(), "typed before minimising");
    EXPECT_EQ(wiz->CurrentPage(), page);
    // The restore keeps the page and the test result as well as the title.
    EXPECT_EQ(result->toPlainText(), "Failed\n[127.0.0.1:8 ERR10003 Invalid Host/IP]");
}

// Every text field holds at most what its column holds, so an overfilled form is stored
// (a strict server would refuse the insert, a lax one cut the text unseen) with the text
// the user sees in the field.
TEST_F(WizardTest, OverfilledFieldsAreLimitedToTheirColumns) {
    // 300 copies of é; it takes two bytes in UTF-8 but counts as one character against each width.
    const QString lots = QString(300, QChar(0x00e9));  // é: the limit counts characters
    struct Case {
        QString type;
        std::vector<std::pair<std::string, QString>> valid;
        std::vector<std::pair<std::string, int>> overfilled;  // column, width
    };
    const std::vector<Case> cases = {
        {"FTP", {{"ip", "127.0.0.1"}}, {{"username", 50}, {"password", 50}, {"ftp_account", 100}}},
        {"URL", {{"ip", "http://127.0.0.1/"}, {"url_method", "Post"}}, {{"url_cookie", 200}, {"url_user_agent", 100}}},
        {"MySQL", {{"ip", "127.0.0.1"}}, {{"database_name", 150}, {"username", 50}, {"password", 50}}},
        {"WMI Process", {{"ip", "pc"}}, {{"wmi_process_name", 100}, {"username", 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        wiz->ResetForm();
        ToStep2();
        // The title is overfilled too: expected is its first 100 characters, e.g. "FTP" followed
        // by 97 é.
        Child<QLineEdit>(wiz.get(), "EditTitle")->setText(c.type + lots);
        pages->SelectType(c.type);
        for (const auto& [column, text] : c.valid) SetField(pages, c.type, column, text);
        for (const auto& [column, width] : c.overfilled) SetField(pages, c.type, column, lots);
        if (c.type == "URL") {
            auto* frame = static_cast<TFrameURLForm*>(pages->Frame("URL"));
            Child<QLineEdit>(frame, "FrameURL_PostName")->setText(lots);
            Child<QLineEdit>(frame, "FrameURL_PostValue")->setText(lots);
            // The post field is overfilled too; name and value are stored as their first 50
            // characters.
            frame->AddPostField();
        }
        FinishFromStep2();
        ASSERT_EQ(Shown(), "New service has been setup successfully.");
        const long long id = wiz->SavedId();
        EXPECT_EQ(ServiceValue(id, "title"), (c.type + lots).left(100).toStdString());
        for (const auto& [column, width] : c.overfilled) {
            EXPECT_EQ(ServiceValue(id, column), lots.left(width).toStdString()) << column;
        }
        if (c.type == "URL") {
            const DbResult post = Database().Query("select fieldname, fieldvalue from service_url_detail where service_id=" +
                                                   std::to_string(id));
            ASSERT_EQ(post.size(), 1u);
            EXPECT_EQ(post[0].Get("fieldname"), lots.left(50).toStdString());
            EXPECT_EQ(post[0].Get("fieldvalue"), lots.left(50).toStdString());
        }
    }
}

// The SNMP type's page: its defaults, the v3 fields enabled with version 3 only, the
// refusals, and a stored service with every SNMP column.
TEST_F(WizardTest, SnmpPageValidatesAndStoresItsColumns) {
    ToStep2();
    pages->SelectType("SNMP");
    TFrameServiceForm* frame = pages->Frame("SNMP");
    // Reads a field's text whether its widget is a line edit or a combo box.
    const auto text = [&](const std::string& column) {
        QWidget* w = frame->FieldWidget(column);
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        return qobject_cast<QComboBox*>(w)->currentText();
    };
    EXPECT_EQ(text("port"), "161");
    EXPECT_EQ(text("timeout"), "5000");
    EXPECT_EQ(text("snmp_version"), "2c");
    EXPECT_EQ(text("snmp_community"), "public");
    EXPECT_TRUE(frame->FieldWidget("snmp_community")->isEnabled());
    // Under version 2c the community is enabled and the v3 user field disabled.
    EXPECT_FALSE(frame->FieldWidget("snmp_user")->isEnabled());

    struct Case {
        std::vector<std::pair<std::string, QString>> fields;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"ip", "agent"}}, "SNMP OID field is empty."},
        {{{"ip", "agent"}, {"snmp_oid", "sysUpTime.0"}}, "SNMP OID must be numeric and dotted, e.g. 1.3.6.1.2.1.1.3.0."},
        {{{"ip", "agent"}, {"snmp_oid", "1.3.6.1.2.1.1.3.0"}, {"snmp_operator", ">"}, {"snmp_value", "lots"}},
         "SNMP Value must be a number for the operator >."},
        {{{"ip", "agent"}, {"snmp_oid", "1.3.6.1.2.1.1.3.0"}, {"snmp_version", "3"}}, "SNMPv3 user name required."},
        {{{"ip", "agent"}, {"snmp_oid", "1.3.6.1.2.1.1.3.0"}, {"snmp_version", "3"}, {"snmp_user", "ops"},
          {"snmp_auth_password", "short"}},
         "SNMPv3 authentication password must be at least 8 characters."},
        {{{"ip", "agent"}, {"snmp_oid", "1.3.6.1.2.1.1.3.0"}, {"snmp_version", "3"}, {"snmp_user", "ops"},
          {"snmp_auth_password", "authpass1"}, {"snmp_priv_protocol", "AES"}},
         "SNMPv3 privacy password must be at least 8 characters."},
        {{{"ip", "agent"}, {"snmp_oid", "1.3.6.1.2.1.1.3.0"}, {"timeout", ""}}, "SNMP Timeout is invalid integer, zero or empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        wiz->ResetForm();
        ToStep2();
        pages->SelectType("SNMP");
        for (const auto& [column, value] : c.fields) SetField(pages, "SNMP", column, value);
        wiz->TntButtonNextClick();
        EXPECT_EQ(wiz->CurrentPage(), W::Step2);
        EXPECT_EQ(Shown(), c.message);
    }

    wiz->ResetForm();
    ToStep2();
    pages->SelectType("SNMP");
    // "auth\\pass" is 9 characters in C++ (the backslash counts as one) and "privpass1" also 9, so
    // both pass the 8-character minimum.
    const std::vector<std::pair<std::string, QString>> good = {
        {"ip", "ups-7"},           {"snmp_oid", "1.3.6.1.2.1.33.1.2.4.0"}, {"snmp_version", "3"},
        {"snmp_user", "o\"ps"},     {"snmp_auth_protocol", "SHA-256"},        {"snmp_auth_password", "auth\\pass"},
        {"snmp_priv_protocol", "AES-256"}, {"snmp_priv_password", "privpass1"}, {"snmp_operator", ">="},
        {"snmp_value", "90"}};
    for (const auto& [column, value] : good) SetField(pages, "SNMP", column, value);
    // Version 3 disables the community and enables the user field.
    EXPECT_FALSE(frame->FieldWidget("snmp_community")->isEnabled());
    EXPECT_TRUE(frame->FieldWidget("snmp_user")->isEnabled());
    FinishFromStep2();
    EXPECT_EQ(Shown(), "New service has been setup successfully.");
    const long long id = wiz->SavedId();
    EXPECT_EQ(ServiceValue(id, "service"), "SNMP");
    EXPECT_EQ(ServiceValue(id, "port"), "161");
    // Each typed value is stored exactly, quote and backslash included.
    for (const auto& [column, value] : good) EXPECT_EQ(ServiceValue(id, column), value.toStdString()) << column;
}

// The services ticked under "Depends on" become the new service's parents.
TEST_F(WizardTest, DependsOnStoresTheTickedServicesAsParents) {
    // The router is inserted directly, not through the wizard.
    ServiceRow row = ImportedServiceRow({"2", "0", "05", "router", "3", "10.0.0.1", "22", "1", "1", "", ""});
    ASSERT_TRUE(InsertServiceRow(row));
    const long long router = MaxId("service");
    wiz->ResetForm(); // the list is read when the wizard is shown
    ASSERT_EQ(wiz->DependsOn()->List()->count(), 1);
    ToStep2();
    pages->SelectType("Ping");
    SetField(pages, "Ping", "ip", "10.0.0.2");
    wiz->DependsOn()->SetParents({router});
    // SysLog is ticked so Finish needs no contact.
    FinishFromStep2("SysLog");
    EXPECT_EQ(Shown(), "New service has been setup successfully.");
    EXPECT_EQ(LoadParents(wiz->SavedId()), std::vector<long long>{router});
}

// The fields of the rules after the dialogue: on every type's page where they apply, refused
// with clear messages, and stored as typed.
TEST_F(WizardTest, CheckRuleFieldsAreValidatedAndStored) {
    EXPECT_NE(pages->Frame("Ping")->FieldWidget("response_limit_ms"), nullptr);
    // Ping has no TLS variant, so it has no warning-days field; TCP has no content-match field.
    EXPECT_EQ(pages->Frame("Ping")->FieldWidget("cert_warn_days"), nullptr);  // no TLS variant
    EXPECT_NE(pages->Frame("SMTP")->FieldWidget("cert_warn_days"), nullptr);
    EXPECT_EQ(pages->Frame("TCP")->FieldWidget("content_match"), nullptr);
    struct Case {
        QString type;
        std::vector<std::pair<std::string, QString>> fields;
        bool regex;
        std::string message;
    };
    // Ranges are 0 to 3650 days and 0 to 3600000 ms; 2500 is above the 2000 ms the message names
    // for two 1000 ms timeouts.
    const std::vector<Case> cases = {
        {"TCP", {{"ip", "h"}, {"port", "1"}, {"cert_warn_days", "-1"}}, false,
         "Certificate Warning Days must be a number from 0 to 3650."},
        {"TCP", {{"ip", "h"}, {"port", "1"}, {"cert_warn_days", "3651"}}, false,
         "Certificate Warning Days must be a number from 0 to 3650."},
        {"TCP", {{"ip", "h"}, {"port", "1"}, {"response_limit_ms", "3600001"}}, false,
         "Response Time Limit must be a number from 0 to 3600000 ms."},
        {"TCP", {{"ip", "h"}, {"port", "1"}, {"timeout", "1000"}, {"read_timeout", "1000"},
                 {"response_limit_ms", "2500"}}, false,
         "Response Time Limit is above the timeout of the check (2000 ms)."},
        {"URL", {{"ip", "web"}, {"content_match", "(a"}}, true, "Content Match: invalid regular expression: missing ): (a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        wiz->ResetForm();
        ToStep2();
        pages->SelectType(c.type);
        for (const auto& [column, text] : c.fields) SetField(pages, c.type, column, text);
        // Only the URL case ticks the regex box, so "(a" is compiled and refused.
        if (c.regex) Child<QCheckBox>(wiz.get(), "FrameURL_content_match_regex")->setChecked(true);
        wiz->TntButtonNextClick();
        EXPECT_EQ(wiz->CurrentPage(), W::Step2);
        EXPECT_EQ(Shown(), c.message);
    }
    EXPECT_EQ(Count("service"), 0);

    wiz->ResetForm();
    ToStep2();
    pages->SelectType("URL");
    SetField(pages, "URL", "ip", "web.example/health");
    // With the regex box left unticked, the quoted text is stored as typed.
    SetField(pages, "URL", "content_match", "Fatal \"error\"");
    SetField(pages, "URL", "cert_warn_days", "30");
    SetField(pages, "URL", "response_limit_ms", "1500");
    // The absent box is stored as "y", the regex flag as "n".
    Child<QCheckBox>(wiz.get(), "FrameURL_content_match_absent")->setChecked(true);
    FinishFromStep2();
    EXPECT_EQ(Shown(), "New service has been setup successfully.");
    const long long id = wiz->SavedId();
    EXPECT_EQ(ServiceValue(id, "content_match"), "Fatal \"error\"");
    EXPECT_EQ(ServiceValue(id, "content_match_regex"), "n");
    EXPECT_EQ(ServiceValue(id, "content_match_absent"), "y");
    EXPECT_EQ(ServiceValue(id, "cert_warn_days"), "30");
    EXPECT_EQ(ServiceValue(id, "response_limit_ms"), "1500");
}
