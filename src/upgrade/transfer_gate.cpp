/*
 * Hands out upload slots in arrival order. Acquire queues a ticket and waits on one condition
 * variable until its ticket is at the front and a slot is free, or until cancel is set. The
 * returned Slot calls Release when destroyed. Every change to the count or the queue wakes all
 * waiters so each can recheck its turn.
 */
#include "upgrade/transfer_gate.h"

#include <algorithm>

namespace vistrel {

std::optional<TransferGate::Slot> TransferGate::Acquire(const CancelToken& cancel,
                                                        const std::function<void()>& onWait) {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    queue_.push_back(ticket);
    // The front check keeps the order: a later ticket never takes a free slot while an earlier one
    // still waits.
    const auto myTurn = [&] { return queue_.front() == ticket && inUse_ < capacity_; };
    if (!myTurn() && onWait) {
        lock.unlock();
        onWait();
        lock.lock();
    }
    changed_.wait(lock, [&] { return myTurn() || cancel.Cancelled(); });
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    if (cancel.Cancelled()) {
        // The next in line may now be at the front.
        changed_.notify_all();
        return std::nullopt;
    }
    ++inUse_;
    peak_ = std::max(peak_, inUse_);
    // A further free slot may belong to the next in line.
    changed_.notify_all();
    return Slot(this);
}

void TransferGate::Release() {
    {
        std::lock_guard lock(mutex_);
        --inUse_;
    }
    changed_.notify_all();
}

void TransferGate::Interrupt() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

size_t TransferGate::InUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

size_t TransferGate::Waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

size_t TransferGate::Peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

}  // namespace vistrel
