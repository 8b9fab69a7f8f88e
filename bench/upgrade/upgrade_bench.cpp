// 1024 simulated cameras of mixed kinds (normal families p a c t o g, some in
// recovery mode, some update-mode 'e') are upgraded in one run: every row's
// upgrade job at once, the normal uploads through the run's one transfer gate,
// the sequence's waits on a clock 30 times faster (--scale N; the request
// deadlines keep their real length). The cameras run in a child process, so
// the figures of this process are the client's own. Reports each phase's wall
// time (and when the rows reached each status), the most normal uploads at
// once (at most five), how many times each firmware file was read from disk
// (once each: the rows pin them in the upload cache), and the peak resident
// memory, threads, descriptors and CPU time of the client and of the simulator.
// Run inside the lab (--quick: 8 MiB files instead of 64 MiB):
//   scripts/lab-run build/bin/upgrade_bench [--quick] [--scale N]

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_runner.h"
#include "camera_fleet.h"
#include "http/upload_file_cache.h"
#include "lab_network.h"
#include "platform/clock.h"
#include "platform/open_file_limit.h"
#include "process_peaks.h"
#include "simulator_process.h"
#include "upgrade/upgrade_sequence.h"

using namespace vistrel;
namespace fs = std::filesystem;

namespace {

constexpr size_t kCameras = 1024;
// A simulated camera restarts in real time, and on a loaded two-core machine
// that took up to a few seconds: the confirmation's five minutes must stay
// longer than that (10 s here; at 1000 times, 0.3 s failed rows by the dozen).
constexpr double kDefaultClockScale = 30;
constexpr size_t kMiB = 1024 * 1024;

// One kind of camera: its fleet values and the firmware file it takes.
struct CameraKind {
    char modelType;
    char family;
    int revision;  // family 'g' names its component by it
    bool recovery;
    const char* fileName;
};

// Normal families first; a recovery 'p' and an update-mode 'e' share the
// cycle, so each is one in eight of the fleet.
constexpr CameraKind kKinds[] = {
    {'p', 'p', 0, false, "rf_af_2.20.bin"}, {'a', 'a', 0, false, "rf_ab_2.20.bin"},
    {'c', 'c', 0, false, "rf_b_2.20.bin"},  {'t', 't', 0, false, "rf_na_2.20.bin"},
    {'o', 'o', 0, false, "rf_hd_2.20.bin"}, {'g', 'g', 2, false, "rf_tg2_2.20.bin"},
    {'p', 'p', 0, true, "rf_af_2.20.bin"},  {'e', 'e', 0, false, "fw_e1_3.10.bin"},
};
constexpr size_t kKindCount = std::size(kKinds);

const CameraKind& KindOf(size_t index) {
    return kKinds[index % kKindCount];
}

std::string CameraIp(size_t index) {
    return "10.70." + std::to_string(index / 200) + "." + std::to_string(10 + index % 200);
}

std::string FleetJson() {
    std::string json = "{\"cameras\": [\n";
    for (size_t i = 0; i < kCameras; ++i) {
        const CameraKind& kind = KindOf(i);
        char mac[13];
        std::snprintf(mac, sizeof mac, "0A1B2D%06zX", i);
        json += std::string(i == 0 ? "" : ",\n") + "{\"mac\": \"" + mac +
                "\", \"model\": \"KD-BENCH\", \"ip\": \"" + CameraIp(i) +
                "\", \"netmask\": \"255.255.0.0\", \"version\": \"2.10" +
                (kind.recovery ? "(RC)" : "") + "\", \"modelType\": \"" + kind.modelType +
                "\", \"firmware\": {\"family\": \"" + kind.family +
                "\", \"revision\": " + std::to_string(kind.revision) + ", \"restartSeconds\": 0" +
                (kind.recovery ? ", \"mode\": \"recovery\"" : "") + "}}";
    }
    return json + "\n]}\n";
}

// One file per distinct name, each of the image's size.
std::vector<fs::path> WriteFirmware(const fs::path& folder, size_t bytes) {
    std::vector<fs::path> paths;
    const std::string block(kMiB, '\x5A');
    for (const CameraKind& kind : kKinds) {
        const fs::path path = folder / kind.fileName;
        if (std::find(paths.begin(), paths.end(), path) != paths.end()) {
            continue;
        }
        std::ofstream out(path, std::ios::binary);
        for (size_t written = 0; written < bytes; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        paths.push_back(path);
    }
    return paths;
}

UpgradeCamera CameraOf(const camsim::SimCamera& sim) {
    DeviceRow row{};
    row.packet.hdr.kind = sim.generation;
    row.packet.info = sim.info;
    UpgradeCamera camera = UpgradeCameraFrom(row);
    camera.adminId = sim.adminId;
    camera.password = sim.adminPassword;
    return camera;
}

using BenchClock = std::chrono::steady_clock;

double SecondsSince(BenchClock::time_point start, BenchClock::time_point end = BenchClock::now()) {
    return std::chrono::duration<double>(end - start).count();
}

// When the rows reached each status: the run's phases as the rows see them.
class PhaseRecorder final : public IRowReporter {
  public:
    explicit PhaseRecorder(BenchClock::time_point start) : start_(start) {}

    void Update(size_t row, const RowUpdate& update) override {
        if (update.statusKey.empty()) {
            return;
        }
        const double at = SecondsSince(start_);
        std::lock_guard lock(mutex_);
        auto [phase, added] = phases_.try_emplace(update.statusKey, Phase{at, at, {}});
        if (added) {
            order_.push_back(update.statusKey);
        }
        phase->second.last = at;
        phase->second.rows.insert(row);
    }
    void Finished(size_t, RowOutcome) override {
        if (const size_t done = ++finished_; done % 128 == 0) {
            std::fprintf(stderr, "%zu rows finished\n", done);
        }
    }
    void RunFinished() override {}

    void Print() const {
        std::lock_guard lock(mutex_);
        for (const std::string& key : order_) {
            const Phase& phase = phases_.at(key);
            std::printf("  status %s: %zu rows, first at %.1f s, last at %.1f s\n", key.c_str(),
                        phase.rows.size(), phase.first, phase.last);
        }
    }

  private:
    struct Phase {
        double first, last;  // seconds since the run's start
        std::set<size_t> rows;
    };
    const BenchClock::time_point start_;
    mutable std::mutex mutex_;
    std::map<std::string, Phase> phases_;
    std::vector<std::string> order_;  // keys by first appearance
    std::atomic<size_t> finished_{0};
};

struct Outcomes {
    size_t succeeded = 0;
    // Succeeded rows whose camera answered with its old version at the end.
    std::map<std::string, size_t> unchanged;  // kind: rows
    std::map<std::string, size_t> failures;   // kind and status key: rows
};

std::string KindName(const CameraKind& kind) {
    const char* mode = kind.recovery ? "recovery" : kind.modelType == 'e' ? "update" : "normal";
    return std::string(mode) + " " + kind.family;
}

Outcomes CountOutcomes(const std::vector<RowResult>& rows,
                       const std::vector<std::shared_ptr<UpgradeResult>>& results) {
    Outcomes outcomes;
    for (size_t i = 0; i < rows.size(); ++i) {
        const RowResult& row = rows[i];
        if (row.outcome == RowOutcome::kSucceeded) {
            ++outcomes.succeeded;
            if (results[i]->versionAfter == results[i]->versionBefore) {
                ++outcomes.unchanged[KindName(KindOf(i))];
            }
        } else {
            // The sequence's own last status: the row's keeps an earlier
            // detail when the last one has none.
            const UpgradeResult& result = *results[i];
            ++outcomes.failures[KindName(KindOf(i)) + ": " + result.statusKey +
                                (result.detail.empty() ? "" : " (" + result.detail + ")")];
        }
    }
    return outcomes;
}

bool SetUpRoutes(const test::LabNetwork& lab, const std::string& cams, const std::string& station) {
    // Through the simulator's end of the link as a gateway: the station then
    // keeps one neighbour entry instead of overflowing its table with 1024.
    return lab.Exec(station, "ip route add 10.70.0.1/32 dev vb0") == 0 &&
           lab.Exec(station, "ip route add 10.70.0.0/16 via 10.70.0.1 dev vb0") == 0 &&
           lab.Exec(cams, "ip route add 192.168.94.0/24 dev va0") == 0;
}

struct BenchArgs {
    bool quick = false;
    double clockScale = kDefaultClockScale;
};

std::optional<BenchArgs> ParseArgs(std::span<char*> argv) {
    BenchArgs args;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--quick") {
            args.quick = true;
        } else if (arg == "--scale" && i + 1 < argv.size()) {
            args.clockScale = std::atof(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    return args;
}

void PrintOutcomes(const Outcomes& outcomes) {
    std::printf("upgraded: %zu of %zu\n", outcomes.succeeded, kCameras);
    for (const auto& [kind, rows] : outcomes.unchanged) {
        std::printf("upgraded but answering with the old version: %zu rows, %s\n", rows,
                    kind.c_str());
    }
    for (const auto& [status, rows] : outcomes.failures) {
        std::printf("failed: %zu rows, %s\n", rows, status.c_str());
    }
}

// Each file's reads from disk; true when every one was read once.
bool PrintDiskReads(const std::vector<fs::path>& files) {
    bool oneReadEach = true;
    for (const fs::path& file : files) {
        const size_t reads = UploadFileCache::Instance().diskReads(file.string());
        std::printf("disk reads of %s: %zu\n", file.filename().c_str(), reads);
        oneReadEach = oneReadEach && reads == 1;
    }
    return oneReadEach;
}

void PrintSimulator(const std::optional<bench::SimulatorFigures>& sim) {
    if (!sim) {
        std::printf("simulator: ended without its figures\n");
        return;
    }
    // The cameras' gauge counts every mode's uploads; only normal ones are limited.
    std::printf("uploads in flight at the cameras, all modes: %zu\n", sim->uploadsAtOnce);
    std::printf(
        "simulator process: peak RSS %.1f MiB, peak threads %ld, peak descriptors %ld, "
        "CPU %.1f s\n",
        static_cast<double>(sim->peakRssKiB) / 1024.0, sim->peakThreads, sim->peakFds,
        sim->cpuSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    const auto benchStart = BenchClock::now();
    const auto args = ParseArgs(std::span(argv, static_cast<size_t>(argc)));
    if (!args || !test::InLab()) {
        std::fprintf(stderr,
                     "run inside the lab: scripts/lab-run build/bin/upgrade_bench "
                     "[--quick] [--scale N]\n");
        return 2;
    }
    const size_t imageBytes = (args->quick ? 8 : 64) * kMiB;
    RaiseOpenFileLimit();

    std::string error;
    const auto fleet = camsim::ParseFleetJson(FleetJson(), error);
    if (!fleet) {
        std::fprintf(stderr, "fleet: %s\n", error.c_str());
        return 1;
    }
    test::LabNetwork lab;
    const auto cams = lab.AddHost("upbcams");
    const auto station = lab.AddHost("upbstation");
    lab.Link(cams, "10.70.0.1/16", station, "192.168.94.2/24");
    // Forked while this process has one thread.
    bench::SimulatorProcess simulator;
    if (!simulator.Start(lab, cams, "va0", *fleet, error) || !SetUpRoutes(lab, cams, station)) {
        std::fprintf(stderr, "lab set-up failed: %s\n", error.c_str());
        return 1;
    }
    lab.Enter(station);
    const double labSeconds = SecondsSince(benchStart);

    const auto filesStart = BenchClock::now();
    const fs::path folder =
        fs::temp_directory_path() / ("vistrel-upgrade-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<fs::path> files = WriteFirmware(folder, imageBytes);
    const double filesSeconds = SecondsSince(filesStart);

    std::mutex tlsLock;
    ScaledClock clock(args->clockScale);
    const JobAccess access{tlsLock, clock};
    UpgradeOptions options;
    options.firmwareFolder = folder;
    const auto gate = std::make_shared<TransferGate>();
    std::vector<BatchJob> jobs;
    std::vector<std::shared_ptr<UpgradeResult>> results;
    for (size_t i = 0; i < kCameras; ++i) {
        const UpgradeRunShared shared{gate, std::make_shared<std::atomic<bool>>(false)};
        results.push_back(std::make_shared<UpgradeResult>());
        jobs.push_back(
            MakeUpgradeJob(CameraOf(fleet->cameras[i]), options, access, shared, results.back()));
    }

    BatchRunner runner;
    const auto runStart = BenchClock::now();
    PhaseRecorder phases(runStart);
    bench::PeakSampler sampler;
    if (!runner.Start(std::move(jobs), BatchConcurrency::AllAtOnce(), phases)) {
        std::fprintf(stderr, "the run did not start\n");
        return 1;
    }
    runner.Wait();
    const double runSeconds = SecondsSince(runStart);
    sampler.Stop();
    const Outcomes outcomes = CountOutcomes(runner.Results(), results);
    const auto stopStart = BenchClock::now();
    const auto simFigures = simulator.Stop();
    const double stopSeconds = SecondsSince(stopStart);

    std::printf("cameras: %zu, image %zu MiB per file, clock %.0f times faster\n", kCameras,
                imageBytes / kMiB, args->clockScale);
    PrintOutcomes(outcomes);
    std::printf("phase lab and simulated cameras: %.1f s\n", labSeconds);
    std::printf("phase firmware files written: %.1f s\n", filesSeconds);
    std::printf("phase upgrade run: %.1f s\n", runSeconds);
    phases.Print();
    std::printf("phase simulator stopped: %.1f s\n", stopSeconds);
    std::printf("normal uploads at once (the run's gate): %zu\n", gate->Peak());
    const bool oneReadEach = PrintDiskReads(files);
    std::printf(
        "client process: peak RSS %.1f MiB, peak threads %ld, peak descriptors %ld, "
        "CPU %.1f s\n",
        static_cast<double>(bench::StatusValue("VmHWM:")) / 1024.0, sampler.PeakThreads(),
        sampler.PeakFds(), bench::CpuSeconds());
    PrintSimulator(simFigures);
    const bool uploadsWithinGate = gate->Peak() <= kNormalUploadSlots;
    std::printf("verdict: normal uploads <= %zu %s, one disk read per file %s\n",
                kNormalUploadSlots, uploadsWithinGate ? "PASS" : "FAIL",
                oneReadEach ? "PASS" : "FAIL");
    fs::remove_all(folder);
    return uploadsWithinGate && oneReadEach && outcomes.succeeded == kCameras ? 0 : 1;
}
