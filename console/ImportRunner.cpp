/*
 * RunImport shows a window-modal progress dialog and runs the caller's job on another thread
 * through RunOffThread, with a connection of its own opened from the window connection's
 * parameters. The job reports progress through control.progress, which queues the dialog updates
 * back to the dialog's thread. Cancel sets a shared atomic flag, and the job reads that flag
 * through control.canceled. The test hook is called once after the dialog is shown and again at
 * each drawn step.
 */
#include "ImportRunner.h"

#include "OffThread.h"

#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>

#include <atomic>
#include <chrono>
#include <memory>

namespace velmora {

namespace {

// The hook lives in a function-local static, so it exists before the first call that sets or reads
// it; an empty function means no hook.
std::function<void(QProgressDialog&)>& Hook() {
    static std::function<void(QProgressDialog&)> hook;
    return hook;
}

} // namespace

void SetImportProgressHook(std::function<void(QProgressDialog&)> hook) { Hook() = std::move(hook); }

ImportOutcome RunImport(QWidget* parent, const QString& label, const ImportJob& job) {
    // A range of 0 to 0 shows a busy bar until the first drawn step sets the maximum.
    QProgressDialog dialog(label, "Cancel", 0, 0, parent);
    dialog.setObjectName("ImportProgress");
    dialog.setWindowTitle("Import Service(s)");
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(0);
    // The dialog neither hides nor resets when done reaches total; it closes only after the work
    // has ended.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);
    dialog.show();
    auto canceled = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [canceled] { *canceled = true; });
    if (Hook()) {
        Hook()(dialog);
    }
    // The QPointer turns null once the dialog is destroyed, so an update still queued after
    // RunImport returns does nothing.
    QPointer<QProgressDialog> shown(&dialog);
    ImportControl control;
    control.quiet = true;
    control.canceled = [canceled] { return canceled->load(); };
    // Starting a second in the past lets the first step pass the 50 ms test.
    auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    control.progress = [&, shown](int done, int total) {
        // Every 25 records or 50 ms: the window's thread draws, it is not flooded with steps.
        const auto now = std::chrono::steady_clock::now();
        // For example, done 30 of 100, 20 ms after the last draw, is skipped; done 50, or done
        // equal to total, is always drawn.
        if (done != total && done % 25 != 0 && now - lastShown < std::chrono::milliseconds(50)) {
            return;
        }
        lastShown = now;
        QMetaObject::invokeMethod(
            shown.data(),
            [shown, done, total, canceled] {
                if (!shown) {
                    return;
                }
                if (shown->wasCanceled()) {
                    *canceled = true;
                    return;
                }
                shown->setMaximum(total);
                shown->setValue(done);
                // Keeps the caller's first label line and replaces the count under it, as in
                // "…\n250 of 1000".
                shown->setLabelText(shown->labelText().section('\n', 0, 0) + "\n" +
                                    QString::number(done) + " of " + QString::number(total));
                if (Hook()) {
                    Hook()(*shown);
                }
            },
            Qt::QueuedConnection);
    };
    // Its own connection, with the parameters of the window's, opened on the import's thread.
    const ConnectionParams params = Database().Params();
    ImportOutcome out;
    // Anything Open or the job throws is rethrown here, so it leaves RunImport without an outcome.
    RunOffThread([&] {
        ZUVOzedovUzivara db;
        db.Open(params);
        out = job(db, control);
    });
    dialog.close();
    return out;
}

} // namespace velmora
