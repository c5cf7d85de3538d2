/*
 * Builds the schedule, service, TLS, alarm and contact pages of a service editor as widgets owned
 * by `owner_`, and moves a service between those widgets and a `ServiceRow`. The constructor
 * builds every page, hooks user edits to the `Edited` signal and calls `Reset`; `Reset` and
 * `TypeChanged` touch the TLS page, so it must exist before either runs. One combo picks the
 * service type and a stacked widget shows the matching frame. `Load` fills the widgets from a row,
 * `Collect` builds a full row from them, and `UpdateColumns` lists the columns an update writes.
 * Show/hide and enable rules are kept by `ScheduleChanged`, `TypeChanged`, `SslEnableChanged`,
 * `AlarmTabsChanged` and `SnmpVersionChanged`, each of which recomputes its state from the widgets
 * alone.
 */
#include "console/TServiceEditPages.h"

#include "console/Dialogs.h"
#include "console/ServiceSave.h"
#include "console/TFrameDNSForm.h"
#include "console/TFrameFTPForm.h"
#include "console/TFrameIMAPForm.h"
#include "console/TFrameMySQLForm.h"
#include "console/TFrameNNTPForm.h"
#include "console/TFramePOP3Form.h"
#include "console/TFramePingForm.h"
#include "console/TFrameRshForm.h"
#include "console/TFrameSMTPForm.h"
#include "console/TFrameSNMPForm.h"
#include "console/TFrameSNTPForm.h"
#include "console/TFrameTCPForm.h"
#include "console/TFrameTelnetForm.h"
#include "console/TFrameUDPForm.h"
#include "console/TFrameURLForm.h"
#include "console/TFrameWMIHDFreespaceForm.h"
#include "console/TFrameWMIProcessForm.h"
#include "console/TFrameWMIShareFolderForm.h"

#include "foundation/InitSettings.h"
#include "store/ServiceRecords.h"
#include "store/ServiceRules.h"
#include "store/ValueTables.h"
#include "store/ZUVOzedovUzivara.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// First item of every list built with `pleaseSelect`, so index 0 of such a list means no value
// chosen; `ValidateSchedule` and `Reset` rely on this.
constexpr const char* kPleaseSelect = "Please select";
// Column 0 of each contact item carries the database id under this role and, under the next one,
// whether the item is a group.
constexpr int kIdRole = Qt::UserRole;
constexpr int kGroupRole = Qt::UserRole + 1;

// Both ends are inclusive: Numbers(0, 59, true) gives "00" .. "59" (60 items), and Numbers(1, 999,
// false) gives "1" .. "999", so in the latter the index is the value minus one.
QStringList Numbers(int from, int to, bool twoDigits) {
    QStringList out;
    for (int i = from; i <= to; ++i) {
        out << (twoDigits ? QString("%1").arg(i, 2, 10, QChar('0')) : QString::number(i));
    }
    return out;
}

// With `pleaseSelect` every real item sits one index higher, so for `hourlyMinute_` index 6 is
// "05".
QComboBox* ListWith(QWidget* parent, const QString& name, const QStringList& items,
                    bool pleaseSelect) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    if (pleaseSelect) {
        c->addItem(kPleaseSelect);
    }
    c->addItems(items);
    return c;
}

// The order must match `frameList_` in `BuildService`, since `CurrentFrame` picks a frame by the
// type combo's index.
const QStringList& TypeOrder() {
    static const QStringList t = {"URL",  "Ping", "TCP",    "UDP",   "SMTP",        "POP3",
                                  "IMAP", "FTP",  "DNS",    "NNTP",  "SNTP",        "Rsh",
                                  "Telnet", "MySQL", "WMI Process", "WMI HD Freespace",
                                  "WMI Share Folder", "SNMP"};
    return t;
}

// `kMethodNames` and `kAlarmColumns` run in step: check box i on either alarm tab stores
// `kAlarmColumns[i]`, with "recovery_" in front on the recovery tab. Index 3 is SysLog and index 4
// is SNMP, which `AlarmTabsChanged` uses.
constexpr int kAlarmMethods = 7;
const char* const kMethodNames[kAlarmMethods] = {"Email", "SMS", "SMS by HTTP", "SysLog", "SNMP", "SNPP", "Webhook"};
const char* const kAlarmColumns[kAlarmMethods] = {"alarm_email",  "alarm_smpp", "alarm_httpsms", "alarm_syslog",
                                                  "alarm_snmp",   "alarm_snpp", "alarm_webhook"};

} // namespace

// The pages are built before `Reset`, because `Reset` reaches every widget through `SelectType`,
// `SslEnableChanged` and `SnmpVersionChanged`.
TServiceEditPages::TServiceEditPages(QWidget* owner, bool hourlyFirst)
    : QObject(owner), owner_(owner) {
    BuildSchedule(hourlyFirst);
    BuildService();
    BuildSsl();
    BuildAlarm();
    BuildContacts();
    // The contact page is left out; its list emits `Edited` itself through `itemChanged`.
    for (QWidget* p : {schedulePage_, servicePage_, sslPage_, alarmPage_}) {
        HookEdits(p);
    }
    Reset();
}

// Only user-driven signals are hooked: `textEdited`, `activated` and `clicked` are not emitted by
// `setText`, `setCurrentIndex` or `setChecked`. `Load` and `Reset` therefore never raise `Edited`.
// `findChildren` searches the whole subtree, but only the widgets that exist when this runs are
// hooked.
void TServiceEditPages::HookEdits(QWidget* page) {
    for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
        connect(e, &QLineEdit::textEdited, this, &TServiceEditPages::Edited);
    }
    for (QComboBox* c : page->findChildren<QComboBox*>()) {
        connect(c, &QComboBox::activated, this, &TServiceEditPages::Edited);
    }
    for (QCheckBox* b : page->findChildren<QCheckBox*>()) {
        connect(b, &QCheckBox::clicked, this, &TServiceEditPages::Edited);
    }
    for (QRadioButton* r : page->findChildren<QRadioButton*>()) {
        connect(r, &QRadioButton::clicked, this, &TServiceEditPages::Edited);
    }
}

// ---- Schedule ----------------------------------------------------------------------------

