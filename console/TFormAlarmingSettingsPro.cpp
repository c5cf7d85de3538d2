/*
 * Edits the alarm methods stored in alarm_method, one tab per method, each tab holding an enable
 * box, a settings body and a test group. Showing the form runs FormShow: defaults, then the stored
 * rows, then the SMS-by-HTTP extra fields and the enabling rules, with Apply kept off until a
 * field takes focus. Apply validates every enabled page, then SaveMethods writes each method with
 * its own UPDATE or INSERT, methods_ is reloaded and the host is told. A test builds a sender from
 * the fields as typed and runs it on a detached thread while the form keeps handling events;
 * FinishTest writes the outcome into that page's remembered status.
 */
#include "TFormAlarmingSettingsPro.h"

#include "ConsoleHost.h"
#include "Dialogs.h"
#include "SettingsFormsSupport.h"

#include "alarms/CreateAlarmSender.h"
#include "alarms/ThreadSMS.h"
#include "alarms/ThreadSMTP.h"
#include "alarms/ThreadSNMP.h"
#include "alarms/ThreadSNPP.h"
#include "alarms/ThreadSysLog.h"
#include "foundation/CleanText.h"
#include "alarms/ThreadURL.h"
#include "alarms/ThreadWebhook.h"
#include "alarms/WebhookHeaders.h"
#include "alarms/WebhookTemplate.h"
#include "foundation/Clock.h"
#include "engine/MonitorEngine.h"
#include "foundation/InitSettings.h"
#include "store/ZUVOzedovUzivara.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <atomic>
#include <map>
#include <thread>

namespace velmora {

using settingsforms::FromUtf8;
using settingsforms::Utf8;

namespace {

// Every table below holds one entry per tab, in tab order. The code indexes them both with
// tabs_->currentIndex() and with the Page values, so those values must follow this same order.
constexpr int kPages = TFormAlarmingSettingsPro::kPages;
const char* const kTabCaptions[kPages] = {"Email - SMTP", "SMS - SMPP",   "SMS by HTTP", "BSD SysLog",
                                          "SNMP",         "Pager - SNPP", "Webhook"};
// The type value each method's row carries in alarm_method, used to find, update and insert that
// row; with spaces removed it also ends the enable box's object name.
const char* const kMethods[kPages] = {kMethodEmail, kMethodSms,  kMethodSmsHttp, kMethodSysLog,
                                      kMethodSnmp,  kMethodSnpp, kMethodWebhook};
const char* const kEnableCaptions[kPages] = {
    "Note : Enable this option, the alarm can be sent out via email by SMTP.",
    "Note : Enable this option, the alarm can be sent out via SMS. Please note that it will append only 160 "
    "English charaters into the SMS message.",
    "Note : Enable this option, the alarm can be sent out via SMS by HTTP.",
    "Note : Enable this option, the alarm can be sent to other BSD SysLog server (Linux/Unix).",
    "Note : Enable this option, the alarm can be sent out by SNMP.",
    "Note : Enable this option, the pager alarm can be sent out by SNPP.",
    "Note : Enable this option, the alarm can be posted as JSON to a webhook (a chat channel, an incident tool).",
};
// Shown on the test button for the current page; while a test runs, the button shows
// kCancelTestCaption instead.
const char* const kTestCaptions[kPages] = {"Test Connection [Email]",       "Test Connection [SMS]",
                                           "Test Connection [SMS by HTTP]", "Test Connection [SysLog]",
                                           "Test Connection [SNMP]",        "Test Connection [SNPP]",
                                           "Test Connection [Webhook]"};
const char* const kCancelTestCaption = "Cancel Test";
const char* const kTestCanceled = "%1 test was canceled.";
// The word put into a page's status texts, as in "%1 Message is sending out..." and "%1 Error : ".
const char* const kTestWords[kPages] = {"SMTP", "SMS", "HTTP-SMS", "SysLog", "SNMP", "SNPP Pager", "Webhook"};
// Help page names, looked up in the folder of the configured help file.
const char* const kHelpTopics[kPages] = {"emailalarm.htm",  "smsalarm.htm",   "smsbyhttpalarm.htm", "syslogalarm.htm",
                                         "snmpalarm.htm",   "pageralarm.htm", "webhookalarm.htm"};
// The facility combo lists these 24 names in this order, and the syslog test hands the chosen
// name, not its index, to the sender.
const char* const kFacilities[24] = {
    "Kernel",         "User Level",     "Mail System",     "System Daemon",   "Security One",    "Syslogd",
    "LPR",            "NNTP",           "UUCP",            "Clock Daemon One", "Security Two",   "FTP Daemon",
    "NTP",            "Log Audit",      "Log Alert",       "Clock Daemon Two", "Local Use Zero", "Local Use One",
    "Local Use Two",  "Local Use Three", "Local Use Four", "Local Use Five",  "Local Use Six",   "Local Use Seven"};
// The severity combo's 8 entries; as with the facilities, the test passes the chosen text.
const char* const kSeverities[8] = {"Emergency", "Alert",  "Critical",      "Error",
                                    "Warning",   "Notice", "Informational", "Debug"};

// A maxLength of 0 or less leaves Qt's own length limit on the field.
QLineEdit* Edit(QWidget* parent, const char* name, int maxLength = 0) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0) e->setMaxLength(maxLength);
    return e;
}

// The height fits the given number of text lines plus a 12-pixel margin: with a 16-pixel line
// spacing, 3 lines give 60 pixels.
QPlainTextEdit* Memo(QWidget* parent, const char* name, int lines = 3) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setFixedHeight(m->fontMetrics().lineSpacing() * lines + 12);
    return m;
}

// A plain-text box holding at most `maxLength` characters.
void LimitLength(QPlainTextEdit* m, int maxLength) {
    // QPlainTextEdit has no length limit of its own, so the text is cut on every change, pasted
    // text included. The setPlainText call emits textChanged again, but the text is then within
    // the limit and nothing more happens. The cursor is moved to the end because setPlainText
    // leaves it at the start.
    QObject::connect(m, &QPlainTextEdit::textChanged, m, [m, maxLength] {
        const QString t = m->toPlainText();
        if (t.size() > maxLength) {
            m->setPlainText(t.left(maxLength));
            QTextCursor c = m->textCursor();
            c.movePosition(QTextCursor::End);
            m->setTextCursor(c);
        }
    });
}

QCheckBox* Box(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Adds "label  field" rows to a grid, two pairs per row.
class Rows {
public:
    explicit Rows(QGridLayout* g) : g_(g) {}
    // The field goes one column right of its label, and span 2 stretches it over columns 1 to 3
    // and ends the row. Add(a), Add(b), Add(c, 2), Add(d) on a new grid put a on row 0 columns 0-1
    // and b on row 0 columns 2-3, then c's label on row 1 column 0 with its field over columns
    // 1-3, and d on row 2 columns 0-1.
    QLabel* Add(const QString& label, QWidget* field, int span = 1) {
        auto* l = new QLabel(label);
        g_->addWidget(l, row_, col_ * 2);
        g_->addWidget(field, row_, col_ * 2 + 1, 1, span == 2 ? 3 : 1);
        if (span == 2 || col_ == 1) {
            ++row_;
            col_ = 0;
        } else {
            col_ = 1;
        }
        return l;
    }
    // A half-filled row is closed first, then the widget takes all four columns of a row of its
    // own.
    void Line(QWidget* w) {
        if (col_ != 0) {
            ++row_;
            col_ = 0;
        }
        g_->addWidget(w, row_++, 0, 1, 4);
    }

private:
    QGridLayout* g_;
    int row_ = 0, col_ = 0;
};

// The SMPP step that failed and its result number ("Binding Failed : 14"); other errors as
// the sender worded them.
QString SmsTestError(const std::string& resultText) {
    // For "[ERR00802 Bind : 14]" the last " : " is found, and substr(colon + 3, size - colon - 4)
    // takes what lies between it and the closing ']', giving "Binding Failed : 14". A text that
    // starts with one of these codes but has no " : " or no final ']' leaves the loop and is shown
    // unchanged, as is any other text.
    static const std::pair<const char*, const char*> steps[] = {
        {"[ERR00801 ", "Connection Failed : "}, {"[ERR00802 ", "Binding Failed : "}, {"[ERR00803 ", "Sending Failed : "}};
    for (const auto& [code, step] : steps) {
        // rfind(code, 0) == 0 tests whether the text starts with code.
        if (resultText.rfind(code, 0) != 0) continue;
        const auto colon = resultText.rfind(" : ");
        if (colon == std::string::npos || resultText.back() != ']') break;
        return QString::fromLatin1(step) + FromUtf8(resultText.substr(colon + 3, resultText.size() - colon - 4));
    }
    return FromUtf8(resultText);
}

// Fields pass IsNumber before a test reads them; text that is still no int reads as 0.
int Number(const QLineEdit* e) { return e->text().trimmed().toInt(); }

// A number column as written: empty is 0, a whole number as typed, anything else quoted so
// the server judges it (it never becomes part of the statement's text).
std::string NumberSql(ZUVOzedovUzivara& db, const QLineEdit* e) {
    // Worked cases: " 42 " gives "42", an empty field gives "0", and "4x" is passed through Quote.
    const QString t = e->text().trimmed();
    if (t.isEmpty()) return "0";
    bool ok = false;
    const long long v = t.toLongLong(&ok);
    return ok ? std::to_string(v) : db.Quote(Utf8(t));
}

// A stored 0 shows as an empty field, and NumberSql writes an empty field back as "0", so an
// unchanged form saves the same value.
QString ShownNumber(const std::string& v) { return (v.empty() || v == "0") ? QString() : FromUtf8(v); }

} // namespace

