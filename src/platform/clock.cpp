/*
 * Real and scaled clocks. SteadyClock sleeps for real. Each ScaledClock sleeps shorter and keeps
 * the time it skipped per thread, keyed by its own id, and its Now() adds that time to the steady
 * clock.
 */
#include "platform/clock.h"

#include <atomic>
#include <thread>
#include <unordered_map>

namespace vistrel {

namespace {

// Starts at 1 and only grows, so two scaled clocks never share a key in a thread's map.
std::atomic<unsigned long long> nextScaledClockId{1};

// The wait time each scaled clock skipped on the calling thread.
std::unordered_map<unsigned long long, Clock::duration>& SkippedOnThisThread() {
    thread_local std::unordered_map<unsigned long long, Clock::duration> skipped;
    return skipped;
}

}  // namespace

void SteadyClock::SleepFor(duration d) {
    std::this_thread::sleep_for(d);
}

ScaledClock::ScaledClock(double scale)
    : scale_(scale > 1.0 ? scale : 1.0), id_(nextScaledClockId++) {}

Clock::time_point ScaledClock::Now() const {
    const auto& skipped = SkippedOnThisThread();
    const auto mine = skipped.find(id_);
    const duration offset = mine == skipped.end() ? duration::zero() : mine->second;
    return std::chrono::steady_clock::now() + offset;
}

void ScaledClock::SleepFor(duration d) {
    if (d <= duration::zero()) {
        return;
    }
    // Example: scale 100 turns a 2 s wait into a 20 ms sleep and adds 1.98 s to this thread's
    // Now().
    const auto real = std::chrono::duration_cast<duration>(d / scale_);
    std::this_thread::sleep_for(real);
    SkippedOnThisThread()[id_] += d - real;
}

Clock& RealClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace vistrel
