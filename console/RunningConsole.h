#pragma once
// A second start of the console brings the running one's window to the front instead of
// only refusing: the running console listens on a local socket named after its user and
// installation, and a later start asks it to show its window.
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace velmora {

// The socket's name for the installation at `appDir` and this user.
QString RunningConsoleName(const QString& appDir);

// Asks the console listening at `name` to show its window; true when it took the request.
bool AskRunningConsoleToShow(const QString& name);

// Listens at `name` for the later starts; `show` runs on this thread for each request.
class RunningConsoleListener : public QObject {
public:
    RunningConsoleListener(const QString& name, std::function<void()> show, QObject* parent = nullptr);
    bool Listening() const;

private:
    QLocalServer* server_;
    std::function<void()> show_;
};

} // namespace velmora
