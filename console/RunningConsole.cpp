#include "RunningConsole.h"

#include <chrono>
#include <thread>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace velmora {

namespace {
constexpr char kShow[] = "show\n";
} // namespace

QString RunningConsoleName(const QString& appDir) {
    const QByteArray hash = QCryptographicHash::hash(appDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("velmorapro-console-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

namespace {

bool AskOnce(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(1000)) {
        return false;
    }
    socket.write(kShow);
    if (!socket.waitForBytesWritten(1000)) {
        return false;
    }
    // The running console answers once the request is taken.
    return socket.waitForReadyRead(2000) && socket.readAll().startsWith("ok");
}

} // namespace

bool AskRunningConsoleToShow(const QString& name) {
    // The running console takes the single-instance lock during its start-up checks and
    // listens a moment later, once its window exists: a start in between asks again for a
    // few seconds before it gives up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!AskOnce(name)) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

RunningConsoleListener::RunningConsoleListener(const QString& name, std::function<void()> show, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), show_(std::move(show)) {
    // Only this user may connect; a socket left by a console that ended without cleaning up
    // is removed first (the single-instance lock says no console holds it).
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    server_->listen(name);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith("show")) {
                    s->write("ok\n");
                    s->flush();
                    if (show_) {
                        show_();
                    }
                }
            });
        }
    });
}

bool RunningConsoleListener::Listening() const { return server_->isListening(); }

} // namespace velmora
