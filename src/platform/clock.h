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

// A clock for simulated cameras, whose steps take no time: each wait sleeps
// scale times shorter, and the time it skipped moves the calling thread's
// Now() forward, so a sequence's waits and limits keep their proportions.
// Between waits Now() runs at real speed, so the request deadlines a worker
// computes from it (access/: Exchange sets them, its guarded streams check
// them, all on the row's own thread) still give a loaded machine their real
// seconds. A time point is therefore compared only on the thread that read
// it, as every user of a job's clock does.
class ScaledClock final : public Clock {
  public:
    explicit ScaledClock(double scale);
    time_point Now() const override;
    void SleepFor(duration d) override;

  private:
    const double scale_;
    const unsigned long long id_;  // keys this clock's skipped time per thread
};

// The process-wide real clock.
Clock& RealClock();

}  // namespace vistrel
