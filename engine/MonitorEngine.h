#pragma once
// The monitoring engine both hosts own: four timers on the host's event loop (engine start,
// minute tick, hour-grid gate, housekeeping), check execution in the WorkPool, result
// processing with each service's alarm state, and the dispatch of alarms and recovery
// messages. Every time decision reads velmora::Now(), so tests drive it with a ManualClock.
#include "engine/AlarmGate.h"
#include "engine/DependencyGate.h"
#include "engine/Dispatch.h"
#include "engine/EngineCache.h"
#include "engine/FloodLimiter.h"
#include "engine/OutageLength.h"
#include "engine/PollerRegistry.h"
#include "engine/EngineView.h"
#include "engine/WorkPool.h"

#include "alarms/AlarmMethodSettings.h"
#include "alarms/AlarmSender.h"
#include "alarms/TrapSender.h"
#include "engine/ResultRules.h"
#include "checks/CheckItem.h"
#include "foundation/Clock.h"
#include "store/ResultRecord.h"
#include "store/ResultWriter.h"
#include "store/MaintenanceWindow.h"
#include "store/ServiceRow.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace velmora {

class ZUVOzedovUzivara;

// The engine's links to the check builders, the alarm senders and the history store.
struct EngineHooks {
    // Builds the check of a `service` row; nullptr for a type without a builder (the row is
    // skipped without a message). An error while building is thrown. Empty: the check
    // builders' table (BuildCheck with origin "Product").
    std::function<std::unique_ptr<CheckItem>(const ServiceRow&)> buildCheck;
    // Builds one delivery from the method settings and the message; an error is thrown.
    // Empty: CreateAlarmSender with the engine's trap sender.
    std::function<std::unique_ptr<AlarmSender>(
        const AlarmMethodSettings&, const std::string& method, const std::string& recipient,
        const std::string& message, const AlarmParams&)>
        createSender;
    // Records one failure in the alarm message log file and alarm_msg_history. Empty: the
    // file line is written at once and the table row goes with the result through the
    // result writer (spooled during an outage).
    std::function<void(const std::string& time, long long serviceId, const std::string& type,
                       const std::string& status, const std::string& message,
                       const std::string& port, const std::string& host)>
        recordAlarmMessage;
    // The hourly purge of old history. Empty: the store's HouseKeep.
    std::function<void()> houseKeep;
};

class MonitorEngine : public QObject {
    Q_OBJECT

public:
    // `db` is the program's data module (used on the engine thread only). `console` selects
    // the console's behaviour (InitStart, dialogs, host preparation of the alarm methods).
    MonitorEngine(ZUVOzedovUzivara& db, EngineHooks hooks, bool console = false,
                  QObject* parent = nullptr);
    ~MonitorEngine() override;

    // The four timers: TimerInit 3 s once (disabled until the host enables it), TimerService
    // 60 s (the minute tick, off until started), Timer 6 s and TimerHouseKeep 1 h (running
    // from creation).
    QTimer TimerInit;
    QTimer TimerService;
    QTimer Timer;
    QTimer TimerHouseKeep;
    // Each second: the spooled results flushed to disk, and during an outage a look whether
    // the server is back (then the spool is replayed in short slices from the event loop).
    QTimer TimerSpool;
    // Batched mode (the daemon's BatchResults): at most 100 ms after the first result of a
    // batch, the batch is written.
    QTimer TimerBatch;
    static constexpr int kBatchWaitMs = 100; // the longest a batched result waits unwritten
    // Every 10 s once the engine has started: this poller's heartbeat in the poller table.
    QTimer TimerHeartbeat;
    // While true, the hour-grid gate may switch the minute tick on and off.
    bool gateArmed = false;

    void AttachView(EngineView* view) { view_ = view; }
    EngineView* View() const { return view_; }

    // Timer handlers.
    void TimerInitTimer();      // engine start
    void TimerServiceTimer();   // the minute tick
    void TimerTimer();          // the hour-grid gate
    void TimerHouseKeepTimer(); // housekeeping
    void TimerHeartbeatTimer(); // the poller's heartbeat

    // This engine as a poller of its database. RegisterPoller writes its row (the daemon
    // calls it before the engine starts, so a name in use ends the program; the engine start
    // calls it when that has not been done): Refused with the reason in `refusal` when a live
    // poller holds the name, Unreachable when the server cannot answer now (the heartbeat
    // registers later).
    enum class PollerJoin { Joined, Refused, Unreachable };
    PollerJoin RegisterPoller(std::string* refusal = nullptr);
    // The poller's name instead of the one from the settings; only before it registers.
    void SetPollerName(std::string name) { poller_.SetName(std::move(name)); }
    const PollerRegistry& Poller() const { return poller_; }

