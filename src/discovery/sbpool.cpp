/*
 * Keeps a fixed set of kSbpoolBlocks buffers carved from one allocation, each preceded by a
 * BlockHeader. Free blocks form a singly linked list through link. SbpoolGet pops a block under
 * the mutex, blocking on freeSlots, and stores the owning pool in link so that SbpoolRelease can
 * find the pool from the buffer alone. SbpoolStop clears alive, wakes every waiter and waits on
 * leaving until as many threads as were waiting have left. SbpoolDestroy belongs after that.
 */
#include "discovery/sbpool.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/diag.h"

namespace vistrel {

namespace {

// The 16-byte alignment, together with a stride that is a multiple of 16, makes each buffer handed
// out at block + 1 16-aligned.
struct alignas(16) BlockHeader {
    void* link;        // next free block while free, the owning pool while handed out
    int32_t refCount;  // 0: one holder
};

}  // namespace

struct SBPOOL {
    int alive = 0;
    int waiting = 0;
    int freeCount = 0;
    int total = 0;
    size_t blockSize = 0;
    BlockHeader* freeHead = nullptr;
    std::mutex lock;
    std::condition_variable freeSlots;
    std::condition_variable leaving;
    int left = 0;  // waiters that left a stopping pool empty-handed
    std::unique_ptr<std::byte[]> memory;
};

namespace {

// The header plus the block is rounded up to the header's alignment; with a 16-byte header, a
// block of 844 bytes gives 860, which rounds up to a stride of 864.
size_t Stride(size_t blockSize) {
    const size_t raw = sizeof(BlockHeader) + blockSize;
    return (raw + alignof(BlockHeader) - 1) / alignof(BlockHeader) * alignof(BlockHeader);
}

BlockHeader* HeaderOf(void* buffer) {
    return static_cast<BlockHeader*>(buffer) - 1;
}

}  // namespace

SBPOOL* SbpoolCreate(size_t size) {
    if (size > kSbpoolMaxBlockSize) {
        return nullptr;
    }
    auto pool = std::make_unique<SBPOOL>();
    // For example, 845 rounds up to 848.
    pool->blockSize = (size + 3) / 4 * 4;
    const size_t stride = Stride(pool->blockSize);
    pool->memory = std::make_unique<std::byte[]>(stride * kSbpoolBlocks);
    Diag("sizeof(SBPOOL) = %d\n", static_cast<int>(sizeof(SBPOOL)));

    // Chained in address order; the last link is null.
    BlockHeader* next = nullptr;
    // Building the chain from the last block back to the first leaves freeHead at block 0.
    for (int i = kSbpoolBlocks - 1; i >= 0; --i) {
        auto* block = new (pool->memory.get() + stride * static_cast<size_t>(i)) BlockHeader{};
        block->link = next;
        next = block;
    }
    pool->freeHead = next;
    pool->total = pool->freeCount = kSbpoolBlocks;
    pool->alive = 1;
    return pool.release();
}

void* SbpoolGet(SBPOOL* pool) {
    if (pool == nullptr) {
        return nullptr;
    }
    std::unique_lock guard(pool->lock);
    ++pool->waiting;
    pool->freeSlots.wait(guard, [pool] { return !pool->alive || pool->freeHead != nullptr; });
    --pool->waiting;
    // A stopping pool returns nothing even when a block is free; the count in left lets SbpoolStop
    // know that this waiter has gone.
    if (!pool->alive) {
        ++pool->left;
        pool->leaving.notify_all();
        return nullptr;
    }
    BlockHeader* block = pool->freeHead;
    pool->freeHead = static_cast<BlockHeader*>(block->link);
    block->link = pool;
    block->refCount = 0;
    --pool->freeCount;
    return block + 1;
}

int SbpoolRelease(void* buffer) {
    if (buffer == nullptr) {
        return 0;
    }
    BlockHeader* block = HeaderOf(buffer);
    auto* pool = static_cast<SBPOOL*>(block->link);
    {
        std::lock_guard guard(pool->lock);
        // A count above zero means other holders remain, so only the count drops; the block is
        // relinked only when the count is already 0.
        if (block->refCount != 0) {
            --block->refCount;
            return 1;
        }
        block->link = pool->freeHead;
        pool->freeHead = block;
        ++pool->freeCount;
    }
    // The notify comes after unlocking and wakes one waiter per returned block.
    pool->freeSlots.notify_one();
    return 1;
}

int SbpoolStop(SBPOOL* pool) {
    if (pool == nullptr) {
        Diag("freepool: error pool\n");
        return 0;
    }
    std::unique_lock guard(pool->lock);
    const int waiters = pool->waiting;
    pool->alive = 0;
    pool->left = 0;
    pool->freeSlots.notify_all();
    // Only the threads waiting at the moment of the stop are counted; a later caller still adds to
    // left, which at most ends this wait sooner.
    pool->leaving.wait(guard, [pool, waiters] { return pool->left >= waiters; });
    return waiters;
}

int SbpoolDestroy(SBPOOL* pool) {
    if (pool == nullptr) {
        Diag("freepool: error pool \n");
        return 0;
    }
    delete pool;
    return 1;
}

size_t SbpoolBlockSize(const SBPOOL* pool) {
    return pool ? pool->blockSize : 0;
}

// This takes the pool's lock, so pool must not be null.
int SbpoolWaiting(SBPOOL* pool) {
    std::lock_guard guard(pool->lock);
    return pool->waiting;
}

}  // namespace vistrel
