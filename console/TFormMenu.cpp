/*
 * Serves as the console's main window: it builds the actions, menus, tool bars, the service and
 * alarm lists and the tray icon. It then pauses the daemon, opens the database and creates the
 * MonitorEngine, whose start timer it reroutes through TimerInitTimer. The engine reports to the
 * window through the EngineView methods, and other forms call the ConsoleHost methods to refresh
 * lists and toggle controls. Service rows are kept in serviceItems_ by id, so results change rows
 * in place, while FillRow, SetResultText, FitColumns and RecolourRows keep text, failed styling,
 * widths and row colours consistent. Without a database the login form is shown and DatabaseReady
 * restarts the engine start. Closing shuts the engine down, saves the settings and resumes the
 * daemon when the console had paused it.
 */
#include "TFormMenu.h"

#include "TFormSetupScheduling.h"

#include "DatabaseWatch.h"
#include "Dialogs.h"
#include "ScreenFit.h"
#include "FormOpeners.h"
#include "TFormAbout.h"
#include "TFormClosing.h"
#include "TFormLoginDB.h"
#include "TFormMenuHelp.h"
#include "TFormMenuPictures.h"
#include "ThreadURLVersionUpgrade.h"

#include "foundation/InitSettings.h"
#include "foundation/Messages.h"
#include "foundation/SystemLog.h"
#include "service/ServiceControl.h"
#include "store/ServiceParents.h"
#include "store/ServiceRecords.h"
#include "store/ZUVOzedovUzivara.h"
#include "web/MetricsEndpoint.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include <unistd.h>

namespace velmora {

namespace {

// The name passed to DaemonRunning, PauseDaemon and ResumeDaemon.
const char* const kServiceName = "VelmoraPro";
const char* const kHomePage = "http://www.corvane.example/";
const char* const kFaqPage = "http://www.corvane.example/faq.php";
const char* const kDownloadPage = "http://www.corvane.example/download.php";

// Columns of the service list.
enum ServiceColumn {
    // The values are logical column indexes in header-label order. ServiceColumnCount (9) bounds
    // every loop over the columns. Moving Result on screen changes only the visual order, not
    // these indexes.
    ColId = 0, ColTitle, ColService, ColIp, ColPort, ColSchedule, ColConError, ColLastAccess,
    ColResult, ServiceColumnCount
};
// Columns of the alarm message list.
enum AlarmColumn { AlarmId = 0, AlarmTime, AlarmMessage, AlarmMethod, AlarmRecipient, AlarmStatus };

// The background of rows with an odd index (1, 3, …). Rows with an even index keep the default
// brush.
const QColor kOddRow(255, 205, 155);
// The type of failed rows: dark enough for a contrast of at least 4.5:1 on both row colours
// (5.8:1 on the odd rows, 8.4:1 on white), which pure red (2.75:1 on the odd rows) is not.
const QColor kFailedText(160, 0, 0);
// Long titles and addresses are elided (the whole text is the cell's tooltip), so the
// columns after them stay on the screen.
constexpr int kLongColumnMax = 220;
// Marks a service row drawn in the failed type.
constexpr int kFailedRole = Qt::UserRole + 1;

// The select list every fill of the service list uses.
std::string ServiceListSelect() {
    return "select id, title, service, SUBSTRING_INDEX(ip, \"http://\", -1) as ip, wmi_freespace, "
           "wmi_process_name, port, service_status, "
           "DATE_FORMAT(last_access, \"%Y-%m-%d %H:%i:%s\") as last_access, schedule_by, "
           "schedule_hour, schedule_minute, current_no_of_cons_alarm, status from service";
}
// The sort keys are address, type, then schedule time. AppendNewestService and RefreshServiceRow
// reuse this order.
const char* const kServiceListOrder = " order by ip, service, schedule_hour, schedule_minute";

// Filters that are also stored service types. The match is exact and case-sensitive, so the RSH
// button has to pass "Rsh".
bool IsPlainType(const QString& f) {
    static const QStringList types = {"URL",  "SMTP", "POP3",   "IMAP", "Ping",
                                      "FTP",  "TCP",  "UDP",    "DNS",  "NNTP",
                                      "SNTP", "Telnet", "Rsh", "MySQL", "SNMP"};
    return types.contains(f);
}

} // namespace

std::string ServiceListWhere(const QString& filter, const ZUVOzedovUzivara& db) {
    if (filter == "ALL") {
        return "";
    }
    if (IsPlainType(filter)) {
        return " where service=" + db.Quote(filter.toStdString());
    }
    if (filter == "Email") {
        return " where service in (\"SMTP\", \"POP3\", \"IMAP\")";
    }
    if (filter == "WMI Process") {
        return " where service in (\"WMI Process\", \"WMI HD Freespace\", \"WMI Share Folder\")";
    }
    return " where SUBSTRING_INDEX(SUBSTRING_INDEX(ip, \"http://\", -1),\"/\",1)=" +
           db.Quote(filter.toStdString());
}

// Delegates with default Options.
TFormMenu::TFormMenu(ZUVOzedovUzivara& db, QWidget* parent) : TFormMenu(db, Options{}, parent) {}

// Order matters here: the actions exist before the menus, tool bars, row menu and tray that show
// them. SetMainControlsEnabled needs the tool bars and lists that BuildToolBars and BuildCentre
// create.
TFormMenu::TFormMenu(ZUVOzedovUzivara& db, Options options, QWidget* parent)
    : QMainWindow(parent), db_(db), options_(std::move(options)) {
    setObjectName("TFormMenu");
    setWindowTitle("Velmora Pro");
    setWindowIcon(pictures::Application());
    // Every window of the console stays inside the screen's free area.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Only a widget application has windows to fit, so a plain core application skips this.
        FitWindowsToScreen(*app);
    }
    BuildActions();
    BuildMenus();
    BuildToolBars();
    BuildCentre();
    BuildTray();
    // The console and the daemon take turns: the daemon's engine stops while this one runs.
    PauseDaemonAtStart();
    // With loadSettings off, tests keep the settings as they set them.
    if (options_.loadSettings) {
        LoadSettings(ProgramVariant::Console);
    }
    const TInitSettings& s = InitSettings();
    SizeWindow(s.FirstRun);
    ToolBarFunction->setVisible(s.ShowFunctionBar);
    ActionFunctionBar->setChecked(s.ShowFunctionBar);
    GroupBoxAlarm->setVisible(s.ShowWindowAlarmLog);
    ActionAlarmMessages->setChecked(s.ShowWindowAlarmLog);
    // The controls stay off until EngineStarted, or until a form run through RunForm ends.
    SetMainControlsEnabled(false);
    if (options_.openDatabase) {
        // When the database cannot be opened, databaseOpened_ stays false and the first
        // TimerInitTimer shows the login form. The callback shows a blocking notice when
        // OpenAtStart calls it.
        databaseOpened_ = db_.OpenAtStart([this] {
            dialogs::Information(this, "Please be patient, it may take a few second for first start.");
        });
        if (databaseOpened_) {
            WriteSystemLog(std::string(msg::ApplicationStarts), LogInfo);
        }
    } else {
        // Tests state whether a database counts as open without opening one.
        databaseOpened_ = options_.databaseOpened;
    }
    // db_'s waits are shortened before the engine is built on it.
    UseShortWaits();
    engine_ = std::make_unique<MonitorEngine>(db_, options_.hooks, true);
    engine_->AttachView(this);
    engine_->TimerInit.setTimerType(Qt::PreciseTimer);
    // The engine start goes through the window: without a database it opens the login form.
    QObject::disconnect(&engine_->TimerInit, &QTimer::timeout, engine_.get(), nullptr);
    // The engine's own timeout handler was disconnected just before, so every start, including a
    // restart by DatabaseReady, chooses between login, read-only start and full start here.
    // start() uses the timer's existing interval.
    connect(&engine_->TimerInit, &QTimer::timeout, this, [this] { TimerInitTimer(); });
    engine_->TimerInit.start();
}

TFormMenu::~TFormMenu() { FormDestroy(); }

// ---- Construction ------------------------------------------------------------------------

