// Opens the "Pollers" window over the main window, filled at once.
#include "FormOpeners.h"

#include "ConsoleHost.h"
#include "TFormPollers.h"

#include "store/ZUVOzedovUzivara.h"

namespace velmora {

void OpenPollers(ConsoleHost* host, QWidget* parent) {
    TFormPollers form(Database().Params(), parent);
    if (host != nullptr) host->NestedFormOpened();
    form.Refresh();
    form.exec();
    if (host != nullptr) host->NestedFormClosed();
}

} // namespace velmora
