#include "platform/secure_random.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>

namespace vistrel {

namespace {
uint32_t RandomWord() {
    uint32_t value = 0;
    if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) {
        return value;
    }
    // Only without a kernel random source: still varies from run to run.
    return static_cast<uint32_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
}
}  // namespace

uint16_t RandomSessionId() {
    // Rejection keeps the 65535 values equally likely.
    constexpr uint32_t kRange = 65535;
    constexpr uint32_t kLimit = UINT32_MAX - (UINT32_MAX % kRange);
    uint32_t word = RandomWord();
    while (word >= kLimit) {
        word = RandomWord();
    }
    return static_cast<uint16_t>(word % kRange);
}

}  // namespace vistrel