// Each tab is first built with its enable box and an empty body widget, then the Build functions
// fill the bodies. WatchFocus runs last so that every field already exists when the focus filter
// is installed.
TFormAlarmingSettingsPro::TFormAlarmingSettingsPro(ConsoleHost* host, QWidget* parent)
    : QDialog(parent), host_(host) {
    setObjectName(QStringLiteral("FormAlarmingSettingsPro"));
    setWindowTitle(QStringLiteral("Alarming Options"));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("TntPageControl"));
    tabs_->setUsesScrollButtons(false);   // every tab caption in full
    for (int i = 0; i < kPages; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("TntTabSheet%1").arg(i));
        auto* v = new QVBoxLayout(page);
        // The empty name is replaced at once by "TntCheckBoxEnable" followed by the method type
        // without spaces.
        enable_[i] = Box(page, "", QString::fromLatin1(kEnableCaptions[i]));
        enable_[i]->setObjectName(QStringLiteral("TntCheckBoxEnable") +
                                  QString::fromLatin1(kMethods[i]).remove(QLatin1Char(' ')));
        body_[i] = new QWidget(page);
        v->addWidget(enable_[i]);
        v->addWidget(body_[i], 1);
        tabs_->addTab(page, QString::fromLatin1(kTabCaptions[i]));
        // Toggling a method enables or disables its whole body through ApplyEnableLogic, and with
        // it the test button.
        connect(enable_[i], &QCheckBox::toggled, this, &TFormAlarmingSettingsPro::ApplyEnableLogic);
    }
    BuildEmail();
    BuildSms();
    BuildSmsHttp();
    BuildSysLog();
    BuildSnmp();
    BuildSnpp();
    BuildWebhook();
    connect(tabs_, &QTabWidget::currentChanged, this, &TFormAlarmingSettingsPro::UpdateTestButton);
    // Each tab shows its own test's status (none when it had no test).
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int page) {
        if (page >= 0 && page < kPages) Status(pageStatus_[page]);
    });

    help_ = settingsforms::NewButton(this, QStringLiteral("&Help"), "TntButtonHelp");
    test_ = new QPushButton(QString::fromLatin1(kTestCaptions[0]), this);
    test_->setObjectName(QStringLiteral("TntButtonTest"));
    ok_ = settingsforms::NewButton(this, QStringLiteral("Apply"), "TntButtonOK");
    cancel_ = settingsforms::NewButton(this, QStringLiteral("Cancel"), "TntButtonCancel");
    // Return in any field presses Apply.
    settingsforms::SetReturnButton(this, ok_);
    connect(help_, &QPushButton::clicked, this, &TFormAlarmingSettingsPro::TntButtonHelpClick);
    connect(test_, &QPushButton::clicked, this, [this] { TntButtonTestClick(); });
    connect(ok_, &QPushButton::clicked, this, [this] { TntButtonOKClick(); });
    connect(cancel_, &QPushButton::clicked, this, &TFormAlarmingSettingsPro::TntButtonCancelClick);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(help_);
    buttons->addStretch();
    buttons->addWidget(test_);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    status_ = settingsforms::NewStatusBar(this, "TntStatusBar");

    auto* top = new QVBoxLayout(this);
    top->addWidget(tabs_, 1);
    top->addLayout(buttons);
    top->addWidget(status_);
    resize(720, 600);

    // The four buttons are left out, so focusing Help, Test, Apply or Cancel does not switch Apply
    // on; every other focusable control reports its FocusIn to eventFilter.
    settingsforms::WatchFocus(this, this, {ok_, cancel_, help_, test_});
    ok_->setEnabled(false);
}

TFormAlarmingSettingsPro::~TFormAlarmingSettingsPro() = default;

// Any watched control gaining focus counts as the start of an edit and enables Apply. The event is
// never consumed, so the control still gets its focus.
bool TFormAlarmingSettingsPro::eventFilter(QObject* watched, QEvent* event) {
    // While a test runs the focus moves as the pages rest; Apply stays off until it ends.
    if (event->type() == QEvent::FocusIn && !running_) ok_->setEnabled(true);
    return QDialog::eventFilter(watched, event);
}

// Through Rows, the SMTP grid puts IP and Port on row 0, Agent and From on row 1, the
// Authentication box alone on row 2, Username and Password on row 3 and both timeouts on row 4.
// STARTTLS sits on row 5, whose right half stays empty because the Verify line that follows closes
// the row. Verify fills row 6 and the CA field row 7.
void TFormAlarmingSettingsPro::BuildEmail() {
    QWidget* b = body_[PageEmail];
    auto* box = new QGroupBox(QStringLiteral("SMTP Server"), b);
    auto* g = new QGridLayout(box);
    Rows r(g);
    emIp_ = Edit(b, "TntEditEmailIP", 500);
    emPort_ = Edit(b, "TntEditEmailPort");
    emAgent_ = Edit(b, "TntEditEmailMailAgent", 100);
    emFrom_ = Edit(b, "TntEditEmailFromAddress", 100);
    emAuth_ = Box(b, "TntCheckBoxEmailAuthentication", QStringLiteral("Authentication"));
    emUser_ = Edit(b, "TntEditEmailUsername", 50);
    emPass_ = Edit(b, "TntEditEmailPassword", 50);
    emPass_->setEchoMode(QLineEdit::Password);
    emTimeout_ = Edit(b, "TntEditEmailTimeout");
    emRead_ = Edit(b, "TntEditEmailReadTimeout");
    r.Add(QStringLiteral("SMTP IP/Address"), emIp_);
    r.Add(QStringLiteral("Port"), emPort_);
    r.Add(QStringLiteral("Mail Agent"), emAgent_);
    r.Add(QStringLiteral("From Address"), emFrom_);
    r.Line(emAuth_);
    r.Add(QStringLiteral("Username"), emUser_);
    r.Add(QStringLiteral("Password"), emPass_);
    r.Add(QStringLiteral("Connection Timeout (ms)"), emTimeout_);
    r.Add(QStringLiteral("Read Timeout (ms)"), emRead_);
    emStartTls_ = new QComboBox(b);
    emStartTls_->setObjectName(QStringLiteral("TntComboBoxEmailStartTls"));
    // Only these three choices are built in; FillFromRows may append a stored choice that matches
    // none of them, and SetDefaults removes it again.
    emStartTls_->addItems({QString::fromLatin1(kStartTlsWhenOffered), QString::fromLatin1(kStartTlsRequired),
                           QString::fromLatin1(kStartTlsNever)});
    emVerify_ = Box(b, "TntCheckBoxEmailVerifyCertificate", QStringLiteral("Verify Certificate"));
    emCa_ = Edit(b, "TntEditEmailCaFile", 500);
    emCa_->setPlaceholderText(QStringLiteral("system certificates"));
    r.Add(QStringLiteral("STARTTLS"), emStartTls_);
    r.Line(emVerify_);
    r.Add(QStringLiteral("CA File / Folder"), emCa_);
    // Authentication gates the user name and password fields, and Verify gates the CA field, both
    // through ApplyEnableLogic.
    connect(emAuth_, &QCheckBox::toggled, this, &TFormAlarmingSettingsPro::ApplyEnableLogic);
    connect(emVerify_, &QCheckBox::toggled, this, &TFormAlarmingSettingsPro::ApplyEnableLogic);

    auto* test = new QGroupBox(QStringLiteral("Test Connection (Email)"), b);
    test->setObjectName(QStringLiteral("TntGroupBoxTestEmail"));
    auto* tg = new QGridLayout(test);
    Rows tr(tg);
    emTestTo_ = Edit(b, "TntEditEmailTestRecipient", 100);
    emTestMsg_ = Memo(b, "TntMemoEmailTestMessage");
    tr.Add(QStringLiteral("Recipient Email"), emTestTo_, 2);
    tr.Add(QStringLiteral("Message"), emTestMsg_, 2);
    auto* v = new QVBoxLayout(b);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(box);
    v->addWidget(test);
    v->addStretch();
}

void TFormAlarmingSettingsPro::BuildSms() {
    QWidget* b = body_[PageSms];
    auto* box = new QGroupBox(QStringLiteral("SMSC"), b);
    auto* g = new QGridLayout(box);
    Rows r(g);
    smIp_ = Edit(b, "TntEditSMSIP", 500);
    smPort_ = Edit(b, "TntEditSMSPort");
    smTimeout_ = Edit(b, "TntEditSMSTimeout");
    r.Add(QStringLiteral("SMSC IP"), smIp_);
    r.Add(QStringLiteral("Port"), smPort_);
    r.Add(QStringLiteral("Response Timeout (ms)"), smTimeout_);

    // The SMSC settings are split over three sub-tabs: Authentication, Binding and Extra
    // Information.
    smSub_ = new QTabWidget(b);
    smSub_->setObjectName(QStringLiteral("TntPageControlSMS"));
    auto* auth = new QWidget;
    auto* ag = new QGridLayout(auth);
    Rows ar(ag);
    smAuth_ = Box(auth, "TntCheckBoxSMSAuthentication", QStringLiteral("Authentication"));
    smUser_ = Edit(auth, "TntEditSMSUsername", 50);
    smPass_ = Edit(auth, "TntEditSMSPassword", 50);
    smPass_->setEchoMode(QLineEdit::Password);
    ar.Line(smAuth_);
    ar.Add(QStringLiteral("Username"), smUser_);
    ar.Add(QStringLiteral("Password"), smPass_);
    connect(smAuth_, &QCheckBox::toggled, this, &TFormAlarmingSettingsPro::ApplyEnableLogic);
    smSub_->addTab(auth, QStringLiteral("Authentication"));
    auto* bind = new QWidget;
    auto* bg = new QGridLayout(bind);
    Rows br(bg);
    smVersion_ = Edit(bind, "TntEditSMSVersion");
    smSysType_ = Edit(bind, "TntEditSMSSystemType", 50);
    smTon_ = Edit(bind, "TntEditSMSTON");
    smNpi_ = Edit(bind, "TntEditSMSNPI");
    br.Add(QStringLiteral("Version"), smVersion_);
    br.Add(QStringLiteral("System Type"), smSysType_);
    br.Add(QStringLiteral("TON"), smTon_);
    br.Add(QStringLiteral("NPI"), smNpi_);
    smSub_->addTab(bind, QStringLiteral("Binding"));
    auto* extra = new QWidget;
    auto* eg = new QGridLayout(extra);
    Rows er(eg);
    smOa_ = Edit(extra, "TntEditSMSOA", 50);
    smDestTon_ = Edit(extra, "TntEditSMSDestTON");
    smDestNpi_ = Edit(extra, "TntEditSMSDestNPI");
    smOrigTon_ = Edit(extra, "TntEditSMSOrigTON");
    smOrigNpi_ = Edit(extra, "TntEditSMSOrigNPI");
    er.Add(QStringLiteral("OA / SA"), smOa_, 2);
    er.Add(QStringLiteral("Dest. TON"), smDestTon_);
    er.Add(QStringLiteral("Dest. NPI"), smDestNpi_);
    er.Add(QStringLiteral("Orig. TON"), smOrigTon_);
    er.Add(QStringLiteral("Orig. NPI"), smOrigNpi_);
    smSub_->addTab(extra, QStringLiteral("Extra Information"));

    auto* test = new QGroupBox(QStringLiteral("Test Connection (SMS)"), b);
    auto* tg = new QGridLayout(test);
    Rows tr(tg);
    smTestPhone_ = Edit(b, "TntEditSMSTestPhone", 50);
    smTestMsg_ = Memo(b, "TntMemoSMSTestMessage");
    tr.Add(QStringLiteral("Phone Number"), smTestPhone_, 2);
    tr.Add(QStringLiteral("Message"), smTestMsg_, 2);
    auto* v = new QVBoxLayout(b);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(box);
    v->addWidget(smSub_);
    v->addWidget(test);
    v->addStretch();
}

