/*
 * Builds and runs the Options dialog, which edits the shared InitSettings through four tabs of
 * fields, a button row and a status bar. Each show made by the program loads the fields from
 * InitSettings and starts the main window's updating status. Apply checks the fields in a fixed
 * order and refuses the first bad one with a message, bringing its tab forward. Only when every
 * check passes does it write the values back, install or remove the service as its check box says,
 * and save the file. Apply starts disabled; a focus-in event reaching the filter or a picked path
 * enables it, and Default only refills the fields.
 */
#include "TFormSettings.h"

#include "ConsoleHost.h"
#include "Dialogs.h"
#include "SettingsFormsSupport.h"

#include "foundation/InitSettings.h"
#include "service/ServiceControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velmora {

using settingsforms::FromUtf8;
using settingsforms::Utf8;

namespace {

// Builds a choice of the whole numbers 1 to 999 in order, so entry index i holds i + 1; SelectDay
// and the day lambda in TntButtonOKClick rely on that offset, e.g. value 7 is index 6. The popup
// lists 15 entries at a time.
QComboBox* DayChoice(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    for (int i = 1; i <= 999; ++i) c->addItem(QString::number(i));
    c->setMaxVisibleItems(15);
    return c;
}

// Selects the entry equal to the value; a value outside 1..999 leaves no selection.
void SelectDay(QComboBox* c, int value) { c->setCurrentIndex(value >= 1 && value <= 999 ? value - 1 : -1); }

// Creates a line edit with the given object name; the form layout it is later added to reparents
// it into its group box.
QLineEdit* Edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// Same as Edit, for a check box with a caption.
QCheckBox* Box(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

// Builds the four pages in the order General, Concurrent Services, Database Connection, Alarm Msg
// Backup, so they are tabs 0 to 3. No values are loaded here: FormShow fills the fields when the
// dialog is shown.
TFormSettings::TFormSettings(ConsoleHost* host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("TntPageControl"));
    tabs_->setUsesScrollButtons(false);   // every tab caption in full

    // General
    auto* general = new QWidget;
    general->setObjectName(QStringLiteral("TntTabSheetGeneral"));
    // Index 0 is Yes and index 1 is No; FormShow and Apply map InitStart true to index 0 and false
    // to index 1.
    initStart_ = new QComboBox(general);
    initStart_->setObjectName(QStringLiteral("TntComboBoxInitStart"));
    initStart_->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
    runAsService_ = Box(general, "TntCheckBoxRunAsService", QStringLiteral("Run as window tray"));
    runAsWinService_ = Box(general, "TntCheckBoxRunAsWinService", QStringLiteral("Run as window service"));
    auto* settingsBox = new QGroupBox(QStringLiteral("Settings"), general);
    auto* sf = new QFormLayout(settingsBox);
    sf->addRow(QStringLiteral("Initial start"), initStart_);
    sf->addRow(runAsService_);
    sf->addRow(runAsWinService_);
    logFilename_ = Edit(general, "TntEditSysLogFilename");
    logHouseKeep_ = DayChoice(general, "TntComboBoxSysLogHouseKeepDay");
    auto* logBox = new QGroupBox(QStringLiteral("System Log"), general);
    auto* lf = new QFormLayout(logBox);
    lf->addRow(QStringLiteral("Filename"), logFilename_);
    lf->addRow(QStringLiteral("House keep day"), logHouseKeep_);
    // This reuses the 1..999 choice, but it holds ShowLogItem, a count of log entries rather than
    // days.
    numberOfLogs_ = DayChoice(general, "TntComboBoxNumberOfLogs");
    auto* alarmBox = new QGroupBox(QStringLiteral("Alarm Message"), general);
    auto* af = new QFormLayout(alarmBox);
    af->addRow(QStringLiteral("Number of Logs"), numberOfLogs_);
    auto* gl = new QVBoxLayout(general);
    gl->addWidget(settingsBox);
    gl->addWidget(logBox);
    gl->addWidget(alarmBox);
    gl->addStretch();
    tabs_->addTab(general, QStringLiteral("General"));

    // Concurrent Services
    auto* concurrent = new QWidget;
    concurrent->setObjectName(QStringLiteral("TntTabSheetConcurrent"));
    maxConcurrent_ = Edit(concurrent, "TntEditMaxConcurrent");
    noQueuing_ = Edit(concurrent, "TntEditNoQueuing");
    queuingTime_ = Edit(concurrent, "TntEditQueuingTime");
    auto* poolBox = new QGroupBox(QStringLiteral("Settings"), concurrent);
    auto* pf = new QFormLayout(poolBox);
    pf->addRow(QStringLiteral("Max Concurrent Services *"), maxConcurrent_);
    pf->addRow(QStringLiteral("No. of Queuing Services *"), noQueuing_);
    // The edit and its unit label share one form row.
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(queuingTime_);
    timeRow->addWidget(new QLabel(QStringLiteral("s"), concurrent));
    pf->addRow(QStringLiteral("Service Queuing Time *"), timeRow);
    auto* cl = new QVBoxLayout(concurrent);
    cl->addWidget(poolBox);
    cl->addStretch();
    tabs_->addTab(concurrent, QStringLiteral("Concurrent Services"));

    // Database Connection
    auto* database = new QWidget;
    database->setObjectName(QStringLiteral("TntTabSheetDatabase"));
    host_Edit_ = Edit(database, "TntEditHost");
    port_ = Edit(database, "TntEditPort");
    username_ = Edit(database, "TntEditUsername");
    password_ = Edit(database, "TntEditPassword");
    // Only the display is masked; the text is read and saved as typed.
    password_->setEchoMode(QLineEdit::Password);
    auto* dbBox = new QGroupBox(QStringLiteral("Database Connection"), database);
    auto* df = new QFormLayout(dbBox);
    df->addRow(QStringLiteral("Host *"), host_Edit_);
    df->addRow(QStringLiteral("Port *"), port_);
    df->addRow(QStringLiteral("Username"), username_);
    df->addRow(QStringLiteral("Password"), password_);
    auto* note = new QLabel(
        QStringLiteral("Note : After saving the database connection values, it will be effective when startup next time."),
        database);
    note->setWordWrap(true);
    auto* dl = new QVBoxLayout(database);
    dl->addWidget(dbBox);
    dl->addWidget(note);
    dl->addStretch();
    tabs_->addTab(database, QStringLiteral("Database Connection"));

    // Alarm Msg Backup
    auto* backup = new QWidget;
    backup->setObjectName(QStringLiteral("TntTabSheetBackup"));
    fileEnable_ = Box(backup, "TntCheckBoxFileEnable", QStringLiteral("Enable"));
    filePath_ = Edit(backup, "TntEditFilePath");
    // Read-only, so the path comes only from the "..." button, the stored value or the default,
    // never from typing.
    filePath_->setReadOnly(true);
    filePathButton_ = new QPushButton(QStringLiteral("..."), backup);
    filePathButton_->setObjectName(QStringLiteral("TntButtonFilePath"));
    fileName_ = Edit(backup, "TntEditFileName");
    fileHouseKeep_ = DayChoice(backup, "TntComboBoxFileHouseKeepDay");
    auto* fileBox = new QGroupBox(QStringLiteral("File Details"), backup);
    auto* ff = new QFormLayout(fileBox);
    ff->addRow(fileEnable_);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(filePath_, 1);
    pathRow->addWidget(filePathButton_);
    ff->addRow(QStringLiteral("File Path"), pathRow);
    ff->addRow(QStringLiteral("Filename"), fileName_);
    ff->addRow(QStringLiteral("House Keep Day"), fileHouseKeep_);
    dbEnable_ = Box(backup, "TntCheckBoxDBEnable", QStringLiteral("Enable"));
    dbType_ = new QComboBox(backup);
    dbType_->setObjectName(QStringLiteral("TntComboBoxDBType"));
    // This is the only entry and FormShow and Default both select index 0, so Apply stores this
    // text as AlarmMsgDBType.
    dbType_->addItem(QStringLiteral("MySQL"));
    dbHouseKeep_ = DayChoice(backup, "TntComboBoxDBHouseKeepDay");
    auto* dbDetails = new QGroupBox(QStringLiteral("Database Details"), backup);
    auto* bf = new QFormLayout(dbDetails);
    bf->addRow(dbEnable_);
    bf->addRow(QStringLiteral("Database Type"), dbType_);
    bf->addRow(QStringLiteral("House keep day"), dbHouseKeep_);
    auto* bl = new QVBoxLayout(backup);
    bl->addWidget(fileBox);
    bl->addWidget(dbDetails);
    bl->addStretch();
    tabs_->addTab(backup, QStringLiteral("Alarm Msg Backup"));

    // Both boxes re-run the whole enable pass, which reads both boxes, so one toggle cannot leave
    // the other group's state stale.
    connect(fileEnable_, &QCheckBox::toggled, this, &TFormSettings::EnableBackupFields);
    connect(dbEnable_, &QCheckBox::toggled, this, &TFormSettings::EnableBackupFields);
    connect(filePathButton_, &QPushButton::clicked, this, &TFormSettings::TntButtonPathClick);

    ok_ = settingsforms::NewButton(this, QStringLiteral("Apply"), "TntButtonOK");
    ok_->setToolTip(QStringLiteral("Click to save the settings"));
    cancel_ = settingsforms::NewButton(this, QStringLiteral("Cancel"), "TntButtonCancel");
    cancel_->setToolTip(QStringLiteral("Click to cancel changes and close the window"));
    default_ = settingsforms::NewButton(this, QStringLiteral("Default"), "TntButtonDefault");
    default_->setToolTip(QStringLiteral("Click to reset the settings to default"));
    // The bool returned by TntButtonOKClick is dropped on a click.
    connect(ok_, &QPushButton::clicked, this, [this] { TntButtonOKClick(); });
    connect(cancel_, &QPushButton::clicked, this, &TFormSettings::TntButtonCancelClick);
    connect(default_, &QPushButton::clicked, this, &TFormSettings::TntButtonDefaultClick);
    // Return applies; it never presses "Default" (which would store the defaults).
    settingsforms::SetReturnButton(this, ok_, {default_});
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(default_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    status_ = settingsforms::NewStatusBar(this, "TntStatusBar");

    auto* top = new QVBoxLayout(this);
    top->addWidget(tabs_, 1);
    top->addLayout(buttons);
    top->addWidget(status_);
    resize(520, 440);

    // Entering any control enables "Apply".
    settingsforms::WatchFocus(this, this, {ok_, cancel_, default_});
    // Apply starts disabled; FormShow disables it again on each programmatic show.
    ok_->setEnabled(false);
}

// Any focus-in event that reaches this filter enables Apply. The event is then passed on
// unchanged, so normal focus handling continues.
bool TFormSettings::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) ok_->setEnabled(true);
    return QDialog::eventFilter(watched, event);
}

