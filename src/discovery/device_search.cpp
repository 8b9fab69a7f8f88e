/*
 * Runs a camera search on its own thread. Launch marks every row Searching and starts Run. For
 * each pass, Run sends a request through every interface and collects replies until the pass
 * deadline; Finish then times out silent rows and reports the outcome. A full search stops after a
 * pass that nobody answered, while a refresh search keeps going until every pending camera has
 * answered or the passes run out. cancel_ and searching_ are atomics shared by the caller's thread
 * and the search thread.
 */
#include "discovery/device_search.h"

#include <ctime>

namespace vistrel {

DeviceSearch::DeviceSearch(ISearchTransport& transport, DeviceList& rows, ISearchObserver& observer,
                           Clock& clock, SearchTimings timings)
    : transport_(transport), rows_(rows), observer_(observer), clock_(clock), timings_(timings) {}

// Cancels and joins, so the thread never outlives the references it uses.
DeviceSearch::~DeviceSearch() {
    Cancel();
    Wait();
}

uint32_t DeviceSearch::RequestIdNow() {
    // time_t is truncated to its low 32 bits.
    return static_cast<uint32_t>(std::time(nullptr));
}

void DeviceSearch::Wait() {
    // Joining from the search thread itself, such as from an observer callback, cannot succeed, so
    // that case is skipped.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

bool DeviceSearch::StartFullSearch() {
    if (searching_) {
        return false;
    }
    // Each full search gets a fresh id, and replies are fetched by it, so answers to an earlier
    // request are not taken.
    requestId_ = RequestIdNow();
    return Launch(timings_.fullPasses, false, true);
}

bool DeviceSearch::StartRefreshSearch(uint32_t requestId) {
    // Without a pending camera there is nothing to wait for and no progress step.
    if (searching_ || pending_.Count() == 0) {
        return false;
    }
    requestId_ = requestId;
    return Launch(timings_.refreshPasses, true, false);
}

bool DeviceSearch::Launch(int passes, bool keepGoing, bool fullSearch) {
    // Joins the finished previous thread first, because assigning to a joinable std::thread would
    // terminate the program.
    Wait();
    cancel_ = false;
    rows_.MarkAllSearching();
    // Set before the thread starts, so Searching() is already true on return; it is cleared again
    // if the thread cannot be created.
    searching_ = true;
    try {
        thread_ = std::thread([=, this] { Run(passes, keepGoing, fullSearch); });
    } catch (const std::system_error&) {
        searching_ = false;
        return false;
    }
    return true;
}

void DeviceSearch::Run(int passes, bool keepGoing, bool fullSearch) {
    const int awaited = static_cast<int>(pending_.Count());
    // Progress climbs to 80 before the final 100. A full search with 5 passes has step 16, giving
    // 16, 32, 48, 64, 80. A refresh awaiting 4 cameras has step 20, so with 3 still pending
    // progress is (4 - 3 + 1) * 20 = 40.
    const int step = fullSearch ? 80 / passes : 80 / awaited;
    const auto passTime = fullSearch ? timings_.fullPassTime : timings_.refreshPassTime;
    int progress = 0;
    int listed = 0;
    bool allAnswered = false;
    int pass = 0;
    while (pass < passes) {
        progress = fullSearch ? progress + step
                              : (awaited - static_cast<int>(pending_.Count()) + 1) * step;
        observer_.OnSearchProgress(progress);
        SendPass();
        const PassReplies replies = CollectPass(pass, clock_.Now() + passTime, listed, allAnswered);
        // A full search whose first pass heard nothing at all may have lost
        // its requests: it tries once more before it gives up.
        const bool retryEmptyStart = fullSearch && pass == 0 && replies.received == 0;
        ++pass;
        // Stops after a pass where no row answered, unless the search keeps going or retries its
        // empty first pass. It always stops on cancel or once the last pending camera has
        // answered.
        if (!(replies.answered > 0 || keepGoing || retryEmptyStart) || cancel_ || allAnswered) {
            break;
        }
    }
    // A cancelled search reports no 100 percent.
    if (!cancel_) {
        observer_.OnSearchProgress(100);
    }
    clock_.SleepFor(timings_.finishPause);
    Finish(fullSearch, pass);
}

void DeviceSearch::SendPass() {
    for (size_t i = 0; i < transport_.InterfaceCount(); ++i) {
        // Rebuilt for every interface: rows may have answered meanwhile.
        transport_.SendSearch(i, requestId_, rows_.KeyList());
    }
}

DeviceSearch::PassReplies DeviceSearch::CollectPass(int pass, Clock::time_point deadline,
                                                    int& listed, bool& allAnswered) {
    // Only the first pass resets the count of newly listed rows.
    if (pass == 0) {
        listed = 0;
        observer_.OnSearchCount(0);
    }
    PassReplies replies;
    // The pass's time is a deadline: a wait in progress ends with it.
    while (!cancel_ && clock_.Now() < deadline) {
        KdspPacket packet;
        int interfaceIndex = 0;
        // Several replies stored between two waits leave one signal, so the
        // table is drained before waiting again.
        if (!transport_.FetchReply(requestId_, packet, interfaceIndex) &&
            !transport_.WaitReply(requestId_, packet, interfaceIndex, cancel_, deadline)) {
            continue;
        }
        ++replies.received;
        // Replies without the listed mark count as received but change no row.
        if (packet.info.replyMark != kListedReplyMark) {
            continue;
        }
        size_t row = 0;
        switch (rows_.MergeSearchReply(packet, interfaceIndex, filter, row)) {
            case MergeResult::Filtered:
                continue;
            case MergeResult::Added:
                observer_.OnRowAdded(row);
                observer_.OnSearchCount(++listed);
                break;
            case MergeResult::Updated:
                observer_.OnRowUpdated(row);
                break;
        }
        // allAnswered is set only by the reply that removes the last pending key.
        if (pending_.Count() > 0 &&
            pending_.Remove(
                std::span<const uint8_t, kDeviceKeySize>(packet.info.deviceKey, kDeviceKeySize)) &&
            pending_.Count() == 0) {
            allAnswered = true;
        }
        ++replies.answered;
    }
    transport_.ResetReplyEvent();
    return replies;
}

void DeviceSearch::Finish(bool fullSearch, int passes) {
    SearchOutcome outcome;
    outcome.fullSearch = fullSearch;
    outcome.cancelled = cancel_;
    outcome.passes = passes;
    // Rows still Searching become TimedOut before the counts are taken, and pendingTimedOut is
    // read before the table is cleared.
    rows_.TimeOutSearching();
    outcome.pendingTimedOut = pending_.Count() > 0;
    pending_.Clear();
    outcome.counts = rows_.Counts();
    cancel_ = false;
    // searching_ is false before the observer hears the outcome, so Searching() already reads
    // false inside OnSearchFinished.
    searching_ = false;
    observer_.OnSearchFinished(outcome);
}

}  // namespace vistrel
