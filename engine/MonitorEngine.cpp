#include "MonitorEngine.h"

#include "engine/EscalationRule.h"
#include "engine/ResultRules.h"
#include "engine/Schedule.h"

#include "alarms/CreateAlarmSender.h"
#include "checks/CheckBuilders.h"
#include "foundation/Clock.h"
#include "foundation/InitSettings.h"
#include "foundation/Messages.h"
#include "foundation/PollerName.h"
#include "foundation/RedactUrl.h"
#include "foundation/SystemLog.h"
#include "store/History.h"
#include "store/RunClaims.h"
#include "store/ServiceParents.h"
#include "store/ZUVOzedovUzivara.h"

#include <algorithm>
#include <exception>
#include <optional>

#include <unistd.h>

namespace velmora {

namespace {

// What the alarm log keeps of a message the flood limit held for the summary.
constexpr const char* kHeldBySummary = " (held: summary sent)";

std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return "";
    }
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// One warning for all the checks of a tick that found the pool's waiting list full.
void WarnOverflow(const WorkPool* pool, long long refusedBefore, size_t due) {
    const long long givenUp = pool ? pool->QueueFullCount() - refusedBefore : 0;
    if (givenUp > 0) {
        WriteSystemLog(OverflowWarning(givenUp, static_cast<long long>(due),
                                       pool->limits().maxRunning, pool->limits().maxQueue),
                       LogWarning);
    }
}

} // namespace

long long MinuteKey(const LocalTime& t) {
    return ((((static_cast<long long>(t.year) * 13 + t.month) * 32 + t.day) * 24 + t.hour) * 60) +
           t.minute;
}

RoutingFlags AlarmFlags(const CheckContext& c) {
    return {c.alarm_email,  c.alarm_smpp, c.alarm_httpsms,
            c.alarm_syslog, c.alarm_snmp, c.alarm_snpp, c.alarm_webhook};
}

RoutingFlags RecoveryFlags(const CheckContext& c) {
    return {c.recovery_alarm_email,  c.recovery_alarm_smpp, c.recovery_alarm_httpsms,
            c.recovery_alarm_syslog, c.recovery_alarm_snmp, c.recovery_alarm_snpp,
            c.recovery_alarm_webhook};
}

AlarmParams ParamsOf(const CheckContext& c) {
    AlarmParams p;
    p.alarm_syslog_facility = c.alarm_syslog_facility;
    p.alarm_syslog_severity = c.alarm_syslog_severity;
    p.alarm_snmp_version = c.alarm_snmp_version;
    p.alarm_snmp_trap_oid = c.alarm_snmp_trap_oid;
    p.alarm_snmp_trap_community = c.alarm_snmp_trap_community;
    p.alarm_snmp_trap_enterprise = c.alarm_snmp_trap_enterprise;
    p.alarm_snmp_trap_username = c.alarm_snmp_trap_username;
    p.alarm_snmp_trap_password = c.alarm_snmp_trap_password;
    p.service_id = c.id;
    p.title = c.title;
    return p;
}

