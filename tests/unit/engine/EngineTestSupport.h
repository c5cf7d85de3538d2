#pragma once
// Helpers of the engine tests: one QCoreApplication for the process and a way to run its
// event loop until something has happened.
#include "store/ResultWriter.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace velmora::test {

QCoreApplication& App();

// Processes events until `done` holds or `timeout` passed; returns `done()`.
bool RunUntil(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Processes events for `d`.
void RunFor(std::chrono::milliseconds d);

// Runs the spool's slices as the event loop would until the writer stores directly again
// (the server back and the spool empty); false after `timeout`.
inline bool PumpUntilLive(ResultWriter& writer,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        writer.Pump(200);
        if (writer.Live()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace velmora::test
