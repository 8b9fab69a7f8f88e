#pragma once

// Many addresses probed with ICMP echo requests at once: one socket sends the
// echoes of every address in flight and one receive loop matches the replies
// by sequence number and source. A thread per address would need hundreds of
// threads and sockets for a /24; one socket keeps a whole /24 to the time of
// a single address's echoes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/cancel_token.h"

namespace vistrel {

enum class SweepOutcome {
    Answered,     // some echo was answered: the address is in use
    Free,         // every echo went unanswered
    Unavailable,  // not probed to the end (no ICMP, refused send, cancel): never free
};

struct SweepTimings {
    std::chrono::milliseconds echoTimeout{1500};
    int echoes = 3;             // an address is free only after this many unanswered echoes
    size_t maxInFlight = 1024;  // addresses probed at the same time
};

struct SweepResult {
    std::vector<SweepOutcome> outcomes;  // one per address, in the order given
    bool icmpUnavailable = false;        // no ICMP socket could be opened
    bool cancelled = false;
};

// Called from the sweeping thread whenever an address's outcome is settled.
using SweepProgress = std::function<void(size_t done, size_t total)>;

// Whether this process may send ICMP echo requests at all.
bool IcmpSweepReady();

// Probes addresses (network order); returns when each is settled or on
// cancel, which it looks at every few tens of milliseconds.
SweepResult IcmpSweep(std::span<const uint32_t> addresses, const CancelToken& cancel,
                      const SweepProgress& progress = {}, SweepTimings timings = {});

}  // namespace vistrel
