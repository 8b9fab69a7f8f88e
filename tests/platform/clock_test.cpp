#include <gtest/gtest.h>

#include <chrono>

#include "platform/clock.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;

TEST(ScaledClock, WaitsAreShorterAndTimeRunsFasterAlike) {
    ScaledClock clock(6000);
    const auto scaledStart = clock.Now();
    const auto realStart = std::chrono::steady_clock::now();
    clock.SleepFor(10min);
    // Ten scaled minutes pass in a tenth of a real second, and Now() sees all of them.
    EXPECT_GE(clock.Now() - scaledStart, 10min);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1min);
}

TEST(ScaledClock, AScaleBelowOneRunsInRealTime) {
    ScaledClock clock(0);
    const auto scaledStart = clock.Now();
    const auto realStart = std::chrono::steady_clock::now();
    clock.SleepFor(20ms);
    EXPECT_GE(std::chrono::steady_clock::now() - realStart, 20ms);
    EXPECT_GE(clock.Now() - scaledStart, 20ms);
}

}  // namespace
}  // namespace vistrel