MonitorEngine::MonitorEngine(ZUVOzedovUzivara& db, EngineHooks hooks, bool console, QObject* parent)
    : QObject(parent),
      poller_(PollerName(console), LocalHostName(), static_cast<long long>(::getpid()),
              PollerRegistry::ProgramVersion()),
      db_(db), hooks_(std::move(hooks)), console_(console), resultIds_(PollerName(console)) {
    TimerInit.setInterval(3000);
    TimerInit.setSingleShot(true);
    TimerService.setInterval(60000);
    Timer.setInterval(6000);
    TimerHouseKeep.setInterval(3600000);
    connect(&TimerInit, &QTimer::timeout, this, [this] { TimerInitTimer(); });
    connect(&TimerService, &QTimer::timeout, this, [this] { TimerServiceTimer(); });
    connect(&Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    connect(&TimerHouseKeep, &QTimer::timeout, this, [this] { TimerHouseKeepTimer(); });
    TimerHeartbeat.setInterval(PollerRegistry::kHeartbeatMs);
    connect(&TimerHeartbeat, &QTimer::timeout, this, [this] { TimerHeartbeatTimer(); });
    // The engine reports an outage as a whole (begin, end with the results replayed).
    db_.SetOutageLog(false);
    if (!console_) {
        // The daemon's connection waits briefly: a hung server must not hold up the ticks,
        // and after a failure the spool takes the results until the probe finds it back.
        // The console keeps its longer waits for the history windows' queries.
        db_.SetReconnect(false);
        db_.SetTimeouts(2, 2);
        if (db_.IsOpen()) {
            try {
                db_.Open(ConnectionParams(db_.Params()));
            } catch (const DatabaseError&) {
                // Found by the first statement, which starts the outage.
            }
        }
    }
    const std::string appDir = InitSettings().AppDir;
    writer_ = std::make_unique<ResultWriter>(
        db_, appDir.empty() ? std::string() : appDir + "/spool",
        console_ ? "console.journal" : "service.journal",
        std::vector<std::string>{console_ ? "service.journal" : "console.journal"});
    writer_->onOutageChanged = [this](bool down) {
        if (down) {
            // From here on every result is in the spool: the copy on disk and the spool
            // together hold the whole alarm state, whenever this program stops.
            SaveCache();
        }
        if (view_ != nullptr) {
            view_->DatabaseOutage(down);
        }
    };
    // The console never batches: its windows read what it has just stored.
    writer_->SetBatched(!console_ && InitSettings().BatchResults);
    TimerBatch.setInterval(kBatchWaitMs);
    TimerBatch.setSingleShot(true);
    connect(&TimerBatch, &QTimer::timeout, this, [this] { writer_->Hand(); });
    TimerSpool.setInterval(1000);
    connect(&TimerSpool, &QTimer::timeout, this, [this] {
        writer_->Sync();
        metrics_.SetPoolAndStore(pool_ ? pool_->ExecutingCount() : 0,
                                 pool_ ? pool_->WaitingCount() : 0, !writer_->InOutage(),
                                 writer_->Pending());
        if (cacheDirty_ && std::chrono::steady_clock::now() - cacheSavedAt_ >= kCacheSaveInterval) {
            SaveCache();
        }
        PumpSpool();
    });
    flood_.SetLimit(InitSettings().MaxAlarmsPerMinute);
    Timer.start();
    TimerHouseKeep.start();
    TimerSpool.start();
}

MonitorEngine::~MonitorEngine() {
    TimerInit.stop();
    TimerService.stop();
    Timer.stop();
    TimerHouseKeep.stop();
    TimerHeartbeat.stop();
    TimerSpool.stop();
    TimerBatch.stop();
    pool_.reset();
    writer_.reset(); // the pending batch written (or spooled), the spool flushed to disk
}

bool MonitorEngine::Outage(const std::exception& e) {
    if (const auto* d = dynamic_cast<const DatabaseError*>(&e)) {
        return writer_->NoteFailure(*d);
    }
    return false;
}

std::string MonitorEngine::CacheFilePath(bool console) {
    return InitSettings().AppDir + "/spool/" + (console ? "console.cache" : "service.cache");
}

void MonitorEngine::LoadCache() {
    writer_->Flush(); // the rows read must hold every result stored so far
    cache_.Load(db_);
    ticksSinceLoad_ = 0;
    SaveCache();
    // Results still in the spool are newer than the rows just read.
    if (!writer_->Live()) {
        for (const ResultRecord& r : writer_->PendingRecords()) {
            cache_.ApplyResult(r.serviceId, r.counter, r.status, r.time);
        }
    }
    metrics_.PublishServices(ServiceSummaries());
}

void MonitorEngine::SaveCache() {
    if (!cache_.Loaded() || InitSettings().AppDir.empty()) {
        return;
    }
    std::string error;
    if (!cache_.Save(CacheFilePath(console_), error) && !cacheSaveFailed_) {
        WriteSystemLog("The engine's cache cannot be kept on disk : " + error + ".", LogWarning);
    }
    cacheSaveFailed_ = !error.empty();
    cacheDirty_ = false;
    cacheSavedAt_ = std::chrono::steady_clock::now();
}

void MonitorEngine::ReloadCache() {
    reloadQueued_ = false;
    if (!writer_->Live()) {
        return; // the cache goes on from the results; it is read again after the outage
    }
    try {
        LoadCache();
    } catch (const std::exception& e) {
        if (!Outage(e)) {
            ReportError(msg::Location("ERR90002", e.what()));
        }
    }
}

void MonitorEngine::PumpSpool() {
    pumpQueued_ = false;
    if (writer_->Pump()) {
        pumpQueued_ = true;
        // The next slice after whatever else waits in the event loop (ticks stay on time).
        QTimer::singleShot(0, this, [this] { PumpSpool(); });
    }
}

// ---- Scheduler ---------------------------------------------------------------------------

void MonitorEngine::TimerInitTimer() {
    TimerInit.stop();
    if (!pool_) {
        const TInitSettings& s = InitSettings();
        pool_ = std::make_unique<WorkPool>(
            this, WorkPool::FromSettings(s.NoConcurrentAlarm, s.NoQueuingAlarm, s.QueningSecond),
            [this](WorkItem& item) { OnWorkItemDone(item); },
            [this](const std::string& text) { OnPoolError(text); });
    }
    // A failure to read the alarm methods leaves them as they were; the engine starts all the
    // same, so checks still run and results are still stored.
    try {
        LoadAlarmMethods();
    } catch (const std::exception& e) {
        if (!Outage(e)) {
            WriteSystemLog(msg::LastResort(e.what()), LogError);
        }
    }
    if (!writer_->InOutage()) {
        try {
            LoadCache();
        } catch (const std::exception& e) {
            if (!Outage(e)) {
                WriteSystemLog(msg::LastResort(e.what()), LogError);
            }
        }
    }
    if (!cache_.Loaded() && !InitSettings().AppDir.empty() &&
        cache_.LoadFile(CacheFilePath(console_))) {
        // Started while the server is out of reach: the copy of an earlier run, with the
        // results still in the spool applied to it.
        ::velmora::LoadAlarmMethods(methods_, cache_.MethodRows(), cache_.ExtraRows(),
                                    console_ ? HostVariant::Console : HostVariant::Service);
        LoadWindowsFile();
        for (const ResultRecord& r : writer_->PendingRecords()) {
            cache_.ApplyResult(r.serviceId, r.counter, r.status, r.time);
        }
        metrics_.PublishServices(ServiceSummaries());
        WriteSystemLog("Monitoring runs from the configuration cached by an earlier run (" +
                           std::to_string(cache_.ServiceCount()) + " services) until the "
                           "database answers.",
                       LogWarning);
    }
    if (view_ != nullptr) {
        view_->EngineStarted();
    }
    if (!poller_.Registered()) {
        std::string refusal;
        if (RegisterPoller(&refusal) == PollerJoin::Refused) {
            // Two live pollers of one name would both take the services of that name: this
            // engine runs no scheduled check.
            ReportError(refusal);
            return;
        }
    }
    TimerHeartbeat.start();
    SetSchedulingActive(console_ ? InitSettings().InitStart : true);
    gateArmed = true;
    TimerServiceTimer();
}

void MonitorEngine::TimerServiceTimer() {
    metrics_.TickFired(std::chrono::milliseconds(TimerService.interval()));
    try {
        const TimePoint at = Now();
        const LocalTime now = ToLocal(at);
        const long long minute = MinuteKey(now);
        SendFloodSummaries(minute); // the minutes that have ended
        if (lastMinute_ == minute) {
            // This minute has been evaluated already (by a tick that came late); its due
            // services must not run twice.
            RunDeferredHouseKeep();
            return;
        }
        lastMinute_ = minute;
        FinishTick(); // a tick still handing its checks over ends first
        TickWork work;
        work.refusedBefore = pool_ ? pool_->QueueFullCount() : 0;
        work.latest = Now() + std::chrono::seconds(59 - now.second) -
                      std::chrono::milliseconds(now.millisecond);
        // The due rows carry each service's alarm count: the pending results first.
        writer_->Flush();
        if (writer_->Live()) {
            try {
                if (!cache_.Loaded()) {
                    LoadCache();
                } else if (++ticksSinceLoad_ >= kCacheReloadTicks && !reloadQueued_) {
                    // Read again in the middle of the minute, when this tick's burst is
                    // over; the due rows below keep the services of this tick current.
                    reloadQueued_ = true;
                    QTimer::singleShot(kCacheReloadDelayMs, this, [this] { ReloadCache(); });
                }
                work.rows = db_.Query(DueQueryText(now));
                RefreshWindows();
                ClaimShare(work, at);
            } catch (const std::exception& e) {
                if (!Outage(e)) {
                    throw;
                }
                work.rows.reset(); // the server is out of reach: this minute runs from the cache
                work.others.clear();
            }
        }
        if (!work.rows) {
            // This poller's share by the live pollers it knew last, unclaimed: the others
            // go on with theirs.
            work.cached = cache_.Due(now);
            const PollerShare& share = poller_.Share();
            if (!share.Alone()) {
                std::erase_if(work.cached,
                              [&share](const ServiceRow& r) { return !share.Mine(r.GetInt("id")); });
            }
            poller_.NoteRun(at, static_cast<long long>(work.cached.size()));
        }
        BeginDependencies(work);
        tick_ = std::move(work);
    } catch (const std::exception& e) {
        ReportError(msg::Location("ERR90002", e.what()));
        RunDeferredHouseKeep();
        return;
    }
    ContinueTick(false);
}

void MonitorEngine::FinishTick() {
    if (tick_) {
        ContinueTick(true);
    }
}

void MonitorEngine::ContinueTick(bool all) {
    sliceQueued_ = false;
    if (!tick_) {
        return;
    }
    try {
        TickWork& w = *tick_;
        const size_t total = w.rows ? w.rows->size() : w.cached.size();
        const size_t end = all ? total : std::min(total, w.next + kTickSlice);
        // Checks go to the pool in groups: one hand-over per group instead of a lock and a
        // wake-up per check while the pool's threads are busy with the first ones.
        std::vector<std::unique_ptr<WorkItem>> checks;
        const auto start = [this, &checks, latest = w.latest](const ServiceRow& row,
                                                               bool fromCache) {
            const long long id = row.GetInt("id");
            if (view_ != nullptr) {
                view_->ServiceProcessing(id);
            }
            if (gate_.MustWait(id)) {
                // A parent is due in this tick too: this check starts once its result is in.
                heldRows_.insert_or_assign(id, std::make_pair(row, fromCache));
                gate_.Hold(id);
                return;
            }
            if (auto check = PrepareCheck(row, fromCache)) {
                check->started = std::min(Now(), latest);
                checks.push_back(std::move(check));
                if (checks.size() >= kScheduleGroup) {
                    ScheduleChecks(checks);
                }
            } else {
                StartHeldChecks(gate_.Finished(id));
            }
        };
        for (; w.next < end; ++w.next) {
            if (w.rows) {
                // Each result row is freed once turned: with thousands due, rows of every
                // one at once would be the tick's largest allocation.
                const ServiceRow row = w.rows->TakeRow(w.next).ToServiceRow();
                cache_.UpdateService(row);
                if (!w.others.empty() && w.others[w.next] != 0) {
                    continue; // another poller's run: only its row is kept current
                }
                start(row, false);
            } else {
                start(w.cached[w.next], true);
            }
            ++w.due;
        }
        ScheduleChecks(checks);
        if (w.next < total) {
            // The rest after the results that have come in meanwhile: they are stored while
            // the tick goes on, instead of after it.
            if (!sliceQueued_) {
                sliceQueued_ = true;
                QTimer::singleShot(0, this, [this] { ContinueTick(false); });
            }
            return;
        }
        WarnOverflow(pool_.get(), w.refusedBefore, w.due);
    } catch (const std::exception& e) {
        ReportError(msg::Location("ERR90002", e.what()));
    }
    tick_.reset();
    RunDeferredHouseKeep();
}

void MonitorEngine::TimerTimer() {
    if (!gateArmed) {
        return;
    }
    try {
        const LocalTime now = ToLocal(Now());
        // A minute's flood summary goes out within seconds of its end, also while the grid
        // keeps the tick off.
        SendFloodSummaries(MinuteKey(now));
        const std::string column = WeekdayColumn(IsoWeekday(now));
        std::vector<std::string> values;
        bool read = false;
        if (writer_->Live()) {
            try {
                const DbResult rows = db_.Query(GateQueryText(now.hour));
                for (const DbRow& r : rows) {
                    values.push_back(r.Get(column));
                }
                read = true;
            } catch (const std::exception& e) {
                if (!Outage(e)) {
                    throw;
                }
            }
        }
        if (!read) {
            if (!cache_.Loaded()) {
                return; // nothing known of the grid: the tick stays as it is
            }
            values = cache_.GateValues(now);
        }
        switch (GateDecision(values, SchedulingActive())) {
        case GateAction::SwitchOn:
            SetSchedulingActive(true);
            break;
        case GateAction::SwitchOff:
            SetSchedulingActive(false);
            break;
        case GateAction::None:
            break;
        }
    } catch (const std::exception& e) {
        ReportError(msg::Location("ERR90036", e.what()));
    }
}

void MonitorEngine::TimerHouseKeepTimer() {
    const auto margin = std::chrono::duration_cast<std::chrono::milliseconds>(kHouseKeepMargin);
    if (TimerService.isActive() && TimerService.remainingTime() < margin.count()) {
        houseKeepDeferred_ = true; // runs right after the coming tick
        return;
    }
    RunHouseKeep();
}

void MonitorEngine::RunDeferredHouseKeep() {
    if (!houseKeepDeferred_) {
        return;
    }
    houseKeepDeferred_ = false;
    // From the event loop, after the tick has returned.
    QTimer::singleShot(0, this, [this] { RunHouseKeep(); });
}

void MonitorEngine::RunHouseKeep() {
    if (!writer_->Live()) {
        return; // the server is away or the spool is replayed: the next hour purges
    }
    try {
        if (!poller_.ReadShare(db_).Housekeeper()) {
            return; // the first live poller by name purges for all
        }
        if (hooks_.houseKeep) {
            hooks_.houseKeep();
        } else {
            HouseKeep(db_);
        }
    } catch (const std::exception& e) {
        if (Outage(e)) {
            return; // the next hour tries again
        }
        const std::string text = msg::LastResort(e.what());
        WriteSystemLog(text, LogError);
        if (console_ && view_ != nullptr) {
            view_->ShowError(text);
        }
    }
}

// ---- Pollers ------------------------------------------------------------------------------

MonitorEngine::PollerJoin MonitorEngine::RegisterPoller(std::string* refusal) {
    if (!db_.IsOpen() || writer_->InOutage()) {
        return PollerJoin::Unreachable;
    }
    try {
        std::string text;
        if (poller_.Register(db_, text)) {
            pollerRefused_ = false;
            return PollerJoin::Joined;
        }
        pollerRefused_ = true;
        if (refusal != nullptr) {
            *refusal = text;
        }
        return PollerJoin::Refused;
    } catch (const std::exception& e) {
        if (!Outage(e)) {
            WriteSystemLog(msg::LastResort(e.what()), LogError);
        }
        return PollerJoin::Unreachable;
    }
}

void MonitorEngine::TimerHeartbeatTimer() {
    if (writer_->InOutage()) {
        return; // the row ages meanwhile; the others take the services over after 30 s
    }
    if (!gateArmed && !SchedulingActive()) {
        // Stopped by the user: this engine runs nothing until started again, so its share
        // goes to the others. The next heartbeat after the start registers it again.
        LeavePoller();
        return;
    }
    try {
        std::string refusal;
        if (poller_.Heartbeat(db_, Now(), refusal)) {
            pollerRefused_ = false;
        } else if (!pollerRefused_) {
            // A poller of this name registered while this one could not reach the server.
            pollerRefused_ = true;
            WriteSystemLog(refusal, LogError);
        }
    } catch (const std::exception& e) {
        if (!Outage(e)) {
            WriteSystemLog(msg::LastResort(e.what()), LogError);
        }
    }
}

void MonitorEngine::ClaimShare(TickWork& work, TimePoint at) {
    const PollerShare& share = poller_.ReadShare(db_);
    DbResult& rows = *work.rows;
    std::vector<long long> mine;
    mine.reserve(rows.size());
    work.others.assign(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const long long id = rows[i].GetInt("id");
        if (share.Mine(id)) {
            mine.push_back(id);
        } else {
            work.others[i] = 1;
        }
    }
    const long long runMinute = RunClaims::RunMinute(
        std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
    const std::set<long long> won = RunClaims::Claim(db_, poller_.Name(), runMinute, mine);
    long long running = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (work.others[i] == 0 && won.count(rows[i].GetInt("id")) == 0) {
            work.others[i] = 1; // claimed for this minute by another poller already
        }
        running += work.others[i] == 0 ? 1 : 0;
    }
    poller_.NoteRun(at, running);
}

void MonitorEngine::LeavePoller() {
    if (writer_->InOutage() || !db_.IsOpen()) {
        return; // the row ages; the others take over once it is 30 s old
    }
    try {
        poller_.Leave(db_);
    } catch (const std::exception& e) {
        if (!Outage(e)) {
            WriteSystemLog(msg::LastResort(e.what()), LogError);
        }
    }
}

void MonitorEngine::SetSchedulingActive(bool active) {
    if (active) {
        metrics_.TickArmed();
        TimerService.start();
    } else {
        TimerService.stop();
        RunDeferredHouseKeep(); // no tick is coming to run it
    }
    const std::string text(active ? msg::SchedulingStarts : msg::SchedulingStops);
    WriteSystemLog(text, LogInfo);
    if (view_ != nullptr) {
        view_->SchedulingChanged(active, text);
    }
}

void MonitorEngine::RunServiceNow(long long id) {
    try {
        const long long refusedBefore = pool_ ? pool_->QueueFullCount() : 0;
        writer_->Flush();
        if (writer_->Live()) {
            try {
                const DbResult rows = db_.Query(RunNowQueryText(id));
                for (const DbRow& r : rows) {
                    StartCheck(r.ToServiceRow());
                }
                WarnOverflow(pool_.get(), refusedBefore, rows.size());
                return;
            } catch (const std::exception& e) {
                if (!Outage(e)) {
                    throw;
                }
            }
        }
        if (const auto row = cache_.Find(id)) {
            StartCheck(*row, true);
            WarnOverflow(pool_.get(), refusedBefore, 1);
        }
    } catch (const std::exception& e) {
        ReportError(msg::Location("ERR90003", e.what()));
    }
}

// ---- Check execution ---------------------------------------------------------------------

void MonitorEngine::StartCheck(const ServiceRow& source, bool fromCache) {
    std::vector<std::unique_ptr<WorkItem>> one;
    if (auto check = PrepareCheck(source, fromCache)) {
        check->started = Now();
        one.push_back(std::move(check));
    }
    ScheduleChecks(one);
}

std::unique_ptr<CheckItem> MonitorEngine::PrepareCheck(const ServiceRow& source,
                                                       bool fromCache) {
    const std::string& type = source.Get("service");
    const std::string code = BuildErrorCode(type);
    if (code.empty()) {
        return nullptr; // not one of the check types: skipped without a message
    }
    try {
        // Only a URL service needs a row of its own (its details are read now).
        std::optional<ServiceRow> withDetails;
        if (type == "URL" && !fromCache) {
            ServiceRow& row = withDetails.emplace(source);
            if (!writer_->Live()) {
                if (const auto cached = cache_.Find(row.GetInt("id"))) {
                    row.urlDetails = cached->urlDetails;
                }
            } else {
                try {
                    row.urlDetails.clear();
                    const DbResult details =
                        db_.Query("SELECT * from service_url_detail where service_id=" +
                                  std::to_string(row.GetInt("id")));
                    for (const DbRow& d : details) {
                        row.urlDetails.emplace_back(d.Get("fieldname"), d.Get("fieldvalue"));
                    }
                } catch (const std::exception& e) {
                    if (!Outage(e)) {
                        throw;
                    }
                    if (const auto cached = cache_.Find(row.GetInt("id"))) {
                        row.urlDetails = cached->urlDetails;
                    }
                }
            }
        }
        const ServiceRow& row = withDetails ? *withDetails : source;
        std::unique_ptr<CheckItem> check =
            hooks_.buildCheck ? hooks_.buildCheck(row) : BuildCheck(row, "Product");
        if (check && !pool_) {
            throw std::runtime_error("The engine has not started.");
        }
        return check;
    } catch (const CheckBuildError& e) {
        ReportError(e.what()); // already "ERR900xx : cause"
    } catch (const std::exception& e) {
        ReportError(msg::Location(code, e.what()));
    }
    return nullptr;
}

void MonitorEngine::ScheduleChecks(std::vector<std::unique_ptr<WorkItem>>& checks) {
    if (!checks.empty()) {
        pool_->ScheduleAll(checks);
        checks.clear();
    }
}

long long MonitorEngine::SubmitWorkItem(std::unique_ptr<WorkItem> item) {
    try {
        if (!pool_) {
            throw std::runtime_error("The engine has not started.");
        }
        return pool_->Schedule(std::move(item));
    } catch (const std::exception& e) {
        WriteSystemLog(msg::WithError(msg::ERR00404, Trimmed(e.what())), LogError);
        if (console_ && view_ != nullptr) {
            view_->ShowError(std::string(msg::ERR00404));
        }
        return 0;
    }
}

void MonitorEngine::OnWorkItemDone(WorkItem& item) {
    switch (item.Kind()) {
    case WorkKind::Check:
        ProcessCheckResult(static_cast<CheckItem&>(item));
        break;
    case WorkKind::Delivery:
        ProcessDeliveryResult(static_cast<AlarmSender&>(item));
        break;
    case WorkKind::Other:
        if (view_ != nullptr) {
            try {
                view_->OtherItemDone(item);
            } catch (const std::exception&) {
                WriteSystemLog(std::string(msg::ERR00403), LogError);
            }
        }
        break;
    }
}

void MonitorEngine::OnPoolError(const std::string& text) {
    WriteSystemLog(msg::WithError(msg::ERR00401, text), LogError);
}

void MonitorEngine::ReportError(const std::string& text) {
    WriteSystemLog(text, LogError);
    if (console_ && view_ != nullptr) {
        view_->ShowError(text);
    }
}

// ---- Result processing -------------------------------------------------------------------

void MonitorEngine::ProcessCheckResult(CheckItem& check) {
    const CheckContext& ctx = check.Context();
    // The services that waited for this one's result start once it is processed.
    struct ReleaseWaiting {
        MonitorEngine& engine;
        long long id;
        bool scheduled;
        ~ReleaseWaiting() {
            if (scheduled) {
                engine.StartHeldChecks(engine.gate_.Finished(id));
            }
        }
    } release{*this, ctx.id, ctx.origin == "Product"};
    try {
        if (check.NeverRan()) {
            // Given up by the pool: nothing was probed, so nothing is stored or alarmed.
            if (ctx.origin == "Product") {
                metrics_.CheckGivenUp();
                if (!CoveredByOverflowWarning(check.poolOutcome, check.poolMessage)) {
                    WriteSystemLog(NotRunWarning(ctx.id, check.ServiceType(), check.poolOutcome,
                                                 check.poolMessage),
                                   LogWarning);
                }
                if (view_ != nullptr) {
                    view_->ServiceNotRun(ctx.id, ctx.service_status);
                }
            } else if (ctx.origin == "Setup" && view_ != nullptr) {
                view_->SetupResult(check);
            }
            return;
        }
        // A host given as a URL is logged and alarmed without its credentials.
        const std::string shownHost = RedactUrl(check.Host());
        if (check.poolOutcome == PoolOutcome::RaisedError && check.passed) {
            // An error that escaped the probe is a failure, not a pass.
            check.passed = false;
            check.status = "Failed";
            if (check.result_text.empty()) {
                check.result_text =
                    "[" + shownHost + ":" + check.Port() + " " + check.poolMessage + "]";
            }
        }
        if (ctx.origin == "Product") {
            metrics_.CheckRan(check.ServiceType());
        }
        // The time the check started, so a result processed late (a slow server held the
        // tick) stays in its own minute.
        const TimePoint runAt = check.started == TimePoint{} ? Now() : check.started;
        const std::string time = FormatDateTime(runAt);
        ResultPlan plan =
            PlanResult(ctx.origin, check.passed, ctx.current_no_of_cons_alarm, ctx.no_of_cons_alarm,
                       ctx.keep_on_sending, ctx.service_status);
        const AlarmGateResult gate = GateResult(ctx, plan, time);
        const std::string logged = gate.inMaintenance ? kInMaintenanceText : check.result_text;
        ResultRecord record;
        record.serviceId = ctx.id;
        record.time = time;
        record.counter = plan.counter;
        record.status = check.status;
        record.responseTime = check.response_time;
        record.inMaintenance = gate.inMaintenance;
        record.clearAck = gate.clearAck;
        std::string recoverySuffix;
        ApplyAlarmNoise(ctx, runAt, plan, record, recoverySuffix);
        // One record of the alarm log (file line and alarm_msg_history row).
        const auto recordMessage = [&](const std::string& text) {
            if (hooks_.recordAlarmMessage) {
                hooks_.recordAlarmMessage(time, ctx.id, check.ServiceType(), check.status, text,
                                          check.Port(), shownHost);
            } else {
                const TInitSettings& s = InitSettings();
                if (s.AlarmMsgFileEnable) {
                    AppendAlarmMessageLine(time, check.ServiceType(), shownHost, check.Port(), text);
                }
                // The table row goes with the result, through the spool when need be.
                record.alarmMessage = s.AlarmMsgDBEnable;
                record.message = text;
            }
        };
        AlarmParams params = ParamsOf(ctx);
        params.time = time;
        params.host = shownHost;
        params.port = check.Port();
        params.type = check.ServiceType();
        AlarmInFlight alarm{check.ServiceType(), {}, false};
        if (plan.sendAlarm) {
            alarm.escalateTo = EscalationFor(ctx.id, runAt);
            DispatchInFlight(alarm, MessageKind::Alarm, check.result_text, time, ctx.id,
                             AlarmFlags(ctx), params);
        }
        if (plan.recordFailure) {
            recordMessage(gate.inMaintenance ? logged
                          : alarm.held    ? check.result_text + kHeldBySummary
                                          : check.result_text);
        }
        if (plan.sendRecovery) {
            const std::string text =
                RecoveryMessage(check.ServiceType(), shownHost, check.Port());
            AlarmInFlight recovery{check.ServiceType(), {}, false};
            // The outage's length first, then who acknowledged it.
            const std::string message = text + recoverySuffix + gate.recoverySuffix;
            params.kind = "recovery";
            if (!text.empty() &&
                DispatchInFlight(recovery, MessageKind::Recovery, message, time, ctx.id,
                                 RecoveryFlags(ctx), params) &&
                plan.store) {
                recordMessage(message + kHeldBySummary);
            }
        }
        if (plan.store || record.alarmMessage) {
            record.resultId = resultIds_.Next();
            writer_->Store(record);
            if (writer_->BatchSize() > 0 && !TimerBatch.isActive()) {
                TimerBatch.start();
            }
            cache_.ApplyResult(ctx.id, plan.counter, check.status, time);
            metrics_.Result(ctx.id, plan.counter, check.status, time, check.response_time,
                            check.result_text);
            cacheDirty_ = true;
            if (view_ != nullptr) {
                view_->ShowResultText(ctx.id, check.result_text);
                view_->ShowCheckResult(ctx.id, plan.counter, time, check.status);
            }
        }
        if (ctx.origin == "Setup" && view_ != nullptr) {
            view_->SetupResult(check);
        }
    } catch (const std::exception&) {
        WriteSystemLog(std::string(msg::ERR00403), LogError);
    }
}

// ---- Alarm dispatch ----------------------------------------------------------------------

void MonitorEngine::LoadAlarmMethods() {
    ::velmora::LoadAlarmMethods(db_, methods_,
                                console_ ? HostVariant::Console : HostVariant::Service);
}

void MonitorEngine::DispatchMessage(MessageKind kind, const std::string& message,
                                    const std::string& time, long long serviceId,
                                    const RoutingFlags& flags, const AlarmParams& params) {
    sending_ = kind;
    if (NeedsContacts(methods_)) {
        SendContactAlarms(time, serviceId, flags.snpp, flags.httpsms, flags.smpp, flags.email,
                          message, params);
    }
    for (const Delivery& d : ServerDeliveries(methods_, flags)) {
        SendAlarm(time, message, d.method, d.recipient, params);
    }
}

void MonitorEngine::SendContactAlarms(const std::string& time, long long serviceId, bool pager,
                                      bool httpSms, bool smpp, bool email,
                                      const std::string& message, const AlarmParams& params) {
    std::vector<Contact> contacts;
    bool read = false;
    if (writer_->Live()) {
        try {
            for (const DbRow& r : db_.Query(ContactQueryText(serviceId))) {
                contacts.push_back(
                    {r.Get("name"), r.Get("email"), r.Get("sms"), r.Get("pager_id")});
            }
            cache_.SetContacts(serviceId, contacts);
            read = true;
        } catch (const std::exception& e) {
            if (!Outage(e)) {
                ReportError(msg::Location(console_ ? "ERR90041" : "ERR90040", e.what()));
                return;
            }
        }
    }
    if (!read) {
        contacts = cache_.Contacts(serviceId); // the server is out of reach
    }
    if (inFlight_ != nullptr && !inFlight_->escalateTo.empty()) {
        for (Contact& c : GroupContacts(inFlight_->escalateTo)) {
            if (std::none_of(contacts.begin(), contacts.end(),
                             [&](const Contact& k) { return k.name == c.name; })) {
                contacts.push_back(std::move(c));
            }
        }
    }
    RoutingFlags flags;
    flags.email = email;
    flags.smpp = smpp;
    flags.httpsms = httpSms;
    flags.snpp = pager;
    for (const Delivery& d : ContactDeliveries(methods_, flags, contacts)) {
        SendAlarm(time, message, d.method, d.recipient, params);
    }
}

void MonitorEngine::SendAlarm(const std::string& time, const std::string& message,
                              const std::string& method, const std::string& recipient,
                              const AlarmParams& params) {
    if (!methods_.Enabled(method)) {
        return;
    }
    try {
        const std::string to = inFlight_ != nullptr && flood_.Active()
                                   ? AdmitFlood(method, recipient, message, params)
                                   : recipient;
        if (to.empty()) {
            return; // held for the summary at the end of the minute
        }
        std::unique_ptr<AlarmSender> sender =
            hooks_.createSender
                ? hooks_.createSender(methods_, method, to, message, params)
                : CreateAlarmSender(methods_, trapSender_, method, to, message, params);
        if (!sender) {
            throw std::runtime_error("No sender for " + method + ".");
        }
        if (!pool_) {
            throw std::runtime_error("The engine has not started.");
        }
        const long long seq = pool_->Schedule(std::move(sender));
        metrics_.DeliveryQueued(seq, sending_ == MessageKind::Recovery);
        if (view_ != nullptr) {
            view_->DeliveryQueued(seq, time, message, method, to);
        }
    } catch (const std::exception& e) {
        WriteSystemLog(msg::WithError(msg::ERR00402, Trimmed(e.what())), LogError);
    }
}

void MonitorEngine::ProcessDeliveryResult(AlarmSender& delivery) {
    try {
        if (view_ != nullptr) {
            view_->DeliveryFinished(delivery.sequence, delivery.status);
        }
        metrics_.DeliveryDone(delivery.sequence, delivery.Method(), delivery.sent);
        const std::string line = DeliveryFailureLine(delivery);
        if (!line.empty()) {
            WriteSystemLog(line, LogError);
        }
    } catch (const std::exception&) {
        WriteSystemLog(std::string(msg::ERR00403), LogError);
    }
}

// ---- Closing -----------------------------------------------------------------------------

bool MonitorEngine::Shutdown(std::chrono::milliseconds timeout) {
    const auto closeBy = std::chrono::steady_clock::now() + timeout;
    tick_.reset(); // closing: services of a tick not handed over yet are not started
    heldRows_.clear();
    // Summaries of the minute the close cuts short go to the system log.
    for (const FloodLimiter::Summary& sum : flood_.TakeEnded(std::nullopt)) {
        WriteSystemLog(sum.method + " " + sum.recipient + " : " + sum.text, LogWarning);
    }
    SetSchedulingActive(false);
    TimerInit.stop();
    Timer.stop(); // closing: the grid must not switch the tick on again
    // The others take this poller's services over from their next tick on.
    TimerHeartbeat.stop();
    LeavePoller();
    if (!pool_) {
        writer_->Flush();
        writer_->Sync();
        SaveCache();
        return true;
    }
    // The whole close, the pool's destruction included, ends within `timeout`; items still
    // waiting are given up whether or not one runs at this moment.
    pool_->CloseBy(closeBy);
    pool_->CancelAll();
    const bool drained = pool_->Drain(timeout);
    TimerBatch.stop();
    writer_->Flush(); // the results of the drain included
    writer_->Sync();
    SaveCache(); // the alarm state of the last results, for a start during an outage
    return drained;
}

// ---- Dependencies, flood summaries, escalation, outage length ----------------------------

bool MonitorEngine::DispatchInFlight(AlarmInFlight& flight, MessageKind kind,
                                     const std::string& message, const std::string& time,
                                     long long serviceId, const RoutingFlags& flags,
                                     const AlarmParams& params) {
    struct InFlight {
        AlarmInFlight*& slot;
        ~InFlight() { slot = nullptr; }
    } scope{inFlight_};
    inFlight_ = &flight;
    DispatchMessage(kind, message, time, serviceId, flags, params);
    return flight.held;
}

void MonitorEngine::ApplyAlarmNoise(const CheckContext& ctx, TimePoint runAt, ResultPlan& plan,
                                    ResultRecord& record, std::string& recoverySuffix) {
    if (ctx.origin != "Product") {
        return;
    }
    if (plan.recordFailure) {
        if (ctx.current_no_of_cons_alarm > 0 && !outages_.Start(ctx.id)) {
            if (const auto start = StoredSeriesStart(ctx.id)) {
                outages_.SetStart(ctx.id, *start);
            }
        }
        outages_.Failed(ctx.id, runAt, ctx.current_no_of_cons_alarm);
        if (gate_.Active()) {
            // A parent fails when its latest result (stored, or processed in this tick) did.
            const auto parent = gate_.FailingParent(ctx.id, [this](long long p) {
                const auto row = cache_.Find(p);
                return row ? row->Get("service_status") : std::string();
            });
            const auto decision =
                gate_.OnFailure(ctx.id, plan.sendAlarm, ctx.keep_on_sending,
                                ctx.current_no_of_cons_alarm, ctx.no_of_cons_alarm, parent);
            plan.sendAlarm = decision.send;
            record.suppressedBy = decision.suppressedBy.value_or(0);
        }
        return;
    }
    plan.sendRecovery = gate_.OnRecovery(ctx.id, plan.sendRecovery);
    // The outage's length is said only where asked for: the recovery texts stay as they are.
    if (plan.sendRecovery && InitSettings().RecoveryOutageLength) {
        std::optional<TimePoint> start = outages_.Start(ctx.id);
        if (!start) {
            start = StoredSeriesStart(ctx.id);
        }
        if (start) {
            recoverySuffix = OutageLength::DownSuffix(*start, runAt);
        }
    }
    outages_.Passed(ctx.id);
}

std::optional<TimePoint> MonitorEngine::StoredSeriesStart(long long serviceId) {
    if (!writer_->Live()) {
        return std::nullopt;
    }
    try {
        writer_->Flush(); // the runs of the series still waiting in a batch
        const std::string id = std::to_string(serviceId);
        const DbResult r = db_.Query(
            "select DATE_FORMAT(min(access_datetime),\"%Y-%m-%d %H:%i:%s\") as t from access_history"
            " where service_id=" + id + " and service_status=\"Failed\" and access_datetime>"
            "ifnull((select max(access_datetime) from access_history where service_id=" + id +
            " and service_status<>\"Failed\"),\"1000-01-01 00:00:00\")");
        int y, mo, d, h, mi, sec;
        if (!r.empty() && std::sscanf(r[0].Get("t").c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h,
                                      &mi, &sec) == 6) {
            return FromLocal(y, mo, d, h, mi, sec);
        }
    } catch (const std::exception& e) {
        if (!Outage(e)) {
            WriteSystemLog(msg::LastResort(e.what()), LogError);
        }
    }
    return std::nullopt;
}

void MonitorEngine::BeginDependencies(const TickWork& work) {
    if (writer_->Live()) {
        try {
            gate_.SetParents(LoadParentMap(db_));
        } catch (const std::exception& e) {
            if (!Outage(e)) {
                WriteSystemLog(msg::LastResort(e.what()), LogError);
            }
        }
    }
    std::vector<long long> due;
    if (gate_.Active()) {
        if (work.rows) {
            for (size_t i = 0; i < work.rows->size(); ++i) {
                if (work.others.empty() || work.others[i] == 0) {
                    due.push_back((*work.rows)[i].GetInt("id"));
                }
            }
        } else {
            for (const ServiceRow& r : work.cached) {
                due.push_back(r.GetInt("id"));
            }
        }
    }
    // Services still waiting from the last tick (their parent's result never came) start now.
    StartHeldChecks(gate_.BeginTick(due));
}

void MonitorEngine::StartHeldChecks(const std::vector<long long>& ids) {
    try {
        std::vector<std::unique_ptr<WorkItem>> checks;
        for (const long long id : ids) {
            const auto it = heldRows_.find(id);
            if (it == heldRows_.end()) {
                continue;
            }
            const auto [row, fromCache] = std::move(it->second);
            heldRows_.erase(it);
            if (auto check = PrepareCheck(row, fromCache)) {
                check->started = Now();
                checks.push_back(std::move(check));
            } else {
                StartHeldChecks(gate_.Finished(id));
            }
        }
        ScheduleChecks(checks);
    } catch (const std::exception& e) {
        ReportError(msg::Location("ERR90002", e.what()));
    }
}

std::string MonitorEngine::AdmitFlood(const std::string& method, const std::string& recipient,
                                      const std::string& message, const AlarmParams& params) {
    const long long minute = MinuteKey(ToLocal(Now()));
    std::string to;
    for (const std::string& key : FloodLimiter::RecipientKeys(method, recipient)) {
        if (flood_.Admit(method, key, minute, inFlight_->type, message, params)) {
            to += (to.empty() ? "" : ";") + key;
        } else {
            inFlight_->held = true;
        }
    }
    return to;
}

void MonitorEngine::SendFloodSummaries(std::optional<long long> beforeMinute) {
    const std::string time = FormatDateTime(Now());
    for (const FloodLimiter::Summary& sum : flood_.TakeEnded(beforeMinute)) {
        SendAlarm(time, sum.text, sum.method, sum.recipient, sum.params);
    }
}

std::vector<long long> MonitorEngine::EscalationFor(long long serviceId, TimePoint now) {
    if (!writer_->Live()) {
        return {};
    }
    try {
        // Acknowledged series are not escalated once acknowledgement exists; the series ends
        // at the recovery, which clears its start.
        std::vector<EscalationGroup> groups;
        for (const DbRow& r : db_.Query("select id,escalation_group_id,escalation_delay from "
                                        "contact_group where escalation_group_id<>0 order by id")) {
            groups.push_back({r.GetInt("id"), r.GetInt("escalation_group_id"),
                              static_cast<int>(r.GetInt("escalation_delay")), {}});
        }
        if (groups.empty()) {
            return {};
        }
        for (EscalationGroup& g : groups) {
            for (const DbRow& r : db_.Query("select contact_person_id from contact_person_group "
                                            "where contact_group_id=" + std::to_string(g.id))) {
                g.members.push_back(r.GetInt("contact_person_id"));
            }
        }
        std::vector<long long> contacts;
        for (const DbRow& r : db_.Query("select contact_person_id from service_contact_person "
                                        "where service_id=" + std::to_string(serviceId))) {
            contacts.push_back(r.GetInt("contact_person_id"));
        }
        const auto start = outages_.Start(serviceId);
        return EscalationRule::SecondGroups(groups, contacts, start.value_or(now), now);
    } catch (const std::exception& e) {
        if (!Outage(e)) {
            WriteSystemLog(msg::LastResort(e.what()), LogError);
        }
    }
    return {};
}

std::vector<Contact> MonitorEngine::GroupContacts(const std::vector<long long>& groups) {
    std::string ids;
    for (const long long g : groups) {
        ids += (ids.empty() ? "" : ",") + std::to_string(g);
    }
    std::vector<Contact> out;
    try {
        for (const DbRow& r : db_.Query(
                 "select contact_person.name as name, contact_person.email as email,"
                 "contact_person.sms as sms, contact_person.pager_id as pager_id from "
                 "contact_person_group,contact_person where "
                 "contact_person_group.contact_person_id=contact_person.id and "
                 "contact_person_group.contact_group_id in (" + ids + ") order by contact_person.id")) {
            if (std::none_of(out.begin(), out.end(),
                             [&](const Contact& c) { return c.name == r.Get("name"); })) {
                out.push_back({r.Get("name"), r.Get("email"), r.Get("sms"), r.Get("pager_id")});
            }
        }
    } catch (const std::exception& e) {
        if (!Outage(e)) {
            WriteSystemLog(msg::LastResort(e.what()), LogError);
        }
    }
    return out;
}

} // namespace velmora