void TFormAlarmingSettingsPro::BuildSmsHttp() {
    QWidget* b = body_[PageSmsHttp];
    auto* box = new QGroupBox(QStringLiteral("SMS Gateway"), b);
    auto* g = new QGridLayout(box);
    Rows r(g);
    // The gateway URL is a two-line memo so long URLs stay readable; LimitLength gives it the same
    // 500 characters as the host fields.
    htUrl_ = Memo(b, "TntMemoHTTPURL", 2);
    LimitLength(htUrl_, 500);
    htPort_ = Edit(b, "TntEditHTTPPort");
    htMethod_ = new QComboBox(b);
    htMethod_->setObjectName(QStringLiteral("TntComboBoxHTTPMethod"));
    htMethod_->addItems({QStringLiteral("Get"), QStringLiteral("Post")});
    htTimeout_ = Edit(b, "TntEditHTTPTimeout");
    htRead_ = Edit(b, "TntEditHTTPReadTimeout");
    r.Add(QStringLiteral("URL"), htUrl_, 2);
    r.Add(QStringLiteral("Port"), htPort_);
    r.Add(QStringLiteral("Method"), htMethod_);
    r.Add(QStringLiteral("Connection Timeout (ms)"), htTimeout_);
    r.Add(QStringLiteral("Read Timeout (ms)"), htRead_);
    htVerify_ = Box(b, "TntCheckBoxHTTPVerifyCertificate", QStringLiteral("Verify Certificate (https)"));
    htCa_ = Edit(b, "TntEditHTTPCaFile", 500);
    htCa_->setPlaceholderText(QStringLiteral("system certificates"));
    r.Line(htVerify_);
    r.Add(QStringLiteral("CA File / Folder"), htCa_);
    // Switching between Get and Post enables or disables the two Post-only sub-tabs.
    connect(htMethod_, &QComboBox::currentIndexChanged, this, &TFormAlarmingSettingsPro::ApplyEnableLogic);
    connect(htVerify_, &QCheckBox::toggled, this, &TFormAlarmingSettingsPro::ApplyEnableLogic);

    // Sub-tab order matters: ApplyEnableLogic treats indexes 0 and 1 as the Post-only tabs and
    // falls back to index 2, Authentication.
    htSub_ = new QTabWidget(b);
    htSub_->setObjectName(QStringLiteral("TntPageControlHTTP"));
    auto* names = new QWidget;
    auto* ng = new QGridLayout(names);
    Rows nr(ng);
    htMsisdn_ = Edit(names, "TntEditHTTPFieldMSISDN", 50);
    htMessage_ = Edit(names, "TntEditHTTPFieldMessage", 50);
    nr.Add(QStringLiteral("MSISDN"), htMsisdn_);
    nr.Add(QStringLiteral("MESSAGE"), htMessage_);
    htSub_->addTab(names, QStringLiteral("Fields Name (Post)"));
    auto* extra = new QWidget;
    auto* eh = new QHBoxLayout(extra);
    auto* left = new QGridLayout;
    Rows lr(left);
    htFieldName_ = Edit(extra, "TntEditHTTPExtraName", 50);
    htFieldValue_ = Edit(extra, "TntEditHTTPExtraValue", 50);
    lr.Add(QStringLiteral("Field Name"), htFieldName_, 2);
    lr.Add(QStringLiteral("Field Value"), htFieldValue_, 2);
    auto* moves = new QVBoxLayout;
    htAdd_ = new QPushButton(QStringLiteral("Add >>"), extra);
    htAdd_->setObjectName(QStringLiteral("TntButtonAddField"));
    htRemove_ = new QPushButton(QStringLiteral("<< Remove"), extra);
    htRemove_->setObjectName(QStringLiteral("TntButtonRemoveField"));
    moves->addWidget(htAdd_);
    moves->addWidget(htRemove_);
    moves->addStretch();
    htExtra_ = new QTreeWidget(extra);
    htExtra_->setObjectName(QStringLiteral("TntListViewExtraFields"));
    htExtra_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    htExtra_->setRootIsDecorated(false);
    htExtra_->setFixedHeight(90);
    htExtra_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The context menu, a double click and the Remove button all call RemoveExtraField, which
    // moves the current row back into the edit fields.
    connect(htExtra_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("<< Remove"), this, &TFormAlarmingSettingsPro::RemoveExtraField);
        menu.exec(htExtra_->viewport()->mapToGlobal(p));
    });
    connect(htExtra_, &QTreeWidget::itemDoubleClicked, this, &TFormAlarmingSettingsPro::RemoveExtraField);
    connect(htAdd_, &QPushButton::clicked, this, [this] { AddExtraField(); });
    connect(htRemove_, &QPushButton::clicked, this, &TFormAlarmingSettingsPro::RemoveExtraField);
    eh->addLayout(left, 2);
    eh->addLayout(moves);
    eh->addWidget(htExtra_, 2);
    htSub_->addTab(extra, QStringLiteral("Extra Fields (Post)"));
    auto* auth = new QWidget;
    auto* ag = new QGridLayout(auth);
    Rows ar(ag);
    htAuth_ = Box(auth, "TntCheckBoxHTTPAuthentication", QStringLiteral("Authentication"));
    htUser_ = Edit(auth, "TntEditHTTPUsername", 50);
    htPass_ = Edit(auth, "TntEditHTTPPassword", 50);
    htPass_->setEchoMode(QLineEdit::Password);
    ar.Line(htAuth_);
    ar.Add(QStringLiteral("Username"), htUser_);
    ar.Add(QStringLiteral("Password"), htPass_);
    connect(htAuth_, &QCheckBox::toggled, this, &TFormAlarmingSettingsPro::ApplyEnableLogic);
    htSub_->addTab(auth, QStringLiteral("Authentication"));
    auto* proxy = new QWidget;
    auto* pg = new QGridLayout(proxy);
    Rows pr(pg);
    htProxy_ = Edit(proxy, "TntEditHTTPProxyServer", 500);
    htProxyPort_ = Edit(proxy, "TntEditHTTPProxyPort");
    htProxyUser_ = Edit(proxy, "TntEditHTTPProxyUsername", 50);
    htProxyPass_ = Edit(proxy, "TntEditHTTPProxyPassword", 50);
    htProxyPass_->setEchoMode(QLineEdit::Password);
    pr.Add(QStringLiteral("Proxy Server"), htProxy_);
    pr.Add(QStringLiteral("Proxy Port"), htProxyPort_);
    pr.Add(QStringLiteral("Proxy Username "), htProxyUser_);
    pr.Add(QStringLiteral("Proxy Password"), htProxyPass_);
    htSub_->addTab(proxy, QStringLiteral("Proxy"));

    auto* test = new QGroupBox(QStringLiteral("Test Connection (SMS-HTTP)"), b);
    auto* tg = new QGridLayout(test);
    Rows tr(tg);
    htTestMsisdn_ = Edit(b, "TntEditHTTPTestMSISDN", 50);
    htTestMessage_ = Edit(b, "TntEditHTTPTestMessage");
    htResponse_ = Memo(b, "TntMemoHTTPResponse", 2);
    htResponse_->setReadOnly(true);
    tr.Add(QStringLiteral("$MSISDN"), htTestMsisdn_);
    tr.Add(QStringLiteral("$MESSAGE"), htTestMessage_);
    tr.Add(QStringLiteral("Response"), htResponse_, 2);
    auto* v = new QVBoxLayout(b);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(box);
    v->addWidget(htSub_);
    v->addWidget(test);
    v->addStretch();
}

void TFormAlarmingSettingsPro::BuildSysLog() {
    QWidget* b = body_[PageSysLog];
    auto* box = new QGroupBox(QStringLiteral("BSD SysLog Server"), b);
    auto* g = new QGridLayout(box);
    Rows r(g);
    slIp_ = Edit(b, "TntEditSysLogIP", 500);
    slPort_ = Edit(b, "TntEditSysLogPort");
    slTimeout_ = Edit(b, "TntEditSysLogTimeout");
    r.Add(QStringLiteral("IP"), slIp_);
    r.Add(QStringLiteral("Port"), slPort_);
    r.Add(QStringLiteral("Receive Timeout (ms)"), slTimeout_);
    auto* test = new QGroupBox(QStringLiteral("Test Connection (BSD SysLog)"), b);
    auto* tg = new QGridLayout(test);
    Rows tr(tg);
    slFacility_ = new QComboBox(b);
    slFacility_->setObjectName(QStringLiteral("TntComboBoxSysLogFacility"));
    for (const char* f : kFacilities) slFacility_->addItem(QString::fromLatin1(f));
    slSeverity_ = new QComboBox(b);
    slSeverity_->setObjectName(QStringLiteral("TntComboBoxSysLogSeverity"));
    for (const char* s : kSeverities) slSeverity_->addItem(QString::fromLatin1(s));
    slTestMsg_ = Memo(b, "TntMemoSysLogTestMessage");
    tr.Add(QStringLiteral("Facility"), slFacility_);
    tr.Add(QStringLiteral("Severity"), slSeverity_);
    tr.Add(QStringLiteral("Message"), slTestMsg_, 2);
    auto* v = new QVBoxLayout(b);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(box);
    v->addWidget(test);
    v->addStretch();
}