void TFormMenu::BuildActions() {
    // Creates an action owned by the window and sets a shortcut only when one is given. It returns
    // the action so the call can be chained into connect or setCheckable.
    auto make = [this](QAction*& a, const char* name, const QString& text,
                       const QKeySequence& key = {}) {
        a = new QAction(text, this);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            a->setShortcut(key);
        }
        return a;
    };
    // Each form opens through RunForm, which turns the main controls off for as long as the form
    // runs.
    connect(make(ActionScheduling, "ActionScheduling", "&Scheduling"), &QAction::triggered, this,
            [this] { RunForm([this] { OpenScheduling(this, this); }); });
    // Start and Stop are checkable and show the scheduling state. SchedulingChanged and
    // SetMainControlsEnabled keep them opposite to each other.
    make(ActionStart, "ActionStart", "S&tart", QKeySequence("Ctrl+Alt+S"))->setCheckable(true);
    connect(ActionStart, &QAction::triggered, this, [this] { ActionStartExecute(); });
    make(ActionStop, "ActionStop", "St&op", QKeySequence("Ctrl+Alt+T"))->setCheckable(true);
    connect(ActionStop, &QAction::triggered, this, [this] { ActionStopExecute(); });
    connect(make(ActionClose, "ActionClose", "&Close", QKeySequence("Ctrl+Alt+Q")),
            &QAction::triggered, this, [this] {
                if (ConfirmClose()) {
                    // The flag tells closeEvent that the user has already confirmed, so the
                    // question is not asked twice.
                    closeConfirmed_ = true;
                    close();
                }
            });
    connect(make(ActionClearAlarm, "ActionClearAlarm", "&Clear Alarm Messages",
                 QKeySequence("Ctrl+Alt+C")),
            &QAction::triggered, this, [this] { ClearAlarmMessages(); });
    connect(make(ActionChart, "ActionChart", "&Chart"), &QAction::triggered, this,
            [this] { RunForm([this] { OpenHistoryCharts(this, this); }); });
    make(ActionFunctionBar, "ActionFunctionBar", "&Function Bar", QKeySequence(Qt::Key_F7))
        ->setCheckable(true);
    connect(ActionFunctionBar, &QAction::toggled, this,
            [this](bool on) { ToolBarFunction->setVisible(on); });
    make(ActionAlarmMessages, "ActionAlarmMessages", "&Alarm Messages", QKeySequence(Qt::Key_F8))
        ->setCheckable(true);
    connect(ActionAlarmMessages, &QAction::toggled, this,
            [this](bool on) { GroupBoxAlarm->setVisible(on); });
    connect(make(Action800X600, "Action800X600", "&800X600"), &QAction::triggered, this,
            [this] { resize(800, 600); });
    connect(make(Action1024X768, "Action1024X768", "&1024X768"), &QAction::triggered, this,
            [this] { resize(1024, 768); });
    connect(make(ActionAlarmOptions, "ActionAlarmOptions", "&Alarm Options"), &QAction::triggered,
            this, [this] { RunForm([this] { OpenAlarmSettings(this, this); }); });
    connect(make(ActionContactOptions, "ActionContactOptions", "&Contact Options"),
            &QAction::triggered, this, [this] { RunForm([this] { OpenContacts(this, this); }); });
    connect(make(ActionContactGroupOptions, "ActionContactGroupOptions", "C&ontact Group Options"),
            &QAction::triggered, this,
            [this] { RunForm([this] { OpenContactGroups(this, this); }); });
    connect(make(ActionGeneral, "ActionGeneral", "&General"), &QAction::triggered, this,
            [this] { RunForm([this] { OpenGeneralSettings(this, this); }); });
    connect(make(ActionNewService, "ActionNewService", "&New Service"), &QAction::triggered, this,
            [this] { RunForm([this] { OpenNewServiceWizard(this, this); }); });
    connect(make(ActionUpdateService, "ActionUpdateService", "&Update Service"),
            &QAction::triggered, this, [this] {
                // The id is taken when the action fires. CommandRowId prefers the row whose menu
                // was opened over the current selection.
                const long long id = CommandRowId();
                RunForm([this, id] { OpenUpdateServices(this, this, id); });
            });
    connect(make(ActionImportCsv, "ActionImportCsv", "&from csv file"), &QAction::triggered, this,
            [this] { RunForm([this] { ImportServicesCsv(this, this); }); });
    connect(make(ActionImportLite, "ActionImportLite", "f&rom Velmora Lite"), &QAction::triggered,
            this, [this] { RunForm([this] { ImportServicesXml(this, this); }); });
    connect(make(ActionHelp, "ActionHelp", "&Velmora Help", QKeySequence(Qt::Key_F12)),
            &QAction::triggered, this, [this] { ShowHelp("index.html"); });
    connect(make(ActionHomePage, "ActionHomePage", "&Corvane Home Page", QKeySequence(Qt::Key_F11)),
            &QAction::triggered, this, [this] { OpenUrl(kHomePage); });
    connect(make(ActionFaqPage, "ActionFaqPage", "&FAQ Page", QKeySequence(Qt::Key_F10)),
            &QAction::triggered, this, [this] { OpenUrl(kFaqPage); });
    connect(make(ActionDownload, "ActionDownload", "Download new version"), &QAction::triggered,
            this, [this] { OpenUrl(kDownloadPage); });
    // Hidden until OtherItemDone reports a newer version.
    ActionDownload->setVisible(false);
    connect(make(ActionAbout, "ActionAbout", "&About...", QKeySequence(Qt::Key_F9)),
            &QAction::triggered, this, [this] {
                RunForm([this] {
                    TFormAbout about(this, this);
                    about.exec();
                });
            });

    // The service list's row menu.
    connect(make(MenuServiceRunNow, "MenuServiceRunNow", "Run Now"), &QAction::triggered, this,
            [this] { MenuServiceRunNowClick(); });
    connect(make(MenuServiceStart, "MenuServiceStart", "Start"), &QAction::triggered, this,
            [this] { MenuServiceStartClick(); });
    connect(make(MenuServiceStop, "MenuServiceStop", "Stop"), &QAction::triggered, this,
            [this] { MenuServiceStopClick(); });
    // The row menu's New, Update and Import entries trigger the main actions, so each command has
    // a single handler.
    connect(make(MenuServiceNew, "MenuServiceNew", "New Service"), &QAction::triggered,
            ActionNewService, &QAction::trigger);
    connect(make(MenuServiceUpdate, "MenuServiceUpdate", "Update Service"), &QAction::triggered,
            ActionUpdateService, &QAction::trigger);
    connect(make(MenuServiceDelete, "MenuServiceDelete", "Delete Service"), &QAction::triggered,
            this, [this] { MenuServiceDeleteClick(); });
    connect(make(MenuServiceImportCsv, "MenuServiceImportCsv", "from csv file"),
            &QAction::triggered, ActionImportCsv, &QAction::trigger);
    connect(make(MenuServiceImportLite, "MenuServiceImportLite", "from Velmora Lite"),
            &QAction::triggered, ActionImportLite, &QAction::trigger);
    connect(make(ActionMaintenance, "ActionMaintenance", "&Maintenance"), &QAction::triggered,
            this, [this] {
                RunForm([this] { OpenMaintenance(this, this); });
                // Runs after RunForm returns: the engine rereads the windows and the row marks are
                // redrawn, so an added or ended window affects the next checks. The engine may
                // still be null.
                if (engine_ != nullptr) engine_->RefreshWindows();
                RefreshServiceMarks();
            });
    connect(make(MenuServiceAcknowledge, "MenuServiceAcknowledge", "Acknowledge..."),
            &QAction::triggered, this, [this] { MenuServiceAcknowledgeClick(); });
    connect(make(ActionPollers, "ActionPollers", "&Pollers"), &QAction::triggered, this,
            [this] { RunForm([this] { OpenPollers(this, this); }); });
}

// The same QAction objects appear in several menus, the tool bar and the tray, so enabling or
// checking one changes every place it is shown.
void TFormMenu::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");
    QMenu* velmora = bar->addMenu("Vel&mora");
    velmora->addAction(ActionScheduling);
    velmora->addAction(ActionStart);
    velmora->addAction(ActionStop);
    velmora->addSeparator();
    velmora->addAction(ActionClose);
    bar->addMenu("&Edit")->addAction(ActionClearAlarm);
    QMenu* view = bar->addMenu("&View");
    view->addAction(ActionChart);
    view->addSeparator();
    view->addAction(ActionFunctionBar);
    view->addAction(ActionAlarmMessages);
    QMenu* resolution = view->addMenu("&Resolution");
    resolution->addAction(Action800X600);
    resolution->addAction(Action1024X768);
    QMenu* alarms = bar->addMenu("&Alarms");
    alarms->addAction(ActionAlarmOptions);
    alarms->addAction(ActionContactOptions);
    alarms->addAction(ActionContactGroupOptions);
    QMenu* opts = bar->addMenu("&Options");
    opts->addAction(ActionGeneral);
    QMenu* service = opts->addMenu("&Service");
    service->addAction(ActionNewService);
    service->addAction(ActionUpdateService);
    QMenu* import = service->addMenu("&Import Service(s)");
    import->addAction(ActionImportCsv);
    import->addAction(ActionImportLite);
    opts->addAction(ActionMaintenance);
    opts->addAction(ActionPollers);
    QMenu* help = bar->addMenu("He&lp");
    help->addAction(ActionHelp);
    help->addAction(ActionHomePage);
    help->addAction(ActionFaqPage);
    help->addAction(ActionDownload);
    help->addSeparator();
    help->addAction(ActionAbout);

    // The animation clip in the top right corner, played when the window is activated.
    Animate = new QLabel(this);
    Animate->setObjectName("Animate");
    Animate->setFixedSize(20, 20);
    // Frame 0 of the busy clip's 8 frames, at 18 pixels. changeEvent plays the rest.
    Animate->setPixmap(pictures::BusyFrame(0, 8, 18));
    bar->setCornerWidget(Animate, Qt::TopRightCorner);

    // The row menu that OpenRowMenu pops up. Its row commands are enabled by UpdateRowMenu.
    PopupMenuService = new QMenu(this);
    PopupMenuService->setObjectName("PopupMenuService");
    PopupMenuService->addAction(MenuServiceRunNow);
    PopupMenuService->addSeparator();
    PopupMenuService->addAction(MenuServiceStart);
    PopupMenuService->addAction(MenuServiceStop);
    PopupMenuService->addSeparator();
    PopupMenuService->addAction(MenuServiceNew);
    PopupMenuService->addAction(MenuServiceUpdate);
    PopupMenuService->addAction(MenuServiceDelete);
    PopupMenuService->addSeparator();
    QMenu* rowImport = PopupMenuService->addMenu("Import Service(s)");
    rowImport->setObjectName("MenuServiceImport");
    rowImport->addAction(MenuServiceImportCsv);
    rowImport->addAction(MenuServiceImportLite);
    PopupMenuService->addSeparator();
    PopupMenuService->addAction(MenuServiceAcknowledge);
}

