// The multi-camera network setup as the window runs it, for 1024 simulated
// cameras (KDSP cameras of generations J and K, and every 32nd a web-mode
// camera changed by CGI): the search lists them, the grid is made, "Apply to
// all" gives them consecutive addresses, the save checks every row, and the
// send runs on its worker (parallel address checks, KDSP and CGI sends, the
// refresh search) while the calling thread stands for the UI thread.
// Reports the time of each phase, the longest time any call on the calling
// thread blocked, the number of messages a window would show after the
// confirmation, and each camera's result. Goal: address checks under 15 s, no
// UI stall over 100 ms, one message. Run inside the lab:
//   scripts/lab-run build/bin/multi_setup_bench [CAMERAS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim_process.h"
#include "discovery/kdsp_session.h"
#include "lab_network.h"
#include "netsetup/multi_setup.h"
#include "netsetup/multi_setup_send.h"
#include "netsetup/network_cgi.h"
#include "search_doubles.h"

using namespace vistrel;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace {

// Default fleet size; main accepts 2 to kMaxMultiCameras from the first argument.
constexpr int kDefaultCameras = 1024;
constexpr int kWebCameraEvery = 32;
constexpr const char* kPassword = "bench";
constexpr const char* kAdminId = "admin";
// Row 0's new address; Apply to all numbers the other rows on from it.
constexpr const char* kFirstNewAddress = "10.70.100.1";
// Seconds from the send's start to the last address-check progress, and the longest timed
// UI-thread call; both are compared at the end.
constexpr double kCheckGoalSeconds = 15.0;
constexpr double kStallGoalMs = 100.0;

double Seconds(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double>(to - from).count();
}

// Builds the simulator's fleet file. Camera i sits on 10.70.(i/200).(10+i%200) under 255.255.0.0.
// Each camera with i % 32 == 31 (31, 63, ...) is a web-mode K camera, and of the rest, odd i are K
// and even i are J. With 1024 cameras that gives 32 web ones.
std::string FleetJson(int cameras) {
    std::string json = "{\"cameras\": [\n";
    for (int i = 0; i < cameras; ++i) {
        char mac[16];
        std::snprintf(mac, sizeof mac, "0A1B2C%06X", i);
        const bool web = i % kWebCameraEvery == kWebCameraEvery - 1;
        const char* generation = web || i % 2 == 1 ? "K" : "J";
        json += std::string(i == 0 ? "" : ",\n") + "{\"mac\": \"" + mac + "\", \"generation\": \"" +
                generation + "\", \"name\": \"cam\", \"ip\": \"10.70." + std::to_string(i / 200) +
                "." + std::to_string(10 + i % 200) +
                "\", \"netmask\": \"255.255.0.0\", \"gateway\": \"10.70.0.1\", \"password\": \"" +
                kPassword + "\", \"adminId\": \"" + kAdminId + "\"";
        if (web) {
            // These fields make the entry a web-mode camera; KDSP cameras leave them out.
            json += ", \"modelType\": \"a\", \"webMode\": 2, \"webHttpFlag\": 1, \"isAuth\": \"2\"";
        }
        json += "}";
    }
    return json + "]}\n";
}

// What a window's adapter would receive on its queue: phase times and the end.
class PhaseClock final : public IMultiSendObserver {
  public:
    // Called from the worker thread. It keeps the first and the latest time each phase reported;
    // the first is set only while it still holds the default time point.
    void OnProgress(MultiSendPhase phase, size_t, size_t) override {
        const SteadyTime now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        auto& [first, last] = phases_[phase];
        if (first == SteadyTime{}) {
            first = now;
        }
        last = now;
    }
    // Per-camera results are not timed here; the summary passed to OnFinished carries them.
    void OnCameraResult(size_t, MultiCameraResult) override {}
    // Each call counts as one message a window would show, and the goal needs exactly one.
    void OnFinished(const MultiSendSummary& summary) override {
        std::lock_guard lock(mutex_);
        finishedAt_ = std::chrono::steady_clock::now();
        summary_ = summary;
        ++messages_;
    }
    bool Finished() {
        std::lock_guard lock(mutex_);
        return messages_ > 0;
    }
    // Uses operator[], so a phase that never reported comes back as two default time points.
    std::pair<SteadyTime, SteadyTime> Phase(MultiSendPhase phase) {
        std::lock_guard lock(mutex_);
        return phases_[phase];
    }
    SteadyTime FinishedAt() {
        std::lock_guard lock(mutex_);
        return finishedAt_;
    }
    int Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    MultiSendSummary Summary() {
        std::lock_guard lock(mutex_);
        return summary_;
    }

  private:
    std::mutex mutex_;
    std::map<MultiSendPhase, std::pair<SteadyTime, SteadyTime>> phases_;
    SteadyTime finishedAt_{};
    MultiSendSummary summary_;
    int messages_ = 0;
};

// The longest call made on the calling ("UI") thread.
class StallMeter {
  public:
    // Runs call on the calling thread and returns its result. Record's destructor takes the end
    // time after call() returns, or while an exception unwinds, and keeps the longest duration
    // with its name.
    template <typename Call>
    auto Time(const char* name, Call&& call) {
        const SteadyTime start = std::chrono::steady_clock::now();
        struct Record {
            StallMeter& meter;
            const char* name;
            SteadyTime start;
            ~Record() {
                const double ms = Seconds(start, std::chrono::steady_clock::now()) * 1000;
                if (ms > meter.longestMs) {
                    meter.longestMs = ms;
                    meter.longestCall = name;
                }
            }
        } record{*this, name, start};
        return call();
    }
    double longestMs = 0;
    // Holds the name of the slowest call so far, and stays "none" if no call was timed.
    std::string longestCall = "none";
};

}  // namespace