// The test grid is laid out by hand: snCommunity_ and snUsername_ share cell (2, 1), and
// SnmpVersionChanged shows at most one of them. snEnterprise_ serves as Enterprise for version 1
// and as Password for version 3.
void TFormAlarmingSettingsPro::BuildSnmp() {
    QWidget* b = body_[PageSnmp];
    auto* box = new QGroupBox(QStringLiteral("SNMP Trap"), b);
    auto* g = new QGridLayout(box);
    Rows r(g);
    snIp_ = Edit(b, "TntEditSNMPIP", 500);
    snPort_ = Edit(b, "TntEditSNMPPort");
    snTrapPort_ = Edit(b, "TntEditSNMPTrapPort");
    snEngineId_ = Edit(b, "TntEditSNMPLocalEngineID", 100);
    snLocalhost_ = Edit(b, "TntEditSNMPLocalhost", 100);
    r.Add(QStringLiteral("IP"), snIp_);
    r.Add(QStringLiteral("Port"), snPort_);
    r.Add(QStringLiteral("Trap Port"), snTrapPort_);
    r.Add(QStringLiteral("Local Engine ID"), snEngineId_);
    r.Add(QStringLiteral("Localhost"), snLocalhost_);
    auto* test = new QGroupBox(QStringLiteral("Test Connection (SNMP)"), b);
    auto* tg = new QGridLayout(test);
    snVersion_ = new QComboBox(b);
    snVersion_->setObjectName(QStringLiteral("TntComboBoxSNMPVersion"));
    snVersion_->addItems({QStringLiteral("1"), QStringLiteral("2c"), QStringLiteral("3")});
    snOid_ = Edit(b, "TntEditSNMPTrapOID", 150);
    snHint_ = new QLabel(QStringLiteral("(GenericTrap.SpecificTrap)"), b);
    snHint_->setObjectName(QStringLiteral("TntLabelSNMPHint"));
    snCommunityLabel_ = new QLabel(QStringLiteral("Community"), b);
    snCommunityLabel_->setObjectName(QStringLiteral("TntLabelSNMPCommunity"));
    snCommunity_ = new QComboBox(b);
    snCommunity_->setObjectName(QStringLiteral("TntComboBoxSNMPCommunity"));
    snCommunity_->setEditable(true);
    snCommunity_->addItems({QStringLiteral("public"), QStringLiteral("private")});
    snUsername_ = Edit(b, "TntEditSNMPUsername", 50);
    snEnterpriseLabel_ = new QLabel(QStringLiteral("Enterprise"), b);
    snEnterpriseLabel_->setObjectName(QStringLiteral("TntLabelSNMPEnterprise"));
    snEnterprise_ = Edit(b, "TntEditSNMPEnterprise", 150);
    tg->addWidget(new QLabel(QStringLiteral("Version"), b), 0, 0);
    tg->addWidget(snVersion_, 0, 1);
    tg->addWidget(new QLabel(QStringLiteral("Trap OID"), b), 1, 0);
    tg->addWidget(snOid_, 1, 1);
    tg->addWidget(snHint_, 1, 2);
    tg->addWidget(snCommunityLabel_, 2, 0);
    tg->addWidget(snCommunity_, 2, 1);
    tg->addWidget(snUsername_, 2, 1);
    tg->addWidget(snEnterpriseLabel_, 3, 0);
    tg->addWidget(snEnterprise_, 3, 1);
    tg->setColumnStretch(1, 1);
    connect(snVersion_, &QComboBox::currentIndexChanged, this, &TFormAlarmingSettingsPro::SnmpVersionChanged);
    auto* v = new QVBoxLayout(b);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(box);
    v->addWidget(test);
    v->addStretch();
    // Run once here so the visibility matches version "1", the first entry.
    SnmpVersionChanged();
}

void TFormAlarmingSettingsPro::BuildSnpp() {
    QWidget* b = body_[PageSnpp];
    auto* box = new QGroupBox(QStringLiteral("SNPP Server"), b);
    auto* g = new QGridLayout(box);
    Rows r(g);
    spIp_ = Edit(b, "TntEditSNPPIP", 500);
    spPort_ = Edit(b, "TntEditSNPPPort");
    spTimeout_ = Edit(b, "TntEditSNPPTimeout");
    spRead_ = Edit(b, "TntEditSNPPReadTimeout");
    r.Add(QStringLiteral("IP"), spIp_);
    r.Add(QStringLiteral("Port"), spPort_);
    r.Add(QStringLiteral("Connection Timeout (ms)"), spTimeout_);
    r.Add(QStringLiteral("Read Timeout (ms)"), spRead_);
    auto* test = new QGroupBox(QStringLiteral("Test Connection (SNPP)"), b);
    auto* tg = new QGridLayout(test);
    Rows tr(tg);
    spTestPager_ = Edit(b, "TntEditSNPPTestPagerID", 100);
    spTestMsg_ = Memo(b, "TntMemoSNPPTestMessage");
    tr.Add(QStringLiteral("Pager ID"), spTestPager_, 2);
    tr.Add(QStringLiteral("Message"), spTestMsg_, 2);
    auto* v = new QVBoxLayout(b);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(box);
    v->addWidget(test);
    v->addStretch();
}

void TFormAlarmingSettingsPro::BuildWebhook() {
    QWidget* b = body_[PageWebhook];
    auto* box = new QGroupBox(QStringLiteral("Webhook Receiver"), b);
    auto* g = new QGridLayout(box);
    Rows r(g);
    whUrl_ = Edit(b, "TntEditWebhookURL", 500);
    whUrl_->setPlaceholderText(QStringLiteral("https://hooks.example.com/services/..."));
    whTimeout_ = Edit(b, "TntEditWebhookTimeout");
    whRead_ = Edit(b, "TntEditWebhookReadTimeout");
    whVerify_ = Box(b, "TntCheckBoxWebhookVerifyCertificate", QStringLiteral("Verify Certificate"));
    whCa_ = Edit(b, "TntEditWebhookCaFile", 500);
    whCa_->setPlaceholderText(QStringLiteral("system certificates"));
    whBody_ = Memo(b, "TntMemoWebhookBody", 4);
    whBody_->setPlaceholderText(QStringLiteral("empty: the default JSON body (see Help for chat templates)"));
    whHeaders_ = Memo(b, "TntMemoWebhookHeaders", 2);
    whHeaders_->setPlaceholderText(QStringLiteral("Authorization: Bearer TOKEN"));
    r.Add(QStringLiteral("URL"), whUrl_, 2);
    r.Add(QStringLiteral("Connection Timeout (ms)"), whTimeout_);
    r.Add(QStringLiteral("Read Timeout (ms)"), whRead_);
    r.Line(whVerify_);
    r.Add(QStringLiteral("CA File / Folder"), whCa_, 2);
    r.Add(QStringLiteral("Body (JSON)"), whBody_, 2);
    r.Add(QStringLiteral("Headers"), whHeaders_, 2);
    connect(whVerify_, &QCheckBox::toggled, this, &TFormAlarmingSettingsPro::ApplyEnableLogic);

    auto* test = new QGroupBox(QStringLiteral("Test Connection (Webhook)"), b);
    test->setObjectName(QStringLiteral("TntGroupBoxTestWebhook"));
    auto* tg = new QGridLayout(test);
    Rows tr(tg);
    whTestMsg_ = Memo(b, "TntMemoWebhookTestMessage", 2);
    whResponse_ = Memo(b, "TntMemoWebhookResponse", 2);
    whResponse_->setReadOnly(true);
    tr.Add(QStringLiteral("Message"), whTestMsg_, 2);
    tr.Add(QStringLiteral("Response"), whResponse_, 2);
    auto* v = new QVBoxLayout(b);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(box);
    v->addWidget(test);
    v->addStretch();
}

bool TFormAlarmingSettingsPro::ValidWebhook() {
    const QString url = whUrl_->text().trimmed();
    if (!url.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) &&
        !url.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
        Refuse(QStringLiteral("Webhook URL must begin with http:// or https://."), whUrl_);
        return false;
    }
    const std::string headerProblem = WebhookHeaders::Problem(Utf8(whHeaders_->toPlainText()));
    if (!headerProblem.empty()) {
        Refuse(FromUtf8(headerProblem), whHeaders_);
        return false;
    }
    // A template is checked the way a receiver would read it: filled with values that hold
    // quotes and line breaks, then parsed.
    const std::string body = Utf8(whBody_->toPlainText());
    if (!body.empty()) {
        WebhookTemplate::Values v{"[a:\"1\"\n]", "2000-01-01 00:00:00", "1", "t\"", "h", "80", "TCP", "alarm"};
        QJsonParseError error{};
        QJsonDocument::fromJson(QByteArray::fromStdString(WebhookTemplate::Fill(body, v)), &error);
        if (error.error != QJsonParseError::NoError) {
            Refuse(QStringLiteral("Webhook Body is not valid JSON: %1.").arg(error.errorString()), whBody_);
            return false;
        }
    }
    return true;
}

// Version 1 shows the hint, the Community label and combo, and the Enterprise label and field with
// 150 characters. Version 3 shows the label as "Username" beside snUsername_, and the Enterprise
// field as "Password" with 50 characters. 2c hides all of these. Lowering the limit to 50 also
// cuts any longer text already in the field, as QLineEdit::setMaxLength does.
void TFormAlarmingSettingsPro::SnmpVersionChanged() {
    const QString v = snVersion_->currentText();
    const bool one = v == QStringLiteral("1"), three = v == QStringLiteral("3");
    snHint_->setVisible(one);
    snCommunity_->setVisible(one);
    snCommunityLabel_->setVisible(one || three);
    snCommunityLabel_->setText(three ? QStringLiteral("Username") : QStringLiteral("Community"));
    snEnterpriseLabel_->setVisible(one || three);
    snEnterpriseLabel_->setText(three ? QStringLiteral("Password") : QStringLiteral("Enterprise"));
    snEnterprise_->setVisible(one || three);
    snEnterprise_->setMaxLength(three ? 50 : 150);
    snUsername_->setVisible(three);
}

// Only a show caused by the program reloads the form; a spontaneous show from the window system,
// such as restoring a minimised window, keeps the edits in place.
void TFormAlarmingSettingsPro::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous()) {
        FormShow();
        // The first focus goes to a button, so opening leaves "Apply" disabled.
        cancel_->setFocus();
    }
}

// Reads back what the form's own status bar shows.
QString TFormAlarmingSettingsPro::StatusText() const { return status_->currentMessage(); }

// The repaint paints the text at once, so "sending out..." is visible before the test's wait loop
// starts.
void TFormAlarmingSettingsPro::Status(const QString& text) {
    status_->showMessage(text);
    status_->repaint();
}

