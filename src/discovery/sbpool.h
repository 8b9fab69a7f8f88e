#pragma once

// A fixed pool of 16 equal receive buffers with blocking hand-out, so the
// receive path allocates nothing.

#include <cstddef>

namespace vistrel {

struct SBPOOL;

inline constexpr int kSbpoolBlocks = 16;
inline constexpr size_t kSbpoolMaxBlockSize = 0x200000;

// A new pool of 16 blocks of size bytes (rounded up to 4); none above 2 MiB.
SBPOOL* SbpoolCreate(size_t size);
// The usable bytes of a free block; blocks until one is free; none when the
// pool is absent or stopping.
void* SbpoolGet(SBPOOL* pool);
// 1 when the block went back (or its count dropped); 0 for no buffer.
int SbpoolRelease(void* buffer);
// Wakes every waiter empty-handed and waits until they have left; returns how many.
int SbpoolStop(SBPOOL* pool);
// Frees the pool; call after SbpoolStop, when no thread is inside. 1, or 0 for none.
int SbpoolDestroy(SBPOOL* pool);

size_t SbpoolBlockSize(const SBPOOL* pool);
// Threads blocked in SbpoolGet right now.
int SbpoolWaiting(SBPOOL* pool);

}  // namespace vistrel
