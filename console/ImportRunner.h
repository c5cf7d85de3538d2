#pragma once
// Runs a service import on a thread and connection of its own while a progress dialog
// shows how far it is and offers Cancel; the window stays drawn and the engine's timers
// keep firing meanwhile. Records stored before a cancel stay stored; the outcome says how
// far the import came.
#include "store/Import.h"

#include <QString>

#include <functional>

class QProgressDialog;
class QWidget;

namespace velmora {

using ImportJob = std::function<ImportOutcome(ZUVOzedovUzivara& db, const ImportControl& control)>;

ImportOutcome RunImport(QWidget* parent, const QString& label, const ImportJob& job);

// Tests: called with the progress dialog once it is shown and again at each progress step
// (a screenshot, or a press of Cancel).
void SetImportProgressHook(std::function<void(QProgressDialog&)> hook);

} // namespace velmora