// Runs before FillFromRows, so every method without a stored row keeps these values, and a stored
// row overwrites them.
void TFormAlarmingSettingsPro::SetDefaults() {
    // This also empties the test fields, the read-only response boxes and the edit line of the
    // editable community combo.
    for (auto* e : findChildren<QLineEdit*>()) e->clear();
    for (auto* m : findChildren<QPlainTextEdit*>()) m->clear();
    for (auto* c : enable_) c->setChecked(false);
    for (auto* c : {emAuth_, smAuth_, htAuth_}) c->setChecked(false);
    emPort_->setText(QStringLiteral("25"));
    emTimeout_->setText(QStringLiteral("5000"));
    emRead_->setText(QStringLiteral("5000"));
    while (emStartTls_->count() > 3) emStartTls_->removeItem(3);   // a stored unknown choice
    emStartTls_->setCurrentIndex(0);
    // Settings not stored yet propose a verified server certificate; stored settings keep
    // their own choice (FillFromRows).
    emVerify_->setChecked(true);
    emCa_->clear();
    htVerify_->setChecked(true);
    htCa_->clear();
    smPort_->setText(QStringLiteral("50111"));
    smTimeout_->setText(QStringLiteral("5000"));
    smVersion_->setText(QStringLiteral("34"));
    smSysType_->setText(QStringLiteral("TCP"));
    // All six TON/NPI fields start at 1.
    for (auto* e : {smTon_, smNpi_, smDestTon_, smDestNpi_, smOrigTon_, smOrigNpi_}) e->setText(QStringLiteral("1"));
    htPort_->setText(QStringLiteral("80"));
    htMethod_->setCurrentIndex(0);
    htTimeout_->setText(QStringLiteral("5000"));
    htRead_->setText(QStringLiteral("5000"));
    htExtra_->clear();
    slPort_->setText(QStringLiteral("514"));
    slTimeout_->setText(QStringLiteral("5000"));
    snPort_->setText(QStringLiteral("161"));
    snTrapPort_->setText(QStringLiteral("162"));
    spPort_->setText(QStringLiteral("7777"));
    spTimeout_->setText(QStringLiteral("5000"));
    spRead_->setText(QStringLiteral("5000"));
    whTimeout_->setText(QStringLiteral("5000"));
    whRead_->setText(QStringLiteral("5000"));
    whVerify_->setChecked(true);
    // The webhook test message is the only test field given a default text.
    whTestMsg_->setPlainText(QStringLiteral("Testing Alarm Message"));
    snVersion_->setCurrentIndex(0);
    snCommunity_->setCurrentIndex(0);
    snCommunity_->setEditText(QStringLiteral("public"));   // its edit line was emptied above
    slFacility_->setCurrentIndex(0);
    slSeverity_->setCurrentIndex(0);
}

// Apply is switched off before and again after the reload, so the form always opens with it off
// whatever the refill did.
void TFormAlarmingSettingsPro::FormShow() {
    ok_->setEnabled(false);
    SetDefaults();
    FillFromRows();
    FillExtraFields();
    ApplyEnableLogic();
    UpdateTestButton();
    ok_->setEnabled(false);
}

// Each row's type picks the page it fills; rows of an unknown type are ignored, and a column the
// row lacks reads as empty text or an unticked box. If the query fails, the error is reported and
// the defaults stay.
void TFormAlarmingSettingsPro::FillFromRows() {
    DbResult rows;
    try {
        rows = Database().Query("SELECT * FROM alarm_method");
    } catch (const std::exception& e) {
        settingsforms::ReportError(this, "ERR90500", e);
        return;
    }
    auto text = [](const DbRow& r, const char* c) { return r.Has(c) ? FromUtf8(r.Get(c)) : QString(); };
    auto num = [](const DbRow& r, const char* c) { return r.Has(c) ? ShownNumber(r.Get(c)) : QString(); };
    // A flag counts as set when its column is present and its value is not 0.
    auto yes = [](const DbRow& r, const char* c) { return r.Has(c) && r.GetInt(c) != 0; };
    for (const DbRow& r : rows) {
        const std::string type = r.Has("type") ? r.Get("type") : std::string();
        if (type == kMethodEmail) {
            enable_[PageEmail]->setChecked(yes(r, "enable"));
            emIp_->setText(text(r, "ip"));
            emPort_->setText(num(r, "port"));
            emTimeout_->setText(num(r, "timeout"));
            emRead_->setText(num(r, "read_timeout"));
            emAuth_->setChecked(yes(r, "authenticate"));
            emUser_->setText(text(r, "username"));
            emPass_->setText(text(r, "password"));
            emAgent_->setText(text(r, "smtp_mail_agent"));
            emFrom_->setText(text(r, "smtp_from_address"));
            const QString choice = text(r, "smtp_starttls");
            // An empty stored choice keeps the default, the first entry. Qt::MatchFixedString
            // compares without regard to letter case.
            if (!choice.trimmed().isEmpty()) {
                int i = emStartTls_->findText(choice.trimmed(), Qt::MatchFixedString);
                if (i < 0) {
                    // Shown as stored, so the administrator sees what a delivery reports.
                    emStartTls_->addItem(choice);
                    i = emStartTls_->count() - 1;
                }
                emStartTls_->setCurrentIndex(i);
            }
            // A row without a tls_verify column shows Verify unticked, overriding the ticked
            // default.
            emVerify_->setChecked(yes(r, "tls_verify"));
            emCa_->setText(text(r, "tls_ca"));
        } else if (type == kMethodSms) {
            enable_[PageSms]->setChecked(yes(r, "enable"));
            smIp_->setText(text(r, "ip"));
            smPort_->setText(num(r, "port"));
            smTimeout_->setText(num(r, "timeout"));
            smAuth_->setChecked(yes(r, "authenticate"));
            smUser_->setText(text(r, "username"));
            smPass_->setText(text(r, "password"));
            smOa_->setText(text(r, "sms_oa"));
            smVersion_->setText(num(r, "sms_version"));
            smSysType_->setText(text(r, "sms_system_type"));
            smTon_->setText(num(r, "sms_ton"));
            smNpi_->setText(num(r, "sms_npi"));
            smDestTon_->setText(num(r, "sms_dest_ton"));
            smDestNpi_->setText(num(r, "sms_dest_npi"));
            smOrigTon_->setText(num(r, "sms_orig_ton"));
            smOrigNpi_->setText(num(r, "sms_orig_npi"));
        } else if (type == kMethodSmsHttp) {
            enable_[PageSmsHttp]->setChecked(yes(r, "enable"));
            htUrl_->setPlainText(text(r, "ip"));
            htPort_->setText(num(r, "port"));
            htTimeout_->setText(num(r, "timeout"));
            htRead_->setText(num(r, "read_timeout"));
            htAuth_->setChecked(yes(r, "authenticate"));
            htUser_->setText(text(r, "username"));
            htPass_->setText(text(r, "password"));
            htProxy_->setText(text(r, "proxy_ip"));
            htProxyPort_->setText(num(r, "proxy_port"));
            htProxyUser_->setText(text(r, "proxy_username"));
            htProxyPass_->setText(text(r, "proxy_password"));
            // An unknown method word shows as Get, index 0.
            const int m = htMethod_->findText(text(r, "url_method"));
            htMethod_->setCurrentIndex(m < 0 ? 0 : m);
            htMsisdn_->setText(text(r, "field_msisdn"));
            htMessage_->setText(text(r, "field_message"));
            htVerify_->setChecked(yes(r, "tls_verify"));
            htCa_->setText(text(r, "tls_ca"));
        } else if (type == kMethodSysLog) {
            enable_[PageSysLog]->setChecked(yes(r, "enable"));
            slIp_->setText(text(r, "ip"));
            slPort_->setText(num(r, "port"));
            slTimeout_->setText(num(r, "timeout"));
        } else if (type == kMethodSnmp) {
            enable_[PageSnmp]->setChecked(yes(r, "enable"));
            snIp_->setText(text(r, "ip"));
            snPort_->setText(num(r, "port"));
            snTrapPort_->setText(num(r, "snmp_trap_port"));
            snEngineId_->setText(text(r, "snmp_local_engine_id"));
            snLocalhost_->setText(text(r, "snmp_localhost"));
        } else if (type == kMethodSnpp) {
            enable_[PageSnpp]->setChecked(yes(r, "enable"));
            spIp_->setText(text(r, "ip"));
            spPort_->setText(num(r, "port"));
            spTimeout_->setText(num(r, "timeout"));
            spRead_->setText(num(r, "read_timeout"));
        } else if (type == kMethodWebhook) {
            enable_[PageWebhook]->setChecked(yes(r, "enable"));
            whUrl_->setText(text(r, "ip"));
            whTimeout_->setText(num(r, "timeout"));
            whRead_->setText(num(r, "read_timeout"));
            whBody_->setPlainText(text(r, "webhook_body"));
            whHeaders_->setPlainText(text(r, "webhook_headers"));
            whVerify_->setChecked(yes(r, "tls_verify"));
            whCa_->setText(text(r, "tls_ca"));
        }
    }
}

// Takes the method settings from the host's running engine when there is one, otherwise loads them
// from the database. methods_ is kept, and the SMS-by-HTTP test later reads its extra fields from
// it. Each stored line is split at its first '=': "key=a=b" gives name "key" and value "a=b", and
// a line without '=' gives an empty value.
void TFormAlarmingSettingsPro::FillExtraFields() {
    try {
        if (host_ != nullptr && host_->Engine() != nullptr)
            methods_ = host_->Engine()->AlarmMethods();
        else
            LoadAlarmMethods(Database(), methods_, HostVariant::Console);
    } catch (const std::exception& e) {
        settingsforms::ReportError(this, "ERR90501", e);
        return;
    }
    htExtra_->clear();
    // While SMS by HTTP is off or uses Get the list stays empty; SaveMethods then leaves the
    // stored extra fields as they are.
    if (!methods_.smsHttp.enabled || methods_.smsHttp.method_word != "Post") return;
    // Listed in stored order, so saving without a change keeps the order of the fields.
    for (const std::string& line : methods_.smsHttp.ExtraPostFields) {
        const auto eq = line.find('=');
        auto* item = new QTreeWidgetItem;
        item->setText(0, FromUtf8(line.substr(0, eq)));
        item->setText(1, eq == std::string::npos ? QString() : FromUtf8(line.substr(eq + 1)));
        htExtra_->addTopLevelItem(item);
    }
}

