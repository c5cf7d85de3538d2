/*
 * Runs the console's start-up checks in a fixed order and stops at the first one that fails,
 * showing its message. Only a missing help file lets the start go on, with a warning. The
 * single-instance lock is taken last and handed to the caller only on success.
 */
#include "ConsoleStartUp.h"

#include "foundation/InitSettings.h"
#include "foundation/Messages.h"
#include "foundation/SingleInstance.h"
#include "RunningConsole.h"
#include "foundation/SystemLog.h"

namespace velmora {

int ConsoleStartUpChecks(std::unique_ptr<SingleInstance>& lock) {
    TInitSettings& s = InitSettings();
    // The lock path below is built from AppDir, so it is set before anything else.
    s.AppDir = ReadAppPath();
    // A missing log directory is shown but not written to the system log.
    if (!CheckLogDir()) {
        ShowErrorDialog(std::string(msg::ERR00205));
        return 1;
    }
    if (!CheckConfDir()) {
        ShowErrorDialog(std::string(msg::ERR00204));
        WriteSystemLog(std::string(msg::ERR00204), LogError);
        return 1;
    }
    if (!CheckDriverLibrary()) {
        ShowErrorDialog(std::string(msg::ERR00103));
        WriteSystemLog(std::string(msg::ERR00103), LogError);
        return 1;
    }
    if (!CheckHelpFile()) {
        ShowWarningDialog(std::string(msg::ERR00003));
        WriteSystemLog(std::string(msg::ERR00003), LogWarning);
    }
    auto instance = std::make_unique<SingleInstance>(s.AppDir + "/conf/VelmoraPro.lock");
    // Another instance holds the lock: it is asked to show its window, and the warning appears
    // only when that fails.
    if (!instance->Acquired()) {
        if (AskRunningConsoleToShow(RunningConsoleName(QString::fromStdString(s.AppDir)))) {
            return kRunningConsoleShown;
        }
        ShowWarningDialog(std::string(msg::ERR00001));
        return 1;
    }
    // The lock moves to the caller only here; on any earlier return it is released when `instance`
    // goes out of scope.
    lock = std::move(instance);
    return 0;
}

} // namespace velmora
