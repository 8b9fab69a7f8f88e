#pragma once

#include <chrono>

namespace vistrel {

// Every wait of a sequence goes through a Clock so tests can run long
// sequences in milliseconds.
class Clock {
  public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point Now() const = 0;
    virtual void SleepFor(duration d) = 0;
};

class SteadyClock final : public Clock {
  public:
    time_point Now() const override { return std::chrono::steady_clock::now(); }
    void SleepFor(duration d) override;
};

// A clock that runs scale times faster than the real one: waits are that
// much shorter and Now() moves that much faster, so deadlines keep their
// proportion to the waits. For simulated cameras, whose steps take no time.
class ScaledClock final : public Clock {
  public:
    explicit ScaledClock(double scale);
    time_point Now() const override;
    void SleepFor(duration d) override;

  private:
    const double scale_;
    const time_point start_;
};

// The process-wide real clock.
Clock& RealClock();

}  // namespace vistrel