// Builds two tool bars: command buttons on the first row and view filters on the second.
void TFormMenu::BuildToolBars() {
    ToolBarFunction = addToolBar("Function");
    ToolBarFunction->setObjectName("ToolBarFunction");
    ToolBarFunction->setMovable(false);
    ToolBarFunction->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The action is optional. A button with one triggers it on click, while Start and Stop use
    // default actions instead.
    auto button = [this](const char* name, const QString& text, QAction* action) {
        auto* b = new QToolButton(ToolBarFunction);
        b->setObjectName(name);
        b->setText(text);
        b->setAutoRaise(true);
        if (action != nullptr) {
            connect(b, &QToolButton::clicked, action, &QAction::trigger);
        }
        ToolBarFunction->addWidget(b);
        return b;
    };
    button("ToolButtonScheduling", "Scheduling", ActionScheduling);
    // A default action lets the button follow the action's enabled and checked state.
    QToolButton* start = button("ToolButtonStart", "Start", nullptr);
    start->setDefaultAction(ActionStart);
    start->setText("Start");
    QToolButton* stop = button("ToolButtonStop", "Stop", nullptr);
    stop->setDefaultAction(ActionStop);
    stop->setText("Stop");
    // A default action renames the button after it; keep the tool bar's own words.
    connect(ActionStart, &QAction::changed, start, [start] { start->setText("Start"); });
    connect(ActionStop, &QAction::changed, stop, [stop] { stop->setText("Stop"); });
    button("ToolButtonClearAlarms", "Clear Alarms", ActionClearAlarm);
    QToolButton* alarm = button("ToolButtonAlarm", "Alarm", ActionAlarmOptions);
    auto* alarmMenu = new QMenu(alarm);
    alarmMenu->addAction(ActionAlarmOptions);
    alarmMenu->addAction(ActionContactOptions);
    alarmMenu->addAction(ActionContactGroupOptions);
    alarm->setMenu(alarmMenu);
    // The main part of the button triggers its action, and the arrow opens the menu.
    alarm->setPopupMode(QToolButton::MenuButtonPopup);
    QToolButton* service = button("ToolButtonService", "Service", ActionNewService);
    auto* serviceMenu = new QMenu(service);
    serviceMenu->addAction(ActionNewService);
    serviceMenu->addAction(ActionUpdateService);
    QMenu* imp = serviceMenu->addMenu("Import Service(s)");
    imp->addAction(ActionImportCsv);
    imp->addAction(ActionImportLite);
    service->setMenu(serviceMenu);
    service->setPopupMode(QToolButton::MenuButtonPopup);
    button("ToolButtonChart", "Chart", ActionChart);
    button("ToolButtonGeneral", "General", ActionGeneral);

    // The break puts the View bar on a row of its own.
    addToolBarBreak();
    ToolBarView = addToolBar("View ");
    ToolBarView->setObjectName("ToolBarView");
    ToolBarView->setMovable(false);
    ToolBarView->addWidget(new QLabel("View ", ToolBarView));
    struct Filter {
        const char* caption;
        const char* filter;
    };
    // The caption is what the button shows, and the filter is what ServiceListWhere receives. For
    // example, WMI passes "WMI Process", which selects three WMI types.
    const Filter filters[] = {{"ALL", "ALL"},   {"TCP", "TCP"},       {"UDP", "UDP"},
                              {"URL", "URL"},   {"Ping", "Ping"},     {"Email", "Email"},
                              {"FTP", "FTP"},   {"DNS", "DNS"},       {"NNTP", "NNTP"},
                              {"SNTP", "SNTP"}, {"Telnet", "Telnet"}, {"RSH", "Rsh"},
                              {"MySQL", "MySQL"}, {"WMI", "WMI Process"}, {"SNMP", "SNMP"}};
    for (const Filter& f : filters) {
        auto* b = new QToolButton(ToolBarView);
        b->setObjectName(QStringLiteral("ToolButtonView%1").arg(f.caption));
        b->setText(f.caption);
        const QString filter = f.filter;
        // The filter is captured by value for each button.
        connect(b, &QToolButton::clicked, this, [this, filter] {
            // "ALL" reads everything again: the address tree too, so hosts added or removed by
            // another console or velmoractl show up.
            if (filter == "ALL") {
                FillAddressTree();
            }
            FillServiceList(filter);
        });
        ToolBarView->addWidget(b);
    }
    for (const char* caption : {"MQ", "LDAP"}) {
        auto* b = new QToolButton(ToolBarView);
        b->setObjectName(QStringLiteral("ToolButtonView%1").arg(caption));
        b->setText(caption);
        b->setEnabled(false);
        b->setToolTip("It will be supported in next version.");
        ToolBarView->addWidget(b);
    }
}

// Builds a horizontal splitter (address tree, service list) inside a vertical splitter whose lower
// pane holds the alarm messages, and adds the status bar labels.
void TFormMenu::BuildCentre() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* splitter = new QSplitter(Qt::Horizontal, central);
    TreeViewURLList = new QTreeWidget(splitter);
    TreeViewURLList->setObjectName("TreeViewURLList");
    TreeViewURLList->setHeaderHidden(true);
    TreeViewURLList->setToolTip("Click to show this IP's service(s) only.");
    TreeViewURLList->setMinimumWidth(110);
    // The item's text, a host or ALL, becomes the filter. ServiceListWhere treats any text that is
    // not a type as a host.
    connect(TreeViewURLList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { FillServiceList(item->text(0)); });

    TntListViewService = new QTreeWidget(splitter);
    TntListViewService->setObjectName("TntListViewService");
    TntListViewService->setRootIsDecorated(false);
    TntListViewService->setUniformRowHeights(true);
    // The rows are read-only, and one row is selected at a time. SetMainControlsEnabled switches
    // selection off while a form runs.
    TntListViewService->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TntListViewService->setSelectionBehavior(QAbstractItemView::SelectRows);
    TntListViewService->setSelectionMode(QAbstractItemView::SingleSelection);
    TntListViewService->setToolTip("Double click on any service for updating...");
    TntListViewService->setHeaderLabels({"ID", "Title", "Service", "IP", "Port", "Schedule",
                                         "Con Error", "Last Access", "Result"});
    // The id column is hidden but stays each row's key; other code reads it with text(ColId).
    TntListViewService->setColumnHidden(ColId, true);
    // Metrics are kept for both weights, so CellWidth measures without building them again. Failed
    // rows are bold.
    plainMetrics_ = QFontMetrics(TntListViewService->font());
    QFont bold = TntListViewService->font();
    bold.setBold(true);
    boldMetrics_ = QFontMetrics(bold);
    // The default widths by column, with 0 for the hidden id. FitColumns never narrows a column
    // below these.
    serviceWidths_ = {0, 120, 60, 120, 40, 90, 40, 120, 80};
    for (int c = 1; c < ServiceColumnCount; ++c) {
        TntListViewService->setColumnWidth(c, serviceWidths_[c]);
    }
    TntListViewService->header()->setSectionsClickable(true);
    TntListViewService->header()->setStretchLastSection(true);
    TntListViewService->header()->setSortIndicatorShown(true);
    // Index -1 shows no sorted column at first; rows arrive in the SQL order.
    TntListViewService->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // The result is what the list is looked at for: it comes right after the title, ahead
    // of the wide columns, so it is seen on a small screen too.
    TntListViewService->header()->moveSection(ColResult, ColTitle + 1);
    TntListViewService->setTextElideMode(Qt::ElideRight);
    // Sorting goes through SortServiceList, so the row colours are redone after each sort.
    connect(TntListViewService->header(), &QHeaderView::sectionClicked, this,
            [this](int c) { SortServiceList(c); });
    connect(TntListViewService, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) {
                const long long id = item->text(ColId).toLongLong();
                RunForm([this, id] { OpenUpdateServices(this, this, id); });
            });
    // Return opens the selected row's update form, as a double-click does; Shift+F10 (and
    // the menu key, which Qt maps to the context menu itself) opens the row menu.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // WidgetShortcut makes the keys act only while the service list has the focus.
        auto* open = new QShortcut(key, TntListViewService, nullptr, nullptr, Qt::WidgetShortcut);
        connect(open, &QShortcut::activated, this, [this] {
            // Does nothing when no row is selected.
            if (const long long id = SelectedServiceId(); id != 0) {
                RunForm([this, id] { OpenUpdateServices(this, this, id); });
            }
        });
    }
    auto* rowMenu = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), TntListViewService, nullptr,
                                  nullptr, Qt::WidgetShortcut);
    connect(rowMenu, &QShortcut::activated, this, [this] {
        QTreeWidgetItem* item = TntListViewService->currentItem();
        // The menu opens at the centre of the current row, or near the list's top-left corner when
        // there is no current row.
        const QRect r = item != nullptr ? TntListViewService->visualItemRect(item) : QRect();
        OpenRowMenu(r.isValid() ? r.center() : QPoint(4, 4));
    });
    TntListViewService->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TntListViewService, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { OpenRowMenu(p); });
    // The menu's row is kept until the chosen command has run (it runs right after the menu
    // hides), so a result arriving meanwhile cannot redirect the command to another row.
    connect(PopupMenuService, &QMenu::aboutToHide, this, [this] {
        // Deferring the reset lets the chosen action's handler run first, while menuRowId_ still
        // names the menu's row. When the menu is visible again by then, its new row is kept.
        QTimer::singleShot(0, this, [this] {
            if (!PopupMenuService->isVisible()) {
                menuRowId_ = 0;
                UpdateRowMenu();
            }
        });
    });
    connect(TntListViewService, &QTreeWidget::itemSelectionChanged, this,
            [this] { UpdateRowMenu(); });
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // These are starting sizes. FillAddressTree later sets the tree's width from its longest host.
    splitter->setSizes({125, 900});
    // The lists and the alarm messages share the height as the user drags their divider;
    // the alarm messages start at 120 pixels.
    auto* vertical = new QSplitter(Qt::Vertical, central);
    vertical->setObjectName("SplitterAlarm");
    // Neither pane can be dragged closed; the alarm box keeps at least 60 pixels.
    vertical->setChildrenCollapsible(false);
    vertical->addWidget(splitter);
    layout->addWidget(vertical, 1);

    GroupBoxAlarm = new QGroupBox("Alarm Messages - Sending", central);
    GroupBoxAlarm->setObjectName("GroupBoxAlarm");
    GroupBoxAlarm->setMinimumHeight(60);
    auto* alarmLayout = new QVBoxLayout(GroupBoxAlarm);
    alarmLayout->setContentsMargins(4, 4, 4, 4);
    TntListViewAlarmMessage = new QTreeWidget(GroupBoxAlarm);
    TntListViewAlarmMessage->setObjectName("TntListViewAlarmMessage");
    TntListViewAlarmMessage->setRootIsDecorated(false);
    TntListViewAlarmMessage->setUniformRowHeights(true);
    TntListViewAlarmMessage->setSelectionBehavior(QAbstractItemView::SelectRows);
    TntListViewAlarmMessage->setHeaderLabels(
        {"ID", "DateTime", "Message", "Alarm Methods", "Alarm SMS / Email / Pager / IP", "Status"});
    TntListViewAlarmMessage->setColumnHidden(AlarmId, true);
    // The alarm list's default widths, used by FitColumns as minimums, with 0 for the hidden id.
    alarmWidths_ = {0, 130, 320, 90, 180, 60};
    for (int c = 1; c <= AlarmStatus; ++c) {
        TntListViewAlarmMessage->setColumnWidth(c, alarmWidths_[c]);
    }
    TntListViewAlarmMessage->header()->setStretchLastSection(true);
    connect(TntListViewAlarmMessage->header(), &QHeaderView::sectionClicked, this,
            [this](int c) { SortAlarmList(c); });
    alarmLayout->addWidget(TntListViewAlarmMessage);
    vertical->addWidget(GroupBoxAlarm);
    vertical->setStretchFactor(0, 1);
    vertical->setStretchFactor(1, 0);
    // The stretch factors give extra height to the lists and keep the alarm box at its size.
    vertical->setSizes({600, 120});
    setCentralWidget(central);

    StatusBarText = new QLabel(this);
    StatusBarText->setObjectName("StatusBar");
    statusBar()->addWidget(StatusBarText, 1);
    // Stays hidden until the watch or the engine reports an outage.
    StatusBarOutage = new QLabel(this);
    StatusBarOutage->setObjectName("StatusBarOutage");
    StatusBarOutage->setText("Database out of reach: monitoring from the cached configuration, "
                             "results are spooled.");
    StatusBarOutage->setStyleSheet("color: #b00000");
    StatusBarOutage->hide();
    statusBar()->addPermanentWidget(StatusBarOutage);
    // Nothing is selected yet, so the row commands start disabled.
    UpdateRowMenu();
}

