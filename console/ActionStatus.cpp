/*
 * Ties a status text to one action through two callbacks: show_ writes the bar and shown_ reads it
 * back. The On factories wrap a label, a status bar or the host. Begin shows a text and marks the
 * action running. End, or the destructor, clears the text only while the bar still shows it, so a
 * newer message from elsewhere survives.
 */
#include "ActionStatus.h"

#include "ConsoleHost.h"

#include <QLabel>
#include <QPointer>
#include <QStatusBar>

#include <utility>

namespace velmora {

ActionStatus::ActionStatus(Show show, Shown shown) : show_(std::move(show)), shown_(std::move(shown)) {}

// The moved-from helper is left not running, so its destructor's End clears nothing the new helper
// now owns.
ActionStatus::ActionStatus(ActionStatus&& other) noexcept
    : show_(std::move(other.show_)), shown_(std::move(other.shown_)), text_(std::move(other.text_)),
      running_(std::exchange(other.running_, false)) {}

ActionStatus ActionStatus::On(QLabel* label) {
    // The label may go before the helper (a window's children go before its members).
    const QPointer<QLabel> l(label);
    return ActionStatus([l](const QString& t) { if (l) l->setText(t); },
                        [l] { return l ? l->text() : QString(); });
}

ActionStatus ActionStatus::On(QStatusBar* bar) {
    const QPointer<QStatusBar> b(bar);
    return ActionStatus(
        [b](const QString& t) {
            if (!b) return;
            // An empty text clears the message rather than showing an empty one.
            if (t.isEmpty()) {
                b->clearMessage();
            } else {
                b->showMessage(t);
            }
        },
        [b] { return b ? b->currentMessage() : QString(); });
}

// For a nullptr host, both calls do nothing and reading gives an empty text.
ActionStatus ActionStatus::On(ConsoleHost* host) {
    return ActionStatus([host](const QString& t) { if (host) host->ShowStatus(t); },
                        [host] { return host ? host->StatusText() : QString(); });
}

ActionStatus::~ActionStatus() { End(); }

void ActionStatus::Begin(const QString& text) {
    // Ends any earlier action first, so its text is cleared, if still shown, before the new one
    // goes up.
    End();
    text_ = text;
    running_ = true;
    if (show_) show_(text);
}

void ActionStatus::End(const QString& outcome) {
    // The exchange marks the action ended before the bar is touched, so a second End, such as the
    // destructor after an explicit End, clears nothing.
    const bool running = std::exchange(running_, false);
    if (!show_) {
        return;
    }
    if (!outcome.isEmpty()) {
        show_(outcome);
    } else if (running && shown_ && shown_() == text_) {
        show_(QString());
    }
}

} // namespace velmora
