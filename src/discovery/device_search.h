#pragma once

// The search: passes that broadcast a search request through every interface
// and then collect replies into the device list until the pass's time is up.
// A full search lists the cameras; a refresh search waits for changed cameras
// to come back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>

#include "discovery/device_list.h"
#include "discovery/kdsp_packet.h"
#include "discovery/search_filter.h"
#include "platform/clock.h"

namespace vistrel {

class ISearchTransport {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~ISearchTransport() = default;
    virtual size_t InterfaceCount() const = 0;
    // The 'J' request, then (when it went out) the 'K' request, on one interface.
    virtual bool SendSearch(size_t interface, uint32_t requestId,
                            std::span<const uint8_t> keys) = 0;
    // A new reply to requestId; false when none came before the deadline or on cancel.
    virtual bool WaitReply(uint32_t requestId, KdspPacket& out, int& interfaceIndex,
                           const std::atomic<bool>& cancel, time_point deadline) = 0;
    virtual bool FetchReply(uint32_t requestId, KdspPacket& out, int& interfaceIndex) = 0;
    virtual void ResetReplyEvent() = 0;
};

struct SearchOutcome {
    bool fullSearch = true;
    bool cancelled = false;
    // Some changed camera never came back ("Some Server Editing is timeout").
    bool pendingTimedOut = false;
    int passes = 0;
    StatusCounts counts;
};

// Reports of the search thread; an implementation hands them to its UI thread.
class ISearchObserver {
  public:
    virtual ~ISearchObserver() = default;
    virtual void OnSearchProgress(int percent) = 0;
    virtual void OnSearchCount(int listed) = 0;
    virtual void OnRowAdded(size_t row) = 0;
    virtual void OnRowUpdated(size_t row) = 0;
    virtual void OnSearchFinished(const SearchOutcome& outcome) = 0;
};

struct SearchTimings {
    int fullPasses = 5;
    int refreshPasses = 18;
    std::chrono::milliseconds fullPassTime{4500};
    std::chrono::milliseconds refreshPassTime{2000};
    std::chrono::milliseconds finishPause{500};
};

class DeviceSearch {
  public:
    DeviceSearch(ISearchTransport& transport, DeviceList& rows, ISearchObserver& observer,
                 Clock& clock = RealClock(), SearchTimings timings = {});
    ~DeviceSearch();
    DeviceSearch(const DeviceSearch&) = delete;
    DeviceSearch& operator=(const DeviceSearch&) = delete;

    // Marks every row Searching and starts the thread; false while a search runs.
    bool StartFullSearch();
    // Waits for the cameras of Pending() to answer requestId; false while a
    // search runs or when nothing is pending.
    bool StartRefreshSearch(uint32_t requestId);
    void Cancel() { cancel_ = true; }
    bool Searching() const { return searching_; }
    // Joins a search thread (blocks until it has finished).
    void Wait();

    SearchFilter filter;  // change only while no search runs
    PendingChangeTable& Pending() { return pending_; }
    uint32_t RequestId() const { return requestId_; }

    // The low 32 bits of the current time in seconds.
    static uint32_t RequestIdNow();

  private:
    bool Launch(int passes, bool keepGoing, bool fullSearch);
    void Run(int passes, bool keepGoing, bool fullSearch);
    void SendPass();
    struct PassReplies {
        int answered = 0;  // listed or updated rows
        int received = 0;  // any reply to the request, filtered ones included
    };
    PassReplies CollectPass(int pass, Clock::time_point deadline, int& listed, bool& allAnswered);
    void Finish(bool fullSearch, int passes);

    ISearchTransport& transport_;
    DeviceList& rows_;
    ISearchObserver& observer_;
    Clock& clock_;
    SearchTimings timings_;
    PendingChangeTable pending_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> searching_{false};
    std::atomic<uint32_t> requestId_{0};
    std::thread thread_;
};

}  // namespace vistrel