// Applies every dependency between controls: each body follows its enable box, user and password
// follow their Authentication box, each CA field follows its Verify box, and the Post-only
// sub-tabs follow the method.
void TFormAlarmingSettingsPro::ApplyEnableLogic() {
    for (int i = 0; i < kPages; ++i) body_[i]->setEnabled(enable_[i]->isChecked());
    for (auto* f : {emUser_, emPass_}) f->setEnabled(emAuth_->isChecked());
    for (auto* f : {smUser_, smPass_}) f->setEnabled(smAuth_->isChecked());
    for (auto* f : {htUser_, htPass_}) f->setEnabled(htAuth_->isChecked());
    emCa_->setEnabled(emVerify_->isChecked());
    htCa_->setEnabled(htVerify_->isChecked());
    whCa_->setEnabled(whVerify_->isChecked());
    const bool post = htMethod_->currentText() == QStringLiteral("Post");
    htSub_->setTabEnabled(0, post);
    htSub_->setTabEnabled(1, post);
    // If the current sub-tab has just been disabled, the view moves to Authentication (index 2).
    if (!post && htSub_->currentIndex() < 2) htSub_->setCurrentIndex(2);
    UpdateTestButton();
}

// While a test runs, the button offers "Cancel Test" and stays enabled on any tab. Otherwise it
// takes the current page's caption and is enabled only when that method is enabled.
void TFormAlarmingSettingsPro::UpdateTestButton() {
    const int page = tabs_->currentIndex();
    if (page < 0) return;
    if (running_) {
        test_->setText(QString::fromLatin1(kCancelTestCaption));
        test_->setEnabled(true);
        return;
    }
    test_->setText(QString::fromLatin1(kTestCaptions[page]));
    test_->setEnabled(enable_[page]->isChecked());
}

// Both parts are required. A new field goes to the top of the list, so fields added since loading
// come before the stored ones, and the list is saved in its shown order.
bool TFormAlarmingSettingsPro::AddExtraField() {
    if (htFieldName_->text().isEmpty() || htFieldValue_->text().isEmpty()) {
        dialogs::Information(this, QStringLiteral("%1 or %2 is empty. Please input this field.")
                                       .arg(QStringLiteral("Field Name"), QStringLiteral("Field Value")));
        htFieldName_->setFocus();
        return false;
    }
    auto* item = new QTreeWidgetItem;
    item->setText(0, htFieldName_->text());
    item->setText(1, htFieldValue_->text());
    htExtra_->insertTopLevelItem(0, item);
    htFieldName_->clear();
    htFieldValue_->clear();
    return true;
}

// The current row is deleted and its name and value go back into the edit fields, replacing
// whatever was typed there, so the field can be edited and added again.
void TFormAlarmingSettingsPro::RemoveExtraField() {
    QTreeWidgetItem* item = htExtra_->currentItem();
    if (item == nullptr) return;
    htFieldName_->setText(item->text(0));
    htFieldValue_->setText(item->text(1));
    delete item;
}

// Shows the reason, then walks up from the field. At every QTabWidget ancestor it selects the page
// that holds the field, so nested tabs all open. For smUser_, the inner walk reaches the
// Authentication page and smSub_ selects it, and further up tabs_ selects the SMS tab. The field
// then takes focus.
void TFormAlarmingSettingsPro::Refuse(const QString& text, QWidget* field) {
    dialogs::Information(this, text);
    QWidget* child = field;
    for (QWidget* w = field->parentWidget(); w != nullptr; child = w, w = w->parentWidget()) {
        // A QTabWidget's pages sit in its internal stack; find the page by walking up.
        if (auto* tw = qobject_cast<QTabWidget*>(w)) {
            for (QWidget* c = field; c != nullptr; c = c->parentWidget()) {
                const int index = tw->indexOf(c);
                if (index >= 0) {
                    tw->setCurrentIndex(index);
                    break;
                }
            }
        }
    }
    (void)child;
    field->setFocus();
}

// Only a completely empty text is refused; blanks count as input.
bool TFormAlarmingSettingsPro::NotEmpty(QWidget* field, const char* name) {
    QString t;
    if (auto* e = qobject_cast<QLineEdit*>(field)) t = e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(field)) t = m->toPlainText();
    if (!t.isEmpty()) return true;
    Refuse(QStringLiteral("%1 field is empty.").arg(QString::fromLatin1(name)), field);
    return false;
}

// LineValueProblem judges each field under its shown name. The first field with a problem is
// refused and the rest are not checked.
bool TFormAlarmingSettingsPro::LineSafe(std::initializer_list<std::pair<QWidget*, const char*>> fields) {
    for (const auto& [field, name] : fields) {
        QString t;
        if (auto* e = qobject_cast<QLineEdit*>(field)) t = e->text();
        if (auto* m = qobject_cast<QPlainTextEdit*>(field)) t = m->toPlainText();
        const std::string problem = LineValueProblem(name, t.toStdString());
        if (!problem.empty()) {
            Refuse(QString::fromStdString(problem), field);
            return false;
        }
    }
    return true;
}

// Accepts a whole number within the int range, with blanks around it allowed; an empty field
// fails.
bool TFormAlarmingSettingsPro::IsNumber(QLineEdit* field, const char* name) {
    if (settingsforms::IsInteger(field->text())) return true;
    Refuse(QStringLiteral("%1 is invalid integer or empty.").arg(QString::fromLatin1(name)), field);
    return false;
}

// A disabled method always passes. The && chains stop at the first failing check, and that check
// has already shown its message and led the user to its field.
bool TFormAlarmingSettingsPro::Validate(int page) {
    if (!enable_[page]->isChecked()) return true;
    switch (page) {
    case PageEmail:
        return NotEmpty(emIp_, "SMTP IP/Address") && NotEmpty(emFrom_, "SMTP From Address") &&
               IsNumber(emPort_, "SMTP Port") && IsNumber(emTimeout_, "SMTP Connection Timeout") &&
               IsNumber(emRead_, "SMTP Read Timeout") &&
               LineSafe({{emIp_, "SMTP IP/Address"}, {emFrom_, "SMTP From Address"}, {emAgent_, "SMTP Mail Agent"},
                         {emUser_, "SMTP Username"}, {emPass_, "SMTP Password"}});
    case PageSms:
        return NotEmpty(smIp_, "SMSC IP") && IsNumber(smPort_, "SMSC Port") &&
               IsNumber(smTimeout_, "SMSC Response Timeout") && IsNumber(smVersion_, "SMSC Version") &&
               IsNumber(smTon_, "SMSC TON") && IsNumber(smNpi_, "SMSC NPI") &&
               IsNumber(smDestTon_, "SMSC Dest. TON") && IsNumber(smDestNpi_, "SMSC Dest. NPI") &&
               IsNumber(smOrigTon_, "SMSC Orig. TON") && IsNumber(smOrigNpi_, "SMSC Orig. NPI") &&
               LineSafe({{smUser_, "SMSC Username"}, {smPass_, "SMSC Password"}, {smOa_, "SMSC OA"},
                         {smSysType_, "SMSC System Type"}});
    case PageSmsHttp: {
        if (!NotEmpty(htUrl_, "HTTP-SMS URL")) return false;
        // With Post, the gateway's field names for number and message are required as well.
        if (htMethod_->currentText() == QStringLiteral("Post") &&
            !(NotEmpty(htMsisdn_, "SMSC MSISDN") && NotEmpty(htMessage_, "SMSC MESSAGE")))
            return false;
        if (!(IsNumber(htPort_, "HTTP-SMS Port") && IsNumber(htTimeout_, "HTTP-SMS Connection Timeout") &&
              IsNumber(htRead_, "HTTP-SMS Read Timeout")))
            return false;
        // Once a proxy server is given, an empty port is written as "0" in the field itself and
        // then checked like any number.
        if (!htProxy_->text().isEmpty()) {
            if (htProxyPort_->text().isEmpty()) htProxyPort_->setText(QStringLiteral("0"));
            if (!IsNumber(htProxyPort_, "HTTP-SMS Proxy Port")) return false;
        }
        return LineSafe({{htUrl_, "HTTP-SMS URL"}, {htMsisdn_, "SMSC MSISDN"}, {htMessage_, "SMSC MESSAGE"},
                         {htUser_, "HTTP-SMS Username"}, {htPass_, "HTTP-SMS Password"},
                         {htProxy_, "HTTP-SMS Proxy Server"}, {htProxyUser_, "HTTP-SMS Proxy Username"},
                         {htProxyPass_, "HTTP-SMS Proxy Password"}});
    }
    case PageSysLog:
        return NotEmpty(slIp_, "SysLog IP") && IsNumber(slPort_, "SysLog Port") &&
               IsNumber(slTimeout_, "SysLog Receive Timeout");
    case PageSnmp:
        return NotEmpty(snIp_, "SNMP IP") && IsNumber(snPort_, "SNMP Port") && IsNumber(snTrapPort_, "SNMP Trap Port");
    case PageSnpp:
        return NotEmpty(spIp_, "SNPP IP") && IsNumber(spPort_, "SNPP Port") &&
               IsNumber(spTimeout_, "SNPP Connection Timeout") && IsNumber(spRead_, "SNPP Read Timeout") &&
               LineSafe({{spIp_, "SNPP IP"}});
    case PageWebhook:
        return NotEmpty(whUrl_, "Webhook URL") && IsNumber(whTimeout_, "Webhook Connection Timeout") &&
               IsNumber(whRead_, "Webhook Read Timeout") && LineSafe({{whUrl_, "Webhook URL"}, {whCa_, "Webhook CA File"}}) &&
               ValidWebhook();
    }
    return true;
}

// All pages are validated in tab order before anything is written, so one invalid page stops the
// whole save. The settings are reloaded into methods_ and the host is told even after a partial
// save, so both match what the table now holds.
bool TFormAlarmingSettingsPro::TntButtonOKClick() {
    for (int page = 0; page < kPages; ++page)
        if (!Validate(page)) return false;
    const bool saved = SaveMethods();
    try {
        LoadAlarmMethods(Database(), methods_, HostVariant::Console);
    } catch (const std::exception& e) {
        settingsforms::ReportError(this, "ERR90501", e);
    }
    if (host_ != nullptr) host_->AlarmMethodsChanged();
    // A method that could not be stored has been reported; "Apply" stays for another try.
    if (!saved) {
        ok_->setEnabled(true);
        return false;
    }
    settingsforms::ShowStatus(host_, status_, QStringLiteral("Option settings saved."));
    ok_->setEnabled(false);
    return true;
}