int main(int argc, char** argv) {
    if (!test::InLab()) {
        std::fprintf(stderr, "multi_setup_bench: run it inside the lab (scripts/lab-run)\n");
        return 2;
    }
    // A non-numeric argument gives atoi's 0, which the range check refuses.
    const int cameras = argc > 1 ? std::atoi(argv[1]) : kDefaultCameras;
    if (cameras < 2 || cameras > static_cast<int>(kMaxMultiCameras)) {
        std::fprintf(stderr, "multi_setup_bench: CAMERAS is 2 to %zu\n", kMaxMultiCameras);
        return 2;
    }
    test::LabNetwork lab;
    const std::string cams = lab.AddHost("multibenchcams");
    const std::string station = lab.AddHost("multibenchstation");
    lab.LinkRouted(cams, "10.70.0.1/16", station, "192.168.90.2/24");
    const bench::CamsimProcess simulator(lab, cams, VISTREL_CAMSIM_PATH, FleetJson(cameras),
                                         "--web");
    if (!simulator.Serving()) {
        std::fprintf(stderr, "multi_setup_bench: the simulator did not start:\n%s",
                     simulator.Log().c_str());
        return 1;
    }
    // From here on, this process works in the station's namespace, while the simulator stays on
    // the cameras' host.
    lab.Enter(station);

    test::SilentObserver quiet;
    KdspSession session(quiet);
    if (session.Start(ListNetworkAdapters()) != SessionStart::kStarted) {
        std::fprintf(stderr, "multi_setup_bench: the KDSP client could not start\n");
        return 1;
    }
    const SteadyTime searchStart = std::chrono::steady_clock::now();
    // Blocks until the full search ends. Only its duration is recorded, not as a UI-thread stall.
    session.Search().StartFullSearch();
    session.Search().Wait();
    const double searchSeconds = Seconds(searchStart, std::chrono::steady_clock::now());
    std::vector<KdspPacket> listed;
    // The grid is built from copies of the listed packets, so a camera the search missed is left
    // out of the run.
    for (const DeviceRow& row : session.Rows().Snapshot()) {
        listed.push_back(row.packet);
    }

    StallMeter ui;
    const SteadyTime gridStart = std::chrono::steady_clock::now();
    auto rows = ui.Time("make the grid", [&] { return MakeMultiSetupRows(listed); });
    // Row 0 is filled in as a user would before Apply to all, which then works from row 0 with
    // default options.
    rows[0].cells[kColIpAddress] = kFirstNewAddress;
    StoreAdminId(rows[0], kAdminId);
    StorePassword(rows[0], kPassword);
    int messages = 0;
    const ApplyToAllResult applied =
        ui.Time("Apply to all", [&] { return ApplyToAll(rows, 0, {}); });
    // A refusal from Apply to all would be a message shown to the user, so it counts toward the
    // one-message goal.
    messages += applied.refusal ? 1 : 0;
    // Returns a refusal naming a row and a key, or nothing when every row passed; any refusal ends
    // the benchmark.
    const auto refusal = ui.Time("Save && Close", [&] { return SaveMultiSetup(rows); });
    const double gridSeconds = Seconds(gridStart, std::chrono::steady_clock::now());
    if (refusal) {
        std::fprintf(stderr, "multi_setup_bench: the save refused row %zu: %s\n", refusal->row,
                     std::string(refusal->key.key).c_str());
        return 1;
    }

    PhaseClock phases;
    std::mutex tlsLock;
    IcmpAddressProbe probe;
    // The send takes the saved changes, the session's client, sockets, rows and search, and
    // reports its progress to phases.
    MultiSetupSend send(MultiSetupChanges(rows),
                        {session.Client(), session.Sockets(), session.Rows(), session.Search()},
                        phases);
    // While this scope lives, routed KDSP replies reach the send. It is declared after send, so it
    // is destroyed first.
    const RoutedHandlerScope replies(session.Client(), [&send](const KdspPacket& packet, size_t) {
        send.OnRoutedPacket(packet);
    });
    // The CGI client shares tlsLock and stops when the send is cancelled.
    NetworkCgi cgi(tlsLock, {true, 5, std::chrono::milliseconds(0), "", &send.Cancellation()});
    const SteadyTime sendStart = std::chrono::steady_clock::now();
    // Only starting the send runs on the UI thread; the checks, sends and refresh run on its
    // worker.
    if (!ui.Time("start the send", [&] { return send.Start(probe, cgi); })) {
        std::fprintf(stderr, "multi_setup_bench: the send did not start\n");
        return 1;
    }
    // The UI thread's event loop: free while the worker runs.
    while (!phases.Finished()) {
        // This polling is not timed, because it stands for an event loop that stays free.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Wait runs only after OnFinished and is timed, so any time it still blocks counts as a stall.
    ui.Time("join the finished send", [&] {
        send.Wait();
        return 0;
    });
    messages += phases.Messages();

    // Address checks are timed from the send's start to their last progress report. The refresh is
    // timed from the last send progress to OnFinished.
    const SteadyTime checkLast = phases.Phase(MultiSendPhase::kAddressCheck).second;
    const auto [sendFirst, sendLast] = phases.Phase(MultiSendPhase::kSend);
    const double checkSeconds = Seconds(sendStart, checkLast);
    const double refreshSeconds = Seconds(sendLast, phases.FinishedAt());
    std::printf("cameras listed by the search: %zu of %d (%.2f s)\n", listed.size(), cameras,
                searchSeconds);
    std::printf("%-28s %10s\n", "phase", "seconds");
    std::printf("%-28s %10.3f\n", "grid, Apply to all, save", gridSeconds);
    std::printf("%-28s %10.3f\n", "address checks", checkSeconds);
    std::printf("%-28s %10.3f\n", "sends (KDSP, then CGI)", Seconds(sendFirst, sendLast));
    std::printf("%-28s %10.3f\n", "refresh search", refreshSeconds);
    std::printf("%-28s %10.3f\n", "whole send", Seconds(sendStart, phases.FinishedAt()));
    std::printf("longest UI-thread call: %.1f ms (%s)\n", ui.longestMs, ui.longestCall.c_str());
    std::printf("messages after the confirmation: %d\n", messages);
    std::map<std::string, size_t> results;
    // Tallies each camera's result by its name; the map prints the names in sorted order.
    for (const MultiCameraResult result : phases.Summary().results) {
        ++results[MultiCameraResultName(result)];
    }
    for (const auto& [name, count] : results) {
        std::printf("  %-16s %6zu\n", name.c_str(), count);
    }
    // The goal is met only if all three conditions hold; the exit status is 0 either way.
    const bool met =
        checkSeconds < kCheckGoalSeconds && ui.longestMs < kStallGoalMs && messages == 1;
    std::printf("goal (address checks under %.0f s, no UI stall over %.0f ms, one message): %s\n",
                kCheckGoalSeconds, kStallGoalMs, met ? "met" : "missed");
    return 0;
}
