/*
 * Polls the database from a worker thread with "select 1" and reports only changes between
 * answering and silent. Each change reaches the object's thread through a queued call that emits
 * `changed`. Start stops any earlier worker before launching a new one. Stop sets stop_ under the
 * mutex, wakes the wait and joins the thread. After Start, lastLook_ is used only by the worker,
 * while answering_ and silentSince_ are written on the object's thread.
 */
#include "DatabaseWatch.h"

#include <QMetaObject>
#include <QPointer>

namespace velmora {

DatabaseWatch::DatabaseWatch(QObject* parent) : QObject(parent) {}

DatabaseWatch::~DatabaseWatch() { Stop(); }

void DatabaseWatch::Start(const ConnectionParams& params) {
    Stop();
    {
        std::lock_guard lk(mutex_);
        stop_ = false;
    }
    // Both start as answering, so a first successful look reports nothing and a first failure
    // does.
    lastLook_ = true;
    answering_ = true;
    InitDatabaseClient();
    // params is copied into the thread, so the caller's object need not outlive it.
    thread_ = std::thread([this, params] { Loop(params); });
}

void DatabaseWatch::Stop() {
    {
        std::lock_guard lk(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DatabaseWatch::Loop(ConnectionParams params) {
    ZUVOzedovUzivara db;
    // Reconnect is off: after a failure the loop closes the connection itself and opens a new one
    // on the next look.
    db.SetReconnect(false);
    db.SetOutageLog(false);
    db.SetTimeouts(kWaitSeconds, kWaitSeconds);
    std::unique_lock lk(mutex_);
    while (!stop_) {
        // The mutex is released during the query, so Stop can set stop_ without waiting for a slow
        // server.
        lk.unlock();
        std::string error;
        const auto sent = std::chrono::steady_clock::now();
        try {
            if (!db.IsOpen()) {
                db.Open(params);
            }
            db.Query("select 1");
        } catch (const std::exception& e) {
            error = e.what();
            db.Close(); // the next look starts on a new connection
        }
        const bool answering = error.empty();
        if (answering != lastLook_) {
            lastLook_ = answering;
            Report(answering, error, sent);
        }
        lk.lock();
        // Waits interval_ between looks, but wakes at once when Stop sets stop_.
        wake_.wait_for(lk, interval_, [this] { return stop_; });
    }
}

void DatabaseWatch::Report(bool answering, const std::string& error,
                           std::chrono::steady_clock::time_point sent) {
    const QString text = QString::fromStdString(error);
    QPointer<DatabaseWatch> self(this);
    // The window's thread: the watch is stopped (and joined) before it is destroyed, so
    // `this` outlives every call queued here; the pointer guards a late one all the same.
    QMetaObject::invokeMethod(
        this,
        [self, answering, text, sent] {
            if (self) {
                self->answering_ = answering;
                if (!answering) {
                    // silentSince_ is the time the failing look was sent, not the time the report
                    // arrived.
                    self->silentSince_ = sent;
                }
                emit self->changed(answering, text);
            }
        },
        Qt::QueuedConnection);
}

} // namespace velmora
