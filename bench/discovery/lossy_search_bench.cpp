// Full searches of 60 simulated cameras on a segment that drops 30 % of the
// UDP datagrams each way (nftables in both namespaces), and one without
// loss. Reports the share listed and the search time of every run. Run
// inside the lab:
//   scripts/lab-run build/bin/lossy_search_bench [RUNS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "camera_fleet.h"
#include "discovery/device_search.h"
#include "discovery/kdsp_session.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "platform/network_adapters.h"

using namespace vistrel;
using SteadyTime = std::chrono::steady_clock;

namespace {

constexpr int kCameras = 60;
constexpr int kLossPercent = 30;

// Ignores the progress callbacks and keeps only the final outcome, read once Wait has returned.
class QuietObserver final : public ISearchObserver {
  public:
    void OnSearchProgress(int) override {}
    void OnSearchCount(int) override {}
    void OnRowAdded(size_t) override {}
    void OnRowUpdated(size_t) override {}
    void OnSearchFinished(const SearchOutcome& o) override { outcome = o; }
    SearchOutcome outcome;
};

// Each command runs in the host's namespace on its own.
bool AddDropRule(const test::LabNetwork& network, const std::string& host, int percent) {
    // Three commands in order: a table, a chain on the output hook and a rule dropping UDP when a
    // random number mod 100 is below percent; 30 drops draws 0 to 29, 30 out of 100. && stops at
    // the first failure. Put in both namespaces, it loses datagrams in each direction.
    return network.Exec(host, "nft add table inet loss") == 0 &&
           network.Exec(host,
                        "nft add chain inet loss out "
                        "'{ type filter hook output priority 0; }'") == 0 &&
           network.Exec(host,
                        "nft add rule inet loss out meta l4proto udp numgen random mod "
                        "100 '<' " +
                            std::to_string(percent) + " drop") == 0;
}

// network must stay the first member: members are initialised in declaration order, and cams and
// station call AddHost on it.
struct Lab {
    test::LabNetwork network;
    std::string cams = network.AddHost("losscams");
    std::string station = network.AddHost("lossstation");
};

// One search per run; the list starts empty each time.
bool Measure(Lab& lab, int runs, const char* label) {
    std::string error;
    // Each call builds its own fleet and responder and stops the responder at the end, so the loss
    // runs start fresh after the baseline.
    auto fleet = camsim::MakeQuickFleet(kCameras, "10.50.0.0/16", error);
    if (!fleet) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    camsim::KdspResponder responder(*fleet);
    bool started = false;
    lab.network.RunIn(lab.cams, [&] { started = responder.Start(error); });
    // worst starts at kCameras so std::min brings it down to the lowest count of any run.
    int worst = kCameras;
    int empty = 0;
    // started is reused for the session start, so one failed session also ends the loop and the
    // call returns false.
    for (int run = 0; run < runs && started; ++run) {
        QuietObserver observer;
        // A new session per run, so the list starts empty each time.
        KdspSession session(observer);
        lab.network.RunIn(lab.station, [&] {
            started = session.Start(ListNetworkAdapters()) == SessionStart::kStarted;
        });
        if (!started) {
            break;
        }
        const auto start = SteadyTime::now();
        session.Search().StartFullSearch();
        session.Search().Wait();
        const double seconds = std::chrono::duration<double>(SteadyTime::now() - start).count();
        const int listed = observer.outcome.counts.total;
        worst = std::min(worst, listed);
        empty += listed == 0 ? 1 : 0;
        std::printf("%s run %2d: listed %2d / %d (%5.1f %%), %d passes, %.1f s\n", label, run + 1,
                    listed, kCameras, 100.0 * listed / kCameras, observer.outcome.passes, seconds);
        // The client is stopped before the next run starts its own session.
        session.Client().Stop();
    }
    responder.Stop();
    if (!started) {
        std::fprintf(stderr, "lab start failed: %s\n", error.c_str());
        return false;
    }
    std::printf("%s: worst run %.1f %%, %d runs listed nothing\n", label, 100.0 * worst / kCameras,
                empty);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!test::InLab()) {
        std::fprintf(stderr, "run inside the lab: scripts/lab-run %s\n", argv[0]);
        return 2;
    }
    // Defaults to 20 runs; a non-numeric argument becomes 0, and the loss measure then runs no
    // search at all.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    Lab lab;
    lab.network.Link(lab.cams, "10.50.0.1/16", lab.station, "192.168.91.2/24");
    // A single run before any drop rule exists gives the lossless baseline.
    if (!Measure(lab, 1, "no loss")) {
        return 1;
    }
    if (!AddDropRule(lab.network, lab.cams, kLossPercent) ||
        !AddDropRule(lab.network, lab.station, kLossPercent)) {
        std::fprintf(stderr, "nft failed: is nftables installed (scripts/setup-deps)?\n");
        return 1;
    }
    return Measure(lab, runs, "30 % loss") ? 0 : 1;
}
