/*
 * Runs the seven-tab wizard that defines one new monitored service: a startup page, then six steps
 * whose pages mostly come from a shared TServiceEditPages, plus a connection-test page built here.
 * Only the startup tab and the current step are visible at a time. Next validates the page it
 * leaves and picks the next step, skipping the SSL step for types without TLS, and Back mirrors
 * that skip. The test builds a check from the entered values and runs it through an injected
 * runner, the engine's pool or a detached thread; a result is shown only if it belongs to the
 * pending check. Finish validates again, then stores the service, its post fields, contacts and
 * parent links.
 */
#include "console/TFormSetupScheduling.h"

#include "ScreenFit.h"
#include "SettingsFormsSupport.h"
#include "console/ConsoleHost.h"
#include "console/Dialogs.h"
#include "console/FormOpeners.h"
#include "console/ServiceSave.h"
#include "console/TFrameServiceForm.h"
#include "console/TDependsOnBox.h"
#include "console/TServiceEditPages.h"
#include "store/ServiceParents.h"

#include "checks/CheckBuilders.h"
#include "engine/MonitorEngine.h"
#include "engine/ResultRules.h"
#include "foundation/InitSettings.h"
#include "foundation/SystemLog.h"
#include "store/ServiceRecords.h"
#include "store/ValueTables.h"
#include "store/ZUVOzedovUzivara.h"

#include <QScrollArea>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <thread>

