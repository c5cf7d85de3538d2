// "Alarming Options" against velmoradb and the real receivers: defaults, enable logic,
// validation in tab order, UPDATE or INSERT per method, the extra POST fields, and the six
// test buttons reaching the SMTP server, the SMSC, the HTTP gateway, the syslog server, the
// trap receiver and the SNPP server on 127.0.0.1.
#include "ConsoleSettingsTest.h"

#include "console/TFormAlarmingSettingsPro.h"
#include "tests/integration/alarms/AlarmTestUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QElapsedTimer>

#include <ctime>
#include <map>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Every test starts with both alarm tables emptied, so the row counts of 0, 6 or 7 that the tests
// check come only from the form's own saves.
class AlarmSettingsForm : public ConsoleDbTest {
protected:
    void SetUp() override {
        ConsoleDbTest::SetUp();
        Database().Execute("delete from alarm_method");
        Database().Execute("delete from alarm_method_extra_fields");
    }
    // These lookups work on the current form. After Open() replaces the form, pointers taken
    // earlier belong to the destroyed form and must be fetched again.
    QLineEdit* E(const char* name) { return Child<QLineEdit>(*form, name); }
    QPlainTextEdit* M(const char* name) { return Child<QPlainTextEdit>(*form, name); }
    QCheckBox* B(const char* name) { return Child<QCheckBox>(*form, name); }
    QComboBox* C(const char* name) { return Child<QComboBox>(*form, name); }
    // The tab widget has one tab per method. The tests use 0 Email, 1 SMS, 2 SMS by HTTP, 3
    // SysLog, 4 SNMP, 5 SNPP, and the webhook tab through its constant.
    QTabWidget* Tabs() { return Child<QTabWidget>(*form, "TntPageControl"); }
    void Open() {
        // host receives the form's reports back; the tests read host.calls and host.status after a
        // save.
        form = std::make_unique<TFormAlarmingSettingsPro>(&host);
        form->show();
    }
    // One returns the value as text, so numeric columns are compared as strings such as "0" or
    // "50111".
    std::string Column(const char* type, const char* column) {
        return One(std::string("select ") + column + " from alarm_method where type='" + type + "'");
    }
    // Runs the active tab's test and returns the status text.
    QString Test(int page) {
        Tabs()->setCurrentIndex(page);
        form->TntButtonTestClick();
        return form->StatusText();
    }

    // Each Open() replaces this form, and the form built next loads its values from the database
    // again.
    std::unique_ptr<TFormAlarmingSettingsPro> form;
};

} // namespace

TEST_F(AlarmSettingsForm, NoRowsShowDefaultsAndApplyCreatesSixRows) {
    Open();
    const std::map<std::string, QString> defaults = {
        {"TntEditEmailPort", "25"},     {"TntEditEmailTimeout", "5000"}, {"TntEditEmailReadTimeout", "5000"},
        {"TntEditSMSPort", "50111"},    {"TntEditSMSTimeout", "5000"},   {"TntEditSMSVersion", "34"},
        {"TntEditSMSSystemType", "TCP"}, {"TntEditSMSTON", "1"},         {"TntEditSMSOrigNPI", "1"},
        {"TntEditHTTPPort", "80"},      {"TntEditSysLogPort", "514"},    {"TntEditSNMPPort", "161"},
        {"TntEditSNMPTrapPort", "162"}, {"TntEditSNPPPort", "7777"},     {"TntEditSNPPReadTimeout", "5000"},
        {"TntEditEmailIP", ""},
    };
    // Each default is the text of a line edit. The e-mail address starts empty, so enabling e-mail
    // without filling it fails validation.
    for (const auto& [name, value] : defaults) EXPECT_EQ(E(name.c_str())->text(), value) << name;
    EXPECT_EQ(C("TntComboBoxHTTPMethod")->currentText(), QStringLiteral("Get"));
    // Apply starts disabled. The tests call TntButtonOKClick directly, so the button's state does
    // not stop them.
    EXPECT_FALSE(Child<QPushButton>(*form, "TntButtonOK")->isEnabled());
    // Every method is off: its fields and the test button are disabled.
    EXPECT_FALSE(E("TntEditEmailIP")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*form, "TntButtonTest")->isEnabled());
    EXPECT_EQ(Child<QPushButton>(*form, "TntButtonTest")->text(), QStringLiteral("Test Connection [Email]"));
    // Tab 4 is SNMP: the caption of the shared test button follows the current tab.
    Tabs()->setCurrentIndex(4);
    EXPECT_EQ(Child<QPushButton>(*form, "TntButtonTest")->text(), QStringLiteral("Test Connection [SNMP]"));

    // A disabled method with empty fields does not block "Apply"; its empty numbers become 0.
    E("TntEditEmailPort")->clear();
    E("TntEditSMSVersion")->clear();
    ASSERT_TRUE(form->TntButtonOKClick());
    EXPECT_TRUE(TakeMessages().isEmpty());
    // A save with every method off gives six rows; the webhook test later sees seven after saving
    // with the webhook on.
    EXPECT_EQ(One("select count(*) from alarm_method"), "6");
    EXPECT_EQ(Column("Email", "port"), "0");
    EXPECT_EQ(Column("Email", "enable"), "0");
    EXPECT_EQ(Column("SMS", "sms_version"), "0");
    EXPECT_EQ(Column("SMS", "port"), "50111");
    EXPECT_EQ(Column("SNMP", "snmp_trap_port"), "162");
    EXPECT_EQ(Column("SNMP", "retry"), "0");
    // The form asked the host to reload its methods exactly once.
    EXPECT_EQ(host.calls, QStringList{"methods"});
    EXPECT_EQ(host.status.last(), QStringLiteral("Option settings saved."));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Option settings saved."));

    // The second "Apply" updates the same six rows; a stored 0 shows as an empty field.
    E("TntEditSNPPIP")->setText("pager.test");
    ASSERT_TRUE(form->TntButtonOKClick());
    // The count stays at six, so the second save updated the existing rows instead of adding new
    // ones.
    EXPECT_EQ(One("select count(*) from alarm_method"), "6");
    EXPECT_EQ(Column("SNPP", "ip"), "pager.test");
    Open();
    // A stored 0 comes back as an empty field. On the form, a port of 0 and a missing port
    // therefore look alike, and the same holds for the proxy port.
    EXPECT_EQ(E("TntEditEmailPort")->text(), QString());
    EXPECT_EQ(E("TntEditHTTPProxyPort")->text(), QString());
    EXPECT_EQ(E("TntEditSNPPIP")->text(), QStringLiteral("pager.test"));
}

