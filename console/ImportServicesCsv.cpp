// "Import Service(s)" > "from csv file": asks for the file, stores every line as a service
// on a thread of its own (with progress and Cancel) and refreshes the main window's tree and
// list. A file that cannot be read is reported as ERR00507; the summary names every line
// skipped and why.
#include "FormOpeners.h"

#include "ConsoleHost.h"
#include "Dialogs.h"
#include "ImportRunner.h"

#include "foundation/InitSettings.h"
#include "foundation/Messages.h"
#include "foundation/SystemLog.h"
#include "store/Import.h"

namespace velmora {

void ImportServicesCsv(ConsoleHost* host, QWidget* parent) {
    const QString name = dialogs::OpenFileName(parent, "Please select the csv file.",
                                               "CSV (*.csv *.CSV)",
                                               QString::fromStdString(InitSettings().LogDir));
    if (name.isEmpty()) {
        return;
    }
    const std::string path = name.toStdString();
    ImportOutcome out;
    try {
        out = RunImport(parent, "Importing services from " + name + " ...",
                        [&path](ZUVOzedovUzivara& db, const ImportControl& control) {
                            return ImportCsvFile(path, db, control);
                        });
    } catch (const std::exception& e) {
        // The import's connection could not be opened: nothing was read.
        WriteSystemLog(msg::WithError(msg::ERR00507, e.what()), LogError);
        dialogs::Error(parent, QString::fromStdString(msg::WithError(msg::ERR00507, e.what())));
        return;
    }
    if (out.failed) {
        // The log line is out; what was stored before stays.
        dialogs::Error(parent, QString::fromStdString(std::string(msg::ERR00507)));
        return;
    }
    if (host && (out.stored > 0 || out.canceled)) {
        host->ServicesChanged();
    }
    const QString report = QString::fromStdString(ImportReport(out, true));
    if (out.canceled) {
        dialogs::Information(parent, report);
        return;
    }
    dialogs::Information(parent, "Import services from CSV file is done.\n" + report);
}

} // namespace velmora
