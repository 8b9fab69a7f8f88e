/*
 * Runs firmware-version. It parses the batch options, searches and selects cameras, runs the
 * upgrade start checks, and then reads every selected camera's version at once. Each job fills its
 * own VersionResult. After the batch, each row's report gets the upgrade status text, any detail
 * the status does not already show, and the version keys. The exit status comes from
 * PrintBatchResults.
 */
#include <memory>
#include <mutex>
#include <string>

#include "cli/batch_run.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/firmware_rows.h"
#include "frontend/upgrade_texts.h"
#include "upgrade/upgrade_job.h"

namespace vistrel::cli {

namespace {

constexpr const char* kCommand = "firmware-version";

std::string FirmwareVersionUsage() {
    return std::string(
               "usage: vistrel-cli firmware-version (--mac MAC... | --all) [--admin ID]\n"
               "         --password P [--credentials FILE] [--ipv4] [--interface NAME]...\n"
               "         [--passes N] [--json | --csv]\n"
               "Reads each selected camera's firmware pages, all cameras at once, and changes\n"
               "nothing. JSON keys: \"mode\" (normal or recovery), \"webVersion\",\n"
               "\"firmwareVersion\", \"productCode\", \"family\" (the product code's family\n"
               "letter), \"components\" (the firmware parts the camera takes). The password\n"
               "may come from VISTREL_PASSWORD instead of --password.\n") +
           kBatchSelectionHelp + kBatchExitHelp + ".\n";
}

// The vectors cameras, jobs, results, rows, reports and verdicts all share one index, so
// results[i] belongs to cameras[i].
int RunJobs(const std::vector<SelectedCamera>& cameras, const BatchOptions& options,
            const CLangIni& lang) {
    // One lock is shared by all jobs through access, and it lives until RunCameraJobs returns.
    std::mutex tlsLock;
    const JobAccess access{tlsLock, RealClock(), nullptr, options.ipv4Only};
    std::vector<BatchJob> jobs;
    std::vector<std::shared_ptr<VersionResult>> results;
    for (const SelectedCamera& camera : cameras) {
        // The job and this vector share the result, so it can be read here once the job has filled
        // it.
        results.push_back(std::make_shared<VersionResult>());
        jobs.push_back(MakeVersionJob(UpgradeCameraOf(camera), access, results.back()));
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
        // This replaces the status that ReportRow set with the upgrade dialog's wording.
        reports.back().status = statusName(rows[i]);
        reports.back().detail = UpgradeRowDetail(rows[i]);
        AddVersionKeys(*results[i], reports.back().extra);
        verdicts.push_back(UpgradeRowVerdict(rows[i]));
    }
    return PrintBatchResults(reports, verdicts, options.format);
}

}  // namespace

// Each step returns early on failure: usage problems give UsageExit, a failed search or selection
// gives the status SearchAndSelect set, and refused start checks give kBatchRefused before any job
// runs.
int RunFirmwareVersionCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args =
        CliArgs::Parse(argv, BatchFlags({}), BatchValuedOptions({"--password"}), error);
    const bool help = args && args->Has("--help");
    const auto options = args && !help
                             ? ParseBatchOptions(*args, {"--password", "VISTREL_PASSWORD"}, error)
                             : std::nullopt;
    if (!options) {
        return UsageExit(kCommand, FirmwareVersionUsage().c_str(), help, error);
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    int status = 0;
    const auto cameras = SearchAndSelect(*options, lang, kCommand, status);
    if (!cameras) {
        return status;
    }
    // The start checks run before any request is sent, so one refused camera stops the whole
    // batch.
    if (!CheckUpgradeRows(kCommand, *cameras, lang)) {
        return kBatchRefused;
    }
    return RunJobs(*cameras, *options, lang);
}

}  // namespace vistrel::cli