    // How close to the next minute tick the hourly housekeeping may start; nearer, it waits
    // until that tick has run, so a long purge never pushes a tick into the next minute.
    static constexpr std::chrono::seconds kHouseKeepMargin{15};
    // Ticks between two full reads of the cache while the server answers (in between, the
    // due rows and the results keep it current).
    static constexpr int kCacheReloadTicks = 10;
    static constexpr int kCacheReloadDelayMs = 30000; // after the tick that asks for it

    void SetSchedulingActive(bool active);
    bool SchedulingActive() const { return TimerService.isActive(); }

    // Console "Run Now": queues the check of one service, whatever its status.
    void RunServiceNow(long long id);
    // Builds the check of one row and queues it; never waits for it. A row from the cache
    // carries its URL details already.
    void StartCheck(const ServiceRow& row, bool fromCache = false);
    // The service's check, ready for the pool; null when there is none (errors reported).
    std::unique_ptr<CheckItem> PrepareCheck(const ServiceRow& row, bool fromCache);
    void ScheduleChecks(std::vector<std::unique_ptr<WorkItem>>& checks); // empties `checks`
    static constexpr size_t kScheduleGroup = 200;
    // A minute tick: its due services, read at once, and how far their checks are handed
    // over. A tick hands kTickSlice services over at a time and the rest from the event
    // loop, so the results of its first checks are stored while it goes on.
    struct TickWork {
        std::optional<DbResult> rows;   // from the server
        std::vector<ServiceRow> cached; // from the cache while the server is out of reach
        // Per row of `rows`: 1 when another poller runs it (its share, or it claimed the
        // minute first); empty when every row is this poller's.
        std::vector<char> others;
        size_t next = 0, due = 0;
        long long refusedBefore = 0;
        // The last second of the tick's minute: a check handed over later (a slow server
        // held the tick) still carries a time of its own minute.
        TimePoint latest{};
    };
    static constexpr size_t kTickSlice = 500;
    void ContinueTick(bool all); // all: the rest at once
    void FinishTick();
    // Queues an item built elsewhere (the wizard's test checks); returns its sequence.
    long long SubmitWorkItem(std::unique_ptr<WorkItem> item);

    // Completion handlers (run by the pool on the engine thread).
    void ProcessCheckResult(CheckItem& check);
    void ProcessDeliveryResult(AlarmSender& delivery);

    // Alarm dispatch.
    enum class MessageKind { Alarm, Recovery };
    void DispatchMessage(MessageKind kind, const std::string& message, const std::string& time,
                         long long serviceId, const RoutingFlags& flags, const AlarmParams& params);
    void SendContactAlarms(const std::string& time, long long serviceId, bool pager, bool httpSms,
                           bool smpp, bool email, const std::string& message,
                           const AlarmParams& params);
    void SendAlarm(const std::string& time, const std::string& message, const std::string& method,
                   const std::string& recipient, const AlarmParams& params);

    // Reads alarm_method (and its extra fields) into the method settings.
    void LoadAlarmMethods();
    AlarmMethodSettings& AlarmMethods() { return methods_; }

    // Closing the host: the tick off, waiting items canceled, then the pool drained with
    // every completion that arrives meanwhile processed, so the last results are stored.
    // `timeout` bounds the whole close: the pool's destruction later waits no longer than
    // its rest. Returns false when `timeout` passed first.
    bool Shutdown(std::chrono::milliseconds timeout = std::chrono::seconds(600));

    WorkPool* Pool() const { return pool_.get(); }
    // The road of results to the database (stored at once, or spooled during an outage).
    ResultWriter& Writer() { return *writer_; }
    const EngineCache& Cache() const { return cache_; }
    // Counters and service states for the HTTP endpoint (read from any thread).
    const EngineMetrics& Metrics() const { return metrics_; }
    // Reads the cache again from the database (when it answers) and keeps a copy on disk;
    // throws DatabaseError.
    void LoadCache();
    void ReloadCache(); // LoadCache from the event loop; skipped while results are spooled
    // Where a program keeps its copy of the cache: <application directory>/spool/.
    static std::string CacheFilePath(bool console);
    // Writes the cache to its file (when loaded); a failure is logged once until it works.
    void SaveCache();
    // The cache is written when results have changed it, at most this often, when an
    // outage begins and at the close: a program started while the server is out of reach
    // goes on from the alarm state the last one left (with the spooled results on top).
    static constexpr std::chrono::seconds kCacheSaveInterval{5};
    // One slice of spool work: reconnect when the server is back, replay; queues the next
    // slice while more waits.
    void PumpSpool();

    // The maintenance windows as last read (each minute tick reads them while the server
    // answers; during an outage the engine decides from this copy).
    const std::vector<MaintenanceWindow>& Windows() const { return windows_; }
    void RefreshWindows();
    // An acknowledgement just stored, taken into the engine's copy of the service.
    void NoteAcknowledgement(long long serviceId, const std::string& by, const std::string& comment);

private:
    // Keeps of the tick's due rows this poller's share, claimed for the tick's minute.
    void ClaimShare(TickWork& work, TimePoint at);
    void LeavePoller();
    PollerRegistry poller_;
    bool pollerRefused_ = false; // a live poller holds the name (logged once)

