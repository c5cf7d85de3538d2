#pragma once
// A status-bar text that belongs to one action (a form's editing, a load, a refresh, a test,
// a database being created): shown while the action runs and, when the action ends, fails or
// is cancelled, replaced by the text of its outcome or cleared. The text goes when the
// helper goes, so one held for a form's lifetime or a function's scope cannot outlive it. A
// text that something else has put in the bar meanwhile is left alone.
//
//   ActionStatus refresh = ActionStatus::On(statusLabel_);
//   refresh.Begin("Data refresh.");
//   LoadCurrentTab();          // the text goes when `refresh` does, loaded or failed
#include <QString>

#include <functional>

class QLabel;
class QStatusBar;

namespace velmora {

class ConsoleHost;

class ActionStatus {
public:
    using Show = std::function<void(const QString&)>;
    using Shown = std::function<QString()>;
    // `show` puts a text in the bar ("" clears it); `shown` reads what it shows now.
    ActionStatus(Show show, Shown shown);
    // A label, a form's status bar, the main window's status bar (nothing for nullptr).
    static ActionStatus On(QLabel* label);
    static ActionStatus On(QStatusBar* bar);
    static ActionStatus On(ConsoleHost* host);
    ~ActionStatus();
    ActionStatus(ActionStatus&&) noexcept;
    ActionStatus& operator=(ActionStatus&&) = delete;
    ActionStatus(const ActionStatus&) = delete;
    ActionStatus& operator=(const ActionStatus&) = delete;

    // The action runs: its text is shown (an earlier action of this helper has ended).
    void Begin(const QString& text);
    // The action has ended: `outcome` takes the bar, or without one the action's text is
    // cleared where it still stands (nothing when no action runs).
    void End(const QString& outcome = QString());
    bool Running() const { return running_; }

private:
    Show show_;
    Shown shown_;
    QString text_;
    bool running_ = false;
};

} // namespace velmora