TEST_F(AlarmSettingsForm, EnableLogicAndSnmpVersionFields) {
    Open();
    B("TntCheckBoxEnableEmail")->setChecked(true);
    EXPECT_TRUE(E("TntEditEmailIP")->isEnabled());
    // The username stays disabled until authentication is checked, even with e-mail enabled.
    EXPECT_FALSE(E("TntEditEmailUsername")->isEnabled());
    B("TntCheckBoxEmailAuthentication")->setChecked(true);
    EXPECT_TRUE(E("TntEditEmailUsername")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(*form, "TntButtonTest")->isEnabled());

    B("TntCheckBoxEnableSMSbyHTTP")->setChecked(true);
    auto* sub = Child<QTabWidget>(*form, "TntPageControlHTTP");
    // The two HTTP sub-tabs hold the Post field names and extra fields. With method Get at index 0
    // they are disabled, and index 1, Post, enables them.
    EXPECT_FALSE(sub->isTabEnabled(0));
    EXPECT_FALSE(sub->isTabEnabled(1));
    C("TntComboBoxHTTPMethod")->setCurrentIndex(1);
    EXPECT_TRUE(sub->isTabEnabled(0));
    EXPECT_TRUE(sub->isTabEnabled(1));

    Tabs()->setCurrentIndex(4);
    B("TntCheckBoxEnableSNMP")->setChecked(true);
    auto* version = C("TntComboBoxSNMPVersion");
    auto* community = C("TntComboBoxSNMPCommunity");
    auto* user = E("TntEditSNMPUsername");
    auto* enterprise = E("TntEditSNMPEnterprise");
    auto* hint = Child<QLabel>(*form, "TntLabelSNMPHint");
    // With version 1 (index 0), the hint and the community combo are shown, the user field is
    // hidden and the enterprise field takes up to 150 characters.
    EXPECT_FALSE(hint->isHidden());
    EXPECT_FALSE(community->isHidden());
    EXPECT_TRUE(user->isHidden());
    EXPECT_EQ(enterprise->maxLength(), 150);
    version->setCurrentIndex(1);   // 2c
    EXPECT_TRUE(hint->isHidden());
    EXPECT_TRUE(community->isHidden());
    EXPECT_TRUE(enterprise->isHidden());
    EXPECT_TRUE(user->isHidden());
    // Version 3 hides the community and shows the user field. The enterprise field stays visible
    // under the label "Password", limited to 50 characters.
    version->setCurrentIndex(2);   // 3
    EXPECT_TRUE(community->isHidden());
    EXPECT_FALSE(user->isHidden());
    EXPECT_FALSE(enterprise->isHidden());
    EXPECT_EQ(enterprise->maxLength(), 50);
    EXPECT_EQ(Child<QLabel>(*form, "TntLabelSNMPCommunity")->text(), QStringLiteral("Username"));
    EXPECT_EQ(Child<QLabel>(*form, "TntLabelSNMPEnterprise")->text(), QStringLiteral("Password"));
}