// Each method is written in its own try, so one failing statement is reported under its own code
// and the remaining methods are still written; the result is false if any failed.
bool TFormAlarmingSettingsPro::SaveMethods() {
    ZUVOzedovUzivara& db = Database();
    bool allSaved = true;
    // q quotes text, n writes a number field through NumberSql, and b writes a check box as 1 or
    // 0.
    auto q = [&db](const QString& t) { return db.Quote(Utf8(t)); };
    auto n = [&db](const QLineEdit* e) { return NumberSql(db, e); };
    auto b = [](const QCheckBox* c) { return std::string(c->isChecked() ? "1" : "0"); };
    using Columns = std::vector<std::pair<const char*, std::string>>;
    auto save = [&](int page, const char* code, const Columns& cols) {
        const std::string type = kMethods[page];
        try {
            // A row is updated when one of this type exists, otherwise inserted with the type
            // added as its first column. For the SysLog page the update reads "UPDATE alarm_method
            // SET enable=...,ip=...,port=...,timeout=... WHERE type =..." with the columns in the
            // listed order.
            const bool exists = !db.Query("SELECT * FROM alarm_method WHERE type =" + db.Quote(type)).empty();
            std::string sql;
            if (exists) {
                sql = "UPDATE alarm_method SET ";
                for (size_t i = 0; i < cols.size(); ++i)
                    sql += std::string(i ? "," : "") + cols[i].first + "=" + cols[i].second;
                sql += " WHERE type =" + db.Quote(type);
            } else {
                std::string names = "type", values = db.Quote(type);
                for (const auto& c : cols) {
                    names += std::string(",") + c.first;
                    values += "," + c.second;
                }
                sql = "INSERT INTO alarm_method (" + names + ") VALUES (" + values + ")";
            }
            db.Execute(sql);
        } catch (const std::exception& e) {
            allSaved = false;
            settingsforms::ReportError(this, code, e);
        }
    };
    save(PageEmail, "ERR90502",
         {{"enable", b(enable_[PageEmail])}, {"ip", q(emIp_->text())}, {"port", n(emPort_)},
          {"timeout", n(emTimeout_)}, {"read_timeout", n(emRead_)}, {"authenticate", b(emAuth_)},
          {"username", q(emUser_->text())}, {"password", q(emPass_->text())},
          {"smtp_mail_agent", q(emAgent_->text())}, {"smtp_from_address", q(emFrom_->text())},
          {"smtp_starttls", q(emStartTls_->currentText())}, {"tls_verify", b(emVerify_)}, {"tls_ca", q(emCa_->text())}});
    save(PageSms, "ERR90503",
         {{"enable", b(enable_[PageSms])}, {"ip", q(smIp_->text())}, {"port", n(smPort_)},
          {"timeout", n(smTimeout_)}, {"authenticate", b(smAuth_)}, {"username", q(smUser_->text())},
          {"password", q(smPass_->text())}, {"sms_oa", q(smOa_->text())}, {"sms_version", n(smVersion_)},
          {"sms_system_type", q(smSysType_->text())}, {"sms_ton", n(smTon_)}, {"sms_npi", n(smNpi_)},
          {"sms_dest_ton", n(smDestTon_)}, {"sms_dest_npi", n(smDestNpi_)}, {"sms_orig_ton", n(smOrigTon_)},
          {"sms_orig_npi", n(smOrigNpi_)}});
    save(PageSmsHttp, "ERR90504",
         {{"enable", b(enable_[PageSmsHttp])}, {"ip", q(htUrl_->toPlainText())}, {"port", n(htPort_)},
          {"timeout", n(htTimeout_)}, {"read_timeout", n(htRead_)}, {"authenticate", b(htAuth_)},
          {"username", q(htUser_->text())}, {"password", q(htPass_->text())}, {"proxy_ip", q(htProxy_->text())},
          {"proxy_port", n(htProxyPort_)}, {"proxy_username", q(htProxyUser_->text())},
          {"proxy_password", q(htProxyPass_->text())}, {"url_method", q(htMethod_->currentText())},
          {"field_msisdn", q(htMsisdn_->text())}, {"field_message", q(htMessage_->text())},
          {"tls_verify", b(htVerify_)}, {"tls_ca", q(htCa_->text())}});
    // The extra fields table is rewritten as a whole: all rows are deleted, then the listed fields
    // are inserted in shown order with blanks trimmed. If an insert fails, the rows inserted
    // before it stay. Nothing is touched unless SMS by HTTP is enabled with Post.
    if (enable_[PageSmsHttp]->isChecked() && htMethod_->currentText() == QStringLiteral("Post")) {
        try {
            db.Execute("DELETE FROM alarm_method_extra_fields");
            for (int i = 0; i < htExtra_->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* it = htExtra_->topLevelItem(i);
                db.Execute("INSERT INTO alarm_method_extra_fields (field_name,field_value) VALUES (" +
                           q(it->text(0).trimmed()) + "," + q(it->text(1).trimmed()) + ")");
            }
        } catch (const std::exception& e) {
            allSaved = false;
            settingsforms::ReportError(this, "ERR90505", e);
        }
    }
    save(PageSysLog, "ERR90506",
         {{"enable", b(enable_[PageSysLog])}, {"ip", q(slIp_->text())}, {"port", n(slPort_)},
          {"timeout", n(slTimeout_)}});
    save(PageSnmp, "ERR90507",
         {{"enable", b(enable_[PageSnmp])}, {"ip", q(snIp_->text())}, {"port", n(snPort_)},
          {"snmp_trap_port", n(snTrapPort_)}, {"snmp_local_engine_id", q(snEngineId_->text())},
          {"snmp_localhost", q(snLocalhost_->text())}});
    save(PageSnpp, "ERR90508",
         {{"enable", b(enable_[PageSnpp])}, {"ip", q(spIp_->text())}, {"port", n(spPort_)},
          {"timeout", n(spTimeout_)}, {"read_timeout", n(spRead_)}});
    // The webhook's row is written once the method is used: until then "Apply" leaves the
    // table as it was.
    bool webhookRow = enable_[PageWebhook]->isChecked() || !whUrl_->text().isEmpty();
    try {
        webhookRow = webhookRow || !db.Query("SELECT * FROM alarm_method WHERE type =" + db.Quote(kMethodWebhook)).empty();
    } catch (const std::exception&) {
        webhookRow = true;   // the save below reports the error
    }
    if (webhookRow)
        save(PageWebhook, "ERR90509",
             {{"enable", b(enable_[PageWebhook])}, {"ip", q(whUrl_->text().trimmed())}, {"port", "0"},
              {"timeout", n(whTimeout_)}, {"read_timeout", n(whRead_)}, {"webhook_body", q(whBody_->toPlainText())},
              {"webhook_headers", q(whHeaders_->toPlainText())}, {"tls_verify", b(whVerify_)},
              {"tls_ca", q(whCa_->text())}});
    return allSaved;
}

// Closes without saving; the cancel notice goes only to the main window's status bar.
void TFormAlarmingSettingsPro::TntButtonCancelClick() {
    if (host_ != nullptr) host_->ShowStatus(QStringLiteral("Updating option settings cancel."));
    close();
}

// Opens the help page for the current tab, taken from the folder of the configured help file. If
// that page is missing or cannot be opened, the help file itself opens instead; with no help file
// configured nothing happens.
void TFormAlarmingSettingsPro::TntButtonHelpClick() {
    const std::string& helpFile = InitSettings().HelpFilePath;
    if (helpFile.empty()) return;
    const QString dir = QFileInfo(FromUtf8(helpFile)).absolutePath();
    const QString topic = dir + QLatin1Char('/') + QString::fromLatin1(kHelpTopics[tabs_->currentIndex()]);
    if (!QFileInfo::exists(topic) || !QDesktopServices::openUrl(QUrl::fromLocalFile(topic)))
        QDesktopServices::openUrl(QUrl::fromLocalFile(FromUtf8(helpFile)));
}

// Checks only the fields a test needs beyond the stored settings, and is called before Validate,
// so a missing recipient or message is pointed out first.
bool TFormAlarmingSettingsPro::ValidateTestFields(int page) {
    auto need = [this](QWidget* field, const char* name) {
        QString t;
        if (auto* e = qobject_cast<QLineEdit*>(field)) t = e->text();
        if (auto* m = qobject_cast<QPlainTextEdit*>(field)) t = m->toPlainText();
        if (!t.isEmpty()) return true;
        Refuse(QStringLiteral("%1 is empty. Please input this field for testing connection.")
                   .arg(QString::fromLatin1(name)),
               field);
        return false;
    };
    switch (page) {
    case PageEmail: return need(emTestTo_, "Recipient Email") && need(emTestMsg_, "Message");
    case PageSms: return need(smTestPhone_, "Phone Number") && need(smTestMsg_, "Message");
    case PageSmsHttp: return need(htTestMsisdn_, "$MSISDN") && need(htTestMessage_, "$MESSAGE");
    case PageSysLog: return need(slTestMsg_, "Message");
    case PageSnmp: return need(snOid_, "Trap OID");
    case PageSnpp: return need(spTestPager_, "Pager ID") && need(spTestMsg_, "Message");
    case PageWebhook: return need(whTestMsg_, "Message");
    }
    return true;
}

// The sender runs on a detached thread that holds its own copies of sender, keepAlive and done.
// After a cancel or a close the function returns false while that thread keeps running until
// Execute returns, and keepAlive keeps any object the sender relies on alive until then.
bool TFormAlarmingSettingsPro::RunSender(std::shared_ptr<AlarmSender> sender,
                                         std::shared_ptr<void> keepAlive) {
    // done lives in shared storage so the thread can still set it after a cancel has ended the
    // wait.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([sender, keepAlive, done] {
        sender->Execute();
        *done = true;
    }).detach();
    // A silent server may keep a sender waiting for its whole timeout: the form paints and
    // takes the test button's click ("Cancel Test") meanwhile; closing the form cancels too.
    cancelRequested_ = false;
    // Each round handles pending events for up to 20 ms, then sleeps 10 ms. The wait ends when the
    // sender finishes, when the test button's cancel sets cancelRequested_, or when the form stops
    // being visible.
    while (!*done && !cancelRequested_ && isVisible()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return *done;
}

// A running test disables every body and enable box, so the fields the sender was built from
// cannot change, and disables Cancel and Help. The test button stays enabled through
// UpdateTestButton as "Cancel Test".
void TFormAlarmingSettingsPro::SetTestRunning(bool running) {
    running_ = running;
    for (QWidget* page : body_) {
        if (page != nullptr) page->setEnabled(!running);
    }
    for (auto* c : enable_) c->setEnabled(!running);
    if (running) {
        // Apply's state before the test is kept in a dynamic property and restored at the end.
        // When no test has run yet the property is invalid, and Apply is left as it is.
        ok_->setProperty("enabledBeforeTest", ok_->isEnabled());
        ok_->setEnabled(false);
    } else if (ok_->property("enabledBeforeTest").isValid()) {
        ok_->setEnabled(ok_->property("enabledBeforeTest").toBool());
    }
    cancel_->setEnabled(!running);
    help_->setEnabled(!running);
    UpdateTestButton();
}

