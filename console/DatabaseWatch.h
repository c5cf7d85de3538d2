#pragma once
// Watches the database server from a thread and connection of its own: a short statement
// at an interval, each with the daemon's short waits, so a server that stopped answering
// (hung, paused, cut off) is known within seconds without any statement of the window's
// thread waiting for it. The window learns of each change through `changed`, delivered on
// its own thread.
#include "store/ZUVOzedovUzivara.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

class DatabaseWatch : public QObject {
    Q_OBJECT

public:
    explicit DatabaseWatch(QObject* parent = nullptr);
    ~DatabaseWatch() override;

    // Starts watching the server of `params` (a watch already running is stopped first).
    void Start(const ConnectionParams& params);
    void Stop();
    bool Running() const { return thread_.joinable(); }
    // Whether the last look found the server answering (true until a look fails).
    bool Answering() const { return answering_; }
    // When the look that found the server silent began (valid once `changed` said so).
    std::chrono::steady_clock::time_point SilentSince() const { return silentSince_; }

    // Time between two looks; each look waits at most kWaitSeconds for the server.
    void SetInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    static constexpr unsigned kWaitSeconds = 2;

signals:
    // The server stopped answering (`answering` false, with the client's text) or answers
    // again.
    void changed(bool answering, const QString& error);

private:
    void Loop(ConnectionParams params);
    void Report(bool answering, const std::string& error, std::chrono::steady_clock::time_point sent);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool answering_ = true;        // as last reported, read on the window's thread
    std::chrono::steady_clock::time_point silentSince_; // the same
    bool lastLook_ = true;         // as last seen, on the watch's thread
    std::chrono::milliseconds interval_{1000};
};

} // namespace velmora
