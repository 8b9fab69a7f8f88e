#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vistrel {

// An event that releases one wait per Set; several Sets between two waits
// leave one signal.
class AutoResetEvent {
  public:
    void Set();
    void Reset();
    // True when the event was signalled before the deadline (and consumes it).
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace vistrel