TEST_F(AlarmSettingsForm, ValidationInTabOrderNothingSaved) {
    Open();
    B("TntCheckBoxEnableSMS")->setChecked(true);
    E("TntEditSMSIP")->setText("smsc.test");
    // "x" is not an integer. SNPP is enabled but left empty, and tab 5 is current, so this shows
    // which of the two errors is reported first.
    E("TntEditSMSOrigNPI")->setText("x");
    B("TntCheckBoxEnableSNPP")->setChecked(true);
    Tabs()->setCurrentIndex(5);
    // Validation walks the tabs in order, not starting from the current tab. The SMS error on tab
    // 1 wins over SNPP on tab 5, and the form switches to tab 1, sub-tab 2, where the field lies.
    EXPECT_FALSE(form->TntButtonOKClick());
    EXPECT_EQ(TakeMessages(), QStringList{"information: SMSC Orig. NPI is invalid integer or empty."});
    EXPECT_EQ(Tabs()->currentIndex(), 1);
    EXPECT_EQ(Child<QTabWidget>(*form, "TntPageControlSMS")->currentIndex(), 2);
    // A refused save writes no row at all, even for the methods that were valid.
    EXPECT_EQ(One("select count(*) from alarm_method"), "0");

    E("TntEditSMSOrigNPI")->setText("1");
    EXPECT_FALSE(form->TntButtonOKClick());
    // With the SMS field fixed, the next failure in tab order is the empty SNPP address.
    EXPECT_EQ(TakeMessages(), QStringList{"information: SNPP IP field is empty."});

    // Each case opens a fresh form, enables one method and fills just enough to pass the earlier
    // checks. The message names the first check that still fails; for example, the second e-mail
    // case fills the address and stops at From Address.
    struct Case {
        const char* box;
        std::vector<std::pair<const char*, QString>> fields;
        QString message;
    } cases[] = {
        {"TntCheckBoxEnableEmail", {}, "SMTP IP/Address field is empty."},
        {"TntCheckBoxEnableEmail", {{"TntEditEmailIP", "mx"}}, "SMTP From Address field is empty."},
        {"TntCheckBoxEnableEmail", {{"TntEditEmailIP", "mx"}, {"TntEditEmailFromAddress", "a@b"}, {"TntEditEmailReadTimeout", ""}},
         "SMTP Read Timeout is invalid integer or empty."},
        {"TntCheckBoxEnableSysLog", {{"TntEditSysLogIP", "log"}, {"TntEditSysLogTimeout", "5s"}},
         "SysLog Receive Timeout is invalid integer or empty."},
        {"TntCheckBoxEnableSNMP", {{"TntEditSNMPIP", "trap"}, {"TntEditSNMPTrapPort", ""}},
         "SNMP Trap Port is invalid integer or empty."},
        {"TntCheckBoxEnableSMSbyHTTP", {{"TntEditHTTPProxyServer", "proxy"}}, "HTTP-SMS URL field is empty."},
        // Values that go into a protocol line cannot hold a line break or NUL.
        {"TntCheckBoxEnableEmail", {{"TntEditEmailIP", "mx"}, {"TntEditEmailFromAddress", "a@b>\r\nRCPT TO:<x@y"}},
         "SMTP From Address must not contain a line break or NUL character."},
        {"TntCheckBoxEnableEmail", {{"TntEditEmailIP", "mx"}, {"TntEditEmailFromAddress", "a@b"}, {"TntEditEmailMailAgent", "agent\nX"}},
         "SMTP Mail Agent must not contain a line break or NUL character."},
        {"TntCheckBoxEnableSMS", {{"TntEditSMSIP", "smsc"}, {"TntEditSMSUsername", QString::fromStdString(std::string("sys\0id", 6))}},
         "SMSC Username must not contain a line break or NUL character."},
    };
    for (const Case& c : cases) {
        Open();
        B(c.box)->setChecked(true);
        for (const auto& [name, value] : c.fields) E(name)->setText(value);
        EXPECT_FALSE(form->TntButtonOKClick()) << c.box;
        // A refused save shows exactly one message, prefixed with its dialog kind.
        EXPECT_EQ(TakeMessages(), QStringList{"information: " + c.message});
    }
    // "Post" needs the two field names; a proxy without a port gets port 0.
    Open();
    B("TntCheckBoxEnableSMSbyHTTP")->setChecked(true);
    M("TntMemoHTTPURL")->setPlainText("gw.test/send");
    C("TntComboBoxHTTPMethod")->setCurrentIndex(1);
    E("TntEditHTTPProxyServer")->setText("proxy.test");
    // With Post chosen, the MSISDN field name is required. The form switches the HTTP sub-tab to
    // 0, where that field lies.
    EXPECT_FALSE(form->TntButtonOKClick());
    EXPECT_EQ(TakeMessages(), QStringList{"information: SMSC MSISDN field is empty."});
    EXPECT_EQ(Child<QTabWidget>(*form, "TntPageControlHTTP")->currentIndex(), 0);
    E("TntEditHTTPFieldMSISDN")->setText("to");
    E("TntEditHTTPFieldMessage")->setText("msg");
    ASSERT_TRUE(form->TntButtonOKClick());
    // A proxy server without a port is accepted, and the field itself now shows 0.
    EXPECT_EQ(E("TntEditHTTPProxyPort")->text(), QStringLiteral("0"));
    EXPECT_EQ(Column("SMS by HTTP", "proxy_port"), "0");
    EXPECT_EQ(Column("SMS by HTTP", "url_method"), "Post");
    // The URL memo accepts a line break while typing, but saving refuses it like any other
    // protocol value.
    M("TntMemoHTTPURL")->setPlainText("gw.test/send\n?x=1");
    EXPECT_FALSE(form->TntButtonOKClick());
    EXPECT_EQ(TakeMessages(), QStringList{"information: HTTP-SMS URL must not contain a line break or NUL character."});
}

TEST_F(AlarmSettingsForm, ExtraFieldsNewestFirstAndOnlyForPost) {
    // This row stands for extra fields saved earlier.
    Database().Execute("insert into alarm_method_extra_fields (field_name,field_value) values ('old','1')");
    Open();
    B("TntCheckBoxEnableSMSbyHTTP")->setChecked(true);
    M("TntMemoHTTPURL")->setPlainText("http://gw.test/send?to=$MSISDN");
    // With Get, the save leaves the extra-fields table as it is, still holding the one old row.
    ASSERT_TRUE(form->TntButtonOKClick());   // "Get": the extra fields stay
    EXPECT_EQ(Rows("select field_name from alarm_method_extra_fields").size(), 1u);

    C("TntComboBoxHTTPMethod")->setCurrentIndex(1);
    E("TntEditHTTPFieldMSISDN")->setText("to");
    E("TntEditHTTPFieldMessage")->setText("msg");
    // An empty name or value is refused with a message, and nothing is added to the list.
    EXPECT_FALSE(form->AddExtraField());
    EXPECT_EQ(TakeMessages(), QStringList{"information: Field Name or Field Value is empty. Please input this field."});
    for (const char* name : {"A", "B"}) {
        E("TntEditHTTPExtraName")->setText(QString::fromLatin1(name));
        E("TntEditHTTPExtraValue")->setText(QStringLiteral(" v\"%1\\ é ").arg(name));
        ASSERT_TRUE(form->AddExtraField());
    }
    EXPECT_EQ(E("TntEditHTTPExtraName")->text(), QString());
    auto* list = Child<QTreeWidget>(*form, "TntListViewExtraFields");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Each added field goes to the top of the list, so B, added last, is row 0.
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("B"));
    // Saving with Post replaces the table: the old row is gone, and B and A are stored in list
    // order.
    ASSERT_TRUE(form->TntButtonOKClick());
    const auto stored = Rows("select field_name, field_value from alarm_method_extra_fields");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0][0], "B");
    EXPECT_EQ(stored[0][1], "v\"B\\ é");
    EXPECT_EQ(stored[1][0], "A");
    // The settings were loaded again after saving.
    EXPECT_EQ(form->LoadedMethods().smsHttp.ExtraPostFields, (std::vector<std::string>{"B=v\"B\\ é", "A=v\"A\\ é"}));

    // The "Post" test sends the two named fields and the loaded extra fields, newest first.
    M("TntMemoHTTPURL")->setPlainText(QStringLiteral("http://127.0.0.1:%1/post").arg(ServerPort("httpgateway")));
    E("TntEditHTTPTestMSISDN")->setText("0777");
    E("TntEditHTTPTestMessage")->setText("post-marker");
    EXPECT_EQ(Test(2), QStringLiteral("HTTP-SMS Message has been sent already."));
    // The body lists the two named fields first, then the extras in list order. In the encoded
    // values the test expects '-' as %2D, '"' as %22, '\' as %5C, a space as '+' and é as its
    // UTF-8 bytes %C3%A9.
    EXPECT_FALSE(LinesWith(ServerValue("httpgateway", "LOG"),
                           {"POST /post ", "to=0777&msg=post%2Dmarker&B=v%22B%5C+%C3%A9&A=v%22A%5C+%C3%A9"})
                     .empty());

    // Opening again lists them in stored order; removing moves a row back into the fields.
    Open();
    list = Child<QTreeWidget>(*form, "TntListViewExtraFields");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("B"));
    // Removing row 1 (A) puts its name and value back into the edit fields.
    list->setCurrentItem(list->topLevelItem(1));
    form->RemoveExtraField();
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(E("TntEditHTTPExtraName")->text(), QStringLiteral("A"));
}