    // The maintenance window and acknowledgement of a finished check's service applied to
    // its plan.
    AlarmGateResult GateResult(const CheckContext& ctx, ResultPlan& plan, const std::string& time);
    void RunHouseKeep();
    // A statement failed: true when the server is out of reach (the caller goes on from the
    // cache), false for any other error.
    bool Outage(const std::exception& e);
    void RunDeferredHouseKeep();
    void OnWorkItemDone(WorkItem& item);
    void OnPoolError(const std::string& text);
    void ReportError(const std::string& text); // log at Error; console also a dialog

    ZUVOzedovUzivara& db_;
    EngineHooks hooks_;
    bool console_;
    EngineView* view_ = nullptr;
    AlarmMethodSettings methods_;
    TrapSender trapSender_; // shared by every SNMP delivery; outlives the pool
    std::unique_ptr<WorkPool> pool_;
    // The local minute the tick evaluated last: a tick that comes late (past the boundary)
    // and the next one on the timer's phase fall into the same minute, which runs only once.
    std::optional<long long> lastMinute_;
    bool houseKeepDeferred_ = false; // housekeeping waits for the next tick
    std::unique_ptr<ResultWriter> writer_;
    EngineCache cache_;
    EngineMetrics metrics_;
    MessageKind sending_ = MessageKind::Alarm; // the kind DispatchMessage is sending
    ResultIdSource resultIds_;
    int ticksSinceLoad_ = 0;
    bool reloadQueued_ = false;
    std::optional<TickWork> tick_;
    bool sliceQueued_ = false;
    bool pumpQueued_ = false;
    bool cacheSaveFailed_ = false;
    bool cacheDirty_ = false; // results applied since the cache was last written
    std::chrono::steady_clock::time_point cacheSavedAt_{};
    std::vector<MaintenanceWindow> windows_;
    std::string windowsSaved_; // the windows as last written beside the cache
    // The windows kept beside the cache file, for a start while the server is out of reach.
    void SaveWindows();
    // The services as the metrics show them, with their maintenance marks of now.
    std::vector<ServiceStatus> ServiceSummaries() const;
    void LoadWindowsFile();
    std::set<long long> heldAlarms_; // services whose alarm a window held (AlarmGate)

    // --- Dependencies, flood summaries, escalation, outage length -------------------------
    // The alarm or recovery message being dispatched from result processing: its check type,
    // the second groups it also goes to, and whether the flood limit held a delivery of it.
    struct AlarmInFlight {
        std::string type;
        std::vector<long long> escalateTo;
        bool held = false;
    };
    // Dispatches `message` with `flight` as the message in flight; true when a delivery was held.
    bool DispatchInFlight(AlarmInFlight& flight, MessageKind kind, const std::string& message,
                          const std::string& time, long long serviceId, const RoutingFlags& flags,
                          const AlarmParams& params);
    // Suppression by a failing parent, the series' start and the recovery's " (down N min)".
    void ApplyAlarmNoise(const CheckContext& ctx, TimePoint runAt, ResultPlan& plan,
                         ResultRecord& record, std::string& recoverySuffix);
    // The parents of this tick's services; starts the services still held from the last one.
    void BeginDependencies(const TickWork& work);
    // Starts the checks of services that were waiting for their parents.
    void StartHeldChecks(const std::vector<long long>& ids);
    // The recipients of a delivery the flood limit lets through now ("" when all are held).
    std::string AdmitFlood(const std::string& method, const std::string& recipient,
                           const std::string& message, const AlarmParams& params);
    void SendFloodSummaries(std::optional<long long> beforeMinute);
    // The first failed run of the service's current series as stored (after a restart).
    std::optional<TimePoint> StoredSeriesStart(long long serviceId);
    // The second groups an alarm of the service also goes to now.
    std::vector<long long> EscalationFor(long long serviceId, TimePoint now);
    std::vector<Contact> GroupContacts(const std::vector<long long>& groups);

    AlarmInFlight* inFlight_ = nullptr;
    DependencyGate gate_;
    FloodLimiter flood_;
    OutageLength outages_;
    std::map<long long, std::pair<ServiceRow, bool>> heldRows_; // waiting rows, from the cache?
};

// A number per local calendar minute (equal for two times in the same minute).
long long MinuteKey(const LocalTime& t);

// The routing flags and alarm parameters a check carried from its service row.
RoutingFlags AlarmFlags(const CheckContext& c);
RoutingFlags RecoveryFlags(const CheckContext& c);
AlarmParams ParamsOf(const CheckContext& c);

} // namespace velmora
