#include "platform/clock.h"

#include <thread>

namespace vistrel {

void SteadyClock::SleepFor(duration d) {
    std::this_thread::sleep_for(d);
}

ScaledClock::ScaledClock(double scale)
    : scale_(scale > 1.0 ? scale : 1.0), start_(std::chrono::steady_clock::now()) {}

Clock::time_point ScaledClock::Now() const {
    const auto real = std::chrono::steady_clock::now() - start_;
    return start_ + std::chrono::duration_cast<duration>(real * scale_);
}

void ScaledClock::SleepFor(duration d) {
    std::this_thread::sleep_for(std::chrono::duration_cast<duration>(d / scale_));
}

Clock& RealClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace vistrel