TEST_F(AlarmSettingsForm, AnyTextStoredExactly) {
    Open();
    // Quotes, a backslash, apostrophes and non-Latin letters must survive the save and the reload
    // unchanged.
    const QString odd = QStringLiteral("a\"b\\c 'd' Zoë 田中");
    B("TntCheckBoxEnableEmail")->setChecked(true);
    E("TntEditEmailIP")->setText("mx.test");
    E("TntEditEmailFromAddress")->setText(odd);
    E("TntEditEmailMailAgent")->setText(odd);
    E("TntEditSNMPLocalEngineID")->setText(odd);
    // The URL memo of "SMS by HTTP" is stored in the ip column, as the loop below checks.
    M("TntMemoHTTPURL")->setPlainText(odd);
    ASSERT_TRUE(form->TntButtonOKClick());
    EXPECT_TRUE(TakeMessages().isEmpty());
    for (auto [type, col] : {std::pair{"Email", "smtp_from_address"}, std::pair{"Email", "smtp_mail_agent"},
                             std::pair{"SNMP", "snmp_local_engine_id"}, std::pair{"SMS by HTTP", "ip"}})
        EXPECT_EQ(Column(type, col), odd.toStdString()) << type << " " << col;
    Open();
    EXPECT_EQ(E("TntEditEmailFromAddress")->text(), odd);
    EXPECT_TRUE(B("TntCheckBoxEnableEmail")->isChecked());

    // A failing save reports its method's code; the other methods are still saved.
    Database().Execute("alter table alarm_method drop column smtp_mail_agent");
    E("TntEditSNPPIP")->setText("pager2.test");
    // Apply stays enabled after a failure so it can be retried. SNPP's change is still stored,
    // because each method is saved on its own and the failing one is reported as ERR90502 on
    // screen and in the log.
    EXPECT_FALSE(form->TntButtonOKClick());
    EXPECT_NE(form->StatusText(), QStringLiteral("Option settings saved."));
    EXPECT_TRUE(Child<QPushButton>(*form, "TntButtonOK")->isEnabled());
    const QStringList shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("error: ERR90502 : ")) << shown[0].toStdString();
    EXPECT_EQ(Column("SNPP", "ip"), "pager2.test");
    EXPECT_NE(scope.LogText().find("ERR90502 : "), std::string::npos);
}

TEST_F(AlarmSettingsForm, LoadFailureReportedAndDefaultsShown) {
    // Without the table the load fails with ERR90500, yet the form still opens and shows its
    // defaults, e.g. e-mail port 25.
    Database().Execute("drop table alarm_method");
    Open();
    const QStringList shown = TakeMessages();
    ASSERT_GE(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("error: ERR90500 : ")) << shown[0].toStdString();
    EXPECT_EQ(E("TntEditEmailPort")->text(), QStringLiteral("25"));
    EXPECT_NE(scope.LogText().find("ERR90500 : "), std::string::npos);
}

TEST_F(AlarmSettingsForm, EmailTestReachesTheSmtpServer) {
    Open();
    B("TntCheckBoxEnableEmail")->setChecked(true);
    E("TntEditEmailIP")->setText("127.0.0.1");
    E("TntEditEmailPort")->setText(QString::number(ServerPort("smtpd")));
    E("TntEditEmailFromAddress")->setText("alarms@velmora.test");
    E("TntEditEmailMailAgent")->setText("Velmora Pro");
    B("TntCheckBoxEmailAuthentication")->setChecked(true);
    E("TntEditEmailUsername")->setText(QString::fromStdString(ServerValue("smtpd", "USER")));
    E("TntEditEmailPassword")->setText(QString::fromStdString(ServerValue("smtpd", "PASSWORD")));
    // The receiver offers no TLS: a login there is the explicit choice "never".
    C("TntComboBoxEmailStartTls")->setCurrentText(QStringLiteral("never"));

    // The recipient is checked before any connection: an empty one leaves the status empty and
    // asks for the field.
    EXPECT_EQ(Test(0), QString());   // the test fields are checked first
    EXPECT_EQ(TakeMessages(), QStringList{"information: Recipient Email is empty. Please input this field for "
                                          "testing connection."});
    E("TntEditEmailTestRecipient")->setText("ops@example.test");
    // A marker of this run: the receiver keeps the messages of earlier runs.
    const std::string marker = "console-test-" + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr));
    // The second line checks that line breaks survive. The receiver's JSON log shows them as the
    // characters \r\n, i.e. CR LF.
    M("TntMemoEmailTestMessage")->setPlainText(QString::fromStdString(marker + "\nsecond line"));
    EXPECT_EQ(Test(0), QStringLiteral("SMTP Message has been sent already."));
    const auto stored = LinesWith(ServerValue("smtpd", "LOG"), {marker});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0].find("Subject: Testing Alarm Message\\r\\n"), std::string::npos) << stored[0];
    EXPECT_NE(stored[0].find("\"rcpt_tos\": [\"ops@example.test\"]"), std::string::npos);
    EXPECT_NE(stored[0].find(marker + "\\r\\nsecond line"), std::string::npos);
    EXPECT_EQ(One("select count(*) from alarm_method"), "0");   // a test stores nothing

    // A wrong password must give an authentication error, separate from a connection error.
    E("TntEditEmailPassword")->setText("wrong");
    EXPECT_TRUE(Test(0).startsWith("SMTP Authentication Error : [SMTP Alarm Authentication Error:"))
        << form->StatusText().toStdString();
    // ClosedPort returns a port that nothing listens on. The error names host and port, so only
    // its start is compared.
    E("TntEditEmailPort")->setText(QString::number(ClosedPort()));
    EXPECT_TRUE(Test(0).startsWith("SMTP Error : [127.0.0.1:")) << form->StatusText().toStdString();
}