namespace velmora {

namespace {

// Holds the most recently constructed wizard. The QPointer turns null when that wizard is
// destroyed, so DeliverSetupResult, which has no wizard of its own, reaches either an open wizard
// or none.
QPointer<TFormSetupScheduling>& OpenWizard() {
    static QPointer<TFormSetupScheduling> w;
    return w;
}

// The captions are in tab order: index 0 is the startup page and index n is the page captioned
// Step n.
const char* const kTabCaptions[7] = {"Startup", "Step 1", "Step 2", "Step 3",
                                     "Step 4",  "Step 5", "Step 6"};

} // namespace

TFormSetupScheduling::TFormSetupScheduling(ConsoleHost* host, QWidget* parent)
    : QDialog(parent), host_(host) {
    setObjectName("TFormSetupScheduling");
    setWindowTitle("Setup New Service");
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    resize(900, 700);
    // Makes this wizard the one DeliverSetupResult hands results to; a later wizard replaces it.
    OpenWizard() = this;

    pages_ = new TServiceEditPages(this, true);
    // The depends-on box is appended to the service page, so it appears on Step 2.
    dependsOn_ = new TDependsOnBox(pages_->ServicePage());
    pages_->ServicePage()->layout()->addWidget(dependsOn_);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("PageControl");

    auto* startup = new QLabel(
        "<h3>Setup New Service</h3>"
        "<p>This wizard defines one monitored service in six steps:</p>"
        "<ol><li>Choose the schedule and describe the service.</li>"
        "<li>Choose the service type and enter its parameters.</li>"
        "<li>Configure the SSL settings.</li>"
        "<li>Test the connection.</li>"
        "<li>Choose the alarm methods.</li>"
        "<li>Choose the contact person(s) or group(s) to alarm.</li></ol>"
        "<p>Click Next to begin.</p>");
    startup->setObjectName("PageStartup");
    startup->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    startup->setWordWrap(true);
    startup->setMargin(12);

    auto* step4 = new QWidget;
    step4->setObjectName("PageTest");
    auto* v4 = new QVBoxLayout(step4);
    test_ = new QPushButton("Test connection", step4);
    test_->setObjectName("ButtonTestConnection");
    labelService_ = new QLabel("Service : ", step4);
    labelService_->setObjectName("LabelService");
    labelIp_ = new QLabel("IP : ", step4);
    labelIp_->setObjectName("LabelIP");
    labelPort_ = new QLabel("Port : ", step4);
    labelPort_->setObjectName("LabelPort");
    result_ = new QPlainTextEdit(step4);
    result_->setObjectName("MemoResult");
    result_->setReadOnly(true);
    // A test result belongs to the parameters it was run with: a change makes it stale.
    connect(pages_, &TServiceEditPages::Edited, result_, [this] { result_->clear(); });
    connect(pages_, &TServiceEditPages::TypeChosen, result_, [this] { result_->clear(); });
    auto* h4 = new QHBoxLayout;
    h4->addWidget(test_);
    h4->addStretch();
    v4->addLayout(h4);
    v4->addWidget(labelService_);
    v4->addWidget(labelIp_);
    v4->addWidget(labelPort_);
    v4->addWidget(result_, 1);

    // The order here fixes the tab indices that CurrentPage and GoTo compare with Startup..Step6,
    // so it must match kTabCaptions.
    QWidget* pages[7] = {startup, pages_->SchedulePage(), pages_->ServicePage(),
                         pages_->SslPage(), step4, pages_->AlarmPage(), pages_->ContactPage()};
    for (int i = 0; i < 7; ++i) {
        // Each page scrolls, so the wizard fits a small screen whatever its pages hold.
        tabs_->addTab(Scrolled(pages[i]), kTabCaptions[i]);
    }

    back_ = new QPushButton("< &Back", this);
    back_->setObjectName("ButtonBack");
    next_ = new QPushButton("&Next >", this);
    next_->setObjectName("ButtonNext");
    cancel_ = new QPushButton("&Cancel", this);
    cancel_->setObjectName("ButtonCancel");
    help_ = new QPushButton("&Help", this);
    help_->setObjectName("ButtonHelp");
    status_ = settingsforms::NewStatusBar(this, "StatusBar");

    auto* v = new QVBoxLayout(this);
    v->addWidget(tabs_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(help_);
    buttons->addStretch();
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addWidget(cancel_);
    v->addLayout(buttons);
    v->addWidget(status_);

    connect(next_, &QPushButton::clicked, this, [this] { TntButtonNextClick(); });
    connect(back_, &QPushButton::clicked, this, [this] { TntButtonBackClick(); });
    // Cancel rejects the dialog without saving; the finished handler below then drops any pending
    // test.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // A test run still under way when the wizard closes belongs to no session any more.
    connect(this, &QDialog::finished, this, [this] {
        pendingTest_ = nullptr;
        testing_.End();
    });
    connect(help_, &QPushButton::clicked, this, [this] { TntButtonHelpClick(); });
    connect(test_, &QPushButton::clicked, this, [this] { TntButtonTestClick(); });
    // Return moves on as "Next" does; no other button (Back, Test, Cancel) takes it.
    settingsforms::SetReturnButton(this, next_);
    // Tab clicks go through GoTo, so tab visibility, the button captions and Step 4's labels stay
    // consistent. A click outside any tab gives -1 and is ignored.
    connect(tabs_, &QTabWidget::tabBarClicked, this, [this](int index) {
        if (index >= 0) {
            GoTo(index);
        }
    });
    connect(pages_, &TServiceEditPages::StatusText, this, [this](const QString& t) { SetStatus(t); });
    connect(pages_, &TServiceEditPages::NewContactRequested, this, [this] { OpenNewContact(); });
    connect(pages_, &TServiceEditPages::ConfigAlarmRequested, this, [this] { OpenAlarmConfig(); });
    // The first reset happens here, which is why showEvent skips the reset on the first show.
    ResetForm();
}

TFormSetupScheduling::~TFormSetupScheduling() = default;

void TFormSetupScheduling::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A restore after minimising shows the form again: what the user entered stays.
    if (event->spontaneous()) {
        return;
    }
    // Later programmatic shows reset the form, clearing the previous session's entries.
    if (shownOnce_) {
        ResetForm();
    }
    shownOnce_ = true;
}

// Each group of steps has its own try block, so a failure in one is reported and the rest still
// run; the form always ends on the startup page. Clearing pendingTest_ makes any late result from
// an earlier test be ignored.
void TFormSetupScheduling::ResetForm() {
    try {
        pages_->Reset();
        result_->clear();
        test_->setEnabled(true);
        savedId_ = 0;
        pendingTest_ = nullptr;
        testing_.End();
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90043", e.what());
    }
    try {
        pages_->ReloadContacts();
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90043-1", e.what());
    }
    try {
        dependsOn_->Reload(0);
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90043", e.what());
    }
    GoTo(Startup);
}

// The current tab index is the page number that is compared with Startup..Step6.
int TFormSetupScheduling::CurrentPage() const { return tabs_->currentIndex(); }
QString TFormSetupScheduling::StatusText() const { return status_->currentMessage(); }
void TFormSetupScheduling::SetStatus(const QString& text) { status_->showMessage(text); }
QString TFormSetupScheduling::ShownStatus() const { return status_->currentMessage(); }

// Example: GoTo(Step3) leaves only tabs 0 and 3 visible, enables Back and labels the forward
// button Next; GoTo(Step6) labels it Finish.
void TFormSetupScheduling::GoTo(int page) {
    // The target tab is made visible first, so it can become the current tab before the others are
    // hidden.
    tabs_->setTabVisible(page, true);
    tabs_->setCurrentIndex(page);
    for (int i = 0; i < tabs_->count(); ++i) {
        tabs_->setTabVisible(i, i == Startup || i == page);
    }
    back_->setEnabled(page != Startup);
    if (page == Step6) {
        next_->setText("&Finish");
        next_->setToolTip("Click to save the new scheduling.");
    } else {
        next_->setText("&Next >");
        next_->setToolTip("Click Next to next step...");
    }
    // Step 4's labels are refreshed on every arrival, so they show the latest service fields.
    if (page == Step4) {
        EnterStep4();
    }
}

// Checks the schedule before the service and jumps to the first failing page; for the service page
// it also focuses the field named by the check, if any. Test and Finish use it because earlier
// pages may have changed since they were left.
bool TFormSetupScheduling::ValidateScheduleAndService() {
    const QString schedule = pages_->ValidateSchedule();
    if (!schedule.isEmpty()) {
        dialogs::Information(this, schedule);
        GoTo(Step1);
        return false;
    }
    QWidget* focus = nullptr;
    const QString service = pages_->ValidateService(&focus);
    if (!service.isEmpty()) {
        dialogs::Information(this, service);
        GoTo(Step2);
        if (focus) {
            focus->setFocus();
        }
        return false;
    }
    return true;
}

// Called when leaving Step 5 and again at Finish; a failure always lands on Step 6, where contacts
// are chosen.
bool TFormSetupScheduling::ValidateContacts() {
    if (pages_->MissingContacts()) {
        dialogs::Information(this, "Please select contact(s) for the alarming method(s).");
        GoTo(Step6);
        return false;
    }
    return true;
}

void TFormSetupScheduling::TntButtonNextClick() {
    const int page = CurrentPage();
    switch (page) {
    case Startup:
        GoTo(Step1);
        SetStatus("Please select the scheduling method.");
        break;
    case Step1: {
        const QString m = pages_->ValidateSchedule();
        if (!m.isEmpty()) {
            dialogs::Information(this, m);
            GoTo(Step1);
            return;
        }
        GoTo(Step2);
        SetStatus("Please select service.");
        break;
    }
    case Step2: {
        QWidget* focus = nullptr;
        const QString m = pages_->ValidateService(&focus);
        if (!m.isEmpty()) {
            dialogs::Information(this, m);
            if (focus) {
                focus->setFocus();
            }
            return;
        }
        // Only TLS-capable types pass through the SSL step; other types go straight to the test.
        if (TServiceEditPages::TypeHasTls(pages_->ServiceType())) {
            GoTo(Step3);
            SetStatus("Please config the below SSL and Proxy settings.");
        } else {
            GoTo(Step4);
            SetStatus("Please click on the below button to test the connection.");
        }
        break;
    }
    case Step3:
        GoTo(Step4);
        SetStatus("Please click on the below button to test the connection.");
        break;
    case Step4:
        GoTo(Step5);
        SetStatus("Please select the below alarm method(s).");
        break;
    case Step5:
        // ValidateContacts moves to Step 6 itself on failure, so this case only returns.
        if (!ValidateContacts()) {
            return;
        }
        GoTo(Step6);
        SetStatus("Please select the contact person(s) or group(s).");
        break;
    case Step6:
        Finish();
        break;
    default:
        break;
    }
}

// Steps back one page, except that Step 4 returns to Step 2 when the chosen type has no TLS,
// mirroring the skip in TntButtonNextClick. On Startup nothing happens.
void TFormSetupScheduling::TntButtonBackClick() {
    int page = CurrentPage();
    if (page == Startup) {
        return;
    }
    int to = page - 1;
    if (page == Step4 && !TServiceEditPages::TypeHasTls(pages_->ServiceType())) {
        to = Step2;
    }
    GoTo(to);
}

// Tries the wizard's own help page first and falls back to the help index when that fails to open.
void TFormSetupScheduling::TntButtonHelpClick() {
    const QString dir = QString::fromStdString(InitSettings().AppDir) + "/help/";
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(dir + "newservice.htm"))) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(dir + "index.html"));
    }
}

