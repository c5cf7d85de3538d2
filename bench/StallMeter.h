#pragma once
// How long the GUI thread's event loop stood still while a benchmark's step ran.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace velmora::bench {

// The longest the GUI thread's event loop stood still while it runs: a 5 ms timer notes the
// gaps between its firings (a window that keeps drawing and taking input has no long gap).
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Note(); });
    }
    void Start() {
        longest_ = 0;
        since_.start();
        last_ = 0;
        timer_.start();
    }
    // Stops and returns the longest gap in milliseconds.
    qint64 Stop() {
        Note();
        timer_.stop();
        return longest_;
    }

private:
    void Note() {
        const qint64 now = since_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer since_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace velmora::bench
