// One full search of 1024 simulated cameras over a veth pair, without and
// with 20 % reply loss. Reports how many cameras pass 0 listed and the time
// from the first request to the last new row. Run inside the lab:
//   scripts/lab-run build/bin/search_bench

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "camera_fleet.h"
#include "discovery/device_search.h"
#include "discovery/kdsp_client.h"
#include "discovery/kdsp_session.h"
#include "kdsp_responder.h"
#include "lab_network.h"

using namespace vistrel;
using SteadyTime = std::chrono::steady_clock;

namespace {

constexpr int kCameras = 1024;

// Each callback takes mutex_ before touching the counters it shares with the others.
class TimingObserver final : public ISearchObserver {
  public:
    void OnSearchProgress(int percent) override {
        std::lock_guard lock(mutex_);
        // The second progress call is taken as the start of pass 1, so the count then is what pass
        // 0 listed.
        if (++progressCalls_ == 2) {
            listedAfterPass0 = listed_;  // the second pass is starting
        }
        (void)percent;
    }
    void OnSearchCount(int listed) override {
        std::lock_guard lock(mutex_);
        listed_ = listed;
        if (listed > 0) {
            // Stamped at every count report above zero, so lastRow ends at the last such report.
            lastRow = SteadyTime::now();
        }
    }
    void OnRowAdded(size_t) override {}
    void OnRowUpdated(size_t) override {}
    void OnSearchFinished(const SearchOutcome& o) override {
        std::lock_guard lock(mutex_);
        outcome = o;
        // With fewer than two progress calls, there was no second pass, so the final count is what
        // pass 0 listed.
        if (progressCalls_ < 2) {
            listedAfterPass0 = listed_;
        }
    }

    int listedAfterPass0 = 0;
    SteadyTime::time_point lastRow;
    SearchOutcome outcome;

  private:
    std::mutex mutex_;
    int progressCalls_ = 0;
    int listed_ = 0;
};

bool RunOnce(double loss) {
    // Each call builds its own lab, fleet and session, so the lossless and lossy runs share no
    // state.
    test::LabNetwork lab;
    const auto cams = lab.AddHost("benchcams");
    const auto station = lab.AddHost("benchstation");
    lab.Link(cams, "10.40.0.1/16", station, "192.168.90.2/24");

    std::string error;
    auto fleet = camsim::MakeQuickFleet(kCameras, "10.40.0.0/16", error);
    if (!fleet) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    // A share, not a percentage: 0.2 drops a fifth of the replies.
    fleet->faults.dropShare = loss;
    camsim::KdspResponder responder(*fleet);
    bool started = false;
    lab.RunIn(cams, [&] { started = responder.Start(error); });

    TimingObserver observer;
    KdspSession session(observer);
    lab.RunIn(station, [&] {
        // started && keeps a responder failure from being overwritten by a session that did start.
        started = started && session.Start(ListNetworkAdapters()) == SessionStart::kStarted;
    });
    if (!started) {
        std::fprintf(stderr, "lab start failed: %s\n", error.c_str());
        return false;
    }
    DeviceSearch& search = session.Search();
    const auto start = SteadyTime::now();
    search.StartFullSearch();
    search.Wait();
    const auto lastRowMs =
        std::chrono::duration<double, std::milli>(observer.lastRow - start).count();
    std::printf(
        "loss %3.0f %%: listed after pass 0: %4d / %d, total listed %4d, passes %d, "
        "last new row %.1f ms after the first request\n",
        loss * 100, observer.listedAfterPass0, kCameras, observer.outcome.counts.total,
        observer.outcome.passes, lastRowMs);
    session.Client().Stop();
    responder.Stop();
    return true;
}

}  // namespace

int main() {
    if (!test::InLab()) {
        std::fprintf(stderr, "run inside the lab: scripts/lab-run %s\n", "build/bin/search_bench");
        return 2;
    }
    // Lossless first; && skips the 20 % run when the first one fails.
    return RunOnce(0.0) && RunOnce(0.2) ? 0 : 1;
}