void TServiceEditPages::BuildSchedule(bool hourlyFirst) {
    schedulePage_ = new QWidget(owner_);
    schedulePage_->setObjectName("PageSchedule");
    auto* v = new QVBoxLayout(schedulePage_);
    auto* box = new QGroupBox("Scheduling Method", schedulePage_);
    auto* g = new QGridLayout(box);
    byHourly_ = new QRadioButton("By Hourly", box);
    byHourly_->setObjectName("RadioByHourly");
    byDaily_ = new QRadioButton("By Daily", box);
    byDaily_->setObjectName("RadioByDaily");
    byMinutely_ = new QRadioButton("By Minutely", box);
    byMinutely_->setObjectName("RadioByMinutely");

    hourlyBox_ = new QWidget(box);
    auto* h1 = new QHBoxLayout(hourlyBox_);
    h1->setContentsMargins(0, 0, 0, 0);
    hourlyMinute_ = ListWith(hourlyBox_, "ComboHourlyMinute", Numbers(0, 59, true), true);
    h1->addWidget(new QLabel("On which minute", hourlyBox_));
    h1->addWidget(hourlyMinute_);
    h1->addStretch();

    dailyBox_ = new QWidget(box);
    auto* h2 = new QHBoxLayout(dailyBox_);
    h2->setContentsMargins(0, 0, 0, 0);
    dailyHour_ = ListWith(dailyBox_, "ComboDailyHour", Numbers(0, 23, true), true);
    dailyMinute_ = ListWith(dailyBox_, "ComboDailyMinute", Numbers(0, 59, true), true);
    h2->addWidget(new QLabel("On which hour", dailyBox_));
    h2->addWidget(dailyHour_);
    h2->addWidget(new QLabel("and minute", dailyBox_));
    h2->addWidget(dailyMinute_);
    h2->addStretch();

    minutelyBox_ = new QWidget(box);
    auto* h3 = new QHBoxLayout(minutelyBox_);
    h3->setContentsMargins(0, 0, 0, 0);
    minutely_ = ListWith(minutelyBox_, "ComboMinutely",
                         {"1", "2", "3", "4", "5", "6", "10", "15", "20", "30"}, true);
    h3->addWidget(new QLabel("Every minute", minutelyBox_));
    h3->addWidget(minutely_);
    h3->addStretch();

    // `hourlyFirst` decides whether hourly or daily takes the top grid row; minutely is always the
    // third row.
    std::vector<std::pair<QRadioButton*, QWidget*>> order;
    if (hourlyFirst) {
        order = {{byHourly_, hourlyBox_}, {byDaily_, dailyBox_}, {byMinutely_, minutelyBox_}};
    } else {
        order = {{byDaily_, dailyBox_}, {byHourly_, hourlyBox_}, {byMinutely_, minutelyBox_}};
    }
    for (int i = 0; i < 3; ++i) {
        g->addWidget(order[i].first, i, 0);
        g->addWidget(order[i].second, i, 1);
        // `toggled` fires for the button that turns off as well as the one that turns on;
        // `ScheduleChanged` reads all three buttons, so either call leaves the same result.
        connect(order[i].first, &QRadioButton::toggled, this, [this] { ScheduleChanged(); });
    }
    g->setColumnStretch(1, 1);
    v->addWidget(box);

    auto* details = new QGroupBox("Service Details", schedulePage_);
    auto* f = new QFormLayout(details);
    // No "Please select" here, so index 0 is `kStatusStart`, the value `Reset` selects.
    status_ = ListWith(details, "ComboStatus", {kStatusStart, kStatusStop}, false);
    title_ = new QLineEdit(details);
    title_->setObjectName("EditTitle");
    // The line edits on these pages cap their text at the width of their column in the service
    // table.
    title_->setMaxLength(ServiceColumnWidth("title"));
    f->addRow("Status", status_);
    f->addRow("Title / Description", title_);
    v->addWidget(details);
    v->addStretch();
}

// Only the row of the checked method is shown; after `Reset` no method is checked, so all three
// rows are hidden.
void TServiceEditPages::ScheduleChanged() {
    hourlyBox_->setVisible(byHourly_->isChecked());
    dailyBox_->setVisible(byDaily_->isChecked());
    minutelyBox_->setVisible(byMinutely_->isChecked());
}

// Gathers the raw choices and leaves the judgement to `ScheduleProblem`. With no method checked,
// `method` is empty and the minute comes from `minutely_`. The hour is always read from
// `dailyHour_`. For example, daily with hour "07" and the minute still on "Please select" passes
// ("daily", "07", "").
QString TServiceEditPages::ValidateSchedule() const {
    // A list still on "Please select" is a value not chosen.
    const auto chosen = [](QComboBox* c) {
        // An index of 0 ("Please select") or -1 (nothing current) both give an empty string.
        return c->currentIndex() <= 0 ? std::string() : c->currentText().toStdString();
    };
    std::string method;
    if (byHourly_->isChecked()) {
        method = kScheduleHourly;
    } else if (byDaily_->isChecked()) {
        method = kScheduleDaily;
    } else if (byMinutely_->isChecked()) {
        method = kScheduleMinutely;
    }
    const std::string hour = chosen(dailyHour_);
    const std::string minute =
        chosen(method == kScheduleHourly ? hourlyMinute_ : method == kScheduleDaily ? dailyMinute_ : minutely_);
    return QString::fromStdString(ScheduleProblem(method, hour, minute));
}

// ---- Service type and frames ---------------------------------------------------------------