TEST_F(AlarmSettingsForm, TestsOfTheOtherMethodsReachTheirServers) {
    Open();
    // SMS over SMPP.
    B("TntCheckBoxEnableSMS")->setChecked(true);
    E("TntEditSMSIP")->setText("127.0.0.1");
    E("TntEditSMSPort")->setText(QString::number(ServerPort("smsc")));
    E("TntEditSMSUsername")->setText("console");
    E("TntEditSMSPassword")->setText("pw");
    E("TntEditSMSOA")->setText("4711");
    E("TntEditSMSTestPhone")->setText("0123999");
    M("TntMemoSMSTestMessage")->setPlainText("console-sms-marker");
    // Tab 1 runs the SMPP test with the number and message entered above.
    EXPECT_EQ(Test(1), QStringLiteral("SMS Message has been sent already."));
    // The record may appear after the test has returned, hence the wait. The message is matched in
    // hexadecimal form through Hex().
    EXPECT_TRUE(WaitUntil([] {
        return !LinesWith(ServerValue("smsc", "RECORDS"),
                          {"\"destination_addr\":\"0123999\"", Hex("console-sms-marker")})
                    .empty();
    }));

    // A refused bind and a closed port name the step and its number.
    E("TntEditSMSUsername")->setText("refuse");
    EXPECT_EQ(Test(1), QStringLiteral("SMS Error : Binding Failed : 14"));
    E("TntEditSMSPort")->setText(QString::number(ClosedPort()));
    // With a closed port the test fails at the connection step before any bind, so only the prefix
    // is compared.
    EXPECT_TRUE(Test(1).startsWith("SMS Error : Connection Failed : ")) << form->StatusText().toStdString();

    // SMS by HTTP: the gateway's answer is shown.
    B("TntCheckBoxEnableSMSbyHTTP")->setChecked(true);
    // The URL has no scheme; $MSISDN and $MESSAGE are replaced by the test fields.
    const QString gw = QStringLiteral("127.0.0.1:%1/send?to=$MSISDN&msg=$MESSAGE").arg(ServerPort("httpgateway"));
    M("TntMemoHTTPURL")->setPlainText(gw);
    E("TntEditHTTPTestMSISDN")->setText("0123 456");
    E("TntEditHTTPTestMessage")->setText("console-http-marker");
    EXPECT_EQ(Test(2), QStringLiteral("HTTP-SMS Message has been sent already."));
    EXPECT_EQ(M("TntMemoHTTPResponse")->toPlainText(), QStringLiteral("OK\n"));
    // In the query, the space in the number becomes '+' and '-' becomes %2D.
    EXPECT_FALSE(LinesWith(ServerValue("httpgateway", "LOG"), {"GET /send?to=0123+456&msg=console%2Dhttp%2Dmarker "}).empty());
    M("TntMemoHTTPURL")->setPlainText(QStringLiteral("127.0.0.1:%1/status/503").arg(ServerPort("httpgateway")));
    // An error status from the gateway is shown as an HTTP-SMS error instead of a success.
    EXPECT_TRUE(Test(2).startsWith("HTTP-SMS Error : [")) << form->StatusText().toStdString();

    // SysLog with the facility and severity of the test group.
    B("TntCheckBoxEnableSysLog")->setChecked(true);
    E("TntEditSysLogIP")->setText("127.0.0.1");
    E("TntEditSysLogPort")->setText(QString::number(ServerPort("syslogd")));
    // Local Use Seven is facility 23 and Debug is severity 7, so the priority is 23 × 8 + 7 = 191,
    // the pri value the receiver logs.
    C("TntComboBoxSysLogFacility")->setCurrentText("Local Use Seven");
    C("TntComboBoxSysLogSeverity")->setCurrentText("Debug");
    M("TntMemoSysLogTestMessage")->setPlainText("console-syslog-marker");
    EXPECT_EQ(Test(3), QStringLiteral("SysLog Message has been sent already."));
    EXPECT_TRUE(WaitUntil([] {
        return !LinesWith(ServerValue("syslogd", "LOG"), {"pri=191|", "console-syslog-marker"}).empty();
    }));

    // SNMP version 2c trap.
    B("TntCheckBoxEnableSNMP")->setChecked(true);
    E("TntEditSNMPIP")->setText("127.0.0.1");
    E("TntEditSNMPPort")->setText("0");
    E("TntEditSNMPTrapPort")->setText(QString::number(ServerPort("snmptrapd")));
    E("TntEditSNMPLocalhost")->setText("127.0.0.1");
    // Index 1 is version 2c; the trap goes to the trap port set above.
    C("TntComboBoxSNMPVersion")->setCurrentIndex(1);
    E("TntEditSNMPTrapOID")->setText("1.3.6.1.4.1.99999.0.42");
    EXPECT_EQ(Test(4), QStringLiteral("SNMP Message has been sent already."));
    EXPECT_TRUE(WaitUntil([] { return !LinesWith(ServerValue("snmptrapd", "LOG"), {"1.3.6.1.4.1.99999.0.42"}).empty(); }));
    // Version 1 with the proposed community.
    EXPECT_EQ(C("TntComboBoxSNMPCommunity")->currentText(), QStringLiteral("public"));
    C("TntComboBoxSNMPVersion")->setCurrentIndex(0);
    E("TntEditSNMPTrapOID")->setText("6.17");
    // The receiver must log a version 1 trap that carries this enterprise number.
    E("TntEditSNMPEnterprise")->setText("1.3.6.1.4.1.99998");
    EXPECT_EQ(Test(4), QStringLiteral("SNMP Message has been sent already."));
    EXPECT_TRUE(WaitUntil([] { return !LinesWith(ServerValue("snmptrapd", "LOG"), {"TRAP v1", "99998"}).empty(); }));

    // SNPP pager.
    B("TntCheckBoxEnableSNPP")->setChecked(true);
    E("TntEditSNPPIP")->setText("127.0.0.1");
    E("TntEditSNPPPort")->setText(QString::number(ServerPort("snppd")));
    E("TntEditSNPPTestPagerID")->setText("pager-42");
    M("TntMemoSNPPTestMessage")->setPlainText("console-snpp-marker");
    EXPECT_EQ(Test(5), QStringLiteral("SNPP Pager Message has been sent already."));
    EXPECT_FALSE(LinesWith(ServerValue("snppd", "LOG"), {"console-snpp-marker"}).empty());
    E("TntEditSNPPPort")->setText(QString::number(ClosedPort()));
    EXPECT_TRUE(Test(5).startsWith("SNPP Pager Error : [127.0.0.1:")) << form->StatusText().toStdString();

    // Every tab, filled, as pictures.
    const char* names[] = {"email", "sms", "smshttp", "syslog", "snmp", "snpp"};
    for (int i = 0; i < 6; ++i) {
        Tabs()->setCurrentIndex(i);
        Shot(*form, QStringLiteral("alarm_options_%1").arg(names[i]));
    }
    auto* smsSub = Child<QTabWidget>(*form, "TntPageControlSMS");
    Tabs()->setCurrentIndex(1);
    for (int i = 1; i < smsSub->count(); ++i) {
        smsSub->setCurrentIndex(i);
        Shot(*form, QStringLiteral("alarm_options_sms_sub%1").arg(i));
    }
    auto* httpSub = Child<QTabWidget>(*form, "TntPageControlHTTP");
    // Post is chosen first so the HTTP sub-tabs are enabled before their pictures are taken.
    C("TntComboBoxHTTPMethod")->setCurrentIndex(1);
    Tabs()->setCurrentIndex(2);
    for (int i = 0; i < httpSub->count(); ++i) {
        httpSub->setCurrentIndex(i);
        Shot(*form, QStringLiteral("alarm_options_smshttp_sub%1").arg(i));
    }
    Tabs()->setCurrentIndex(4);
    // Version 3 shows the username and password layout in its own picture.
    C("TntComboBoxSNMPVersion")->setCurrentIndex(2);
    Shot(*form, "alarm_options_snmp_v3");
}

