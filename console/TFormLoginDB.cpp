/*
 * Shows a login dialog that collects the host, port and credentials, prefilled from the init
 * settings, writes them back on Connect and then tests whether the server can be reached. The test
 * runs on a detached worker thread, so the dialog keeps painting and Cancel keeps working while a
 * silent server holds the connect. The worker posts its answer to the GUI thread through a queued
 * call. A QPointer and the attempt_ counter drop any answer that arrives for a deleted form or for
 * an attempt that Cancel has already ended. A reached server leads to the connect-or-create
 * sequence on db_, and on success the menu is told that the database is ready. While the dialog is
 * up, the menu's main controls stay disabled, and hideEvent enables them again.
 */
#include "TFormLoginDB.h"

#include "ActionStatus.h"
#include "SettingsFormsSupport.h"
#include "Dialogs.h"
#include "TFormMenu.h"

#include "foundation/InitSettings.h"
#include "foundation/Messages.h"
#include "foundation/SystemLog.h"
#include "store/ZUVOzedovUzivara.h"

#include <QApplication>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>

namespace velmora {

namespace {

const char* const kPatient = "Please be patient, it may take a few second for first start.";

// Puts the edit and a fixed 10-pixel label side by side. Required fields get a red star in the
// label. Unmarked fields get an empty label of the same width, so all four edits line up.
QWidget* FieldWithMark(QWidget* parent, QLineEdit* edit, bool marked) {
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(edit);
    auto* star = new QLabel(marked ? "*" : "", w);
    star->setStyleSheet("color: red;");
    star->setFixedWidth(10);
    l->addWidget(star);
    return w;
}

} // namespace

// CustomizeWindowHint clears the default title-bar buttons, so only the title hint listed here
// applies. The dialog also stays above the main window it blocks.
TFormLoginDB::TFormLoginDB(ZUVOzedovUzivara& db, TFormMenu* menu, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      db_(db), menu_(menu) {
    setObjectName("TFormLoginDB");
    setWindowTitle("Login Database");
    // menu_ may be null, and every use checks for that. The main controls stay off while this form
    // is shown, and hideEvent turns them back on.
    if (menu_ != nullptr) {
        menu_->SetMainControlsEnabled(false);
    }
    auto* layout = new QVBoxLayout(this);
    GroupBoxDatabase = new QGroupBox("Database Information", this);
    GroupBoxDatabase->setObjectName("GroupBoxDatabase");
    auto* form = new QFormLayout(GroupBoxDatabase);
    // The fields start with the values that just failed, so the user only has to correct them.
    const TInitSettings& s = InitSettings();
    EditHost = new QLineEdit(QString::fromStdString(s.Host), GroupBoxDatabase);
    EditHost->setObjectName("EditHost");
    EditPort = new QLineEdit(QString::fromStdString(s.Port), GroupBoxDatabase);
    EditPort->setObjectName("EditPort");
    EditUsername = new QLineEdit(QString::fromStdString(s.DBUsername), GroupBoxDatabase);
    EditUsername->setObjectName("EditUsername");
    EditPassword = new QLineEdit(QString::fromStdString(s.DBPassword), GroupBoxDatabase);
    EditPassword->setObjectName("EditPassword");
    EditPassword->setEchoMode(QLineEdit::Password);
    // Host and port carry the required mark. Username and password may stay empty.
    form->addRow("Host : ", FieldWithMark(GroupBoxDatabase, EditHost, true));
    form->addRow("Port : ", FieldWithMark(GroupBoxDatabase, EditPort, true));
    form->addRow("Username : ", FieldWithMark(GroupBoxDatabase, EditUsername, false));
    form->addRow("Password : ", FieldWithMark(GroupBoxDatabase, EditPassword, false));
    layout->addWidget(GroupBoxDatabase);
    for (const char* hint : {"Please make sure : ", "- Username and password are correct.",
                             "- MySQL has been installed in this machine.",
                             "- Or it can connect to other machine's MySQL."}) {
        layout->addWidget(new QLabel(hint, this));
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    TntButtonConnect = new QPushButton("Connect", this);
    TntButtonConnect->setObjectName("TntButtonConnect");
    TntButtonConnect->setDefault(true);
    TntButtonCancel = new QPushButton("Cancel", this);
    TntButtonCancel->setObjectName("TntButtonCancel");
    buttons->addWidget(TntButtonConnect);
    buttons->addWidget(TntButtonCancel);
    layout->addLayout(buttons);
    StatusBar = settingsforms::NewStatusBar(this, "StatusBar");
    busy_ = new QProgressBar(StatusBar);
    busy_->setObjectName("ProgressConnecting");
    busy_->setRange(0, 0); // moving without an end: the time a connect takes is unknown
    busy_->setMaximumWidth(90);
    busy_->setTextVisible(false);
    // The busy bar stays hidden until SetBusy(true) shows it.
    busy_->hide();
    StatusBar->addPermanentWidget(busy_);
    layout->addWidget(StatusBar);
    StatusBar->showMessage("Please input the valid connecting parameters.");
    connect(TntButtonConnect, &QPushButton::clicked, this, [this] { TntButtonConnectClick(); });
    connect(TntButtonCancel, &QPushButton::clicked, this, [this] { TntButtonCancelClick(); });
    settingsforms::SetReturnButton(this, TntButtonConnect);
    // onCancel is public, so a caller can replace it before Cancel runs. The default closes the
    // main window and ends the application's event loop with exit code 0.
    onCancel = [this] {
        if (menu_ != nullptr) {
            menu_->close();
        }
        QApplication::exit(0);
    };
    setMinimumWidth(400);
    adjustSize();
}

QString TFormLoginDB::StatusText() const { return StatusBar->currentMessage(); }

void TFormLoginDB::TntButtonConnectClick() {
    // The port is checked before anything is stored. An invalid or empty port only shows a message
    // and moves the focus, so the settings keep their old values.
    if (!settingsforms::IsPort(EditPort->text())) {
        dialogs::Information(this, QString::fromStdString(
                                       msg::Format("%s is invalid integer or empty.", "Database Port")));
        EditPort->setFocus();
        return;
    }
    // Returns while an attempt is under way. The disabled button already blocks clicks, but direct
    // calls also come through here.
    if (Connecting()) {
        return;
    }
    // The settings are written before the probe because ParamsFromSettings reads them. They stay
    // stored even when the attempt fails.
    TInitSettings& s = InitSettings();
    s.Host = EditHost->text().toStdString();
    s.Port = EditPort->text().trimmed().toStdString();
    s.DBUsername = EditUsername->text().toStdString();
    s.DBPassword = EditPassword->text().toStdString();
    // A silent server may keep a connect waiting for many seconds: the first contact is made
    // on a thread of its own while the form shows that it is busy and Cancel stays usable.
    const ConnectionParams database = ZUVOzedovUzivara::ParamsFromSettings(false);
    // Both parameter sets are built on the GUI thread and handed to the worker as copies, so the
    // worker never reads the settings.
    const ConnectionParams server = ZUVOzedovUzivara::ParamsFromSettings(true);
    // Each attempt gets a new number, which the worker carries back. Cancel, or a later Connect,
    // raises attempt_, so the answer of an older attempt no longer matches.
    const int attempt = ++attempt_;
    SetBusy(true);
    QPointer<TFormLoginDB> self(this);
    std::thread([self, attempt, database, server] {
        bool reached = false;
        std::string error;
        // The database parameters are tried first, then the server parameters. The first Open that
        // does not throw ends the loop with reached set. When both throw, error holds the text of
        // the second failure.
        for (const ConnectionParams& p : {database, server}) {
            try {
                // Each try uses its own probe object, which is destroyed at the end of the
                // iteration, so the worker never touches db_.
                ZUVOzedovUzivara probe;
                probe.Open(p);
                reached = true;
                break;
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        // The lambda is queued on qApp rather than on the form, so it still runs on the GUI thread
        // if the form has been deleted. The QPointer then reads null and nothing happens.
        QMetaObject::invokeMethod(
            qApp,
            [self, attempt, reached, error] {
                if (self && self->attempt_ == attempt) {
                    self->ProbeFinished(reached, error);
                }
            },
            Qt::QueuedConnection);
    }).detach();
}

// Connect and the fields are disabled but Cancel is not, so an attempt can always be ended. Only
// the start of an attempt sets a status text, and callers write their own text after
// SetBusy(false).
void TFormLoginDB::SetBusy(bool busy) {
    connecting_ = busy;
    busy_->setVisible(busy);
    TntButtonConnect->setEnabled(!busy);
    GroupBoxDatabase->setEnabled(!busy);
    if (busy) {
        StatusBar->showMessage(kConnecting);
    }
}

void TFormLoginDB::ProbeFinished(bool reached, const std::string& error) {
    SetBusy(false);
    if (!reached) {
        // The failure goes to the system log with its exception text. The user sees only the
        // status-bar message.
        WriteSystemLog(msg::WithError(msg::ERR00101, error), LogError);
        EditHost->setFocus();
        StatusBar->showMessage("The parameters are wrong, please input again.");
        return;
    }
    // The server answers: the connection of the console is made now, without a long wait.
    ConnectReachedServer();
}

// Runs on the GUI thread once the probe has reached the server. The slow first contact has already
// succeeded, so this connect is not expected to wait long.
void TFormLoginDB::ConnectReachedServer() {
    // The same connect-or-create sequence as the start-up; the engine is armed only when
    // it ends connected to velmoradb. The main window's notice lasts while the database is
    // made.
    ActionStatus creating = ActionStatus::On(static_cast<ConsoleHost*>(menu_));
    // The callback runs only when OpenAtStart calls it. It shows the patience text in the status
    // bar and in the main window's notice, then spins a local event loop for createWaitMs (1000 ms
    // by default) so that both texts are painted before the work goes on.
    const bool connected = db_.OpenAtStart([this, &creating] {
        StatusBar->showMessage(kPatient);
        creating.Begin(kPatient);
        QEventLoop wait;
        // The wait loop is the timer's context object, so quit is delivered to that loop and to no
        // other.
        QTimer::singleShot(createWaitMs, &wait, &QEventLoop::quit);
        wait.exec();
    });
    // creating lives until this method returns, so the notice begun in the callback stays up
    // through the rest of OpenAtStart.
    if (connected) {
        Connected();
    } else {
        EditHost->setFocus();
        StatusBar->showMessage("The parameters are wrong, please input again.");
    }
}

void TFormLoginDB::Connected() {
    // DatabaseReady marks the database open and restarts the engine's start timer, so the start
    // goes on without restarting the program.
    if (menu_ != nullptr) {
        menu_->DatabaseReady();
    }
    WriteSystemLog(std::string(msg::ApplicationStarts), LogInfo);
    // Hiding fires hideEvent, which gives the main controls back.
    hide();
}

void TFormLoginDB::TntButtonCancelClick() {
    // Cancel has two modes: during an attempt it ends only the attempt, and otherwise it ends the
    // console.
    if (Connecting()) {
        // Cancel ends the attempt only: its late answer is ignored and the form is usable.
        ++attempt_;
        SetBusy(false);
        StatusBar->showMessage(kConnectCanceled);
        return;
    }
    // The form is hidden before onCancel runs, so hideEvent has already re-enabled the menu when
    // the default handler closes it.
    hide();
    if (onCancel) {
        onCancel();
    }
}

// Escape and the close box act as Cancel: an attempt under way ends, otherwise the console
// ends as it cannot go on without its database.
void TFormLoginDB::reject() { TntButtonCancelClick(); }

// Every way the dialog disappears comes through here: Connected, Cancel, or a hide by the menu.
// The main controls therefore come back in each case.
void TFormLoginDB::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (menu_ != nullptr) {
        menu_->SetMainControlsEnabled(true);
    }
}

} // namespace velmora
