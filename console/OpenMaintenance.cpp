// Opens the "Maintenance" window over the main window.
#include "FormOpeners.h"

#include "ConsoleHost.h"
#include "TFormMaintenance.h"

#include "store/ZUVOzedovUzivara.h"

namespace velmora {

void OpenMaintenance(ConsoleHost* host, QWidget* parent) {
    TFormMaintenance form(Database(), parent);
    if (host != nullptr) host->NestedFormOpened();
    form.exec();
    if (host != nullptr) host->NestedFormClosed();
}

} // namespace velmora