void TServiceEditPages::BuildService() {
    servicePage_ = new QWidget(owner_);
    servicePage_->setObjectName("PageService");
    auto* v = new QVBoxLayout(servicePage_);
    auto* top = new QHBoxLayout;
    // Without "Please select", the combo index equals the frame index in `frames_`.
    typeList_ = ListWith(servicePage_, "ComboServiceType", TypeOrder(), false);
    top->addWidget(new QLabel("Service Type", servicePage_));
    top->addWidget(typeList_);
    top->addStretch();
    v->addLayout(top);
    frames_ = new QStackedWidget(servicePage_);
    frames_->setObjectName("StackFrames");
    frameList_ = {new TFrameURLForm(frames_),    new TFramePingForm(frames_),
                  new TFrameTCPForm(frames_),    new TFrameUDPForm(frames_),
                  new TFrameSMTPForm(frames_),   new TFramePOP3Form(frames_),
                  new TFrameIMAPForm(frames_),   new TFrameFTPForm(frames_),
                  new TFrameDNSForm(frames_),    new TFrameNNTPForm(frames_),
                  new TFrameSNTPForm(frames_),   new TFrameRshForm(frames_),
                  new TFrameTelnetForm(frames_), new TFrameMySQLForm(frames_),
                  new TFrameWMIProcessForm(frames_), new TFrameWMIHDFreespaceForm(frames_),
                  new TFrameWMIShareFolderForm(frames_), new TFrameSNMPForm(frames_)};
    for (TFrameServiceForm* f : frameList_) {
        // Each frame adds its check-rule fields, told whether its type can use TLS.
        f->AddCheckRuleFields(TypeHasTls(f->Type()));
        // Spaces are dropped from the type, so "WMI HD Freespace" gives the object name
        // "TFrameWMIHDFreespaceForm".
        f->setObjectName("TFrame" + QString(f->Type()).remove(' ') + "Form");
        frames_->addWidget(f);
        connect(f, &TFrameServiceForm::Edited, this, &TServiceEditPages::Edited);
        connect(f, &TFrameServiceForm::StatusText, this, &TServiceEditPages::StatusText);
    }
    v->addWidget(frames_, 1);
    // `currentIndexChanged` also fires for `setCurrentIndex` calls, which keeps the frame and the
    // TLS page in step. `TypeChosen` is tied to `activated`, so it is emitted only when the user
    // picks a type.
    connect(typeList_, &QComboBox::currentIndexChanged, this, [this] { TypeChanged(); });
    connect(typeList_, &QComboBox::activated, this,
            [this] { emit TypeChosen(typeList_->currentText()); });
}

// Only the listed types lack TLS; any other string, including an empty or unknown type, counts as
// supporting it.
bool TServiceEditPages::TypeHasTls(const QString& type) {
    static const QStringList none = {"Ping", "UDP", "DNS", "SNTP", "WMI Process",
                                     "WMI HD Freespace", "WMI Share Folder", "SNMP"};
    return !none.contains(type);
}

void TServiceEditPages::TypeChanged() {
    // An index of -1 is clamped to the first frame.
    frames_->setCurrentIndex(std::max(0, typeList_->currentIndex()));
    const QString type = ServiceType();
    const bool tls = TypeHasTls(type);
    // For a type without TLS the whole TLS block is disabled whatever the Enable box says, and the
    // heading explains why.
    sslControls_->setEnabled(tls);
    sslHeading_->setText(tls ? QStringLiteral("Please config the below SSL settings :")
                             : QString("%1 does not support SSL.").arg(type));
    UpdateVerifyNote();
}

QString TServiceEditPages::ServiceType() const { return typeList_->currentText(); }

// `at` throws if the combo index is past the end of `frameList_`; an index of -1 is clamped to the
// first frame.
TFrameServiceForm* TServiceEditPages::CurrentFrame() const {
    return frameList_.at(std::max(0, typeList_->currentIndex()));
}

// Matches on the frame's own type name and returns nullptr when no frame has that type.
TFrameServiceForm* TServiceEditPages::Frame(const QString& type) const {
    for (TFrameServiceForm* f : frameList_) {
        if (f->Type() == type) {
            return f;
        }
    }
    return nullptr;
}

// An unknown type falls back to the first entry, "URL". `TypeChanged` is called directly because
// selecting the index already current emits no `currentIndexChanged`, and the pages must be
// refreshed anyway.
void TServiceEditPages::SelectType(const QString& type) {
    const int i = typeList_->findText(type);
    typeList_->setCurrentIndex(i < 0 ? 0 : i);
    TypeChanged();
}

// Only the frame of the selected type is checked; it may set `*focus` to the widget at fault.
QString TServiceEditPages::ValidateService(QWidget** focus) const {
    return CurrentFrame()->Validate(focus);
}

// ---- TLS ---------------------------------------------------------------------------------