// The STARTTLS choice and the certificate fields: stored by "Apply", shown again on opening
// (a stored unknown choice as it stands), used by the e-mail test.
TEST_F(AlarmSettingsForm, TlsFieldsStoredShownAndTested) {
    Open();
    // Without stored settings the STARTTLS choice is "STARTTLS when offered".
    EXPECT_EQ(C("TntComboBoxEmailStartTls")->currentText(), QStringLiteral("STARTTLS when offered"));
    // Settings not stored yet propose verified certificates for the e-mail and the gateway.
    EXPECT_TRUE(B("TntCheckBoxEmailVerifyCertificate")->isChecked());
    EXPECT_TRUE(B("TntCheckBoxHTTPVerifyCertificate")->isChecked());
    B("TntCheckBoxEnableEmail")->setChecked(true);
    E("TntEditEmailIP")->setText("127.0.0.1");
    // This port's receiver presents a certificate issued by the test CA that is named below.
    E("TntEditEmailPort")->setText(QString::number(ServerPort("smtpd", "CA_STARTTLS_PORT")));
    E("TntEditEmailFromAddress")->setText("alarms@velmora.test");
    B("TntCheckBoxEmailVerifyCertificate")->setChecked(false);
    // The CA file field is enabled only while verification is checked.
    EXPECT_FALSE(E("TntEditEmailCaFile")->isEnabled());
    B("TntCheckBoxEmailVerifyCertificate")->setChecked(true);
    EXPECT_TRUE(E("TntEditEmailCaFile")->isEnabled());
    E("TntEditEmailCaFile")->setText(QString::fromStdString(ServerValue("smtpd", "CA")));
    // Index 1 is stored as "STARTTLS required", as the column check below shows.
    C("TntComboBoxEmailStartTls")->setCurrentIndex(1);
    B("TntCheckBoxHTTPVerifyCertificate")->setChecked(true);
    E("TntEditHTTPCaFile")->setText("/etc/velmora/gateway-ca.pem");
    ASSERT_TRUE(form->TntButtonOKClick());
    EXPECT_EQ(Column("Email", "smtp_starttls"), "STARTTLS required");
    EXPECT_EQ(Column("Email", "tls_verify"), "1");
    // tls_ca stores the path as text; the file itself is not copied.
    EXPECT_EQ(Column("Email", "tls_ca"), ServerValue("smtpd", "CA"));
    EXPECT_EQ(Column("SMS by HTTP", "tls_verify"), "1");
    EXPECT_EQ(Column("SMS by HTTP", "tls_ca"), "/etc/velmora/gateway-ca.pem");

    // The test uses the form's values: verified STARTTLS at the server of the test CA.
    E("TntEditEmailTestRecipient")->setText("ops@example.test");
    M("TntMemoEmailTestMessage")->setPlainText("console-tls-" + QString::number(::getpid()));
    EXPECT_EQ(Test(0), QStringLiteral("SMTP Message has been sent already."));
    E("TntEditEmailCaFile")->setText("/no/such/ca.pem");
    // A CA path that does not exist makes the test fail with a message naming that path.
    EXPECT_TRUE(Test(0).contains("CA file or folder not found: /no/such/ca.pem")) << form->StatusText().toStdString();

    // An unknown stored choice is shown as it stands instead of being mapped to a known entry, and
    // the other TLS fields load as stored.
    Database().Execute("update alarm_method set smtp_starttls='maybe' where type='Email'");
    Open();
    EXPECT_EQ(C("TntComboBoxEmailStartTls")->currentText(), QStringLiteral("maybe"));
    EXPECT_TRUE(B("TntCheckBoxEmailVerifyCertificate")->isChecked());
    EXPECT_EQ(E("TntEditHTTPCaFile")->text(), QStringLiteral("/etc/velmora/gateway-ca.pem"));

    // A stored choice of no verification stays as stored.
    Database().Execute("update alarm_method set tls_verify=0");
    Open();
    EXPECT_FALSE(B("TntCheckBoxEmailVerifyCertificate")->isChecked());
    EXPECT_FALSE(B("TntCheckBoxHTTPVerifyCertificate")->isChecked());
}

