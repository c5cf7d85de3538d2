#pragma once
// The console's main window: it hosts the console's monitoring engine (and is that engine's
// view), lists every service with its latest result and the alarm deliveries being sent, and
// opens every other form. It takes turns with the daemon: a running daemon is paused
// through the service manager when the window is created and started again at exit; a
// console run by root also starts it at exit when RunAsWinService is set and the database
// had been reached. When the pause is refused the console offers to run read-only (the
// list shows the daemon's results, nothing is scheduled), so no check runs twice.
#include "ConsoleHost.h"
#include "TFormClosing.h"
#include "TFormLoginDB.h"
#include "engine/EngineView.h"
#include "engine/MonitorEngine.h"

#include <QFontMetrics>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmora {

class DatabaseWatch;
class ZUVOzedovUzivara;
class MetricsEndpoint;
class ServiceRow;

class TFormMenu : public QMainWindow, public ConsoleHost, public EngineView {
    Q_OBJECT

public:
    struct Options {
        // Load SysInit.ini at creation (the program does; tests set the settings themselves).
        bool loadSettings = true;
        // Open the database at creation. Tests that want the login path pass false and
        // `databaseOpened` false.
        bool openDatabase = true;
        bool databaseOpened = false; // used when openDatabase is false
        // The engine's links; empty members take the real builders and senders.
        EngineHooks hooks;
        // The version page; empty: the setting (VersionPageUrl); "none": no version check.
        std::string versionPageUrl;
        // Trusted roots for the version page's certificate; empty: the system's roots.
        std::string versionPageCaFile;
        // Whether the desktop has a notification area: -1 ask it, 0 no, 1 yes.
        int trayAvailable = -1;
        // Whether the console runs as root (RunAsWinService applies): -1 ask the system.
        int asRoot = -1;
    };

    explicit TFormMenu(ZUVOzedovUzivara& db, Options options, QWidget* parent = nullptr);
    explicit TFormMenu(ZUVOzedovUzivara& db, QWidget* parent = nullptr);
    ~TFormMenu() override;

    // --- ConsoleHost ------------------------------------------------------------------
    MonitorEngine* Engine() override { return engine_.get(); }
    void NestedFormOpened() override;
    void NestedFormClosed() override;
    void ServicesChanged() override;
    void ServiceAdded() override;
    void ServiceUpdated(long long id) override;
    void ServiceDeleted(long long id) override;
    void ContactsChanged() override {}
    void AlarmMethodsChanged() override;
    void ShowStatus(const QString& text) override;

    // --- EngineView -------------------------------------------------------------------
    void EngineStarted() override;
    void SchedulingChanged(bool active, const std::string& text) override;
    void DatabaseOutage(bool down) override;
    void ServiceProcessing(long long serviceId) override;
    void ServiceNotRun(long long serviceId, const std::string& previousStatus) override;
    void ShowCheckResult(long long serviceId, int counter, const std::string& time,
                         const std::string& status) override;
    void ShowResultText(long long serviceId, const std::string& text) override;
    void SetupResult(const CheckItem& check) override;
    void DeliveryQueued(long long sequence, const std::string& time, const std::string& message,
                        const std::string& method, const std::string& recipient) override;
    void DeliveryFinished(long long sequence, const std::string& status) override;
    void OtherItemDone(WorkItem& item) override;
    void ShowError(const std::string& text) override;

    // --- Lists ------------------------------------------------------------------------
    // Refills the service list; "ALL", a type, "Email", "WMI Process" or a host.
    void FillServiceList(const QString& filter);
    void AppendNewestService();
    void RefreshServiceRow(long long id);
    void RemoveServiceRow(long long id);
    void FillAddressTree();
    void SetMainControlsEnabled(bool enabled);
    int NestedFormCount() const { return nestedFormCount_; }
    QString CurrentFilter() const { return filter_; }

    // --- Commands ---------------------------------------------------------------------
    void ActionStartExecute();
    void ActionStopExecute();
    void MenuServiceRunNowClick();
    void MenuServiceStartClick();
    void MenuServiceStopClick();
    void MenuServiceDeleteClick();
    void ClearAlarmMessages();
    void SortServiceList(int column);
    void SortAlarmList(int column);
    // The selected row's service id, 0 when none.
    long long SelectedServiceId() const;
    // The row the row commands act on: the one the row menu was opened on while that menu
    // is open or its command runs, otherwise the selected one; 0 when none.
    long long CommandRowId() const;
    // The row menu for the row at `pos` (viewport coordinates) of the service list.
    void OpenRowMenu(const QPoint& pos);
    // Whether the notification icon is really shown.
    bool TrayIconShown() const;
    bool SelectService(long long id);