void TServiceEditPages::BuildSsl() {
    sslPage_ = new QWidget(owner_);
    sslPage_->setObjectName("PageSSL");
    auto* v = new QVBoxLayout(sslPage_);
    sslHeading_ = new QLabel(sslPage_);
    sslHeading_->setObjectName("LabelSSLHeading");
    v->addWidget(sslHeading_);
    sslControls_ = new QWidget(sslPage_);
    auto* cv = new QVBoxLayout(sslControls_);
    cv->setContentsMargins(0, 0, 0, 0);
    sslEnable_ = new QCheckBox("Enable SSL", sslControls_);
    sslEnable_->setObjectName("CheckEnableSSL");
    cv->addWidget(sslEnable_);
    // Says in words what the verify switch means for this service, so an unverified
    // connection is never a surprise.
    sslVerifyNote_ = new QLabel(sslControls_);
    sslVerifyNote_->setObjectName("LabelSSLVerifyNote");
    cv->addWidget(sslVerifyNote_);
    auto* row = new QHBoxLayout;
    // The selected index is stored as `ssl_method` / `ssl_mode`, and `Load` accepts only 0 to 3
    // for each, mapping anything else to 0.
    sslMethod_ = ListWith(sslControls_, "ComboSSLMethod", {"SSL V2", "SSL V2.3", "SSL V3", "TLS V1"},
                          false);
    sslMode_ = ListWith(sslControls_, "ComboSSLMode", {"Unassigned", "Both", "Client", "Server"},
                        false);
    row->addWidget(new QLabel("Method", sslControls_));
    row->addWidget(sslMethod_);
    row->addWidget(new QLabel("Mode", sslControls_));
    row->addWidget(sslMode_);
    row->addStretch();
    cv->addLayout(row);

    sslTabs_ = new QTabWidget(sslControls_);
    sslTabs_->setObjectName("TabsSSL");
    auto* certs = new QWidget;
    auto* cg = new QGridLayout(certs);
    // Builds one label, edit and "..." row in grid row `r` and returns the edit. The browse button
    // emits `Edited` itself, because `BrowseFile` changes the text with `setText`, which does not
    // raise `textEdited`.
    auto fileRow = [&](int r, const QString& caption, const QString& name, const QString& what) {
        auto* e = new QLineEdit(certs);
        e->setObjectName(name);
        auto* b = new QPushButton("...", certs);
        b->setObjectName(name + "Browse");
        b->setFixedWidth(32);
        cg->addWidget(new QLabel(caption, certs), r, 0);
        cg->addWidget(e, r, 1);
        cg->addWidget(b, r, 2);
        connect(b, &QPushButton::clicked, this, [this, e, what] {
            BrowseFile(e, what);
            emit Edited();
        });
        return e;
    };
    sslCert_ = fileRow(0, "Cert File", "EditSSLCertFile", "Cert");
    sslKey_ = fileRow(1, "Key File", "EditSSLKeyFile", "Key");
    sslRoot_ = fileRow(2, "Root Cert File", "EditSSLRootCertFile", "Root Cert");
    sslCert_->setMaxLength(ServiceColumnWidth("ssl_cert_file"));
    sslKey_->setMaxLength(ServiceColumnWidth("ssl_key_file"));
    sslRoot_->setMaxLength(ServiceColumnWidth("ssl_root_cert_file"));
    cg->setRowStretch(3, 1);
    sslTabs_->addTab(certs, "Cert Files");

    auto* verify = new QWidget;
    auto* vg = new QGridLayout(verify);
    sslPeer_ = new QCheckBox("Verify Peer", verify);
    sslPeer_->setObjectName("CheckSSLPeer");
    sslFail_ = new QCheckBox("Fail If No Peer Cert", verify);
    sslFail_->setObjectName("CheckSSLFail");
    sslOnce_ = new QCheckBox("Verify Client Once", verify);
    sslOnce_->setObjectName("CheckSSLOnce");
    sslDepth_ = new QLineEdit(verify);
    sslDepth_->setObjectName("EditSSLVerifyDepth");
    sslDirs_ = new QLineEdit(verify);
    sslDirs_->setObjectName("EditSSLVerifyDirs");
    sslDirs_->setMaxLength(ServiceColumnWidth("ssl_verify_dirs"));
    vg->addWidget(sslPeer_, 0, 0);
    vg->addWidget(sslFail_, 0, 1);
    vg->addWidget(sslOnce_, 0, 2);
    vg->addWidget(new QLabel("Verify Depth", verify), 1, 0);
    vg->addWidget(sslDepth_, 1, 1, 1, 2);
    vg->addWidget(new QLabel("Verify Dirs", verify), 2, 0);
    vg->addWidget(sslDirs_, 2, 1, 1, 2);
    vg->setRowStretch(3, 1);
    sslTabs_->addTab(verify, "Verify Mode");

    auto* other = new QWidget;
    auto* og = new QGridLayout(other);
    sslCipher_ = new QLineEdit(other);
    sslCipher_->setObjectName("EditSSLCipherList");
    sslCipher_->setMaxLength(ServiceColumnWidth("ssl_cipher_list"));
    og->addWidget(new QLabel("Cipher List", other), 0, 0);
    og->addWidget(sslCipher_, 0, 1);
    og->setRowStretch(1, 1);
    sslTabs_->addTab(other, "Other settings");
    cv->addWidget(sslTabs_);
    v->addWidget(sslControls_);

    auto* link = new QLabel(
        "<a href=\"help/tls.htm\">Where the TLS library files come from and how they are "
        "installed</a>",
        sslPage_);
    link->setObjectName("LabelSSLLink");
    // The href is ignored; the help file is opened from `help/tls.htm` under the program's
    // `AppDir`.
    connect(link, &QLabel::linkActivated, this, [](const QString&) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(
            QString::fromStdString(InitSettings().AppDir + "/help/tls.htm")));
    });
    v->addWidget(link);
    v->addStretch();
    // Both boxes feed the verify note, so either toggle refreshes it along with the enabled state.
    connect(sslEnable_, &QCheckBox::toggled, this, [this] { SslEnableChanged(); });
    connect(sslPeer_, &QCheckBox::toggled, this, [this] { SslEnableChanged(); });
}

// Method, mode and the tabs follow the Enable box; the Enable box itself stays usable.
void TServiceEditPages::SslEnableChanged() {
    const bool on = sslEnable_->isChecked();
    sslMethod_->setEnabled(on);
    sslMode_->setEnabled(on);
    sslTabs_->setEnabled(on);
    UpdateVerifyNote();
}

// The note is empty and hidden unless `SslEnabled` is true, that is, the box is checked and the
// type supports TLS. The null check covers a call made before `BuildSsl` has created the label.
void TServiceEditPages::UpdateVerifyNote() {
    if (!sslVerifyNote_) return;
    const bool on = SslEnabled();
    sslVerifyNote_->setText(!on                      ? QString()
                            : sslPeer_->isChecked() ? QStringLiteral("The server's certificate will be verified.")
                                                    : QStringLiteral("The server's certificate will not be verified "
                                                                     "(Verify Peer on the Verify Mode tab is off)."));
    sslVerifyNote_->setVisible(on);
}

// When the dialog returns an empty name, the field keeps its text.
void TServiceEditPages::BrowseFile(QLineEdit* edit, const QString& what) {
    // The program's log folder, or the file the field already names.
    const QString current = edit->text().trimmed();
    const QString start = !current.isEmpty() && QFileInfo(current).exists()
                              ? current
                              : QString::fromStdString(InitSettings().LogDir);
    const QString name = dialogs::OpenFileName(
        owner_, QString("Please select the %1 file path.").arg(what),
        QStringLiteral("All files (*)"), start);
    if (!name.isEmpty()) {
        edit->setText(name);
    }
}

bool TServiceEditPages::SslEnabled() const {
    return sslEnable_->isChecked() && TypeHasTls(ServiceType());
}

// ---- Alarm methods -------------------------------------------------------------------------

