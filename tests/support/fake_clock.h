#pragma once

#include <atomic>

#include "platform/clock.h"

namespace vistrel::test {

// Time that moves only when a sleep or a test moves it.
class FakeClock final : public Clock {
  public:
    time_point Now() const override { return time_point(duration(ticks_.load())); }
    void SleepFor(duration d) override { Advance(d); }
    void Advance(duration d) { ticks_ += d.count(); }
    void AdvanceTo(time_point t) {
        if (t > Now()) {
            ticks_ = t.time_since_epoch().count();
        }
    }

  private:
    std::atomic<duration::rep> ticks_{1'000'000'000};
};

}  // namespace vistrel::test
