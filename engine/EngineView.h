#pragma once
// The console's view of the engine. The console's main window implements it and attaches
// itself; the service program attaches nothing, and every message then goes to the system
// log only. All calls come on the engine thread.
#include <string>

namespace velmora {

class CheckItem;
class WorkItem;

class EngineView {
public:
    virtual ~EngineView() = default;

    // The engine has started (pool created, alarm methods loaded): fill the address tree and
    // the service list.
    virtual void EngineStarted() = 0;
    // The minute tick was switched on or off; `text` is the line written to the log.
    virtual void SchedulingChanged(bool active, const std::string& text) = 0;
    // A due service is being handed to check execution: mark its row "Processing".
    virtual void ServiceProcessing(long long serviceId) = 0;
    // A scheduled result was stored: Con Error, Last Access and Result of the service's row.
    virtual void ShowCheckResult(long long serviceId, int counter, const std::string& time,
                                 const std::string& status) = 0;
    // The pool gave a due service's check up without running it: nothing was stored, so the
    // row shows again the result it had (`previousStatus`, the stored status word).
    virtual void ServiceNotRun(long long serviceId, const std::string& previousStatus) {
        (void)serviceId;
        (void)previousStatus;
    }
    // The result text of that check (why it failed, or what answered), shown with the row.
    virtual void ShowResultText(long long serviceId, const std::string& text) {
        (void)serviceId;
        (void)text;
    }
    // A test run of the new-service wizard has finished, or was given up by the pool
    // (CheckItem::NeverRan(): no outcome, only the pool's reason).
    virtual void SetupResult(const CheckItem& check) = 0;
    // A delivery was queued: a new "Pending" row at the top of the alarm message list.
    virtual void DeliveryQueued(long long sequence, const std::string& time,
                                const std::string& message, const std::string& method,
                                const std::string& recipient) = 0;
    // A delivery finished: the Status of the row with this sequence.
    virtual void DeliveryFinished(long long sequence, const std::string& status) = 0;
    // Any other item of the pool (the version check) has finished.
    virtual void OtherItemDone(WorkItem& item) = 0;
    // The database went out of reach (`down`), or is back and every spooled result is
    // stored. Meanwhile the engine runs from its cached copy of the configuration.
    virtual void DatabaseOutage(bool down) { (void)down; }
    // An error the console shows in a dialog as well as in the log.
    virtual void ShowError(const std::string& text) = 0;
};

} // namespace velmora
