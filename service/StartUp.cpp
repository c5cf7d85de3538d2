#include "StartUp.h"

#include "foundation/InitSettings.h"
#include "foundation/Messages.h"
#include "foundation/SystemLog.h"

namespace velmora {

bool IsConfigurationError(unsigned code) {
    switch (code) {
    case 1044: // access to the database denied
    case 1045: // user or password refused
    case 1698: // access denied without a password
    case 2005: // unknown server host
        return true;
    default:
        return false;
    }
}

int ServiceStartUpChecks() {
    InitSettings().AppDir = ReadAppPath();
    if (!CheckLogDir()) {
        return kExitConfiguration;
    }
    if (!CheckConfDir()) {
        WriteSystemLog(std::string(msg::ERR00204), LogError);
        return kExitConfiguration;
    }
    if (!CheckDriverLibrary()) {
        WriteSystemLog(std::string(msg::ERR00103), LogError);
        return kExitConfiguration;
    }
    return 0;
}

} // namespace velmora