    // Engine start (TimerInit): the login form when the database could not be opened,
    // otherwise the engine's own start.
    void TimerInitTimer();
    // The login form succeeded: the engine start is armed again for 3 s.
    void DatabaseReady();
    bool DatabaseOpened() const { return databaseOpened_; }
    // Read-only: the daemon could not be paused, so this console schedules nothing and its
    // list follows the stored results.
    bool ReadOnly() const { return readOnly_; }
    // Whether this console paused the daemon (and starts it again at exit).
    bool DaemonPaused() const { return daemonPaused_; }
    TFormLoginDB* LoginForm() const { return login_; }
    // The watch of the database server (null before the engine starts).
    DatabaseWatch* Watch() const { return watch_; }
    // The watch found the server silent (`answering` false) or answering again: while it is
    // silent the window's connection is closed, so no statement of this thread waits for it,
    // and the engine works from its cache and spools its results.
    void DatabaseWatchChanged(bool answering, const QString& error);
    bool ServerSilent() const { return serverSilent_; }
    // Whether closing now stops monitoring this console runs (asked before a user's close).
    bool MonitoringRuns() const;
    // Asks before closing while monitoring runs; true when the window may close.
    bool ConfirmClose();

    // FormClose: scheduling off, waiting items canceled, the pool drained (with the closing
    // form shown while items still execute). Called once, by the first close.
    void FormClose();
    // FormDestroy: settings saved, pool freed, "Application stops.", the tray icon removed,
    // the daemon started again when this console paused it (or, run by root, when
    // RunAsWinService is set and the database was reached).
    void FormDestroy();

    // The version check reported a newer version: "Download new version" shown.
    QAction* DownloadAction() const { return ActionDownload; }
    // The closing form while it is shown (tests grab it).
    TFormClosing* ClosingForm() const { return closing_; }
    // Called with the closing form while it is shown, once (tests take its picture).
    std::function<void(TFormClosing&)> onClosingShown;

    QTreeWidget* ServiceListView() const { return TntListViewService; }
    QTreeWidget* AlarmListView() const { return TntListViewAlarmMessage; }
    QTreeWidget* AddressTree() const { return TreeViewURLList; }

signals:
    // A test run of the new-service wizard has finished (the wizard listens).
    void SetupResultArrived(const velmora::CheckItem* check);
    // FormClose has finished: the program's event loop may end.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Opens another form: the main controls rest while it is open.
    void RunForm(const std::function<void()>& open);
    void BuildActions();
    void BuildMenus();
    void BuildToolBars();
    void BuildCentre();
    void BuildTray();
    void SizeWindow(bool firstRun);
    void StartVersionCheck();
    void ShowDbError(const std::string& code, const std::exception& e);
    void FillRow(QTreeWidgetItem* item, const ServiceRow& row);
    QTreeWidgetItem* FindServiceItem(long long id) const;
    QTreeWidgetItem* FindAlarmItem(long long sequence) const;
    // Odd-row colours from row `from` on (from 0 the columns are fitted too).
    void RecolourRows(QTreeWidget* list, int from = 0);
    void FitColumns(QTreeWidget* list);
    // Widens the service list's columns where this row's text needs it (never narrows).
    void GrowColumns(const QTreeWidgetItem* item);
    int CellWidth(const QTreeWidgetItem* item, int column) const;
    void SetRowImages(bool started);
    void SetServiceStatus(const char* word, const char* code);
    void UpdateRowMenu();
    void ShowHelp(const QString& topic);
    void OpenUrl(const QString& url);
    void SetResultText(QTreeWidgetItem* item, const QString& result);
    void StartDaemonIfWanted();
    // At creation: pause a running daemon, or ask whether to run read-only.
    void PauseDaemonAtStart();
    // The window's connection waits as briefly as the daemon's; the watch starts.
    void UseShortWaits();
    void StartWatch();
    // The engine start of a read-only console: the lists, and a refresh every minute.
    void StartReadOnly();