void TServiceEditPages::BuildAlarm() {
    alarmPage_ = new QWidget(owner_);
    alarmPage_->setObjectName("PageAlarm");
    auto* v = new QVBoxLayout(alarmPage_);
    alarmTabs_ = new QTabWidget(alarmPage_);
    alarmTabs_->setObjectName("TabsAlarm");

    // Lays the seven method boxes out three per row (i / 3 gives rows 0, 0, 0, 1, 1, 1, 2), so the
    // caller's extra rows start at 3. Object names drop spaces, for example
    // "CheckFailureSMSbyHTTP". Every toggle refreshes which of the SNMP and SysLog tabs are
    // enabled.
    auto methodsTab = [&](const QString& prefix, std::vector<QCheckBox*>& boxes) {
        auto* w = new QWidget;
        auto* g = new QGridLayout(w);
        for (int i = 0; i < kAlarmMethods; ++i) {
            auto* b = new QCheckBox(kMethodNames[i], w);
            b->setObjectName(prefix + QString(kMethodNames[i]).remove(' '));
            g->addWidget(b, i / 3, i % 3);
            boxes.push_back(b);
            connect(b, &QCheckBox::toggled, this, [this] { AlarmTabsChanged(); });
        }
        return std::make_pair(w, g);
    };
    auto [fw, fg] = methodsTab("CheckFailure", failure_);
    // Holds "1" .. "999"; `Load` selects index value-1 and `Collect` stores the shown text.
    consErrors_ = ListWith(fw, "ComboConsecutiveErrors", Numbers(1, 999, false), false);
    // The stored value is the index: 0 sends only the first time, 1 keeps sending until recovery,
    // and 2 .. 10 send after every 2nd .. 10th failure in a row. `Load` accepts 0 to 10 and falls
    // back to 1.
    QStringList keep = {"No, just the first time",
                        "Yes, keep on sending alarming until service recover"};
    const char* ordinals[] = {"2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th", "10th"};
    for (const char* o : ordinals) {
        keep << QString("Yes, after every %1 times of continuous failure").arg(o);
    }
    keepOnSending_ = ListWith(fw, "ComboKeepOnSending", keep, false);
    // Never shown, but `Collect` still writes its text to `reset_to_zero`; after `Reset` that is
    // "1".
    resetTo_ = ListWith(fw, "ComboResetTo", Numbers(1, 999, false), false);
    resetTo_->setVisible(false);
    fg->addWidget(new QLabel("Consecutive Errors", fw), 3, 0);
    fg->addWidget(consErrors_, 3, 1, 1, 2);
    fg->addWidget(new QLabel("Keep On Sending Alarming Msg", fw), 4, 0);
    fg->addWidget(keepOnSending_, 4, 1, 1, 2);
    fg->setRowStretch(5, 1);
    alarmTabs_->addTab(fw, "Failure alarming methods");
    auto [rw, rg] = methodsTab("CheckRecovery", recovery_);
    rg->setRowStretch(3, 1);
    alarmTabs_->addTab(rw, "Recovery alarming methods");

    auto* snmp = new QWidget;
    auto* sg = new QGridLayout(snmp);
    // The protocol version is the index plus one.
    snmpVersion_ = ListWith(snmp, "ComboSNMPVersion", {"1", "2", "3"}, false);
    snmpOid_ = new QLineEdit(snmp);
    snmpOid_->setObjectName("EditSNMPTrapOID");
    snmpOid_->setMaxLength(ServiceColumnWidth("alarm_snmp_trap_oid"));
    snmpCommunity_ = ListWith(snmp, "ComboSNMPCommunity", {"public", "private"}, false);
    // Editable so any community or username can be typed; its line edit carries the length cap set
    // in `SnmpVersionChanged`.
    snmpCommunity_->setEditable(true);
    snmpEnterprise_ = new QLineEdit(snmp);
    snmpEnterprise_->setObjectName("EditSNMPEnterprise");
    snmpCommunityLabel_ = new QLabel("Community", snmp);
    snmpEnterpriseLabel_ = new QLabel("Enterprise", snmp);
    snmpHint_ = new QLabel("(GenericTrap.SpecificTrap)", snmp);
    sg->addWidget(new QLabel("Version", snmp), 0, 0);
    sg->addWidget(snmpVersion_, 0, 1);
    sg->addWidget(new QLabel("Trap OID", snmp), 1, 0);
    sg->addWidget(snmpOid_, 1, 1, 1, 2);
    sg->addWidget(snmpCommunityLabel_, 2, 0);
    sg->addWidget(snmpCommunity_, 2, 1, 1, 2);
    sg->addWidget(snmpEnterpriseLabel_, 3, 0);
    sg->addWidget(snmpEnterprise_, 3, 1);
    sg->addWidget(snmpHint_, 3, 2);
    sg->setRowStretch(4, 1);
    alarmTabs_->addTab(snmp, "SNMP");
    connect(snmpVersion_, &QComboBox::currentIndexChanged, this, [this] { SnmpVersionChanged(); });

    auto* sys = new QWidget;
    auto* yg = new QGridLayout(sys);
    QStringList fac, sev;
    // The facility and severity lists take their items, in order, from `SyslogFacilities` and
    // `SyslogSeverities`.
    for (const auto& s : SyslogFacilities()) {
        fac << QString::fromStdString(s);
    }
    for (const auto& s : SyslogSeverities()) {
        sev << QString::fromStdString(s);
    }
    facility_ = ListWith(sys, "ComboSysLogFacility", fac, false);
    severity_ = ListWith(sys, "ComboSysLogSeverity", sev, false);
    yg->addWidget(new QLabel("Facility", sys), 0, 0);
    yg->addWidget(facility_, 0, 1);
    yg->addWidget(new QLabel("Severity", sys), 1, 0);
    yg->addWidget(severity_, 1, 1);
    yg->setRowStretch(2, 1);
    alarmTabs_->addTab(sys, "SysLog");
    v->addWidget(alarmTabs_);

    configAlarm_ = new QPushButton("Config Alarming Methods", alarmPage_);
    configAlarm_->setObjectName("ButtonConfigAlarm");
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(configAlarm_);
    v->addLayout(h);
    connect(configAlarm_, &QPushButton::clicked, this, &TServiceEditPages::ConfigAlarmRequested);
}

