#pragma once

// The run-owned limit on normal-mode firmware uploads: a counting gate with a
// first-come queue. A slot is held by an RAII handle, so an upload that fails,
// throws or is cancelled always gives its slot back.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/cancel_token.h"

namespace vistrel {

inline constexpr size_t kNormalUploadSlots = 5;

class TransferGate {
  public:
    explicit TransferGate(size_t capacity = kNormalUploadSlots) : capacity_(capacity) {}
    TransferGate(const TransferGate&) = delete;
    TransferGate& operator=(const TransferGate&) = delete;

    class Slot {
      public:
        Slot(Slot&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Slot& operator=(Slot&&) = delete;
        Slot(const Slot&) = delete;
        ~Slot() {
            if (gate_ != nullptr) {
                gate_->Release();
            }
        }

      private:
        friend class TransferGate;
        explicit Slot(TransferGate* gate) : gate_(gate) {}
        TransferGate* gate_;
    };

    // Waits for a free slot in arrival order. onWait runs once, before the
    // first wait, when no slot is free at once (the row shows it is queued).
    // Empty when cancel was set: a waiter sees it at the next release or
    // Interrupt().
    std::optional<Slot> Acquire(const CancelToken& cancel,
                                const std::function<void()>& onWait = {});

    // Wakes every waiter so a cancelled one leaves without waiting for a release.
    void Interrupt();

    size_t InUse() const;
    size_t Waiting() const;
    // The most slots ever held at once.
    size_t Peak() const;

  private:
    void Release();

    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<uint64_t> queue_;
    uint64_t nextTicket_ = 0;
    size_t inUse_ = 0;
    size_t peak_ = 0;
};

}  // namespace vistrel