// Example: with an empty host the IP label shows the prompt instead of an address. An empty port
// shows its prompt only when the frame needs a port; otherwise the frame's caption is shown with
// the empty port.
void TFormSetupScheduling::EnterStep4() {
    TFrameServiceForm* frame = pages_->CurrentFrame();
    labelService_->setText("Service : " + pages_->ServiceType());
    const QString ip = frame->HostText();
    labelIp_->setText(ip.isEmpty() ? QStringLiteral("Please input valid IP.") : "IP : " + ip);
    const QString port = frame->PortText();
    if (port.isEmpty() && frame->NeedsPort()) {
        labelPort_->setText("Please input valid port.");
    } else {
        labelPort_->setText(frame->PortCaption() + port);
    }
}

void TFormSetupScheduling::TntButtonTestClick() {
    if (!ValidateScheduleAndService()) {
        return;
    }
    result_->clear();
    // The button stays disabled until a result is shown or the start fails, so at most one test
    // from this button is pending.
    test_->setEnabled(false);
    testing_.Begin("Service connection is testing now.");
    try {
        // The check sees the frame and the TLS page only: no id, counters or alarm routing.
        ServiceRow row;
        // Every column starts as 0 or empty, so the check sees only the frame's fields and the SSL
        // values copied below.
        for (const std::string& c : ServiceRow::ColumnNames()) {
            row.Set(c, IsNumericServiceColumn(c) ? "0" : "");
        }
        const ServiceRow full = pages_->Collect();
        const QString type = pages_->ServiceType();
        row.Set("service", type.toStdString());
        // The current frame writes its own fields over those defaults.
        pages_->CurrentFrame()->Store(row);
        row.urlDetails = full.urlDetails;
        const bool ssl = pages_->SslEnabled();
        for (const std::string& c : ServiceRow::ColumnNames()) {
            // rfind at position 0 is a prefix test, so only the columns starting with ssl_ are
            // copied from the full collection.
            if (c.rfind("ssl_", 0) == 0) {
                row.Set(c, full.Get(c));
            }
        }
        // ssl_enable is set from the SSL switch after the copy, overriding the copied value.
        row.Set("ssl_enable", YesNo(ssl));
        if (type == "URL") {
            row.Set("ip", NormaliseUrl(row.Get("ip"), ssl));
        }
        std::unique_ptr<CheckItem> check = BuildCheck(row, kOriginSetup);
        if (!check) {
            throw std::runtime_error("No check for the type " + type.toStdString());
        }
        // The raw pointer is taken before ownership moves away. AcceptTestResult only compares it,
        // to tell this run's result from any other.
        pendingTest_ = check.get();
        if (runner_) {
            runner_(std::move(check));
        } else {
            RunDefault(std::move(check));
        }
    } catch (const std::exception& e) {
        pendingTest_ = nullptr;
        testing_.End();
        ReportFailure(this, "ERR90054", e.what());
        test_->setEnabled(true);
    }
}