// Tab 2 (SNMP) and tab 3 (SysLog) are enabled when method 4 (SNMP) or method 3 (SysLog) is checked
// on either the failure or the recovery tab.
void TServiceEditPages::AlarmTabsChanged() {
    alarmTabs_->setTabEnabled(2, failure_[4]->isChecked() || recovery_[4]->isChecked());
    alarmTabs_->setTabEnabled(3, failure_[3]->isChecked() || recovery_[3]->isChecked());
}

// Version 2 hides both fields and their labels, and only version 1 shows the trap hint. Version 3
// reuses the same two fields as username and masked password with that pair's column widths;
// versions 1 and 2 use community and enterprise widths.
void TServiceEditPages::SnmpVersionChanged() {
    const int version = snmpVersion_->currentIndex() + 1;
    const bool fields = version != 2;
    for (QWidget* w : std::initializer_list<QWidget*>{snmpCommunity_, snmpEnterprise_,
                                                      snmpCommunityLabel_, snmpEnterpriseLabel_}) {
        w->setVisible(fields);
    }
    snmpHint_->setVisible(version == 1);
    if (version == 3) {
        snmpCommunityLabel_->setText("Username");
        snmpEnterpriseLabel_->setText("Password");
        snmpEnterprise_->setEchoMode(QLineEdit::Password);
        snmpEnterprise_->setMaxLength(ServiceColumnWidth("alarm_snmp_trap_password"));
        snmpCommunity_->lineEdit()->setMaxLength(ServiceColumnWidth("alarm_snmp_trap_username"));
    } else {
        snmpCommunityLabel_->setText("Community");
        snmpEnterpriseLabel_->setText("Enterprise");
        snmpEnterprise_->setEchoMode(QLineEdit::Normal);
        snmpEnterprise_->setMaxLength(ServiceColumnWidth("alarm_snmp_trap_enterprise"));
        snmpCommunity_->lineEdit()->setMaxLength(ServiceColumnWidth("alarm_snmp_trap_community"));
    }
}

// Methods 0, 1, 2 and 5 (Email, SMS, SMS by HTTP, SNPP) need someone to send to. The result is
// true when any of them is checked on either tab and no contact is checked. SysLog, SNMP or
// Webhook alone never needs a contact.
bool TServiceEditPages::MissingContacts() const {
    bool needed = false;
    for (int i : {0, 1, 2, 5}) {
        needed = needed || failure_[i]->isChecked() || recovery_[i]->isChecked();
    }
    return needed && CheckedContacts().empty();
}

// ---- Contacts ------------------------------------------------------------------------------

void TServiceEditPages::BuildContacts() {
    contactPage_ = new QWidget(owner_);
    contactPage_->setObjectName("PageContact");
    auto* v = new QVBoxLayout(contactPage_);
    contacts_ = new QTreeWidget(contactPage_);
    contacts_->setObjectName("ListContacts");
    contacts_->setColumnCount(2);
    contacts_->setHeaderLabels({"Name", "Type"});
    contacts_->setRootIsDecorated(false);
    contacts_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    contacts_->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(contacts_);
    // Checking a contact changes the item, so it counts as an edit; `ReloadContacts` and
    // `CheckPersons` block signals so their own changes do not.
    connect(contacts_, &QTreeWidget::itemChanged, this, [this] { emit Edited(); });
    connect(contacts_, &QTreeWidget::itemDoubleClicked, this,
            [this] { emit NewContactRequested(); });
    connect(contacts_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(contacts_);
        QAction* add = menu.addAction("New Contact");
        if (menu.exec(contacts_->viewport()->mapToGlobal(pos)) == add) {
            emit NewContactRequested();
        }
    });
}

// Persons come first, then groups, each in id order, and all unchecked. Any earlier checks are
// lost, so `CheckPersons` must run after this.
void TServiceEditPages::ReloadContacts() {
    const QSignalBlocker block(contacts_);
    contacts_->clear();
    ZUVOzedovUzivara& db = Database();
    for (const char* table : {"contact_person", "contact_group"}) {
        const bool group = std::string_view(table) == "contact_group";
        for (const DbRow& r : db.Query(std::string("select id, name from ") + table + " order by id")) {
            auto* item = new QTreeWidgetItem(contacts_);
            item->setText(0, QString::fromStdString(r.Get("name")));
            item->setText(1, group ? "Group" : "Person");
            item->setData(0, kIdRole, r.GetInt("id"));
            item->setData(0, kGroupRole, group);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
    }
}

// Matches persons only, by displayed name; groups are never checked here. Items not named stay as
// they are, and every person sharing a listed name is checked.
void TServiceEditPages::CheckPersons(const QStringList& names) {
    const QSignalBlocker block(contacts_);
    for (int i = 0; i < contacts_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = contacts_->topLevelItem(i);
        if (!item->data(0, kGroupRole).toBool() && names.contains(item->text(0))) {
            item->setCheckState(0, Qt::Checked);
        }
    }
}

// Gives (is group, name) for each checked item, in list order.
std::vector<std::pair<bool, std::string>> TServiceEditPages::CheckedContacts() const {
    std::vector<std::pair<bool, std::string>> out;
    for (int i = 0; i < contacts_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = contacts_->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked) {
            out.emplace_back(item->data(0, kGroupRole).toBool(), item->text(0).toStdString());
        }
    }
    return out;
}

// ---- Reset, load, collect ------------------------------------------------------------------

