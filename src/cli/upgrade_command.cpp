/*
 * Implements the upgrade command. It parses the batch options and the upgrade switches, makes sure
 * the firmware folder exists, searches for and selects cameras, and refuses the batch if
 * CheckUpgradeRows fails. With --check-only it runs one firmware-check job per camera; otherwise
 * it runs upgrade jobs that share a log, a clock and one TransferGate. Both paths start every job
 * at once, show progress through the upgrade status namer, and print one report per camera with
 * the mode and files. For an upgrade the report also holds the versions, confirmation, progress
 * and elapsed seconds.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/firmware_rows.h"
#include "platform/clock.h"
#include "platform/number_text.h"
#include "upgrade/upgrade_job.h"
#include "upgrade/upgrade_log.h"
#include "upgrade/upgrade_sequence.h"

namespace vistrel::cli {

namespace {

// The command name used in usage, error and refusal messages and passed to SearchAndSelect.
constexpr const char* kCommand = "upgrade";

std::string UpgradeUsage() {
    return std::string(
               "usage: vistrel-cli upgrade (--mac MAC... | --all) [--admin ID] --password P\n"
               "         --folder DIR [--clearcfg | --nconfsave] [--no-reboot] [--yes]\n"
               "         [--check-only] [--log FILE] [--time-scale N] [--credentials FILE]\n"
               "         [--ipv4] [--interface NAME]... [--passes N] [--json | --csv]\n"
               "Upgrades every selected camera at once from the firmware files in DIR (at\n"
               "most five normal-mode uploads at a time) and waits for it to come back.\n"
               "--clearcfg clears the camera's settings afterwards (it wins over --nconfsave),\n"
               "--nconfsave keeps only its network settings; both need --yes.\n"
               "--no-reboot leaves it running without a restart. --log FILE keeps the\n"
               "transfer log there (default ~/.local/state/vistrel/upgrade_log.txt).\n"
               "--time-scale N (1 to 10000) makes every wait N times shorter: for\n"
               "simulated cameras only, real cameras need the full waits.\n"
               "Progress goes to stderr: a live view of the cameras at work on a terminal,\n"
               "otherwise a line whenever a camera's status changes.\n"
               "--check-only only checks that DIR holds a file for each part the camera\n"
               "takes and sends nothing that changes a camera.\n"
               "JSON keys: \"mode\" (normal, recovery or update), \"files\" (per part, the\n"
               "file chosen) and, for an upgrade, \"family\", \"versionBefore\",\n"
               "\"versionAfter\", \"confirmed\" (the camera answered with its firmware\n"
               "afterwards), \"progress\" and \"seconds\". The password may come from\n"
               "VISTREL_PASSWORD instead of --password.\n") +
           kBatchSelectionHelp + kBatchExitHelp +
           ",\n8 every failure was a camera that did not come back or could not be confirmed.\n";
}

// kNormal, and any value outside the switch, falls through to "normal".
std::string ModeName(UpgradeMode mode) {
    switch (mode) {
        case UpgradeMode::kRecovery:
            return "recovery";
        case UpgradeMode::kUpdate:
            return "update";
        case UpgradeMode::kNormal:
            break;
    }
    return "normal";
}

// One object per component, in the order given; an empty list gives an empty JSON array.
nlohmann::ordered_json FilesJson(const std::vector<ComponentFile>& files) {
    auto json = nlohmann::ordered_json::array();
    for (const ComponentFile& file : files) {
        json.push_back({{"component", file.component}, {"file", file.fileName}});
    }
    return json;
}

// The switches of a run besides the shared batch options.
struct UpgradeSwitches {
    // A required option: parsing fails without it, and the command refuses it when it is not a
    // directory.
    std::filesystem::path folder;
    bool checkOnly = false;
    bool clearCfg = false;
    bool nconfSave = false;
    bool noReboot = false;
    std::filesystem::path logFile;
    // 1 keeps the real clock; any higher value makes RunUpgrades use a ScaledClock.
    int timeScale = 1;
};

constexpr int kMaxTimeScale = 10000;

// --folder is checked first, so a missing folder is reported before any other switch problem.
std::optional<UpgradeSwitches> ParseSwitches(const CliArgs& args, std::string& error) {
    UpgradeSwitches switches;
    const auto folder = args.Value("--folder");
    if (!folder) {
        error = "--folder is required";
        return std::nullopt;
    }
    switches.folder = *folder;
    switches.checkOnly = args.Has("--check-only");
    switches.clearCfg = args.Has("--clearcfg");
    switches.nconfSave = args.Has("--nconfsave");
    switches.noReboot = args.Has("--no-reboot");
    // --yes stands for the dialog's confirmation before settings are erased.
    if ((switches.clearCfg || switches.nconfSave) && !args.Has("--yes")) {
        error = "--clearcfg and --nconfsave change the cameras' settings: add --yes to confirm";
        return std::nullopt;
    }
    const auto log = args.Value("--log");
    // Without --log, the transfer log goes to DefaultUpgradeLogPath().
    switches.logFile = log ? std::filesystem::path(*log) : DefaultUpgradeLogPath();
    if (const auto scale = args.Value("--time-scale")) {
        // Only whole numbers from 1 to 10000 pass; "0" or "20000" gives the range error.
        const auto number = ParseInteger(*scale, 1, kMaxTimeScale);
        if (!number) {
            error = "--time-scale takes a number from 1 to " + std::to_string(kMaxTimeScale);
            return std::nullopt;
        }
        switches.timeScale = static_cast<int>(*number);
    }
    return switches;
}

// The namer keeps a reference to lang, so lang must outlive the run; it lives in RunUpgradeCommand
// until the command returns.
StatusNamer UpgradeStatusNamer(const CLangIni& lang) {
    return [&lang](const RowResult& result) { return UpgradeRowStatus(result, lang); };
}

// The generic row report gets its status and detail replaced by the upgrade-specific texts.
BatchRowReport UpgradeReport(const SelectedCamera& camera, const RowResult& row,
                             const CLangIni& lang) {
    BatchRowReport report = ReportRow(camera.row, row, lang);
    report.status = UpgradeRowStatus(row, lang);
    report.detail = UpgradeRowDetail(row);
    return report;
}

int RunChecks(const std::vector<SelectedCamera>& cameras, const UpgradeSwitches& switches,
              const BatchOptions& options, const CLangIni& lang) {
    std::mutex tlsLock;
    const JobAccess access{tlsLock, RealClock(), nullptr, options.ipv4Only};
    // Checks open no upgrade log.
    const UpgradeOptions upgrade{options.ipv4Only, switches.folder, nullptr};
    std::vector<BatchJob> jobs;
    std::vector<std::shared_ptr<FirmwareCheckResult>> results;
    for (const SelectedCamera& camera : cameras) {
        results.push_back(std::make_shared<FirmwareCheckResult>());
        jobs.push_back(
            MakeFirmwareCheckJob(UpgradeCameraOf(camera), upgrade, access, results.back()));
    }
    // Every camera is checked at the same time, with upgrade statuses and details shown as
    // progress.
    const auto rows = RunCameraJobs(std::move(jobs), cameras, lang, BatchConcurrency::AllAtOnce(),
                                    UpgradeStatusNamer(lang), UpgradeDetailInStatus);
    std::vector<BatchRowReport> reports;
    std::vector<RowVerdict> verdicts;
    for (size_t i = 0; i < cameras.size(); ++i) {
        reports.push_back(UpgradeReport(cameras[i], rows[i], lang));
        reports.back().extra["mode"] = ModeName(results[i]->mode);
        reports.back().extra["files"] = FilesJson(results[i]->files);
        verdicts.push_back(UpgradeRowVerdict(rows[i]));
    }
    return PrintBatchResults(reports, verdicts, options.format);
}

// family is its single character, or an empty string when it is unknown. seconds is elapsed time
// as a fractional number.
void AddUpgradeKeys(const UpgradeResult& result, nlohmann::ordered_json& keys) {
    keys["mode"] = ModeName(result.mode);
    keys["family"] = result.family ? std::string(1, *result.family) : std::string();
    keys["files"] = FilesJson(result.files);
    keys["versionBefore"] = result.versionBefore;
    keys["versionAfter"] = result.versionAfter;
    keys["confirmed"] = result.confirmed;
    keys["progress"] = result.progress;
    keys["seconds"] = std::chrono::duration<double>(result.elapsed).count();
}

int RunUpgrades(const std::vector<SelectedCamera>& cameras, const UpgradeSwitches& switches,
                const BatchOptions& options, const CLangIni& lang) {
    std::mutex tlsLock;
    // Built on every run but used only when the scale is not 1. JobAccess keeps a reference to the
    // chosen clock, so both must outlive RunCameraJobs.
    ScaledClock scaled(switches.timeScale);
    Clock& clock = switches.timeScale == 1 ? RealClock() : scaled;
    const JobAccess access{tlsLock, clock, nullptr, options.ipv4Only};
    // A single log is opened for the whole run and shared by every job through UpgradeOptions.
    UpgradeOptions upgrade{options.ipv4Only, switches.folder, UpgradeLog::Open(switches.logFile)};
    upgrade.clearCfg = switches.clearCfg;
    upgrade.nconfSave = switches.nconfSave;
    upgrade.noReboot = switches.noReboot;
    // Each command is a session of its own: every camera starts not done.
    const auto gate = std::make_shared<TransferGate>();
    std::vector<BatchJob> jobs;
    std::vector<std::shared_ptr<UpgradeResult>> results;
    for (const SelectedCamera& camera : cameras) {
        results.push_back(std::make_shared<UpgradeResult>());
        // Every job gets the common gate and its own flag, which starts false.
        const UpgradeRunShared shared{gate, std::make_shared<std::atomic<bool>>(false)};
        jobs.push_back(
            MakeUpgradeJob(UpgradeCameraOf(camera), upgrade, access, shared, results.back()));
    }
    const auto rows = RunCameraJobs(std::move(jobs), cameras, lang, BatchConcurrency::AllAtOnce(),
                                    UpgradeStatusNamer(lang), UpgradeDetailInStatus, true);
    std::vector<BatchRowReport> reports;
    std::vector<RowVerdict> verdicts;
    for (size_t i = 0; i < cameras.size(); ++i) {
        // The sequence's own detail: the batch row keeps one from an earlier status.
        RowResult row = rows[i];
        // The copy keeps rows[i] unchanged for the verdict below.
        row.detail = results[i]->detail;
        reports.push_back(UpgradeReport(cameras[i], row, lang));
        AddUpgradeKeys(*results[i], reports.back().extra);
        // The verdict comes from the batch row as it was returned, not from the copy with the
        // replaced detail.
        verdicts.push_back(UpgradeRowVerdict(rows[i]));
    }
    return PrintBatchResults(reports, verdicts, options.format);
}

}  // namespace

// The steps run in order: parse, check the folder, search and select, check each row, then either
// check or upgrade.
int RunUpgradeCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(
        argv, BatchFlags({"--check-only", "--clearcfg", "--nconfsave", "--no-reboot", "--yes"}),
        BatchValuedOptions({"--password", "--folder", "--log", "--time-scale"}), error);
    const bool help = args && args->Has("--help");
    // The password may come from --password or from the VISTREL_PASSWORD environment variable;
    // --help skips this parsing.
    auto options = args && !help
                       ? ParseBatchOptions(*args, {"--password", "VISTREL_PASSWORD"}, error)
                       : std::nullopt;
    const auto switches = options ? ParseSwitches(*args, error) : std::nullopt;
    if (!switches) {
        return UsageExit(kCommand, UpgradeUsage().c_str(), help, error);
    }
    std::error_code ec;
    // The error_code form never throws, so an unreadable path also counts as "not a folder". This
    // check runs before any camera search.
    if (!std::filesystem::is_directory(switches->folder, ec)) {
        std::fprintf(stderr, "vistrel-cli %s: %s is not a folder\n", kCommand,
                     switches->folder.c_str());
        return kBatchRefused;
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    int status = 0;
    const auto cameras = SearchAndSelect(*options, lang, kCommand, status);
    if (!cameras) {
        return status;
    }
    // If CheckUpgradeRows refuses the selected rows, the command exits with kBatchRefused and
    // sends no job.
    if (!CheckUpgradeRows(kCommand, *cameras, lang)) {
        return kBatchRefused;
    }
    return switches->checkOnly ? RunChecks(*cameras, *switches, *options, lang)
                               : RunUpgrades(*cameras, *switches, *options, lang);
}

}  // namespace vistrel::cli
