/*
 * A mutex-guarded flag: Set raises it and wakes one waiter, a successful WaitUntil lowers it
 * again, and Reset drops a pending signal.
 */
#include "platform/auto_reset_event.h"

namespace vistrel {

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool AutoResetEvent::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate also catches a Set made before the wait began, and it guards against spurious
    // wakeups.
    if (!cv_.wait_until(lock, deadline, [this] { return signalled_; })) {
        return false;
    }
    signalled_ = false;
    return true;
}

}  // namespace vistrel