void TFormSettings::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Non-spontaneous shows come from the program, not from the window system restoring the
    // window. The fields are therefore reloaded only then, and a restore keeps the user's edits.
    if (!e->spontaneous()) {
        FormShow();
        // The first focus goes to a button, so opening leaves "Apply" disabled.
        cancel_->setFocus();
    }
}

void TFormSettings::Status(const QString& text) { settingsforms::ShowStatus(host_, status_, text); }

// The file group's path, button, name and house-keep day follow the file box; only the DB
// house-keep day follows the DB box, and the DB type choice stays enabled. The day check in Apply
// skips disabled choices.
void TFormSettings::EnableBackupFields() {
    const bool file = fileEnable_->isChecked();
    filePath_->setEnabled(file);
    filePathButton_->setEnabled(file);
    fileName_->setEnabled(file);
    fileHouseKeep_->setEnabled(file);
    dbHouseKeep_->setEnabled(dbEnable_->isChecked());
}

// Loads every field from the current InitSettings and clears applied_, so Applied() reports only
// an Apply made during this showing. A stored day outside 1..999 leaves its choice with no
// selection. EnableBackupFields runs after the check boxes are set, and Apply is disabled after
// all fields are filled.
void TFormSettings::FormShow() {
    const TInitSettings& s = InitSettings();
    applied_ = false;
    initStart_->setCurrentIndex(s.InitStart ? 0 : 1);
    runAsService_->setChecked(s.RunAsService);
    runAsWinService_->setChecked(s.RunAsWinService);
    logFilename_->setText(FromUtf8(s.SystemLogFilename));
    SelectDay(logHouseKeep_, s.SystemLogHouseKeepDay);
    SelectDay(numberOfLogs_, s.ShowLogItem);
    maxConcurrent_->setText(QString::number(s.NoConcurrentAlarm));
    noQueuing_->setText(QString::number(s.NoQueuingAlarm));
    queuingTime_->setText(QString::number(s.QueningSecond));
    host_Edit_->setText(FromUtf8(s.Host));
    port_->setText(FromUtf8(s.Port));
    username_->setText(FromUtf8(s.DBUsername));
    password_->setText(FromUtf8(s.DBPassword));
    fileEnable_->setChecked(s.AlarmMsgFileEnable);
    filePath_->setText(FromUtf8(s.AlarmMsgFilenamePath));
    fileName_->setText(FromUtf8(s.AlarmMsgFilename));
    SelectDay(fileHouseKeep_, s.AlarmMsgFileHouseKeepDay);
    dbEnable_->setChecked(s.AlarmMsgDBEnable);
    dbType_->setCurrentIndex(0);
    SelectDay(dbHouseKeep_, s.AlarmMsgDBHouseKeepDay);
    EnableBackupFields();
    ok_->setEnabled(false);
    updating_.Begin(QStringLiteral("Updating the settings."));
}