// A test against a silent server does not lock the form: the test button reads "Cancel Test"
// and ends the wait at once; each tab shows its own test's status line.
TEST_F(AlarmSettingsForm, ASilentServerTestCanBeCanceledAndEachTabKeepsItsStatus) {
    LoopbackListener silent; // accepts, never greets
    Open();
    B("TntCheckBoxEnableEmail")->setChecked(true);
    E("TntEditEmailIP")->setText("127.0.0.1");
    E("TntEditEmailPort")->setText(QString::number(silent.port()));
    E("TntEditEmailFromAddress")->setText("alarms@velmora.test");
    // Timeouts of 20 s are far above the 5 s limit checked below, so only the cancel can end the
    // wait in time.
    E("TntEditEmailTimeout")->setText("20000");
    E("TntEditEmailReadTimeout")->setText("20000");
    E("TntEditEmailTestRecipient")->setText("ops@example.test");
    M("TntMemoEmailTestMessage")->setPlainText("hello");
    auto* test = Child<QPushButton>(*form, "TntButtonTest");
    auto* ok = Child<QPushButton>(*form, "TntButtonOK");
    QStringList seen;
    // After 400 ms, while the test is still waiting, this records the form's state and clicks the
    // test button, which now cancels.
    QTimer::singleShot(400, form.get(), [&] {
        seen << (form->TestRunning() ? "running" : "idle") << test->text()
             << (test->isEnabled() ? "test on" : "test off") << (ok->isEnabled() ? "ok on" : "ok off")
             << form->StatusText();
        test->click();
    });
    QElapsedTimer t;
    t.start();
    // Test(0) returns only after the cancel, with the canceled status.
    EXPECT_EQ(Test(0), QStringLiteral("SMTP test was canceled."));
    EXPECT_LT(t.elapsed(), 5000);
    // While the test runs, the button reads "Cancel Test" and stays enabled, Apply is disabled,
    // and the status says the message is being sent.
    EXPECT_EQ(seen, (QStringList{"running", "Cancel Test", "test on", "ok off",
                                 "SMTP Message is sending out..."}));
    EXPECT_FALSE(form->TestRunning());
    EXPECT_EQ(test->text(), "Test Connection [Email]");
    EXPECT_TRUE(test->isEnabled());
    // After the cancel, the form is usable again: the caption is restored and both buttons are
    // enabled.
    EXPECT_TRUE(Child<QPushButton>(*form, "TntButtonCancel")->isEnabled());

    // Another tab shows no line of the e-mail test; its own tab shows it again.
    Tabs()->setCurrentIndex(TFormAlarmingSettingsPro::PageSms);
    // The status line is kept per tab: a tab that has run no test shows an empty line.
    EXPECT_EQ(form->StatusText(), QString());
    Tabs()->setCurrentIndex(TFormAlarmingSettingsPro::PageEmail);
    EXPECT_EQ(form->StatusText(), QStringLiteral("SMTP test was canceled."));
    E("TntEditEmailPort")->setText(QString::number(ClosedPort()));
    EXPECT_TRUE(Test(0).startsWith("SMTP Error : [127.0.0.1:")) << form->StatusText().toStdString();
    const QString emailLine = form->StatusText();
    Tabs()->setCurrentIndex(TFormAlarmingSettingsPro::PageSnpp);
    EXPECT_EQ(form->StatusText(), QString());
    Tabs()->setCurrentIndex(TFormAlarmingSettingsPro::PageEmail);
    EXPECT_EQ(form->StatusText(), emailLine);
}

