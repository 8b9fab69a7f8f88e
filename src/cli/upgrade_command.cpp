#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "cli/batch_run.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/firmware_rows.h"
#include "upgrade/upgrade_job.h"

namespace vistrel::cli {

namespace {

constexpr const char* kCommand = "upgrade";

std::string UpgradeUsage() {
    return std::string(
               "usage: vistrel-cli upgrade (--mac MAC... | --all) [--admin ID] --password P\n"
               "         --folder DIR --check-only [--credentials FILE] [--ipv4]\n"
               "         [--interface NAME]... [--passes N] [--json | --csv]\n"
               "Checks, for every selected camera at once, that DIR holds a firmware file for\n"
               "each part the camera takes: it reads the camera's version pages and picks the\n"
               "files as the upgrade would, and sends nothing that changes a camera.\n"
               "--check-only is required: this version of the command only checks.\n"
               "JSON keys: \"mode\" (normal, recovery or update: how the camera would be\n"
               "upgraded) and \"files\" (per part, the file chosen). A camera whose folder\n"
               "holds nothing suitable fails with the reason. The password may come from\n"
               "VISTREL_PASSWORD instead of --password.\n") +
           kBatchSelectionHelp + kBatchExitHelp + ".\n";
}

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

nlohmann::ordered_json FilesJson(const std::vector<ComponentFile>& files) {
    auto json = nlohmann::ordered_json::array();
    for (const ComponentFile& file : files) {
        json.push_back({{"component", file.component}, {"file", file.fileName}});
    }
    return json;
}

int RunJobs(const std::vector<SelectedCamera>& cameras, const std::filesystem::path& folder,
            const BatchOptions& options, const CLangIni& lang) {
    std::mutex tlsLock;
    const JobAccess access{tlsLock, RealClock(), nullptr, options.ipv4Only};
    const UpgradeOptions upgrade{options.ipv4Only, folder, nullptr};
    std::vector<BatchJob> jobs;
    std::vector<std::shared_ptr<FirmwareCheckResult>> results;
    for (const SelectedCamera& camera : cameras) {
        results.push_back(std::make_shared<FirmwareCheckResult>());
        jobs.push_back(
            MakeFirmwareCheckJob(UpgradeCameraOf(camera), upgrade, access, results.back()));
    }
    const StatusNamer statusName = [&lang](const RowResult& result) {
        return UpgradeRowStatus(result, lang);
    };
    const auto rows = RunCameraJobs(std::move(jobs), cameras, lang, BatchConcurrency::AllAtOnce(),
                                    statusName, UpgradeDetailInStatus);
    std::vector<BatchRowReport> reports;
    std::vector<RowVerdict> verdicts;
    for (size_t i = 0; i < cameras.size(); ++i) {
        reports.push_back(ReportRow(cameras[i].row, rows[i], lang));
        reports.back().status = statusName(rows[i]);
        reports.back().detail = UpgradeRowDetail(rows[i]);
        reports.back().extra["mode"] = ModeName(results[i]->mode);
        reports.back().extra["files"] = FilesJson(results[i]->files);
        verdicts.push_back(UpgradeRowVerdict(rows[i]));
    }
    return PrintBatchResults(reports, verdicts, options.format);
}

}  // namespace

int RunUpgradeCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(argv, BatchFlags({"--check-only"}),
                                     BatchValuedOptions({"--password", "--folder"}), error);
    const bool help = args && args->Has("--help");
    auto options = args && !help
                       ? ParseBatchOptions(*args, {"--password", "VISTREL_PASSWORD"}, error)
                       : std::nullopt;
    const auto folder = options ? args->Value("--folder") : std::nullopt;
    if (options && !folder) {
        error = "--folder is required";
        options.reset();
    } else if (options && !args->Has("--check-only")) {
        error = "--check-only is required: this version only checks the firmware files";
        options.reset();
    }
    if (!options) {
        return UsageExit(kCommand, UpgradeUsage().c_str(), help, error);
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(*folder, ec)) {
        std::fprintf(stderr, "vistrel-cli %s: %s is not a folder\n", kCommand, folder->c_str());
        return kBatchRefused;
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    int status = 0;
    const auto cameras = SearchAndSelect(*options, lang, kCommand, status);
    if (!cameras) {
        return status;
    }
    if (!CheckUpgradeRows(kCommand, *cameras, lang)) {
        return kBatchRefused;
    }
    return RunJobs(*cameras, *folder, *options, lang);
}

}  // namespace vistrel::cli