// Walks up from the field through its parents until one is a page of tabs_, then brings that tab
// forward before focusing the field. Example: port_ sits in the Database Connection group box,
// whose parent is the database page, so tab 2 is shown. If no ancestor is a page, the current tab
// stays.
void TFormSettings::Refuse(const QString& text, QWidget* field) {
    dialogs::Information(this, text);
    for (QWidget* w = field; w != nullptr; w = w->parentWidget()) {
        const int index = tabs_->indexOf(w);
        if (index >= 0) {
            tabs_->setCurrentIndex(index);
            break;
        }
    }
    field->setFocus();
}

// Each check stops at the first failure, so InitSettings, the service registration and the file
// change only after every check has passed. The checks run in this order: the three pool numbers,
// the host, the port, the file path when file backup is on, then each enabled day choice.
bool TFormSettings::TntButtonOKClick() {
    // arg() fills %1 with the field's display name, e.g. "Database Port is invalid integer or
    // empty."
    const QString invalid = QStringLiteral("%1 is invalid integer or empty.");
    const QString empty = QStringLiteral("%1 field is empty.");
    struct IntCheck {
        QLineEdit* field;
        const char* name;
    };
    for (const IntCheck& c : {IntCheck{maxConcurrent_, "Max Concurrent Alarms"},
                              IntCheck{noQueuing_, "No. of Queuing Alarms"},
                              IntCheck{queuingTime_, "Alarm Queuing Time"}}) {
        if (!settingsforms::IsInteger(c.field->text())) {
            Refuse(invalid.arg(QString::fromLatin1(c.name)), c.field);
            return false;
        }
    }
    if (host_Edit_->text().isEmpty()) {
        Refuse(empty.arg(QStringLiteral("Database Host")), host_Edit_);
        return false;
    }
    if (!settingsforms::IsPort(port_->text())) {
        Refuse(invalid.arg(QStringLiteral("Database Port")), port_);
        return false;
    }
    // An empty path is refused only while file backup is enabled; a disabled group may keep an
    // empty path.
    if (fileEnable_->isChecked() && filePath_->text().isEmpty()) {
        Refuse(empty.arg(QStringLiteral("Alarm Msg File Path")), filePath_);
        return false;
    }
    // A day or count choice without a selection (a stored value outside 1..999) cannot be
    // applied: it is refused here, before anything is written. A disabled backup group's
    // choice keeps its stored value.
    struct DayCheck {
        QComboBox* field;
        const char* name;
    };
    for (const DayCheck& c : {DayCheck{logHouseKeep_, "System Log House Keep Day"},
                              DayCheck{numberOfLogs_, "Number of Logs"},
                              DayCheck{fileHouseKeep_, "Alarm Msg File House Keep Day"},
                              DayCheck{dbHouseKeep_, "Alarm Msg DB House Keep Day"}}) {
        if (c.field->isEnabled() && c.field->currentIndex() < 0) {
            Refuse(invalid.arg(QString::fromLatin1(c.name)), c.field);
            return false;
        }
    }

    TInitSettings& s = InitSettings();
    // Maps a selection back to its value, e.g. index 6 gives 7. With no selection it returns the
    // old value, which only a disabled choice can reach here, since enabled ones were checked
    // above.
    auto day = [](QComboBox* c, int old) { return c->currentIndex() < 0 ? old : c->currentIndex() + 1; };
    s.InitStart = initStart_->currentIndex() == 0;
    s.RunAsService = runAsService_->isChecked();
    s.RunAsWinService = runAsWinService_->isChecked();
    // The service is installed when the box is checked and removed when it is not, on every Apply.
    // This happens before the file is saved, so it takes effect even if the save then fails.
    if (s.RunAsWinService)
        InstallWinService("VelmoraPro", "VelmoraPro", s.ServiceExePath);
    else
        RemoveWinService("VelmoraPro");
    s.SystemLogFilename = Utf8(logFilename_->text());
    s.SystemLogHouseKeepDay = day(logHouseKeep_, s.SystemLogHouseKeepDay);
    s.AlarmMsgFileEnable = fileEnable_->isChecked();
    s.AlarmMsgFilenamePath = Utf8(filePath_->text());
    s.AlarmMsgFilename = Utf8(fileName_->text());
    s.AlarmMsgFileHouseKeepDay = day(fileHouseKeep_, s.AlarmMsgFileHouseKeepDay);
    s.AlarmMsgDBEnable = dbEnable_->isChecked();
    s.AlarmMsgDBType = Utf8(dbType_->currentText());
    s.AlarmMsgDBHouseKeepDay = day(dbHouseKeep_, s.AlarmMsgDBHouseKeepDay);
    s.Host = Utf8(host_Edit_->text());
    s.Port = Utf8(port_->text());
    s.DBUsername = Utf8(username_->text());
    s.DBPassword = Utf8(password_->text());
    s.ShowLogItem = day(numberOfLogs_, s.ShowLogItem);
    s.NoConcurrentAlarm = maxConcurrent_->text().trimmed().toInt();
    s.NoQueuingAlarm = noQueuing_->text().trimmed().toInt();
    s.QueningSecond = queuingTime_->text().trimmed().toInt();
    // This is set once InitSettings holds the new values and before the save, so Applied() is true
    // even when the save below fails.
    applied_ = true;
    // A file that could not be written has been reported (ERR00203); no "saved" then.
    if (!CheckConfDir() || !SaveSettings(ProgramVariant::Console)) return false;
    Status(QStringLiteral("Option settings saved."));
    // Apply is disabled again, so a second press first needs a new focus-in or a picked path.
    ok_->setEnabled(false);
    return true;
}