// The seventh tab: its defaults, its refusals (URL scheme, header lines, a body that is not
// JSON), the test against the HTTP receiver with the tab's template and token, and the row
// that "Apply" stores and the next opening shows.
TEST_F(AlarmSettingsForm, WebhookTabValidatesTestsAndSaves) {
    Open();
    Tabs()->setCurrentIndex(TFormAlarmingSettingsPro::PageWebhook);
    EXPECT_EQ(Tabs()->tabText(TFormAlarmingSettingsPro::PageWebhook), QStringLiteral("Webhook"));
    auto* test = Child<QPushButton>(*form, "TntButtonTest");
    EXPECT_EQ(test->text(), QStringLiteral("Test Connection [Webhook]"));
    // The test button stays disabled until the webhook is enabled.
    EXPECT_FALSE(test->isEnabled());
    EXPECT_EQ(E("TntEditWebhookTimeout")->text(), QStringLiteral("5000"));
    EXPECT_EQ(E("TntEditWebhookReadTimeout")->text(), QStringLiteral("5000"));
    EXPECT_TRUE(B("TntCheckBoxWebhookVerifyCertificate")->isChecked());
    EXPECT_EQ(M("TntMemoWebhookTestMessage")->toPlainText(), QStringLiteral("Testing Alarm Message"));

    B("TntCheckBoxEnableWebhook")->setChecked(true);
    EXPECT_TRUE(test->isEnabled());
    EXPECT_TRUE(E("TntEditWebhookURL")->isEnabled());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(ServerPort("httpgateway"));
    const QString tag = QStringLiteral("form-hook-%1").arg(::getpid());
    // Each refusal sets all three fields, so values left from the case before cannot trigger an
    // earlier check. Only the start of the message is compared, since the JSON error may add
    // details.
    struct Case {
        QString url, headers, body, shown;
    } refusals[] = {
        {"", "", "", "information: Webhook URL field is empty."},
        {"ftp://127.0.0.1/x", "", "", "information: Webhook URL must begin with http:// or https://."},
        {base + "/x", "Content-Type: text/plain", "",
         "information: Webhook header line 1: Content-Type is set by the sender."},
        {base + "/x", "X-Token abc", "", "information: Webhook header line 1 is not \"Name: value\"."},
        {base + "/x", "", "{\"text\":{{message}", "information: Webhook Body is not valid JSON: "},
    };
    for (const Case& c : refusals) {
        E("TntEditWebhookURL")->setText(c.url);
        M("TntMemoWebhookHeaders")->setPlainText(c.headers);
        M("TntMemoWebhookBody")->setPlainText(c.body);
        EXPECT_FALSE(form->TntButtonOKClick()) << c.shown.toStdString();
        const QStringList shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1) << c.shown.toStdString();
        EXPECT_TRUE(shown[0].startsWith(c.shown)) << shown[0].toStdString();
    }
    // No refusal stored a row.
    EXPECT_EQ(One("select count(*) from alarm_method"), "0");

    E("TntEditWebhookURL")->setText(base + "/" + tag);
    M("TntMemoWebhookHeaders")->setPlainText("Authorization: Bearer form-token");
    // The test fills {{title}}, {{message}} and {{kind}}; the body must stay valid JSON after they
    // are replaced.
    M("TntMemoWebhookBody")->setPlainText("{\"text\":\"{{title}}: {{message}}\",\"kind\":\"{{kind}}\"}");
    M("TntMemoWebhookTestMessage")->setPlainText("line \"one\"\nline two");
    EXPECT_EQ(Test(TFormAlarmingSettingsPro::PageWebhook), QStringLiteral("Webhook Message has been sent already."));
    EXPECT_EQ(M("TntMemoWebhookResponse")->toPlainText(), QStringLiteral("OK\n"));
    const auto got = LinesWith(ServerValue("httpgateway", "LOG"), {"POST /" + tag.toStdString() + " "});
    ASSERT_EQ(got.size(), 1u);
    // The quotes and line break of the message are JSON-escaped inside the body, and the receiver
    // logs the body as a JSON string again, which doubles the escaping. The title is "Test alarm"
    // and the kind "alarm".
    EXPECT_NE(got[0].find(R"("body": "{\"text\":\"Test alarm: line \\\"one\\\"\\nline two\",\"kind\":\"alarm\"}")"),
              std::string::npos)
        << got[0];
    EXPECT_NE(got[0].find("\"Authorization\": \"Bearer form-token\""), std::string::npos) << got[0];
    EXPECT_EQ(One("select count(*) from alarm_method"), "0");   // a test stores nothing

    E("TntEditWebhookURL")->setText(base + "/status/500");
    // An error status is reported with its code and reason inside the webhook error text.
    EXPECT_EQ(Test(TFormAlarmingSettingsPro::PageWebhook),
              QStringLiteral("Webhook Error : [Webhook Alarm Sent Error:HTTP 500 Internal Server Error]"));
    Shot(*form, QStringLiteral("alarm_options_webhook"));

    E("TntEditWebhookURL")->setText(base + "/" + tag);
    E("TntEditWebhookReadTimeout")->setText("2500");
    B("TntCheckBoxWebhookVerifyCertificate")->setChecked(false);
    ASSERT_TRUE(form->TntButtonOKClick());
    // Saving with the webhook on adds its row to the six, giving seven.
    EXPECT_EQ(One("select count(*) from alarm_method"), "7");
    EXPECT_EQ(Column("Webhook", "enable"), "1");
    EXPECT_EQ(Column("Webhook", "ip"), (base + "/" + tag).toStdString());
    EXPECT_EQ(Column("Webhook", "read_timeout"), "2500");
    EXPECT_EQ(Column("Webhook", "tls_verify"), "0");
    EXPECT_EQ(Column("Webhook", "webhook_headers"), "Authorization: Bearer form-token");
    EXPECT_EQ(Column("Webhook", "webhook_body"), "{\"text\":\"{{title}}: {{message}}\",\"kind\":\"{{kind}}\"}");
    // The methods were loaded again after the save, so they hold the stored headers.
    EXPECT_TRUE(form->LoadedMethods().webhook.enabled);
    EXPECT_EQ(form->LoadedMethods().webhook.headers, "Authorization: Bearer form-token");

    Open();
    EXPECT_TRUE(B("TntCheckBoxEnableWebhook")->isChecked());
    EXPECT_EQ(E("TntEditWebhookURL")->text(), base + "/" + tag);
    EXPECT_EQ(M("TntMemoWebhookBody")->toPlainText(), QStringLiteral("{\"text\":\"{{title}}: {{message}}\",\"kind\":\"{{kind}}\"}"));
    // A stored "no verification" stays unchecked instead of falling back to the default.
    EXPECT_FALSE(B("TntCheckBoxWebhookVerifyCertificate")->isChecked());
}

