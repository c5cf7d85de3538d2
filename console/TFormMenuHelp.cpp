/*
 * Turns a help topic name into a file URL beside the configured help page and opens it in the
 * desktop's browser, or passes it to a test hook when one is set. ShowHelpTopic ties the steps
 * together: it lets CheckHelpFile fill a missing help path, builds the URL with HelpTopicUrl and
 * hands it to OpenExternalUrl, then warns or shows the file's location when a step fails.
 */
#include "TFormMenuHelp.h"

#include "Dialogs.h"

#include "foundation/InitSettings.h"
#include "foundation/Messages.h"
#include "foundation/SystemLog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace velmora {

std::function<void(const QString&)>& UrlOpenerForTests() {
    // Empty until a test assigns it; the one instance is shared by every caller.
    static std::function<void(const QString&)> opener;
    return opener;
}

QString HelpTopicUrl(const QString& topic) {
    const QString index = QString::fromStdString(InitSettings().HelpFilePath);
    if (index.isEmpty()) {
        return {};
    }
    // The topic is looked up in the help page's folder, e.g. help/index.htm with topic
    // newservice.htm gives help/newservice.htm; a topic that is not there falls back to the help
    // page itself.
    const QString file = QFileInfo(index).absolutePath() + "/" + topic;
    if (!QFileInfo::exists(file)) {
        return QUrl::fromLocalFile(index).toString();
    }
    return QUrl::fromLocalFile(file).toString();
}

void ShowHelpTopic(QWidget* parent, const QString& topic) {
    if (InitSettings().HelpFilePath.empty()) {
        CheckHelpFile();
    }
    const QString url = HelpTopicUrl(topic);
    // Empty only when the help path is still unset after CheckHelpFile.
    if (url.isEmpty()) {
        WriteSystemLog(std::string(msg::ERR00003), LogWarning);
        dialogs::Warning(parent, QString::fromUtf8(msg::ERR00003.data(), msg::ERR00003.size()));
        return;
    }
    if (!OpenExternalUrl(url)) {
        // No browser took the page (none installed, or no desktop to start one): say where it is.
        const QString where = QUrl(url).isLocalFile() ? QUrl(url).toLocalFile() : url;
        dialogs::Information(parent, "No web browser could open the help page. It is at:\n" + where);
    }
}

bool OpenExternalUrl(const QString& url) {
    // With a hook set, the URL only goes to the hook and always counts as opened.
    if (UrlOpenerForTests()) {
        UrlOpenerForTests()(url);
        return true;
    }
    return QDesktopServices::openUrl(QUrl(url));
}

} // namespace velmora