// With a pooled engine, the check is handed to the pool and its result comes back through
// DeliverSetupResult. A submit result of zero or less is thrown here and reported by
// TntButtonTestClick.
void TFormSetupScheduling::RunDefault(std::unique_ptr<CheckItem> check) {
    MonitorEngine* engine = host_ ? host_->Engine() : nullptr;
    if (engine && engine->Pool()) {
        if (engine->SubmitWorkItem(std::move(check)) <= 0) {
            throw std::runtime_error("The check could not be queued.");
        }
        return;
    }
    // No engine (tests, or before the engine has started): a thread of its own.
    InitDatabaseClient();
    QPointer<TFormSetupScheduling> self(this);
    // The shared_ptr keeps the check alive for both the thread and the queued call. That call runs
    // on the GUI thread through qApp, and the QPointer skips it if the wizard has been destroyed.
    std::thread([self, item = std::shared_ptr<CheckItem>(std::move(check))]() mutable {
        item->Run();
        QMetaObject::invokeMethod(
            qApp, [self, item] {
                if (self) {
                    self->AcceptTestResult(item.get(), QString::fromStdString(item->status),
                                           QString::fromStdString(item->result_text));
                }
            },
            Qt::QueuedConnection);
    }).detach();
}

// Shows the status alone when there is no text, otherwise the status with the text on the next
// line.
void TFormSetupScheduling::ShowSetupResult(const QString& status, const QString& text) {
    result_->setPlainText(text.isEmpty() ? status : status + "\n" + text);
    test_->setEnabled(true);
    testing_.End("Service connection has been tested.");
}

