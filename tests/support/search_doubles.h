#pragma once

// A device search for tests that only use its pending table: nothing is
// sent, nothing answers, nobody watches.

#include <atomic>
#include <span>

#include "discovery/device_search.h"

namespace vistrel::test {

class NoTransport final : public ISearchTransport {
  public:
    size_t InterfaceCount() const override { return 0; }
    bool SendSearch(size_t, uint32_t, std::span<const uint8_t>) override { return false; }
    bool WaitReply(uint32_t, KdspPacket&, int&, const std::atomic<bool>&, time_point) override {
        return false;
    }
    bool FetchReply(uint32_t, KdspPacket&, int&) override { return false; }
    void ResetReplyEvent() override {}
};

class SilentObserver final : public ISearchObserver {
  public:
    void OnSearchProgress(int) override {}
    void OnSearchCount(int) override {}
    void OnRowAdded(size_t) override {}
    void OnRowUpdated(size_t) override {}
    void OnSearchFinished(const SearchOutcome&) override {}
};

}  // namespace vistrel::test
