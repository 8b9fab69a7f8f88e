// The upload gate: its limit, arrival order, queued-row signal, scoped
// release and cancellation, driven by threads that hand off through futures.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "upgrade/transfer_gate.h"

namespace vistrel {
namespace {

// A thread that asks the gate for a slot, says when it is queued, and holds
// the slot until told to let go.
class Waiter {
  public:
    // The thread captures the gate, token, order list and lock by reference, so all of them must
    // outlive the Waiter. The name is copied, so the caller's string may go.
    Waiter(TransferGate& gate, const CancelToken& cancel, std::vector<std::string>& order,
           std::mutex& orderLock, std::string name)
        : thread_([&, name] {
              // The callback runs only when Acquire has to wait, as the first test shows for free
              // slots. A Waiter that gets a slot at once never fulfils queued_, so WaitQueued is
              // only used while the gate is full.
              auto slot = gate.Acquire(cancel, [&] { queued_.set_value(); });
              {
                  std::lock_guard lock(orderLock);
                  order.push_back(slot ? name : name + " cancelled");
              }
              acquired_.set_value(slot.has_value());
              // Keeps the slot until Release, so the test decides when the next waiter may go.
              release_.get_future().wait();
          }) {}
    // Releases before joining; otherwise a Waiter whose slot was never let go would block the
    // destructor forever.
    ~Waiter() {
        Release();
        thread_.join();
    }
    // A promise's future can be taken only once, so WaitQueued and Acquired may each be called
    // once per Waiter.
    void WaitQueued() { queued_.get_future().wait(); }
    bool Acquired() { return acquired_.get_future().get(); }
    void Release() {
        // Guards against a second set_value, which throws on a satisfied promise; both the test
        // body and the destructor call Release.
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }

  private:
    std::promise<void> queued_;
    std::promise<bool> acquired_;
    std::promise<void> release_;
    bool released_ = false;
    // Declared last so the promises exist before the thread that uses them starts.
    std::thread thread_;
};

TEST(TransferGate, FiveAtOnceTheSixthQueuedUntilARelease) {
    TransferGate gate;
    CancelToken cancel;
    std::vector<TransferGate::Slot> held;
    bool signalled = false;
    for (int i = 0; i < 5; ++i) {
        // With the default limit all five slots are free, so each Acquire returns at once and the
        // callback never fires.
        held.push_back(*gate.Acquire(cancel, [&] { signalled = true; }));
    }
    EXPECT_FALSE(signalled) << "a free slot is taken without showing a wait";
    EXPECT_EQ(gate.InUse(), 5u);

    std::vector<std::string> order;
    std::mutex orderLock;
    Waiter sixth(gate, cancel, order, orderLock, "sixth");
    sixth.WaitQueued();
    EXPECT_EQ(gate.Waiting(), 1u);
    EXPECT_EQ(gate.InUse(), 5u);

    held.pop_back();  // the slot goes back when its handle ends
    EXPECT_TRUE(sixth.Acquired());
    // Still five: the freed slot passed straight to the sixth waiter.
    EXPECT_EQ(gate.InUse(), 5u);
    EXPECT_EQ(gate.Peak(), 5u);
    sixth.Release();
}

TEST(TransferGate, QueuedUploadsGoInArrivalOrder) {
    TransferGate gate(1);
    CancelToken cancel;
    std::vector<std::string> order;
    std::mutex orderLock;
    auto first = gate.Acquire(cancel);
    ASSERT_TRUE(first);
    Waiter a(gate, cancel, order, orderLock, "a");
    a.WaitQueued();
    Waiter b(gate, cancel, order, orderLock, "b");
    b.WaitQueued();
    Waiter c(gate, cancel, order, orderLock, "c");
    c.WaitQueued();

    first.reset();
    EXPECT_TRUE(a.Acquired());
    EXPECT_EQ(gate.Waiting(), 2u) << "b and c wait while a holds the only slot";
    a.Release();
    EXPECT_TRUE(b.Acquired());
    b.Release();
    EXPECT_TRUE(c.Acquired());
    c.Release();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TransferGate, AFailedUploadGivesItsSlotBack) {
    TransferGate gate(1);
    CancelToken cancel;
    EXPECT_THROW(
        {
            auto slot = gate.Acquire(cancel);
            throw std::runtime_error("upload failed");
        },
        std::runtime_error);
    // The slot handle was destroyed during unwinding, so the slot is free again.
    EXPECT_EQ(gate.InUse(), 0u);
    EXPECT_TRUE(gate.Acquire(cancel).has_value());
}

TEST(TransferGate, CancelledWaitersLeaveAndTheQueueMovesOn) {
    TransferGate gate(1);
    CancelToken runCancel;
    CancelToken otherCancel;
    std::vector<std::string> order;
    std::mutex orderLock;
    auto held = gate.Acquire(otherCancel);
    Waiter front(gate, runCancel, order, orderLock, "front");
    front.WaitQueued();
    Waiter behind(gate, otherCancel, order, orderLock, "behind");
    behind.WaitQueued();

    // Interrupt wakes the cancelled waiter at once, while the slot is still held.
    runCancel.Cancel();
    gate.Interrupt();
    EXPECT_FALSE(front.Acquired());
    // Only behind is still queued, and the held slot is untouched by the cancellation.
    EXPECT_EQ(gate.Waiting(), 1u);
    EXPECT_EQ(gate.InUse(), 1u);

    held.reset();
    EXPECT_TRUE(behind.Acquired()) << "a cancelled waiter never blocks the next in line";
    behind.Release();

    // Already cancelled: no slot, no wait.
    EXPECT_FALSE(gate.Acquire(runCancel).has_value());
    EXPECT_EQ(gate.Waiting(), 0u);
}

TEST(TransferGate, ManyThreadsNeverExceedTheLimit) {
    TransferGate gate;
    CancelToken cancel;
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // Sixteen threads take and drop a slot 200 times each. The slot ends with each loop pass,
        // so InUse must never pass the limit, and all counts return to zero after the joins.
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                auto slot = gate.Acquire(cancel);
                ASSERT_TRUE(slot);
                ASSERT_LE(gate.InUse(), kNormalUploadSlots);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_LE(gate.Peak(), kNormalUploadSlots);
    EXPECT_EQ(gate.InUse(), 0u);
    EXPECT_EQ(gate.Waiting(), 0u);
}

}  // namespace
}  // namespace vistrel
