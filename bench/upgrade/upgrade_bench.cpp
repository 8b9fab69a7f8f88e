// 1024 simulated cameras of mixed kinds (normal families p a c t o g, some in
// recovery mode, some update-mode 'e') are upgraded in one run: every row's
// upgrade job at once, the normal uploads through the run's one transfer gate,
// waits on a clock 100 times faster (--scale N). Reports the wall time, the
// most normal uploads at once (at most five), how many times each firmware
// file was read from disk (once each), and this process's peak threads,
// descriptors and resident memory. The cameras run in this process, so the
// peak resident memory is the client's and the simulator's together.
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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/batch_runner.h"
#include "camera_fleet.h"
#include "fleet_web.h"
#include "http/upload_file_cache.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "platform/clock.h"
#include "platform/open_file_limit.h"
#include "upgrade/upgrade_sequence.h"

using namespace vistrel;
namespace fs = std::filesystem;

namespace {

constexpr size_t kCameras = 1024;
// The client's deadlines shrink with its waits: at 1000 times a 30 s page
// deadline is 30 ms, shorter than a loaded two-core machine takes to answer
// a thousand cameras, so the default is gentler.
constexpr double kDefaultClockScale = 100;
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

long StatusValue(std::string_view key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(key.size()));
        }
    }
    return -1;
}

long OpenDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Samples threads and descriptors while the run works.
class PeakSampler {
  public:
    PeakSampler()
        : thread_([this] {
              while (!stop_) {
                  peakThreads_ = std::max(peakThreads_.load(), StatusValue("Threads:"));
                  peakFds_ = std::max(peakFds_.load(), OpenDescriptors());
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~PeakSampler() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    long PeakThreads() const { return peakThreads_; }
    long PeakFds() const { return peakFds_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peakThreads_{0};
    std::atomic<long> peakFds_{0};
    std::thread thread_;
};

// Counts finished rows and prints a line every 128 of them.
class ProgressCounter final : public IRowReporter {
  public:
    void Update(size_t, const RowUpdate&) override {}
    void Finished(size_t, RowOutcome) override {
        if (const size_t done = ++finished_; done % 128 == 0) {
            std::fprintf(stderr, "%zu rows finished\n", done);
        }
    }
    void RunFinished() override {}

  private:
    std::atomic<size_t> finished_{0};
};

struct Outcomes {
    size_t succeeded = 0;
    std::map<std::string, size_t> failures;  // status key: rows
};

std::string KindName(const CameraKind& kind) {
    const char* mode = kind.recovery ? "recovery" : kind.modelType == 'e' ? "update" : "normal";
    return std::string(mode) + " " + kind.family;
}

Outcomes CountOutcomes(const std::vector<RowResult>& rows) {
    Outcomes outcomes;
    for (size_t i = 0; i < rows.size(); ++i) {
        const RowResult& row = rows[i];
        if (row.outcome == RowOutcome::kSucceeded) {
            ++outcomes.succeeded;
        } else {
            ++outcomes.failures[KindName(KindOf(i)) + ": " + row.statusKey +
                                (row.detail.empty() ? "" : " (" + row.detail + ")")];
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

}  // namespace

int main(int argc, char** argv) {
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
    auto fleet = camsim::ParseFleetJson(FleetJson(), error);
    if (!fleet) {
        std::fprintf(stderr, "fleet: %s\n", error.c_str());
        return 1;
    }
    camsim::KdspResponder responder(std::move(*fleet));
    camsim::FleetWeb web(responder, camsim::FleetWebOptions{true, "va0"});
    test::LabNetwork lab;
    const auto cams = lab.AddHost("upbcams");
    const auto station = lab.AddHost("upbstation");
    lab.Link(cams, "10.70.0.1/16", station, "192.168.94.2/24");
    bool started = false;
    lab.RunIn(cams, [&] { started = responder.Start(error) && web.Start(error); });
    if (!started || !SetUpRoutes(lab, cams, station)) {
        std::fprintf(stderr, "lab set-up failed: %s\n", error.c_str());
        return 1;
    }
    lab.Enter(station);
    const fs::path folder =
        fs::temp_directory_path() / ("vistrel-upgrade-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<fs::path> files = WriteFirmware(folder, imageBytes);

    std::mutex tlsLock;
    ScaledClock clock(args->clockScale);
    const JobAccess access{tlsLock, clock};
    UpgradeOptions options;
    options.firmwareFolder = folder;
    const auto gate = std::make_shared<TransferGate>();
    std::vector<BatchJob> jobs;
    for (size_t i = 0; i < kCameras; ++i) {
        const UpgradeRunShared shared{gate, std::make_shared<std::atomic<bool>>(false)};
        jobs.push_back(MakeUpgradeJob(CameraOf(*responder.Camera(i)), options, access, shared,
                                      std::make_shared<UpgradeResult>()));
    }

    BatchRunner runner;
    ProgressCounter progress;
    PeakSampler sampler;
    const auto start = std::chrono::steady_clock::now();
    if (!runner.Start(std::move(jobs), BatchConcurrency::AllAtOnce(), progress)) {
        std::fprintf(stderr, "the run did not start\n");
        return 1;
    }
    runner.Wait();
    const auto wall = std::chrono::steady_clock::now() - start;
    sampler.Stop();
    const Outcomes outcomes = CountOutcomes(runner.Results());
    web.Stop();
    responder.Stop();

    std::printf("cameras: %zu, image %zu MiB per file, clock %.0f times faster\n", kCameras,
                imageBytes / kMiB, args->clockScale);
    std::printf("upgraded: %zu of %zu\n", outcomes.succeeded, kCameras);
    for (const auto& [status, rows] : outcomes.failures) {
        std::printf("failed: %zu rows, %s\n", rows, status.c_str());
    }
    std::printf("wall time: %.1f s\n", std::chrono::duration<double>(wall).count());
    // The cameras' gauge counts every mode's uploads; only normal ones are limited.
    std::printf("uploads in flight at the cameras, all modes: %zu\n", web.Uploads().Max());
    std::printf("normal uploads at once (the run's gate): %zu\n", gate->Peak());
    bool oneReadEach = true;
    for (const fs::path& file : files) {
        const size_t reads = UploadFileCache::Instance().diskReads(file.string());
        std::printf("disk reads of %s: %zu\n", file.filename().c_str(), reads);
        oneReadEach = oneReadEach && reads == 1;
    }
    std::printf("peak threads: %ld\n", sampler.PeakThreads());
    std::printf("peak descriptors: %ld\n", sampler.PeakFds());
    std::printf("peak RSS (client and simulated cameras, one process): %.1f MiB\n",
                static_cast<double>(StatusValue("VmHWM:")) / 1024.0);
    const bool uploadsWithinGate = gate->Peak() <= kNormalUploadSlots;
    std::printf("verdict: normal uploads <= %zu %s, one disk read per file %s\n",
                kNormalUploadSlots, uploadsWithinGate ? "PASS" : "FAIL",
                oneReadEach ? "PASS" : "FAIL");
    fs::remove_all(folder);
    return uploadsWithinGate && oneReadEach && outcomes.succeeded == kCameras ? 0 : 1;
}
