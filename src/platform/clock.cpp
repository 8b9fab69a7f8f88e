#include "platform/clock.h"

#include <thread>

namespace vistrel {

void SteadyClock::SleepFor(duration d) {
    std::this_thread::sleep_for(d);
}

Clock& RealClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace vistrel