// Only the pending check's result is accepted. Clearing pendingTest_ first means a second delivery
// of the same check, or one arriving after a reset, close or new test, is ignored.
void TFormSetupScheduling::AcceptTestResult(const CheckItem* check, const QString& status,
                                            const QString& text) {
    if (check == nullptr || check != pendingTest_) {
        return;
    }
    pendingTest_ = nullptr;
    ShowSetupResult(status, text);
}

// When no wizard is open the result is dropped.
void TFormSetupScheduling::DeliverSetupResult(const CheckItem& check) {
    if (TFormSetupScheduling* w = OpenWizard()) {
        // A run the pool gave up has no outcome: say so, with the pool's reason.
        w->AcceptTestResult(&check,
                            QString::fromStdString(check.NeverRan()
                                                       ? "Not run : " + NotRunReason(check.poolOutcome, check.poolMessage)
                                                       : check.status),
                            QString::fromStdString(check.result_text));
    }
}

void TFormSetupScheduling::Finish() {
    // Validation is repeated so that edits made after a page was left are still caught.
    if (!ValidateScheduleAndService() || !ValidateContacts()) {
        return;
    }
    const ServiceRow row = pages_->Collect();
    long long id = 0;
    try {
        id = InsertNewService(row);
    } catch (const std::exception& e) {
        // Nothing was stored: the post fields and contacts would land on another service,
        // so the save stops here and the wizard keeps what was entered.
        ReportFailure(this, "ERR90044", e.what());
        return;
    }
    savedId_ = id;
    // Post fields are stored only for URL services.
    if (row.Get("service") == "URL") {
        try {
            InsertPostFields(id, row.urlDetails);
        } catch (const std::exception& e) {
            ReportFailure(this, "ERR90045", e.what());
        }
    }
    // Once the service row exists, a failure in a later insert is reported but the save goes on,
    // so the service is still announced and the wizard closes.
    try {
        InsertContactPairs(id, ContactPersonIds(pages_->CheckedContacts()));
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90046", e.what());
    }
    try {
        std::string refused;
        // A false return puts the reason in refused, which is shown to the user; the service
        // itself stays saved.
        if (!SaveServiceParents(id, dependsOn_->Parents(), refused)) {
            dialogs::Information(this, QString::fromStdString(refused));
        }
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90046", e.what());
    }
    if (host_) {
        host_->ServiceAdded();
    }
    dialogs::Information(this, "New service has been setup successfully.");
    // accept() closes the wizard with success; the finished handler then clears any pending test.
    accept();
}

void TFormSetupScheduling::OpenNewContact() {
    // The ticked entries are read before the contacts window opens, because the reload below
    // replaces the list.
    const auto checked = pages_->CheckedContacts();
    OpenContacts(host_, this);
    try {
        pages_->ReloadContacts();
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90043-1", e.what());
    }
    // The lines ticked before stay ticked.
    QStringList persons;
    // Only persons are ticked again; ticked groups are not passed back.
    for (const auto& [group, name] : checked) {
        if (!group) {
            persons << QString::fromStdString(name);
        }
    }
    pages_->CheckPersons(persons);
}

void TFormSetupScheduling::OpenAlarmConfig() { OpenAlarmSettings(host_, this); }

} // namespace velmora
