#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

struct WaitCase {
    double scale;
    Clock::duration wait;
    Clock::duration jump;  // what Now() skips beyond the real time that passed
};

// A wait moves the waiting thread's Now() by the whole wait, of which only
// wait / scale is slept; apart from waits Now() runs at real speed, so a
// request deadline taken from it keeps its real length.
TEST(ScaledClock, AWaitSkipsItsWholeLengthAndNothingElseRunsFaster) {
    const WaitCase cases[] = {
        {600000, 10min, 10min},  // slept for a millisecond
        {1000, 1s, 1s},
        {0, 1ms, 1ms},  // a scale below one runs in real time
        {1000, -1s, 0s},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.scale);
        ScaledClock clock(c.scale);
        const auto realStart = Steady::now();
        const auto start = clock.Now();
        clock.SleepFor(c.wait);
        const auto end = clock.Now();
        const auto real = Steady::now() - realStart;
        EXPECT_GE(end - start, c.jump);
        EXPECT_LE(end - start, c.jump + real);
        if (c.wait > 0s && c.scale > 1) {
            EXPECT_LT(real, c.wait);  // shortened, not slept in full
        } else if (c.wait > 0s) {
            EXPECT_GE(real, c.wait);
        }
    }
}

TEST(ScaledClock, OnlyTheWaitingThreadAndClockSkipTime) {
    ScaledClock clock(600000);
    ScaledClock other(600000);
    const auto realStart = Steady::now();
    const auto start = clock.Now();
    const auto otherStart = other.Now();
    Clock::duration seenByWaiter{};
    std::thread waiter([&] {
        const auto before = clock.Now();
        clock.SleepFor(1h);
        seenByWaiter = clock.Now() - before;
    });
    waiter.join();
    other.SleepFor(1h);
    const auto end = clock.Now();
    const auto otherEnd = other.Now();
    const auto real = Steady::now() - realStart;
    EXPECT_GE(seenByWaiter, 1h);
    EXPECT_LE(end - start, real);
    EXPECT_GE(otherEnd - otherStart, 1h);
    EXPECT_LE(otherEnd - otherStart, 1h + real);
}

}  // namespace
}  // namespace vistrel
