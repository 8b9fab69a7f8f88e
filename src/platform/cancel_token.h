#pragma once

#include <atomic>

namespace vistrel {

// Asks a running sequence to stop; the sequence looks at it between requests
// and between reads, so a stop takes effect within one read slice.
class CancelToken {
  public:
    void Cancel() noexcept { cancelled_.store(true, std::memory_order_release); }
    bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
    void Reset() noexcept { cancelled_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> cancelled_{false};
};

}  // namespace vistrel
