/*
 * Exercises a pool of fixed-size blocks. A one-byte request becomes four, and anything above
 * 0x200000 bytes is refused. Sixteen blocks can be out at once, and a seventeenth get blocks until
 * a release. Released blocks come back last-in first-out. Stopping wakes blocked getters with
 * null, and later gets return null at once.
 */
#include "discovery/sbpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vistrel {
namespace {

using namespace std::chrono_literals;

// Stopping before destroying wakes any getter still blocked, as the last test shows Stop does,
// before the pool goes away.
struct PoolDeleter {
    void operator()(SBPOOL* pool) const {
        SbpoolStop(pool);
        SbpoolDestroy(pool);
    }
};
using Pool = std::unique_ptr<SBPOOL, PoolDeleter>;

TEST(Sbpool, SizesRoundUpAndHaveALimit) {
    // Each temporary Pool lives until the end of its full expression, so the size is read before
    // the deleter stops and destroys it.
    EXPECT_EQ(SbpoolBlockSize(Pool(SbpoolCreate(1052)).get()), 1052u);
    EXPECT_EQ(SbpoolBlockSize(Pool(SbpoolCreate(1)).get()), 4u);
    EXPECT_EQ(SbpoolCreate(0x200000 + 1), nullptr);
    EXPECT_EQ(SbpoolBlockSize(Pool(SbpoolCreate(0x200000)).get()), 0x200000u);
}

TEST(Sbpool, SeventeenthGetWaitsForARelease) {
    Pool pool(SbpoolCreate(1052));
    std::vector<void*> blocks;
    for (int i = 0; i < 16; ++i) {
        blocks.push_back(SbpoolGet(pool.get()));
        ASSERT_NE(blocks.back(), nullptr);
    }
    std::atomic<void*> got{nullptr};
    std::thread taker([&] { got = SbpoolGet(pool.get()); });
    // The pause gives the taker time to block; a non-null result here would mean the seventeenth
    // get did not wait.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(got.load(), nullptr);
    EXPECT_EQ(SbpoolRelease(blocks[5]), 1);
    taker.join();
    EXPECT_EQ(got.load(), blocks[5]);
}

TEST(Sbpool, TheBlockReleasedLastComesBackFirst) {
    Pool pool(SbpoolCreate(64));
    void* a = SbpoolGet(pool.get());
    void* b = SbpoolGet(pool.get());
    void* c = SbpoolGet(pool.get());
    SbpoolRelease(b);
    SbpoolRelease(a);
    SbpoolRelease(c);
    EXPECT_EQ(SbpoolGet(pool.get()), c);
    EXPECT_EQ(SbpoolGet(pool.get()), a);
    EXPECT_EQ(SbpoolGet(pool.get()), b);
    EXPECT_EQ(SbpoolRelease(nullptr), 0);
}

TEST(Sbpool, StopWakesEveryWaiterEmptyHanded) {
    // A raw pointer is used so this test can check the values Stop and Destroy return.
    SBPOOL* pool = SbpoolCreate(16);
    for (int i = 0; i < 16; ++i) {
        SbpoolGet(pool);
    }
    std::atomic<int> emptyHanded{0};
    std::vector<std::thread> getters;
    for (int i = 0; i < 2; ++i) {
        getters.emplace_back([&] { emptyHanded += SbpoolGet(pool) == nullptr ? 1 : 0; });
    }
    // Polling until both getters count as waiting makes Stop's count of woken getters exactly two.
    while (SbpoolWaiting(pool) < 2) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(SbpoolStop(pool), 2);
    for (auto& t : getters) {
        t.join();
    }
    EXPECT_EQ(emptyHanded, 2);
    // After a stop, a get returns null at once instead of blocking.
    EXPECT_EQ(SbpoolGet(pool), nullptr);
    EXPECT_EQ(SbpoolDestroy(pool), 1);
    EXPECT_EQ(SbpoolStop(nullptr), 0);
    EXPECT_EQ(SbpoolDestroy(nullptr), 0);
}

}  // namespace
}  // namespace vistrel
