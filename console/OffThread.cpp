#include "OffThread.h"

#include <QEventLoop>
#include <QMetaObject>

#include <exception>
#include <thread>

namespace velmora {

namespace {
int running = 0; // nesting depth on the GUI thread
} // namespace

bool OffThreadWorkRunning() { return running > 0; }

void RunOffThread(const std::function<void()>& work) {
    QEventLoop loop;
    std::exception_ptr failure;
    ++running;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued: delivered once the loop runs, even if the work ended before exec().
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::AllEvents);
    worker.join();
    --running;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace velmora