// Builds the tray icon with a menu of show, hide, help and exit entries. Exit asks the same
// question as the Close command.
void TFormMenu::BuildTray() {
    TrayIcon = new QSystemTrayIcon(pictures::Application(), this);
    TrayIcon->setObjectName("TrayIcon");
    TrayIcon->setToolTip("Velmora Pro");
    PopupMenuTray = new QMenu(this);
    PopupMenuTray->setObjectName("PopupMenuTray");
    PopupMenuTray->addAction("Show", this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    PopupMenuTray->addAction("Hide", this, [this] { hide(); });
    PopupMenuTray->addSeparator();
    PopupMenuTray->addAction(ActionHelp);
    PopupMenuTray->addAction(ActionHomePage);
    PopupMenuTray->addAction(ActionFaqPage);
    PopupMenuTray->addAction(ActionAbout);
    PopupMenuTray->addSeparator();
    PopupMenuTray->addAction("Exit", this, [this] {
        if (ConfirmClose()) {
            closeConfirmed_ = true;
            close();
        }
    });
    TrayIcon->setContextMenu(PopupMenuTray);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) {
            showNormal();
            raise();
            activateWindow();
        }
    });
    // Where the desktop has no notification area the window is all there is.
    const bool available = options_.trayAvailable >= 0 ? options_.trayAvailable == 1
                                                       : QSystemTrayIcon::isSystemTrayAvailable();
    // options_.trayAvailable of -1 asks the system, while 0 and 1 force the answer for tests.
    if (available) {
        TrayIcon->show();
    }
}