// Fills the fields with defaults without touching InitSettings; nothing is stored until Apply. The
// default backup path is the current LogDir.
void TFormSettings::TntButtonDefaultClick() {
    initStart_->setCurrentIndex(0);
    runAsService_->setChecked(false);
    runAsWinService_->setChecked(false);
    logFilename_->setText(QStringLiteral("system_"));
    SelectDay(logHouseKeep_, 7);
    host_Edit_->setText(QStringLiteral("localhost"));
    port_->setText(QStringLiteral("3306"));
    username_->setText(QStringLiteral("root"));
    password_->clear();
    SelectDay(numberOfLogs_, 100);
    fileEnable_->setChecked(false);
    filePath_->setText(FromUtf8(InitSettings().LogDir));
    fileName_->setText(QStringLiteral("AlarmMsg_"));
    SelectDay(fileHouseKeep_, 7);
    dbType_->setCurrentIndex(0);
    SelectDay(dbHouseKeep_, 7);
    EnableBackupFields();
    // After the enable pass, the DB house-keep choice is disabled whatever the DB box shows. Apply
    // then skips its day check but still writes its selection, 7.
    dbHouseKeep_->setEnabled(false);
    maxConcurrent_->setText(QStringLiteral("500"));
    noQueuing_->setText(QStringLiteral("1000"));
    queuingTime_->setText(QStringLiteral("600"));
    status_->showMessage(QStringLiteral(
        "Reset the settings to default. Please click OK to save the settings, or Cancel to cancel the changes."));
}

// Closes without writing anything; when a host is present, its status bar gets a cancel message.
void TFormSettings::TntButtonCancelClick() {
    if (host_ != nullptr) host_->ShowStatus(QStringLiteral("Updating option settings cancel."));
    close();
}

void TFormSettings::TntButtonPathClick() {
    // A folder is what is wanted: the dialog picks one, starting in the folder shown (the
    // log folder when none is); a file chosen instead gives its folder.
    QString start = filePath_->text().trimmed();
    // An empty text, or one that is not an existing folder, falls back to LogDir as the dialog's
    // starting folder.
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QString::fromStdString(InitSettings().LogDir);
    const QString chosen =
        dialogs::ExistingDirectory(this, QStringLiteral("Please select the backup SysLog file path."), start);
    // An empty result changes neither the field nor Apply.
    if (chosen.isEmpty()) return;
    QString dir = QFileInfo(chosen).isDir() ? chosen : QFileInfo(chosen).absolutePath();
    // A slash is added only when missing, e.g. /var/log becomes /var/log/ while /var/log/ is kept.
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    filePath_->setText(dir);
    // Setting the text from code does not enable Apply, so it is enabled here.
    ok_->setEnabled(true);
}

} // namespace velmora
