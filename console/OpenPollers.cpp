// Opens the "Pollers" window over the main window; it is filled as soon as it shows.
#include "FormOpeners.h"

#include "ConsoleHost.h"
#include "TFormPollers.h"

#include "store/ZUVOzedovUzivara.h"

#include <QTimer>

namespace velmora {

void OpenPollers(ConsoleHost* host, QWidget* parent) {
    TFormPollers form(Database().Params(), parent);
    if (host != nullptr) host->NestedFormOpened();
    QTimer::singleShot(0, &form, [&form] { form.Refresh(); });
    form.exec();
    if (host != nullptr) host->NestedFormClosed();
}

} // namespace velmora
