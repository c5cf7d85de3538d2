// "Import Service(s)" > "from Velmora Lite": the lighter edition keeps no installation
// record here, so the user is asked for its service.xml at once; every service element
// becomes a service and the main window's tree and list are refreshed.
#include "FormOpeners.h"

#include "ConsoleHost.h"
#include "Dialogs.h"
#include "ImportRunner.h"

#include "foundation/InitSettings.h"
#include "foundation/Messages.h"
#include "foundation/SystemLog.h"
#include "store/Import.h"

#include <QFileInfo>

namespace velmora {

namespace {

QString AskForServiceXml(QWidget* parent) {
    const QString start = QString::fromStdString(InitSettings().LogDir) + "service.xml";
    return dialogs::OpenFileName(parent,
                                 "Cannot find Velmora Lite application path, please provide the path.",
                                 "(*.xml)", start);
}

bool IsFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

} // namespace

void ImportServicesXml(ConsoleHost* host, QWidget* parent) {
    QString path = AskForServiceXml(parent);
    if (!IsFile(path)) {
        if (dialogs::Question(parent, "Cannot find service.xml file, provide the path again?") !=
            QMessageBox::Yes) {
            return;
        }
        path = AskForServiceXml(parent);
        if (!IsFile(path)) {
            dialogs::Error(parent, "Cannot find service.xml file.");
            return;
        }
    }
    // A document that does not parse is reported (ERR00601) before anything is stored from it.
    const std::string file = path.toStdString();
    ImportOutcome out;
    try {
        out = RunImport(parent, "Importing services from " + path + " ...",
                        [&file](ZUVOzedovUzivara& db, const ImportControl& control) {
                            return ImportServiceXmlFile(file, db, control);
                        });
    } catch (const std::exception& e) {
        dialogs::Error(parent, QString::fromStdString(msg::WithError(msg::ERR00601, e.what())));
        return;
    }
    if (out.failed) {
        if (out.error.rfind(std::string(msg::ERR00601), 0) == 0) {
            const std::string why = out.error;
            dialogs::Error(parent, QString::fromStdString(why.substr(0, why.rfind(" (at byte "))));
        } else {
            dialogs::Error(parent, QString::fromStdString(out.error));
        }
        return;
    }
    if (host && (out.stored > 0 || out.canceled)) {
        host->ServicesChanged();
    }
    const QString report = QString::fromStdString(ImportReport(out, false));
    if (out.canceled) {
        dialogs::Information(parent, report);
        return;
    }
    dialogs::Information(parent, "Import services from service.xml file is done.\n" + report);
}

} // namespace velmora