// A stored size of -1 falls back to 1024 × 768. On a first run the size comes from the screen. On
// a screen 1366 wide and 768 high, the width is at least 1024 but the height is below 1024, so the
// window becomes 900 × 680. A screen narrower than 1024 gives 800 × 572, maximised.
void TFormMenu::SizeWindow(bool firstRun) {
    const TInitSettings& s = InitSettings();
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    // Without any screen, a 1024 × 768 area is assumed.
    const QRect avail = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect full = screen != nullptr ? screen->geometry() : avail;
    int w = s.WindowWidth < 0 ? 1024 : s.WindowWidth;
    int h = s.WindowHeight < 0 ? 768 : s.WindowHeight;
    bool maximise = false;
    if (firstRun) {
        if (full.width() < 1024) {
            w = 800;
            h = 572;
            maximise = true;
        } else if (full.height() < 1024) {
            w = 900;
            h = 680;
        } else {
            w = 1024;
            h = 768;
        }
    }
    // A size saved on a larger screen never reaches past this one's free area.
    w = std::min(w, avail.width());
    // Clamped to the free area, the window is then centred in it.
    h = std::min(h, avail.height());
    resize(w, h);
    move(avail.center() - QPoint(w / 2, h / 2));
    if (maximise) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

// ---- ConsoleHost -------------------------------------------------------------------------

void TFormMenu::RunForm(const std::function<void()>& open) {
    // Another form takes the focus: the main controls rest until the outermost one closes.
    lastSchedulingActive_ = engine_ != nullptr && engine_->SchedulingActive();
    // lastSchedulingActive_ is recorded first, so that SetMainControlsEnabled(true) afterwards
    // sets Start and Stop to the engine's state.
    SetMainControlsEnabled(false);
    open();
    // A form that announced itself with NestedFormOpened keeps the controls off after open
    // returns. NestedFormClosed then decides when they come back.
    if (nestedFormCount_ == 0) {
        SetMainControlsEnabled(true);
    }
}

void TFormMenu::NestedFormOpened() { ++nestedFormCount_; }

// A close while the count is above zero only lowers the count. A close at zero turns the controls
// on.
void TFormMenu::NestedFormClosed() {
    if (nestedFormCount_ > 0) {
        --nestedFormCount_;
    } else {
        SetMainControlsEnabled(true);
    }
}

// A full refill that keeps the current filter, for changes that may touch many rows.
void TFormMenu::ServicesChanged() {
    FillAddressTree();
    FillServiceList(filter_);
}

// Only the newest service is appended, not a full refill. The address tree is refilled because the
// new service may bring a new host.
void TFormMenu::ServiceAdded() {
    FillAddressTree();
    AppendNewestService();
}

// The row changes in place. A row not shown under the current filter is left alone.
void TFormMenu::ServiceUpdated(long long id) {
    FillAddressTree();
    RefreshServiceRow(id);
}

void TFormMenu::ServiceDeleted(long long id) {
    FillAddressTree();
    RemoveServiceRow(id);
}

void TFormMenu::AlarmMethodsChanged() {
    if (engine_ == nullptr) {
        return;
    }
    // Reload errors are written to the log and also shown in a dialog.
    try {
        engine_->LoadAlarmMethods();
    } catch (const std::exception& e) {
        const std::string text = msg::LastResort(e.what());
        WriteSystemLog(text, LogError);
        dialogs::Error(this, QString::fromStdString(text));
    }
}

void TFormMenu::ShowStatus(const QString& text) { StatusBarText->setText(text); }

// ---- EngineView --------------------------------------------------------------------------

void TFormMenu::EngineStarted() {
    // With RunAsService the window leaves the screen when the engine starts.
    if (InitSettings().RunAsService) {
        // Hidden only when the notification icon is there to bring the window back;
        // otherwise the task bar button has to stay, so the window is minimised.
        if (TrayIconShown()) {
            hide();
        } else {
            showMinimized();
        }
    }
    // The lists are filled with ALL; a later refill reuses that filter through filter_.
    SetMainControlsEnabled(true);
    FillAddressTree();
    FillServiceList("ALL");
}

// The label shows while the engine reports an outage or the watch has found the server silent.
// Either one keeps it visible.
void TFormMenu::DatabaseOutage(bool down) { StatusBarOutage->setVisible(down || serverSilent_); }

// Start and Stop are re-enabled only while the menu bar is enabled. While a form runs they stay
// off, and SetMainControlsEnabled applies lastSchedulingActive_ when the form ends.
void TFormMenu::SchedulingChanged(bool active, const std::string& text) {
    lastSchedulingActive_ = active;
    ShowStatus(QString::fromStdString(text));
    ActionStart->setChecked(active);
    ActionStop->setChecked(!active);
    if (menuBar()->isEnabled()) {
        ActionStart->setEnabled(!active);
        ActionStop->setEnabled(active);
    }
}

// The row may not be listed under the current filter, in which case nothing changes.
void TFormMenu::ServiceProcessing(long long serviceId) {
    if (QTreeWidgetItem* item = FindServiceItem(serviceId)) {
        SetResultText(item, "Processing");
        GrowColumns(item);
    }
}

void TFormMenu::ServiceNotRun(long long serviceId, const std::string& previousStatus) {
    // Only a row still waiting for this check goes back; a newer result stays.
    QTreeWidgetItem* item = FindServiceItem(serviceId);
    if (item != nullptr && item->text(ColResult) == "Processing") {
        SetResultText(item, QString::fromStdString(previousStatus));
        FitColumns(TntListViewService);
    }
}

// Fires for each finished check of a listed row.
void TFormMenu::ShowCheckResult(long long serviceId, int counter, const std::string& time,
                                const std::string& status) {
    QTreeWidgetItem* item = FindServiceItem(serviceId);
    if (item == nullptr) {
        return;
    }
    // The row changes in place: the selection and the scroll position stay the user's.
    item->setText(ColConError, QString::number(counter));
    // The time arrives as text and is shown as given.
    item->setText(ColLastAccess, QString::fromStdString(time));
    SetResultText(item, QString::fromStdString(status));
    ShowEngineMark(serviceId);
    GrowColumns(item);
}

// The full result text goes into the Result cell's tooltip; FillRow clears it on a refill.
void TFormMenu::ShowResultText(long long serviceId, const std::string& text) {
    if (QTreeWidgetItem* item = FindServiceItem(serviceId)) {
        item->setToolTip(ColResult, QString::fromStdString(text));
    }
}

void TFormMenu::SetupResult(const CheckItem& check) {
    // A test run of the new-service wizard: its window shows the status word.
    TFormSetupScheduling::DeliverSetupResult(check);
    // The static call and the signal both receive the same check.
    emit SetupResultArrived(&check);
}

void TFormMenu::DeliveryQueued(long long sequence, const std::string& time,
                               const std::string& message, const std::string& method,
                               const std::string& recipient) {
    // A ShowLogItem of 0 or less means no limit. Otherwise the bottom, oldest rows go until there
    // is room: with a limit of 100 and 100 rows, one row goes before the new one is inserted, so
    // 100 remain.
    const int limit = InitSettings().ShowLogItem;
    if (limit > 0) {
        while (TntListViewAlarmMessage->topLevelItemCount() >= limit) {
            delete TntListViewAlarmMessage->takeTopLevelItem(
                TntListViewAlarmMessage->topLevelItemCount() - 1);
        }
    }
    auto* item = new QTreeWidgetItem;
    item->setText(AlarmId, QString::number(sequence));
    item->setText(AlarmTime, QString::fromStdString(time));
    item->setText(AlarmMessage, QString::fromStdString(message));
    item->setText(AlarmMethod, QString::fromStdString(method));
    item->setText(AlarmRecipient, QString::fromStdString(recipient));
    item->setText(AlarmStatus, "Pending");
    // The newest message goes on top.
    TntListViewAlarmMessage->insertTopLevelItem(0, item);
    // Inserting at row 0 shifts every row's parity, so all rows are recoloured and the columns
    // refitted.
    RecolourRows(TntListViewAlarmMessage);
}

// FindAlarmItem looks up the sequence, which is stored as text in the hidden id column.
void TFormMenu::DeliveryFinished(long long sequence, const std::string& status) {
    if (QTreeWidgetItem* item = FindAlarmItem(sequence)) {
        item->setText(AlarmStatus, QString::fromStdString(status));
        FitColumns(TntListViewAlarmMessage);
    }
}

void TFormMenu::OtherItemDone(WorkItem& item) {
    // Only the version-check work item matters here. A newer version than kConsoleVersion reveals
    // the Download entry in Help.
    if (auto* v = dynamic_cast<ThreadURLVersionUpgrade*>(&item)) {
        if (v->NewerVersionFound(kConsoleVersion)) {
            ActionDownload->setVisible(true);
        }
    }
}

void TFormMenu::ShowError(const std::string& text) {
    dialogs::Error(this, QString::fromStdString(text));
}

// ---- Lists -------------------------------------------------------------------------------

void TFormMenu::ShowDbError(const std::string& code, const std::exception& e) {
    // The message combines the error code with the exception text. It goes to the log and to a
    // dialog.
    const std::string text = msg::Location(code, e.what());
    WriteSystemLog(text, LogError);
    dialogs::Error(this, QString::fromStdString(text));
}

// Fills every column of a service row from one database row.
void TFormMenu::FillRow(QTreeWidgetItem* item, const ServiceRow& row) {
    item->setText(ColId, QString::fromStdString(row.Get("id")));
    item->setText(ColTitle, QString::fromStdString(row.Get("title")));
    item->setToolTip(ColTitle, item->text(ColTitle));
    item->setIcon(ColTitle, row.Get("status") == "Stop" ? pictures::Stopped() : pictures::Started());
    // The title cell's UserRole keeps whether the service is started, so the icon can return to
    // started or stopped when a failure ends.
    item->setData(ColTitle, Qt::UserRole, row.Get("status") != "Stop");
    item->setText(ColService, QString::fromStdString(row.Get("service")));
    item->setText(ColIp, QString::fromStdString(ServiceListIp(row)));
    item->setToolTip(ColIp, item->text(ColIp));
    // A port of "0" is shown as "---".
    item->setText(ColPort, row.Get("port") == "0" ? QString("---")
                                                  : QString::fromStdString(row.Get("port")));
    item->setText(ColSchedule, QString::fromStdString(ServiceListSchedule(row)));
    item->setText(ColConError, QString::fromStdString(row.Get("current_no_of_cons_alarm")));
    item->setText(ColLastAccess, QString::fromStdString(row.Get("last_access")));
    item->setToolTip(ColResult, QString());
    // A read-only console runs no checks of its own: the row shows the stored result of the
    // service's last run instead.
    const std::string& stored = row.Get("service_status");
    // A monitoring console shows "Not Updated" until the engine reports a result. A read-only
    // console shows the stored status when there is one.
    SetResultText(item, readOnly_ && !stored.empty() ? QString::fromStdString(stored) : QString("Not Updated"));
}

// Only the exact word "Failed" counts as failed.
void TFormMenu::SetResultText(QTreeWidgetItem* item, const QString& result) {
    item->setText(ColResult, result);
    // kFailedRole remembers the current style, so a row whose state is unchanged skips the font
    // and brush updates on each result.
    const bool failed = result == "Failed";
    // The type changes only when the row turns failed or back (a fill's rows start plain).
    if (item->data(ColResult, kFailedRole).toBool() == failed) {
        return;
    }
    item->setData(ColResult, kFailedRole, failed);
    QFont f = TntListViewService->font();
    f.setBold(failed);
    for (int c = 0; c < ServiceColumnCount; ++c) {
        item->setFont(c, f);
        item->setForeground(c, failed ? QBrush(kFailedText) : QBrush());
    }
    // The row's picture follows: a failed service no longer shows the "started" dot.
    const bool started = item->data(ColTitle, Qt::UserRole).toBool();
    // The icon follows a fixed priority: failed first, then started, then stopped.
    item->setIcon(ColTitle, failed ? pictures::Failed() : started ? pictures::Started() : pictures::Stopped());
}

// A failed row is measured in bold. A cell with an icon adds 28 pixels, and 16 more are added as
// padding. A 60-pixel text with an icon therefore needs 104.
int TFormMenu::CellWidth(const QTreeWidgetItem* item, int column) const {
    const QFontMetrics& m = item->data(ColResult, kFailedRole).toBool() ? boldMetrics_ : plainMetrics_;
    const int icon = item->icon(column).isNull() ? 0 : 28;
    return m.horizontalAdvance(item->text(column)) + icon + 16;
}

// Only widens columns for the one changed row, and never narrows them. The alarm list is simply
// refitted as a whole.
void TFormMenu::GrowColumns(const QTreeWidgetItem* item) {
    QTreeWidget* list = item->treeWidget();
    if (list != TntListViewService) {
        FitColumns(list);
        return;
    }
    for (int c = 1; c < ServiceColumnCount; ++c) {
        int need = CellWidth(item, c);
        // Title and IP are capped at max(220, default). With the title's default of 120 the cap is
        // 220, and the rest of a longer title is elided.
        if (c == ColTitle || c == ColIp) {
            need = std::min(need, std::max(kLongColumnMax, serviceWidths_[c]));
        }
        if (need > list->columnWidth(c)) {
            list->setColumnWidth(c, need);
        }
    }
}

void TFormMenu::FitColumns(QTreeWidget* list) {
    // Never narrower than the column's default, wide enough for its longest text.
    const std::vector<int>& base = list == TntListViewService ? serviceWidths_ : alarmWidths_;
    // Each column starts from the larger of its default and its header text plus 16.
    const QFontMetrics header(list->header()->font());
    const bool services = list == TntListViewService;
    const int count = list->topLevelItemCount();
    // Starting at 1 skips the hidden id. The bound on base.size() keeps the column index inside
    // the default widths.
    for (int c = 1; c < list->columnCount() && c < static_cast<int>(base.size()); ++c) {
        int need = std::max(base[c], header.horizontalAdvance(list->headerItem()->text(c)) + 16);
        // Many rows share a text (schedules, types, results): each text is measured once.
        QHash<QString, int> measured;
        for (int i = 0; i < count; ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            const bool bold = services && item->data(ColResult, kFailedRole).toBool();
            const QString& text = item->text(c);
            // A control-character prefix keeps bold measurements apart from plain ones for the
            // same text.
            auto it = measured.constFind(bold ? QStringLiteral("\x01") + text : text);
            int width;
            if (it != measured.constEnd()) {
                width = *it;
            } else {
                width = services ? CellWidth(item, c) : plainMetrics_.horizontalAdvance(text) + 16;
                measured.insert(bold ? QStringLiteral("\x01") + text : text, width);
            }
            need = std::max(need, width);
        }
        // The title and IP caps are applied after the longest text has been found.
        if (services && (c == ColTitle || c == ColIp)) {
            need = std::min(need, std::max(kLongColumnMax, base[c]));
        }
        list->setColumnWidth(c, need);
    }
}

// With from at 0 the columns are refitted as well. A larger from recolours only the rows from that
// index onward: after a removal at index 5, rows 5 and later have changed parity.
void TFormMenu::RecolourRows(QTreeWidget* list, int from) {
    if (from == 0) {
        FitColumns(list);
    }
    const int columns = list->columnCount();
    for (int i = from; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        const QBrush b = i % 2 == 1 ? QBrush(kOddRow) : QBrush();
        for (int c = 0; c < columns; ++c) {
            item->setBackground(c, b);
        }
    }
}

// The query runs before the list is touched. On an error, the list, filter_ and serviceItems_ keep
// their old state.
void TFormMenu::FillServiceList(const QString& filter) {
    std::vector<ServiceRow> rows;
    try {
        const DbResult r =
            db_.Query(ServiceListSelect() + ServiceListWhere(filter, db_) + kServiceListOrder);
        for (const DbRow& d : r) {
            rows.push_back(d.ToServiceRow());
        }
    } catch (const std::exception& e) {
        ShowDbError("ERR90001-1", e);
        return;
    }
    filter_ = filter;
    TntListViewService->clear();
    serviceItems_.clear();
    // The next click on any column sorts that column ascending.
    serviceSortColumn_ = -1;
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    const QBrush odd(kOddRow);
    for (const ServiceRow& row : rows) {
        auto* item = new QTreeWidgetItem;
        FillRow(item, row);
        // Coloured before the row joins the list: no change notices for thousands of cells.
        if (items.size() % 2 == 1) {
            for (int c = 0; c < ServiceColumnCount; ++c) {
                item->setBackground(c, odd);
            }
        }
        // The map is rebuilt together with the list. clear() above has deleted the old items it
        // pointed to.
        serviceItems_.insert(item->text(ColId).toLongLong(), item);
        items.append(item);
    }
    // One insertion for the whole list: the view lays out once.
    TntListViewService->addTopLevelItems(items);
    // Fitting runs once over all rows rather than once per row.
    FitColumns(TntListViewService);
    RefreshServiceMarks();
    UpdateRowMenu();
}

// Appends the service with the highest id, but only when it passes the current filter and is not
// listed yet. The row goes at the end whatever the current sort.
void TFormMenu::AppendNewestService() {
    QTreeWidgetItem* added = nullptr;
    try {
        // Only when the newest service belongs to the filter shown.
        std::string where = ServiceListWhere(filter_, db_);
        where = where.empty() ? std::string(" where ") : where + " and ";
        // With ALL, where is empty and becomes " where ". Otherwise " and " joins the filter to
        // the id condition.
        const DbResult r = db_.Query(ServiceListSelect() + where +
                                     "id=(select max(id) from service)" + kServiceListOrder);
        for (const DbRow& d : r) {
            const ServiceRow row = d.ToServiceRow();
            if (FindServiceItem(row.GetInt("id")) == nullptr) {
                added = new QTreeWidgetItem;
                FillRow(added, row);
                serviceItems_.insert(row.GetInt("id"), added);
                TntListViewService->addTopLevelItem(added);
            }
        }
    } catch (const std::exception& e) {
        ShowDbError("ERR90001-2", e);
        return;
    }
    if (added != nullptr) {
        // Only the new row and any rows after it need recolouring.
        RecolourRows(TntListViewService, TntListViewService->indexOfTopLevelItem(added));
        GrowColumns(added);
    }
}

// Refreshes only rows that are already listed. The query ignores the filter, so a row that no
// longer matches it stays until the next fill.
void TFormMenu::RefreshServiceRow(long long id) {
    QTreeWidgetItem* item = FindServiceItem(id);
    if (item == nullptr) {
        return;
    }
    try {
        const DbResult r =
            db_.Query(ServiceListSelect() + " where id=" + std::to_string(id) + kServiceListOrder);
        if (!r.empty()) {
            // A check under way keeps its mark, and the last result its word and reason.
            const QString result = item->text(ColResult);
            const QString reason = item->toolTip(ColResult);
            // FillRow resets the result to "Not Updated" or to the stored status. The saved word
            // and tooltip are then put back, so a check in progress keeps its "Processing" mark.
            FillRow(item, r[0].ToServiceRow());
            SetResultText(item, result);
            item->setToolTip(ColResult, reason);
            RefreshServiceMarks();
            GrowColumns(item);
        }
    } catch (const std::exception& e) {
        ShowDbError("ERR90001-3", e);
    }
}

void TFormMenu::RemoveServiceRow(long long id) {
    try {
        if (QTreeWidgetItem* item = FindServiceItem(id)) {
            // The index is taken before deletion. Rows from there on move up and change parity.
            const int index = TntListViewService->indexOfTopLevelItem(item);
            serviceItems_.remove(id);
            // Deleting a QTreeWidgetItem also removes it from its tree. The map entry goes first,
            // so no dangling pointer stays in it.
            delete item;
            RecolourRows(TntListViewService, std::max(index, 0));
            UpdateRowMenu();
        }
    } catch (const std::exception& e) {
        ShowDbError("ERR90001-4", e);
    }
}

// Fills the tree with ALL first and then each distinct host part of ip, sorted.
void TFormMenu::FillAddressTree() {
    std::vector<std::string> hosts;
    try {
        const DbResult r = db_.Query(
            "SELECT distinct SUBSTRING_INDEX(SUBSTRING_INDEX(ip, \"http://\", -1),\"/\",1) as ip "
            "from service order by ip");
        for (const DbRow& d : r) {
            hosts.push_back(d.Get("ip"));
        }
    } catch (const std::exception& e) {
        ShowDbError("ERR90053", e);
        return;
    }
    TreeViewURLList->clear();
    new QTreeWidgetItem(TreeViewURLList, QStringList{"ALL"});
    int widest = QFontMetrics(TreeViewURLList->font()).horizontalAdvance("ALL");
    for (const std::string& h : hosts) {
        const QString text = QString::fromStdString(h);
        new QTreeWidgetItem(TreeViewURLList, QStringList{text});
        widest = std::max(widest, QFontMetrics(TreeViewURLList->font()).horizontalAdvance(text));
    }
    // The tree is as wide as its longest host (within reason); the list takes the rest.
    if (auto* splitter = qobject_cast<QSplitter*>(TreeViewURLList->parentWidget())) {
        // The tree gets its widest text plus 40, held between 110 and 260: a widest host of 150
        // gives 190. The sizes change only when the splitter has two panes wider together than
        // that.
        const int tree = std::clamp(widest + 40, 110, 260);
        const QList<int> sizes = splitter->sizes();
        const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
        if (total > tree) {
            splitter->setSizes({tree, total - tree});
        }
    }
}

// A lookup by id in serviceItems_. Rows outside the current filter are not in it, and the lookup
// returns null for them.
QTreeWidgetItem* TFormMenu::FindServiceItem(long long id) const {
    return serviceItems_.value(id, nullptr);
}

// A linear search through the alarm rows.
QTreeWidgetItem* TFormMenu::FindAlarmItem(long long sequence) const {
    const QString key = QString::number(sequence);
    for (int i = 0; i < TntListViewAlarmMessage->topLevelItemCount(); ++i) {
        if (TntListViewAlarmMessage->topLevelItem(i)->text(AlarmId) == key) {
            return TntListViewAlarmMessage->topLevelItem(i);
        }
    }
    return nullptr;
}

void TFormMenu::SetMainControlsEnabled(bool enabled) {
    menuBar()->setEnabled(enabled);
    ToolBarView->setEnabled(enabled);
    ToolBarFunction->setEnabled(enabled);
    // Selection is switched off while disabled, so OpenRowMenu and the Return shortcut find no
    // row.
    TntListViewService->setSelectionMode(enabled ? QAbstractItemView::SingleSelection
                                                 : QAbstractItemView::NoSelection);
    if (enabled) {
        // A read-only console never schedules: Start stays off.
        ActionStart->setEnabled(!readOnly_ && !lastSchedulingActive_);
        // Start and Stop are set only when enabling. While disabling, the disabled menu bar and
        // tool bar already block them.
        ActionStart->setChecked(lastSchedulingActive_);
        ActionStop->setEnabled(!readOnly_ && lastSchedulingActive_);
        ActionStop->setChecked(!lastSchedulingActive_);
    }
}

// Returns 0 when nothing is selected. Callers treat 0 as no row.
long long TFormMenu::SelectedServiceId() const {
    const QList<QTreeWidgetItem*> sel = TntListViewService->selectedItems();
    return sel.isEmpty() ? 0 : sel.first()->text(ColId).toLongLong();
}

// A row whose menu was opened wins over the selection until the menu's commands have run.
long long TFormMenu::CommandRowId() const {
    return menuRowId_ != 0 ? menuRowId_ : SelectedServiceId();
}

void TFormMenu::OpenRowMenu(const QPoint& pos) {
    // The menu belongs to the row under the mouse (selected for the user to see), or to the
    // selected row when the click was beside the rows.
    menuRowId_ = 0;
    // While selection is off, menuRowId_ stays 0, so the row commands in the menu come up
    // disabled.
    if (TntListViewService->selectionMode() != QAbstractItemView::NoSelection) {
        if (QTreeWidgetItem* item = TntListViewService->itemAt(pos)) {
            // Right-clicking an unselected row selects it alone, so the user can see which row the
            // menu acts on.
            if (!item->isSelected()) {
                TntListViewService->clearSelection();
                item->setSelected(true);
            }
            menuRowId_ = item->text(ColId).toLongLong();
        } else {
            menuRowId_ = SelectedServiceId();
        }
    }
    UpdateRowMenu();
    PopupMenuService->popup(TntListViewService->viewport()->mapToGlobal(pos));
}

// The icon must be shown and a tray must exist. trayAvailable of -1 asks the system, as in
// BuildTray.
bool TFormMenu::TrayIconShown() const {
    if (options_.trayAvailable >= 0) {
        return options_.trayAvailable == 1 && TrayIcon->isVisible();
    }
    return QSystemTrayIcon::isSystemTrayAvailable() && TrayIcon->isVisible();
}

// Returns false when the service is not listed under the current filter.
bool TFormMenu::SelectService(long long id) {
    QTreeWidgetItem* item = FindServiceItem(id);
    if (item == nullptr) {
        return false;
    }
    TntListViewService->clearSelection();
    TntListViewService->setCurrentItem(item);
    item->setSelected(true);
    UpdateRowMenu();
    return true;
}

// New Service and the import entries are never disabled here; the row commands need a row.
void TFormMenu::UpdateRowMenu() {
    const bool row = CommandRowId() != 0;
    for (QAction* a : {MenuServiceRunNow, MenuServiceStart, MenuServiceStop, MenuServiceUpdate,
                       MenuServiceDelete}) {
        a->setEnabled(row);
    }
    // Checks are the service's while the console is read-only.
    MenuServiceRunNow->setEnabled(row && !readOnly_);
    // Acknowledging is allowed in a read-only console too.
    MenuServiceAcknowledge->setEnabled(row);
}

// Clicking the same column again flips the direction. Clicking another column starts ascending.
void TFormMenu::SortServiceList(int column) {
    serviceSortAscending_ = column == serviceSortColumn_ ? !serviceSortAscending_ : true;
    serviceSortColumn_ = column;
    TntListViewService->sortItems(column,
                                  serviceSortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    TntListViewService->header()->setSortIndicator(
        column, serviceSortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    RecolourRows(TntListViewService);
}

// The alarm list gets the same toggle without a header indicator.
void TFormMenu::SortAlarmList(int column) {
    alarmSortAscending_ = column == alarmSortColumn_ ? !alarmSortAscending_ : true;
    alarmSortColumn_ = column;
    TntListViewAlarmMessage->sortItems(column,
                                       alarmSortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    RecolourRows(TntListViewAlarmMessage);
}

// Clears only the view; the engine's deliveries are not touched.
void TFormMenu::ClearAlarmMessages() { TntListViewAlarmMessage->clear(); }

// ---- Commands ----------------------------------------------------------------------------

void TFormMenu::SetRowImages(bool started) {
    // Every listed row takes the given started state. A failed row keeps its failed icon.
    for (int i = 0; i < TntListViewService->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = TntListViewService->topLevelItem(i);
        item->setData(ColTitle, Qt::UserRole, started);
        item->setIcon(ColTitle, item->data(ColResult, kFailedRole).toBool() ? pictures::Failed()
                                : started ? pictures::Started() : pictures::Stopped());
    }
}

// A read-only console never starts scheduling.
void TFormMenu::ActionStartExecute() {
    if (readOnly_) {
        return;
    }
    engine_->SetSchedulingActive(true);
    engine_->gateArmed = true;
    SetRowImages(true);
}

void TFormMenu::ActionStopExecute() {
    engine_->SetSchedulingActive(false);
    engine_->gateArmed = false;
    SetRowImages(false);
}

// A row still in "Processing" or "Retry" is refused. The row is marked "Processing" before the
// engine is asked, so a second click is refused too.
void TFormMenu::MenuServiceRunNowClick() {
    QTreeWidgetItem* item = FindServiceItem(CommandRowId());
    if (item == nullptr || readOnly_) {
        return;
    }
    const QString result = item->text(ColResult);
    if (result == "Processing" || result == "Retry") {
        dialogs::Information(this, "This service is still under processing.");
        return;
    }
    SetResultText(item, "Processing");
    engine_->RunServiceNow(item->text(ColId).toLongLong());
}

void TFormMenu::SetServiceStatus(const char* word, const char* code) {
    QTreeWidgetItem* item = FindServiceItem(CommandRowId());
    if (item == nullptr) {
        return;
    }
    try {
        // Writes the status word for the row's id. On a database error the icon stays unchanged.
        db_.Execute(std::string("update service set status=") + db_.Quote(word) +
                    " where id=" + std::to_string(item->text(ColId).toLongLong()));
    } catch (const std::exception& e) {
        ShowDbError(code, e);
        return;
    }
    // Any word other than "Stop" counts as started. The failed icon still takes priority.
    const bool started = std::string(word) != "Stop";
    item->setData(ColTitle, Qt::UserRole, started);
    item->setIcon(ColTitle, item->data(ColResult, kFailedRole).toBool() ? pictures::Failed()
                            : started ? pictures::Started() : pictures::Stopped());
}

// Each command writes its own status word and reports database errors with its own code.
void TFormMenu::MenuServiceStartClick() { SetServiceStatus("Start", "ERR90037"); }
void TFormMenu::MenuServiceStopClick() { SetServiceStatus("Stop", "ERR90039"); }

void TFormMenu::MenuServiceDeleteClick() {
    const long long id = CommandRowId();
    QTreeWidgetItem* item = FindServiceItem(id);
    if (item == nullptr) {
        return;
    }
    // Deleting takes the service's contacts and details with it: the user confirms it, with
    // the service named so a wrong row is noticed.
    const QString question = QString("Delete the service \"%1\" (%2, %3)?")
                                 .arg(item->text(ColTitle), item->text(ColService), item->text(ColIp));
    if (dialogs::Question(this, question) != QMessageBox::Yes) {
        return;
    }
    item = FindServiceItem(id); // the list may have changed while the question was open
    if (item == nullptr) {
        return;
    }
    // URL services have their own detail rows, which are deleted before the contacts, the service
    // itself and its parent links.
    const bool url = item->text(ColService) == "URL";
    const std::string sid = std::to_string(id);
    try {
        if (url) {
            db_.Execute("delete from service_url_detail where service_id=" + sid);
        }
        db_.Execute("delete from service_contact_person where service_id=" + sid);
        db_.Execute("delete from service where id=" + sid);
        DeleteServiceParents(id, db_);
    } catch (const std::exception& e) {
        ShowDbError("ERR90040", e);
        return;
    }
    // The host may have lost its last service, so the address tree is read again.
    FillAddressTree();
    RemoveServiceRow(id);
}

// Opens the given help topic.
void TFormMenu::ShowHelp(const QString& topic) { ShowHelpTopic(this, topic); }

// Opens the given address outside the program.
void TFormMenu::OpenUrl(const QString& url) { OpenExternalUrl(url); }

// ---- Engine start ------------------------------------------------------------------------

void TFormMenu::TimerInitTimer() {
    // The timer is stopped first, so each start() leads to exactly one run.
    engine_->TimerInit.stop();
    if (!databaseOpened_) {
        // The login form is created once and shown again on later runs; it is parented to this
        // window.
        if (login_ == nullptr) {
            login_ = new TFormLoginDB(db_, this, this);
        }
        login_->show();
        login_->raise();
        return;
    }
    // A read-only console skips the engine's start, the metrics endpoint and the version check.
    if (readOnly_) {
        StartReadOnly();
        return;
    }
    engine_->TimerInitTimer();
    // The endpoint serves the engine's metrics and is handed the database parameters. FormClose
    // releases it.
    metricsEndpoint_ = StartMetricsEndpoint(engine_->Metrics(), db_.Params());
    StartWatch();
    StartVersionCheck();
}

void TFormMenu::UseShortWaits() {
    // A statement of this thread waits for the server at most as long as the daemon's do;
    // the watch finds a silent server within a few seconds and then this connection is
    // closed until it answers again, so later statements fail at once instead of waiting.
    db_.SetTimeouts(DatabaseWatch::kWaitSeconds, DatabaseWatch::kWaitSeconds);
    // An open connection is opened again with its own parameters, so the shorter waits apply to it
    // as well. A failure is left to the first statement or to the watch.
    if (db_.IsOpen()) {
        try {
            db_.Open(ConnectionParams(db_.Params()));
        } catch (const DatabaseError&) {
            // Found by the first statement or the watch.
        }
    }
}

// The watch is created and connected once. Start runs only when the watch is not running, so
// repeated calls from read-only start or a login retry start nothing twice.
void TFormMenu::StartWatch() {
    if (watch_ == nullptr) {
        watch_ = new DatabaseWatch(this);
        watch_->setObjectName("DatabaseWatch");
        connect(watch_, &DatabaseWatch::changed, this,
                [this](bool answering, const QString& error) { DatabaseWatchChanged(answering, error); });
    }
    if (!watch_->Running()) {
        watch_->Start(db_.Params());
    }
}

void TFormMenu::DatabaseWatchChanged(bool answering, const QString& error) {
    // Reports that arrive after FormClose are ignored.
    if (closed_) {
        return;
    }
    // A silent server marks the outage, tells the engine's writer and closes db_, so later
    // statements of this thread fail at once.
    if (!answering) {
        serverSilent_ = true;
        StatusBarOutage->show();
        if (engine_ != nullptr) {
            // The engine stops sending statements: it runs from its cache and spools the
            // results until its own probe finds the server back.
            engine_->Writer().NoteFailure(DatabaseUnavailable(error.toStdString()));
        }
        db_.Close();
        return;
    }
    // When the server answers again, db_ is reopened if it was closed. The label then follows the
    // engine writer's own outage state.
    serverSilent_ = false;
    if (!db_.IsOpen()) {
        try {
            db_.Open(ConnectionParams(db_.Params()));
        } catch (const DatabaseError&) {
            // The next statement tries again.
        }
    }
    StatusBarOutage->setVisible(engine_ != nullptr && engine_->Writer().InOutage());
}

// Monitoring runs only while the engine has a pool, the console is not read-only and the window
// has not closed.
bool TFormMenu::MonitoringRuns() const {
    return engine_ != nullptr && engine_->Pool() != nullptr && !readOnly_ && !closed_;
}

// Asks only while checks are running, and returns true otherwise.
bool TFormMenu::ConfirmClose() {
    if (!MonitoringRuns()) {
        return true;
    }
    return dialogs::Question(this, "Velmora Pro is monitoring your services. Closing it stops the "
                                   "checks it runs.\n\nClose Velmora Pro?") == QMessageBox::Yes;
}

// An empty refusal text means the daemon was paused. daemonPaused_ then makes StartDaemonIfWanted
// resume it on exit.
void TFormMenu::PauseDaemonAtStart() {
    if (!DaemonRunning(kServiceName)) {
        return;
    }
    const std::string refused = PauseDaemon(kServiceName);
    if (refused.empty()) {
        daemonPaused_ = true;
        return;
    }
    WriteSystemLog("The monitoring service velmorapro.service could not be paused: " + refused, LogWarning);
    const auto answer = dialogs::Question(
        this, QString::fromStdString(
                  "The monitoring service velmorapro.service is running and could not be paused:\n" + refused +
                  "\n\nRun the console read-only? It shows the service's results and runs no checks of its "
                  "own, so nothing is checked twice. No closes the console."));
    if (answer == QMessageBox::Yes) {
        readOnly_ = true;
        WriteSystemLog("The console runs read-only while the monitoring service runs.", LogInfo);
    } else {
        WriteSystemLog("The console closes: the monitoring service goes on with the checks.", LogInfo);
        // The constructor is still running, so the close is queued until the event loop runs.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

// Enables the controls and fills the lists as a started engine would, starts the watch, and
// refills the lists from the database every 60000 ms (one minute).
void TFormMenu::StartReadOnly() {
    EngineStarted();
    StartWatch();
    ShowStatus("Read-only: the monitoring service runs the checks; the list shows their results.");
    // The service's results reach the list through the database.
    auto* refresh = new QTimer(this);
    refresh->setObjectName("TimerReadOnlyRefresh");
    refresh->setInterval(60000);
    connect(refresh, &QTimer::timeout, this, [this] {
        // Not while the server is silent: the status bar says so, a dialog a minute would not.
        if (nestedFormCount_ == 0 && !serverSilent_) {
            // The refresh is skipped while a nested form is open or the server is silent.
            FillAddressTree();
            FillServiceList(filter_);
        }
    });
    refresh->start();
}

// Called by the login form after it connects. It marks the database open and restarts the engine
// start 3000 ms later; TimerInitTimer then goes past the login branch.
void TFormMenu::DatabaseReady() {
    databaseOpened_ = true;
    UseShortWaits();
    engine_->TimerInit.start(3000);
}

void TFormMenu::StartVersionCheck() {
    try {
        // An address given in the options wins. An empty address or "none" switches the check off.
        const std::string url =
            options_.versionPageUrl.empty() ? VersionPageUrl() : options_.versionPageUrl;
        if (url.empty() || url == "none") {
            return;  // the version check is switched off
        }
        // The work item needs the engine's pool. Any failure, this one included, is only logged as
        // ERR00004.
        if (engine_->Pool() == nullptr) {
            throw std::runtime_error("The engine has not started.");
        }
        // The item runs on the engine's pool, and its result arrives later in OtherItemDone.
        auto item = std::make_unique<ThreadURLVersionUpgrade>(url);
        item->caFile = options_.versionPageCaFile;
        engine_->Pool()->Schedule(std::move(item));
    } catch (const std::exception&) {
        WriteSystemLog(std::string(msg::ERR00004), LogError);
    }
}

// ---- Closing -----------------------------------------------------------------------------

void TFormMenu::closeEvent(QCloseEvent* event) {
    // The close box asks as the Close command does; a close the program makes itself does not.
    if (event->spontaneous() && !closeConfirmed_ && !ConfirmClose()) {
        // A spontaneous close comes from the window system, such as the close box. A close that
        // the program calls itself is not asked about again.
        event->ignore();
        return;
    }
    // FormClose runs before the event is accepted.
    FormClose();
    event->accept();
}

void TFormMenu::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Activation plays a short clip, and deactivation records the engine's scheduling state.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            // A short run of the busy clip in the corner.
            auto* frame = new int(0);
            // A 100-ms timer plays 16 frames, twice through the 8 frames, in 1.6 seconds. The heap
            // counter is shared by the ticks and freed on the last one.
            auto* t = new QTimer(this);
            t->setInterval(100);
            connect(t, &QTimer::timeout, this, [this, t, frame] {
                Animate->setPixmap(pictures::BusyFrame(++*frame % 8, 8, 18));
                if (*frame >= 16) {
                    t->stop();
                    t->deleteLater();
                    delete frame;
                }
            });
            t->start();
        } else if (engine_ != nullptr) {
            // The state recorded here is what SetMainControlsEnabled later applies to Start and
            // Stop.
            lastSchedulingActive_ = engine_->SchedulingActive();
        }
    }
}

// closed_ makes the close run once, whether it comes from closeEvent or from FormDestroy.
void TFormMenu::FormClose() {
    if (closed_) {
        return;
    }
    closed_ = true;
    // The metrics endpoint and the watch stop before the engine shuts down.
    metricsEndpoint_.reset();
    if (watch_ != nullptr) {
        watch_->Stop();
    }
    if (engine_ != nullptr) {
        WorkPool* pool = engine_->Pool();
        // Only running work needs a wait. Otherwise the engine shuts down with its default wait.
        if (pool != nullptr && pool->ExecutingCount() > 0) {
            closing_ = new TFormClosing(this);
            closing_->show();
            if (onClosingShown) {
                onClosingShown(*closing_);
            }
            // Scheduling off and waiting items canceled; the running ones finish while the
            // closing form keeps moving.
            engine_->Shutdown(std::chrono::milliseconds(0));
            // Drains the pool in 100-ms steps and processes events between them, so the closing
            // form keeps moving. The wait ends once the pool is empty or after 600000 ms, ten
            // minutes.
            QElapsedTimer waited;
            waited.start();
            while (!pool->Drain(std::chrono::milliseconds(100)) && waited.elapsed() < 600000) {
                QApplication::processEvents();
            }
            closing_->close();
            delete closing_;
        } else {
            engine_->Shutdown();
        }
    }
    // Listeners learn that the window has closed after the engine work has ended.
    emit Closed();
}

void TFormMenu::StartDaemonIfWanted() {
    // options_.asRoot of -1 asks the system (effective user id 0), while 0 and 1 force the answer.
    const bool asRoot = options_.asRoot < 0 ? ::geteuid() == 0 : options_.asRoot == 1;
    // The daemon is resumed when this console paused it, or when it runs as root with
    // RunAsWinService set and an open database. A refusal is only logged.
    if (!daemonPaused_ && !(asRoot && InitSettings().RunAsWinService && databaseOpened_)) {
        return;
    }
    const std::string refused = ResumeDaemon(kServiceName);
    if (!refused.empty()) {
        WriteSystemLog("The monitoring service velmorapro.service could not be started again: " + refused,
                       LogWarning);
    }
}

// destroyed_ makes this run once; it first closes the window if that has not happened.
void TFormMenu::FormDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    FormClose();
    TInitSettings& s = InitSettings();
    // A maximised window's size is not saved, so the next start gets the last normal size.
    if (!isMaximized()) {
        s.WindowWidth = width();
        s.WindowHeight = height();
    }
    s.ShowFunctionBar = ActionFunctionBar->isChecked();
    s.ShowWindowAlarmLog = ActionAlarmMessages->isChecked();
    // Settings are saved only when CheckConfDir allows it.
    if (CheckConfDir()) {
        SaveSettings(ProgramVariant::Console);
    }
    // The engine is released before the stop is logged, the tray icon hidden and the daemon
    // resumed.
    engine_.reset();
    WriteSystemLog(std::string(msg::ApplicationStops), LogInfo);
    TrayIcon->hide();
    StartDaemonIfWanted();
}

} // namespace velmora