// Each page remembers its last test text, and a tab change shows it again; the status bar changes
// only when the page is the current tab.
void TFormAlarmingSettingsPro::PageStatus(int page, const QString& text) {
    if (page >= 0 && page < kPages) pageStatus_[page] = text;
    if (page == tabs_->currentIndex()) Status(text);
}

// While a test runs, a click only asks for cancellation. Otherwise the current page is tested with
// the values typed in the form, saved or not, after its test fields and settings pass validation.
bool TFormAlarmingSettingsPro::TntButtonTestClick() {
    if (running_) {
        // The button reads "Cancel Test" while a test runs.
        cancelRequested_ = true;
        return false;
    }
    const int page = tabs_->currentIndex();
    if (page < 0 || !enable_[page]->isChecked()) return false;
    if (!ValidateTestFields(page) || !Validate(page)) return false;
    const QString word = QString::fromLatin1(kTestWords[page]);
    PageStatus(page, QStringLiteral("%1 Message is sending out...").arg(word));
    SetTestRunning(true);
    std::unique_ptr<AlarmSender> sender;
    try {
        switch (page) {
        case PageEmail: {
            AlarmMethodSettings::Email s;
            s.enabled = true;
            // Host fields go through NormaliseMethodHost; the URLs of SMS by HTTP and the webhook
            // do not.
            s.host = NormaliseMethodHost(Utf8(emIp_->text()), HostVariant::Console);
            s.port = Number(emPort_);
            s.mail_agent = Utf8(emAgent_->text());
            s.from_address = Utf8(emFrom_->text());
            s.authenticate = emAuth_->isChecked() ? 1 : 0;
            s.username = Utf8(emUser_->text());
            s.password = Utf8(emPass_->text());
            s.timeout = Number(emTimeout_);
            s.read_timeout = Number(emRead_);
            s.starttls = Utf8(emStartTls_->currentText());
            s.tls_verify = emVerify_->isChecked();
            s.tls_ca = Utf8(emCa_->text());
            // BuildMessage makes the message, and the test then sets its own subject and sets the
            // body to the test text.
            auto message = ThreadSMTP::BuildMessage(s, Utf8(emTestTo_->text()), Utf8(emTestMsg_->toPlainText()));
            message->subject = "Testing Alarm Message";
            message->body = Utf8(emTestMsg_->toPlainText());
            sender = std::make_unique<ThreadSMTP>(s, std::move(message));
            break;
        }
        case PageSms: {
            AlarmMethodSettings::Sms s;
            s.enabled = true;
            s.host = NormaliseMethodHost(Utf8(smIp_->text()), HostVariant::Console);
            s.port = Number(smPort_);
            s.originator = Utf8(smOa_->text());
            // The test's bind always carries the user name and password fields.
            s.authenticate = true;
            s.username = Utf8(smUser_->text());
            s.password = Utf8(smPass_->text());
            s.version = Number(smVersion_);
            s.system_type = Utf8(smSysType_->text());
            s.ton = Number(smTon_);
            s.npi = Number(smNpi_);
            s.dest_ton = Number(smDestTon_);
            s.dest_npi = Number(smDestNpi_);
            s.orig_ton = Number(smOrigTon_);
            s.orig_npi = Number(smOrigNpi_);
            s.timeout = Number(smTimeout_);
            sender = std::make_unique<ThreadSMS>(s, Utf8(smTestPhone_->text()), Utf8(smTestMsg_->toPlainText()));
            break;
        }
        case PageSmsHttp: {
            AlarmMethodSettings::SmsHttp s;
            s.enabled = true;
            s.method_word = Utf8(htMethod_->currentText());
            const std::string url = Utf8(htUrl_->toPlainText());
            // A Get URL goes through NormaliseGatewayUrl; a Post URL is used as typed.
            s.url = s.method_word == "Get" ? NormaliseGatewayUrl(url) : url;
            s.port = Number(htPort_);
            s.authenticate = htAuth_->isChecked();
            s.username = Utf8(htUser_->text());
            s.password = Utf8(htPass_->text());
            s.proxy_host = Utf8(htProxy_->text());
            // As in the deliveries, the proxy is used only with both its host and port.
            s.proxy_port = Number(htProxyPort_);
            s.proxy_username = Utf8(htProxyUser_->text());
            s.proxy_password = Utf8(htProxyPass_->text());
            s.field_msisdn = Utf8(htMsisdn_->text());
            s.field_message = Utf8(htMessage_->text());
            s.timeout = Number(htTimeout_);
            s.read_timeout = Number(htRead_);
            s.tls_verify = htVerify_->isChecked();
            s.tls_ca = Utf8(htCa_->text());
            // The extra post fields come from methods_, as loaded when the form was shown or after
            // the last Apply.
            s.ExtraPostFields = methods_.smsHttp.ExtraPostFields;
            htResponse_->clear();
            sender = std::make_unique<ThreadURL>(s, Utf8(htTestMsisdn_->text()), Utf8(htTestMessage_->text()));
            break;
        }
        case PageSysLog: {
            AlarmMethodSettings::SysLog s;
            s.enabled = true;
            s.host = NormaliseMethodHost(Utf8(slIp_->text()), HostVariant::Console);
            s.port = Number(slPort_);
            s.timeout = Number(slTimeout_);
            AlarmParams p;
            p.alarm_syslog_facility = Utf8(slFacility_->currentText());
            p.alarm_syslog_severity = Utf8(slSeverity_->currentText());
            sender = std::make_unique<ThreadSysLog>(s, p, Utf8(slTestMsg_->toPlainText()));
            break;
        }
        case PageSnmp: {
            AlarmMethodSettings::Snmp s;
            s.enabled = true;
            s.host = NormaliseMethodHost(Utf8(snIp_->text()), HostVariant::Console);
            s.port = Number(snPort_);
            s.trap_port = Number(snTrapPort_);
            s.local_engine_id = Utf8(snEngineId_->text());
            s.local_host = Utf8(snLocalhost_->text());
            AlarmParams p;
            const QString v = snVersion_->currentText();
            // Version text maps to a number: "1" to 1, "2c" to 2, and anything else to 3.
            p.alarm_snmp_version = v == QStringLiteral("1") ? 1 : v == QStringLiteral("2c") ? 2 : 3;
            p.alarm_snmp_trap_oid = Utf8(snOid_->text());
            if (p.alarm_snmp_version == 1) {
                p.alarm_snmp_trap_community = Utf8(snCommunity_->currentText());
                p.alarm_snmp_trap_enterprise = Utf8(snEnterprise_->text());
            } else if (p.alarm_snmp_version == 3) {
                p.alarm_snmp_trap_username = Utf8(snUsername_->text());
                // For version 3 the relabelled Enterprise field holds the password.
                p.alarm_snmp_trap_password = Utf8(snEnterprise_->text());
            }
            // One TrapSender is created on the first SNMP test and reused by later ones. It is
            // also passed as keepAlive, so it outlives a cancelled test's thread.
            if (!trapSender_) trapSender_ = std::make_shared<TrapSender>();
            sender = std::make_unique<ThreadSNMP>(*trapSender_, s, p);
            break;
        }
        case PageSnpp: {
            AlarmMethodSettings::Snpp s;
            s.enabled = true;
            s.host = NormaliseMethodHost(Utf8(spIp_->text()), HostVariant::Console);
            s.port = Number(spPort_);
            s.timeout = Number(spTimeout_);
            s.read_timeout = Number(spRead_);
            sender = std::make_unique<ThreadSNPP>(s, Utf8(spTestPager_->text()), Utf8(spTestMsg_->toPlainText()));
            break;
        }
        case PageWebhook: {
            AlarmMethodSettings::Webhook s;
            s.enabled = true;
            s.url = Utf8(whUrl_->text().trimmed());
            s.timeout = Number(whTimeout_);
            s.read_timeout = Number(whRead_);
            s.body = Utf8(whBody_->toPlainText());
            s.headers = Utf8(whHeaders_->toPlainText());
            s.tls_verify = whVerify_->isChecked();
            s.tls_ca = Utf8(whCa_->text());
            AlarmParams p;
            p.time = FormatDateTime(Now());
            p.title = "Test alarm";
            whResponse_->clear();
            sender = std::make_unique<ThreadWebhook>(s, Utf8(whTestMsg_->toPlainText()), p);
            break;
        }
        }
        std::shared_ptr<AlarmSender> running = std::move(sender);
        // A cancelled or interrupted test discards its sender's outcome and shows only the cancel
        // text.
        if (!RunSender(running, page == PageSnmp ? std::shared_ptr<void>(trapSender_) : nullptr)) {
            SetTestRunning(false);
            PageStatus(page, QString::fromLatin1(kTestCanceled).arg(word));
            return false;
        }
        sender.reset();
        SetTestRunning(false);
        return FinishTest(page, word, *running);
    } catch (const std::exception& e) {
        SetTestRunning(false);
        PageStatus(page, QStringLiteral("%1 Error : ").arg(word) + FromUtf8(e.what()));
        return false;
    }
}

// The page decides which sender type was built, which is what makes the static_casts valid. The
// response bodies of SMS by HTTP and the webhook are shown before the sent flag is checked, so a
// failed request still shows what the server answered; the webhook's answer passes through
// CleanText first.
bool TFormAlarmingSettingsPro::FinishTest(int page, const QString& word, AlarmSender& sender_) {
    AlarmSender* sender = &sender_;
    QString errorWord = word;
    if (page == PageSmsHttp) htResponse_->setPlainText(FromUtf8(static_cast<ThreadURL&>(*sender).ResponseBody()));
    if (page == PageWebhook)
        whResponse_->setPlainText(FromUtf8(CleanText(static_cast<ThreadWebhook&>(*sender).ResponseBody())));
    if (sender->sent) {
        PageStatus(page, QStringLiteral("%1 Message has been sent already.").arg(word));
        return true;
    }
    // An e-mail error after the connection was made is named as the login's.
    if (page == PageEmail && sender->result_text.find("Connection Error") == std::string::npos)
        errorWord = QStringLiteral("SMTP Authentication");
    QString error = FromUtf8(sender->result_text);
    // SMS errors are reworded by SmsTestError; other pages show the sender's text as it is.
    if (page == PageSms) error = SmsTestError(sender->result_text);
    PageStatus(page, QStringLiteral("%1 Error : ").arg(errorWord) + error);
    return false;
}

} // namespace velmora
