/*
 * Queues work under the lock and asks Qt for at most one queued Drain call at a time; Drain then
 * takes the whole queue and runs it, in posting order, on this object's thread.
 */
#include "app/common/ui_mailbox.h"

#include <QMetaObject>

namespace vistrel {

void UiMailbox::Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(work));
    if (!wakeQueued_) {
        wakeQueued_ = true;
        QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
    }
}

void UiMailbox::Drain() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        // Swapping the queue out under the lock lets work posted while this batch runs set up a
        // fresh wake-up and run in the next Drain.
        ready.swap(pending_);
        wakeQueued_ = false;
    }
    for (auto& work : ready) {
        work();
    }
}

}  // namespace vistrel