void TServiceEditPages::Reset() {
    // With auto-exclusive on, Qt will not uncheck the checked button of a group. It is switched
    // off for the call so that no method is left checked.
    for (QRadioButton* r : {byHourly_, byDaily_, byMinutely_}) {
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
    // Index 0 is "Please select" in each of these lists.
    for (QComboBox* c : {hourlyMinute_, dailyHour_, dailyMinute_, minutely_}) {
        c->setCurrentIndex(0);
    }
    ScheduleChanged();
    status_->setCurrentIndex(0);
    title_->clear();
    for (TFrameServiceForm* f : frameList_) {
        f->Reset();
    }
    // Also refreshes the frame stack and the TLS page for "URL".
    SelectType("URL");
    sslEnable_->setChecked(false);
    sslMethod_->setCurrentIndex(0);
    sslMode_->setCurrentIndex(0);
    for (QLineEdit* e : {sslCert_, sslKey_, sslRoot_, sslDepth_, sslDirs_, sslCipher_}) {
        e->clear();
    }
    for (QCheckBox* b : {sslPeer_, sslFail_, sslOnce_}) {
        b->setChecked(false);
    }
    SslEnableChanged();
    for (QCheckBox* b : failure_) {
        b->setChecked(false);
    }
    for (QCheckBox* b : recovery_) {
        b->setChecked(false);
    }
    consErrors_->setCurrentIndex(0);
    // Index 1 is "keep on sending until service recover".
    keepOnSending_->setCurrentIndex(1);
    resetTo_->setCurrentIndex(0);
    snmpVersion_->setCurrentIndex(0);
    snmpOid_->clear();
    snmpCommunity_->setCurrentIndex(0);
    // The editable text is set too, since the edit line can differ from the current item.
    snmpCommunity_->setEditText("public");
    snmpEnterprise_->clear();
    SnmpVersionChanged();
    facility_->setCurrentIndex(0);
    severity_->setCurrentIndex(0);
    AlarmTabsChanged();
    alarmTabs_->setCurrentIndex(0);
}

// Text not in the list leaves the current selection unchanged.
static void SelectText(QComboBox* c, const std::string& text) {
    const int i = c->findText(QString::fromStdString(text));
    if (i >= 0) {
        c->setCurrentIndex(i);
    }
}

// Only the fields the row selects are written. An unknown `schedule_by`, `ssl_enable` not set, or
// SNMP version 2 leave those widgets as they were, so they hold defaults only after `Reset`.
void TServiceEditPages::Load(const ServiceRow& row) {
    const std::string& by = row.Get("schedule_by");
    if (by == kScheduleHourly) {
        byHourly_->setChecked(true);
        SelectText(hourlyMinute_, row.Get("schedule_minute"));
    } else if (by == kScheduleDaily) {
        byDaily_->setChecked(true);
        SelectText(dailyHour_, row.Get("schedule_hour"));
        SelectText(dailyMinute_, row.Get("schedule_minute"));
    } else if (by == kScheduleMinutely) {
        byMinutely_->setChecked(true);
        // Stored as two digits or as written; the list holds "1" .. "30".
        SelectText(minutely_, std::to_string(row.GetInt("schedule_minute", 0)));
    }
    ScheduleChanged();
    SelectText(status_, row.Get("status"));
    title_->setText(QString::fromStdString(row.Get("title")));

    SelectType(QString::fromStdString(row.Get("service")));
    // This must follow `SelectType`, so that `CurrentFrame` is the frame of the row's type.
    CurrentFrame()->Load(row);

    if (row.GetYes("ssl_enable")) {
        sslEnable_->setChecked(true);
        // Out-of-range stored values select index 0.
        const long long m = row.GetInt("ssl_method", 0), mode = row.GetInt("ssl_mode", 0);
        sslMethod_->setCurrentIndex(m >= 0 && m < 4 ? static_cast<int>(m) : 0);
        sslMode_->setCurrentIndex(mode >= 0 && mode < 4 ? static_cast<int>(mode) : 0);
        sslCert_->setText(QString::fromStdString(row.Get("ssl_cert_file")));
        sslKey_->setText(QString::fromStdString(row.Get("ssl_key_file")));
        sslRoot_->setText(QString::fromStdString(row.Get("ssl_root_cert_file")));
        sslCipher_->setText(QString::fromStdString(row.Get("ssl_cipher_list")));
        sslDepth_->setText(QString::fromStdString(row.Get("ssl_verify_depth")));
        sslDirs_->setText(QString::fromStdString(row.Get("ssl_verify_dirs")));
        sslPeer_->setChecked(row.GetYes("ssl_peer"));
        sslOnce_->setChecked(row.GetYes("ssl_once"));
        sslFail_->setChecked(row.GetYes("ssl_fail"));
    }
    SslEnableChanged();

    for (int i = 0; i < kAlarmMethods; ++i) {
        failure_[i]->setChecked(row.GetYes(kAlarmColumns[i]));
        recovery_[i]->setChecked(row.GetYes(std::string("recovery_") + kAlarmColumns[i]));
    }
    const long long cons = row.GetInt("no_of_cons_alarm", 1);
    // A stored 5 selects index 4, "5"; anything outside 1 to 999 selects "1".
    consErrors_->setCurrentIndex(cons >= 1 && cons <= 999 ? static_cast<int>(cons - 1) : 0);
    const long long keep = row.GetInt("keep_on_sending", 1);
    keepOnSending_->setCurrentIndex(keep >= 0 && keep <= 10 ? static_cast<int>(keep) : 1);
    SelectText(facility_, row.Get("alarm_syslog_facility"));
    // A stored name outside the list is shown as "Error", the severity its alarms are sent with.
    if (severity_->findText(QString::fromStdString(row.Get("alarm_syslog_severity"))) >= 0) {
        SelectText(severity_, row.Get("alarm_syslog_severity"));
    } else {
        SelectText(severity_, "Error");
    }
    const long long version = row.GetInt("alarm_snmp_version", 1);
    // A version outside 1 to 3 shows as version 1, but the two fields below are filled only for a
    // stored 1 or 3.
    snmpVersion_->setCurrentIndex(version >= 1 && version <= 3 ? static_cast<int>(version - 1) : 0);
    snmpOid_->setText(QString::fromStdString(row.Get("alarm_snmp_trap_oid")));
    // This runs before the texts are set, so the labels, echo mode and length caps already match
    // the version.
    SnmpVersionChanged();
    if (version == 3) {
        snmpCommunity_->setEditText(QString::fromStdString(row.Get("alarm_snmp_trap_username")));
        snmpEnterprise_->setText(QString::fromStdString(row.Get("alarm_snmp_trap_password")));
    } else if (version == 1) {
        snmpCommunity_->setEditText(QString::fromStdString(row.Get("alarm_snmp_trap_community")));
        snmpEnterprise_->setText(QString::fromStdString(row.Get("alarm_snmp_trap_enterprise")));
    }
    AlarmTabsChanged();
}

// Starts by giving every column except `id`, `service_status` and `last_access` a default ("0" for
// numeric columns, otherwise empty), then overwrites what the pages hold. Columns nobody sets keep
// those defaults.
ServiceRow TServiceEditPages::Collect() const {
    ServiceRow row;
    for (const std::string& c : ServiceRow::ColumnNames()) {
        if (c != "id" && c != "service_status" && c != "last_access") {
            row.Set(c, IsNumericServiceColumn(c) ? "0" : "");
        }
    }
    const QString type = ServiceType();
    row.Set("service", type.toStdString());
    row.Set("status", status_->currentText().toStdString());
    row.Set("title", title_->text().toStdString());
    if (byHourly_->isChecked()) {
        row.Set("schedule_by", kScheduleHourly);
        // Hourly and minutely schedules store the hour as "00".
        row.Set("schedule_hour", "00");
        row.Set("schedule_minute", hourlyMinute_->currentText().toStdString());
    } else if (byDaily_->isChecked()) {
        row.Set("schedule_by", kScheduleDaily);
        row.Set("schedule_hour", dailyHour_->currentText().toStdString());
        row.Set("schedule_minute", dailyMinute_->currentText().toStdString());
    } else {
        row.Set("schedule_by", kScheduleMinutely);
        row.Set("schedule_hour", "00");
        row.Set("schedule_minute", minutely_->currentText().toStdString());
    }
    // The shown text is the count itself, for example "3".
    row.Set("no_of_cons_alarm", consErrors_->currentText().toStdString());
    row.Set("current_no_of_cons_alarm", "0");
    row.Set("reset_to_zero", resetTo_->currentText().toStdString());
    row.Set("keep_on_sending", std::to_string(keepOnSending_->currentIndex()));

    // The frame writes its own columns; for URL the `ip` it wrote is then passed through
    // `NormaliseHost`.
    CurrentFrame()->Store(row);
    if (type == "URL") {
        row.Set("ip", NormaliseHost(row.Get("ip")));
    }

    for (int i = 0; i < kAlarmMethods; ++i) {
        row.Set(kAlarmColumns[i], YesNo(failure_[i]->isChecked()));
        row.Set(std::string("recovery_") + kAlarmColumns[i], YesNo(recovery_[i]->isChecked()));
    }
    row.Set("alarm_syslog_facility", facility_->currentText().toStdString());
    row.Set("alarm_syslog_severity", severity_->currentText().toStdString());
    const int version = snmpVersion_->currentIndex() + 1;
    row.Set("alarm_snmp_version", std::to_string(version));
    row.Set("alarm_snmp_trap_oid", snmpOid_->text().toStdString());
    // Version 1 fills community and enterprise, version 3 fills username and password, and version
    // 2 leaves all four empty.
    const std::string first = version == 2 ? "" : snmpCommunity_->currentText().toStdString();
    const std::string second = version == 2 ? "" : snmpEnterprise_->text().toStdString();
    row.Set("alarm_snmp_trap_community", version == 1 ? first : "");
    row.Set("alarm_snmp_trap_enterprise", version == 1 ? second : "");
    row.Set("alarm_snmp_trap_username", version == 3 ? first : "");
    row.Set("alarm_snmp_trap_password", version == 3 ? second : "");

    row.Set("ssl_enable", YesNo(sslEnable_->isChecked()));
    row.Set("ssl_method", std::to_string(sslMethod_->currentIndex()));
    row.Set("ssl_mode", std::to_string(sslMode_->currentIndex()));
    row.Set("ssl_cert_file", sslCert_->text().toStdString());
    row.Set("ssl_key_file", sslKey_->text().toStdString());
    row.Set("ssl_root_cert_file", sslRoot_->text().toStdString());
    row.Set("ssl_cipher_list", sslCipher_->text().toStdString());
    // The depth is passed through `IntegerText`, not stored as typed.
    row.Set("ssl_verify_depth", IntegerText(sslDepth_->text()));
    row.Set("ssl_verify_dirs", sslDirs_->text().toStdString());
    // A WMI frame has its own box for the verification of an https:// computer.
    if (!CurrentFrame()->FieldWidget("ssl_peer")) {
        row.Set("ssl_peer", YesNo(sslPeer_->isChecked()));
    }
    row.Set("ssl_once", YesNo(sslOnce_->isChecked()));
    row.Set("ssl_fail", YesNo(sslFail_->isChecked()));
    return row;
}

// Builds a list with no repeats in a fixed order: the base columns, then the current frame's
// columns that are new, then the failure and recovery columns of methods 0 to 5, then the syslog,
// SNMP, TLS and webhook columns. `status` and `current_no_of_cons_alarm`, which `Collect` sets,
// are not among them.
std::vector<std::string> TServiceEditPages::UpdateColumns() const {
    std::vector<std::string> cols = {
        "service", "ip", "port", "title", "auth_type", "tls_type", "username", "password",
        "schedule_by", "schedule_hour", "schedule_minute", "no_of_cons_alarm", "reset_to_zero",
        "keep_on_sending", "timeout", "read_timeout"};
    for (const std::string& c : CurrentFrame()->Columns()) {
        if (std::find(cols.begin(), cols.end(), c) == cols.end()) {
            cols.push_back(c);
        }
    }
    // Methods 0 to 5 are Email through SNPP; Webhook, index 6, and its recovery column come in
    // through the last loop.
    for (int i = 0; i < 6; ++i) {
        cols.push_back(kAlarmColumns[i]);
    }
    for (int i = 0; i < 6; ++i) {
        cols.push_back(std::string("recovery_") + kAlarmColumns[i]);
    }
    for (const char* c :
         {"alarm_syslog_facility", "alarm_syslog_severity", "alarm_snmp_version",
          "alarm_snmp_trap_oid", "alarm_snmp_trap_community", "alarm_snmp_trap_enterprise",
          "alarm_snmp_trap_username", "alarm_snmp_trap_password", "ssl_enable", "ssl_method",
          "ssl_mode", "ssl_cert_file", "ssl_key_file", "ssl_root_cert_file", "ssl_cipher_list",
          "ssl_verify_depth", "ssl_verify_dirs", "ssl_peer", "ssl_once", "ssl_fail",
          "alarm_webhook", "recovery_alarm_webhook"}) {
        if (std::find(cols.begin(), cols.end(), c) == cols.end()) {
            cols.push_back(c);
        }
    }
    return cols;
}

} // namespace velmora
