/*
 * Decides whether a transaction that failed with a conflict is tried again, and pauses before each
 * new try.
 */
#include "ConflictRetry.h"

#include <chrono>
#include <random>
#include <thread>

namespace velmora {

namespace {
constexpr unsigned kLockWaitTimeout = 1205;
constexpr unsigned kDeadlock = 1213;
} // namespace

bool IsConflict(unsigned code) { return code == kDeadlock || code == kLockWaitTimeout; }

bool ConflictRetry::Again(unsigned code) {
    // retries_ counts the tries made again, so with kAttempts at 4 the third retry is the last one
    // allowed.
    if (!IsConflict(code) || retries_ + 1 >= kAttempts) {
        return false;
    }
    ++retries_;
    // 10..50 ms, doubled with each try.
    thread_local std::minstd_rand random(std::random_device{}());
    std::uniform_int_distribution<int> ms(10, 50);
    // The shift doubles the range with each retry: 10..50 ms, then 20..100, then 40..200.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms(random) << (retries_ - 1)));
    return true;
}

} // namespace velmora