    ZUVOzedovUzivara& db_;
    Options options_;
    std::unique_ptr<MonitorEngine> engine_;
    // The HTTP endpoint while this window runs the engine ([Metrics] Listen= set).
    std::unique_ptr<MetricsEndpoint> metricsEndpoint_;
    bool databaseOpened_ = false;
    bool readOnly_ = false;
    bool daemonPaused_ = false;
    bool closed_ = false;
    bool destroyed_ = false;
    bool lastSchedulingActive_ = false;
    int nestedFormCount_ = 0;
    QString filter_ = QStringLiteral("ALL");
    int serviceSortColumn_ = -1;
    bool serviceSortAscending_ = true;
    int alarmSortColumn_ = -1;
    bool alarmSortAscending_ = true;
    std::vector<int> serviceWidths_;
    std::vector<int> alarmWidths_;
    // The service list's rows by service id.
    QHash<long long, QTreeWidgetItem*> serviceItems_;
    // The row the open row menu belongs to (0: none).
    long long menuRowId_ = 0;
    QFontMetrics plainMetrics_{QFont()};
    QFontMetrics boldMetrics_{QFont()};
    QPointer<TFormLoginDB> login_;
    QPointer<TFormClosing> closing_;
    DatabaseWatch* watch_ = nullptr;
    bool serverSilent_ = false;
    bool closeConfirmed_ = false;

public:
    // Controls, named as the window's parts are named.
    QAction* ActionScheduling = nullptr;
    QAction* ActionStart = nullptr;
    QAction* ActionStop = nullptr;
    QAction* ActionClose = nullptr;
    QAction* ActionClearAlarm = nullptr;
    QAction* ActionChart = nullptr;
    QAction* ActionFunctionBar = nullptr;
    QAction* ActionAlarmMessages = nullptr;
    QAction* Action800X600 = nullptr;
    QAction* Action1024X768 = nullptr;
    QAction* ActionAlarmOptions = nullptr;
    QAction* ActionContactOptions = nullptr;
    QAction* ActionContactGroupOptions = nullptr;
    QAction* ActionGeneral = nullptr;
    QAction* ActionNewService = nullptr;
    QAction* ActionUpdateService = nullptr;
    QAction* ActionImportCsv = nullptr;
    QAction* ActionImportLite = nullptr;
    QAction* ActionHelp = nullptr;
    QAction* ActionHomePage = nullptr;
    QAction* ActionFaqPage = nullptr;
    QAction* ActionDownload = nullptr;
    QAction* ActionAbout = nullptr;
    QAction* MenuServiceRunNow = nullptr;
    QAction* MenuServiceStart = nullptr;
    QAction* MenuServiceStop = nullptr;
    QAction* MenuServiceNew = nullptr;
    QAction* MenuServiceUpdate = nullptr;
    QAction* MenuServiceDelete = nullptr;
    QAction* MenuServiceImportCsv = nullptr;
    QAction* MenuServiceImportLite = nullptr;
    QMenu* PopupMenuService = nullptr;
    QMenu* PopupMenuTray = nullptr;
    QToolBar* ToolBarFunction = nullptr;
    QToolBar* ToolBarView = nullptr;
    QTreeWidget* TreeViewURLList = nullptr;
    QTreeWidget* TntListViewService = nullptr;
    QGroupBox* GroupBoxAlarm = nullptr;
    QTreeWidget* TntListViewAlarmMessage = nullptr;
    QLabel* StatusBarText = nullptr;
    QLabel* StatusBarOutage = nullptr; // shown while the database is out of reach
    QSystemTrayIcon* TrayIcon = nullptr;
    QLabel* Animate = nullptr;
    QAction* ActionMaintenance = nullptr;
    QAction* ActionPollers = nullptr;
    QAction* MenuServiceAcknowledge = nullptr;

    // --- Maintenance windows and acknowledgements -------------------------------------
    // The icon and tooltip of every row from the stored windows and acknowledgements.
    void RefreshServiceMarks();
    // The icon and tooltip of one row from the engine's copy (after a result).
    void ShowEngineMark(long long serviceId);
    // "Acknowledge...": asks for the comment (required) and acknowledges the failing service.
    void MenuServiceAcknowledgeClick();
    // Answers the comment question instead of a dialog (tests); nothing means "Cancel".
    std::function<std::optional<QString>(long long serviceId)> askAckComment;
};

// The where clause of FillServiceList for a filter.
std::string ServiceListWhere(const QString& filter, const ZUVOzedovUzivara& db);

// The console's current version.
inline constexpr const char* kConsoleVersion = "3.8.0";

} // namespace velmora
