// The console against a database server that stops answering (SIGSTOP: its connections stay
// open, nothing comes back): the window keeps processing events, the outage shows in the
// status bar within seconds, the window's statements fail at once instead of waiting, and
// everything comes back once the server answers again.
#include "ConsoleWindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

class ResponsivenessTest : public test::ConsoleWindowTest {
protected:
    bool OutageShown() const { return menu->StatusBarOutage->isVisible(); }

    // Runs the event loop until `done` or `limit`, with a 20 ms timer whose longest gap
    // between two firings is kept: the measure of how long the window stood still.
    bool RunWatched(const std::function<bool()>& done, std::chrono::milliseconds limit,
                    qint64& longestGap) {
        QElapsedTimer since;
        since.start();
        qint64 last = 0;
        longestGap = 0;
        QTimer tick;
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = since.elapsed();
            longestGap = std::max(longestGap, now - last);
            last = now;
        });
        tick.start();
        while (!done()) {
            if (since.elapsed() > limit.count()) {
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(2ms);
        }
        longestGap = std::max(longestGap, since.elapsed() - last);
        return true;
    }

};

TEST_F(ResponsivenessTest, AHungServerShowsTheOutageWithinFiveSecondsAndTheWindowKeepsRunning) {
    Start();
    ASSERT_FALSE(OutageShown());
    test::MariaDbCommand("pause");
    QElapsedTimer hung;
    hung.start();
    qint64 gapBefore = 0;
    ASSERT_TRUE(RunWatched([&] { return OutageShown(); }, 10s, gapBefore));
    const qint64 shownAfter = hung.elapsed();
    std::cout << "outage shown after " << shownAfter << " ms; longest stall before: " << gapBefore
              << " ms\n";
    EXPECT_LT(shownAfter, 5000);
    EXPECT_TRUE(menu->ServerSilent());
    // Before the watch knew, a statement of the window's thread (the engine's six-second
    // gate) may have met the silent server: its waits are the short ones.
    EXPECT_LT(gapBefore, 4500);

    // Known silent: the engine's timers and the user's commands run without waiting.
    qint64 gapAfter = 0;
    QElapsedTimer phase;
    phase.start();
    int stage = 0;
    qint64 longestCommand = 0;
    RunWatched(
        [&] {
            if (stage == 0 && phase.elapsed() > 500) {
                QElapsedTimer t;
                t.start();
                menu->Engine()->TimerTimer();        // the hour-grid gate
                menu->Engine()->TimerServiceTimer(); // a minute tick, from the cache
                menu->FillServiceList("ALL");        // fails at once, reported
                longestCommand = t.elapsed();
                stage = 1;
            }
            return phase.elapsed() > 3000;
        },
        5s, gapAfter);
    std::cout << "longest stall while silent: " << gapAfter << " ms; gate, tick and list fill: "
              << longestCommand << " ms\n";
    EXPECT_LT(gapAfter, 250);
    EXPECT_LT(longestCommand, 200);
    EXPECT_TRUE(menu->Engine()->Writer().InOutage());

    // The server answers again: the window's connection comes back and the banner goes once
    // the engine has replayed what it spooled.
    test::MariaDbCommand("resume");
    qint64 gapBack = 0;
    EXPECT_TRUE(RunWatched([&] { return !OutageShown(); }, 20s, gapBack));
    EXPECT_FALSE(menu->ServerSilent());
    EXPECT_TRUE(Database().IsOpen());
    EXPECT_EQ(Database().Query("select 1 as n")[0].GetInt("n"), 1);
}

} // namespace
