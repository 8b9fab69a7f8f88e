/*
 * Implements config-apply. It parses options, loads the configuration sets from the work folder,
 * searches for and selects cameras, and then runs one apply job per camera, one after another,
 * before printing a report. Before anything is sent, it refuses the whole batch if a camera is at
 * the factory address, if the log cannot be created, or if any credential check fails. Sets are
 * loaded before the search, so an unusable folder exits with 4 before any camera is looked for.
 * Each camera is matched with the set of its model, and a camera without one still gets a job so
 * the rows stay aligned.
 */
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "cli/batch_run.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/work_folder.h"
#include "config/config_apply.h"
#include "config/config_folders.h"
#include "frontend/app_texts.h"
#include "platform/network_adapters.h"

namespace vistrel::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCommand = "config-apply";
constexpr const char* kStatusSection = "ApplyDlg";
// A fixed word, not from the language file, for rows that were cancelled before their job started.
constexpr const char* kNotAttempted = "Not attempted";

std::string ConfigApplyUsage() {
    return std::string(
               "usage: vistrel-cli config-apply (--mac MAC... | --all) --admin ID --password P\n"
               "         [--folder DIR] [--ipfilter] [--log FILE] [--credentials FILE] [--ipv4]\n"
               "         [--interface NAME]... [--passes N] [--json | --csv]\n"
               "Copies the configuration sets saved by config-extract in DIR (or below it)\n"
               "onto the selected cameras, each camera the set of its own model: the port\n"
               "settings, the camera control file and, with --ipfilter, the IP filter file,\n"
               "then the camera applies them and restarts its IP filter. DIR defaults to\n"
               "Nodaris/YYYYMMDD (today) in the user's data folder ($XDG_DATA_HOME or\n"
               "~/.local/share), created when missing. The file transfers are traced in FILE,\n"
               "by default Nodaris_auto_log.txt in the user's data folder; it is emptied first.\n"
               "A camera at 10.20.30.40, the factory address, is refused.\n"
               "The password may come from VISTREL_PASSWORD instead of --password.\n") +
           kBatchSelectionHelp +
           "Here the cameras are worked one after the other. A row's status is Success,\n"
           "NoData (no set of its model; the camera is not contacted), Fail,\n"
           "TransferFileFail, IpFilterTransferFileFail, ApplyFail or IpFilterApplyFail as\n"
           "the language file words them. An IP filter failure ends the run: the cameras\n"
           "after it show \"Not attempted\". JSON key \"set\": the folder of the set used.\n"
           "Exit status: 0 every camera took its set, 1 some failed or were not attempted,\n"
           "2 usage error or entries refused (nothing sent), 3 the KDSP client could not\n"
           "start, 4 no network interface with IPv4, or no sets can be loaded: DIR cannot\n"
           "be made or holds fewer than two files (LoadFail; nothing searched), 5 a camera\n"
           "was not found (nothing sent), 11 the log FILE cannot be created (nothing sent).\n";
}

// The dialog refuses to work on a list holding a camera at the factory address.
const SelectedCamera* CameraAtDefaultAddress(const std::vector<SelectedCamera>& cameras) {
    for (const SelectedCamera& camera : cameras) {
        // Compares the text form of each address and returns the first match, so the refusal names
        // only one camera.
        if (Ipv4ToText(camera.row.packet.info.ipAddress) == kDefaultCameraAddress) {
            return &camera;
        }
    }
    return nullptr;
}

// The log file named by --log, or the one in the user's data folder.
std::shared_ptr<ApplyLog> CreateLog(const CliArgs& args, std::string& error) {
    fs::path path;
    if (const auto given = args.Value("--log")) {
        path = *given;
    } else {
        // The default log sits in the user's data folder, which is created first; if that fails,
        // error holds the reason and null is returned.
        path = UserDataFolder() / kApplyLogName;
        if (!MakeFolder(UserDataFolder(), error)) {
            return nullptr;
        }
    }
    auto log = ApplyLog::Create(path);
    if (!log) {
        // A null log leads the caller to exit with kFileRefused, with nothing sent.
        error = path.string() + ": cannot be written";
    }
    return log;
}

// Three vectors kept parallel to the camera list: index i in each belongs to cameras[i].
struct ApplyRun {
    std::vector<BatchJob> jobs;
    std::vector<std::shared_ptr<ApplyResult>> results;
    std::vector<std::string> setFolders;  // empty for a camera without a set
};

ApplyRun PrepareRun(const std::vector<SelectedCamera>& cameras, const ConfigLoad& load,
                    const ApplyOptions& apply, const JobAccess& access) {
    ApplyRun run;
    for (const SelectedCamera& camera : cameras) {
        ConfigCamera config = ConfigCameraFrom(camera.row);
        const LoadedSet* set = FindConfigSet(load.sets, config.model);
        run.setFolders.push_back(set ? set->folder.string() : "");
        // Each job gets its own result object, shared between the job and this run.
        run.results.push_back(std::make_shared<ApplyResult>());
        // A camera whose model has no set still gets a job, given nullopt, so the jobs, results
        // and folders keep one entry per camera.
        run.jobs.push_back(MakeApplyJob(std::move(config),
                                        set ? std::optional<LoadedSet>(*set) : std::nullopt,
                                        camera.credential.adminId, camera.credential.password,
                                        apply, access, run.results.back()));
    }
    return run;
}

std::string ApplyStatusText(const RowResult& result, const CLangIni& lang) {
    // A row after an IP filter failure never started.
    if (result.statusKey.empty() && result.outcome == RowOutcome::kCancelled) {
        return kNotAttempted;
    }
    return DialogStatusText(kStatusSection, result, lang);
}

int RunJobs(const std::vector<SelectedCamera>& cameras, const ConfigLoad& load,
            const ApplyOptions& apply, const BatchOptions& options, const CLangIni& lang) {
    // One mutex for all jobs, passed by reference in JobAccess; it is local here so it outlives
    // RunCameraJobs.
    std::mutex tlsLock;
    const JobAccess access{tlsLock, RealClock(), nullptr, options.ipv4Only};
    ApplyRun run = PrepareRun(cameras, load, apply, access);
    const auto statusName = [&lang](const RowResult& result) {
        return ApplyStatusText(result, lang);
    };
    // OneAtATime makes the cameras run in sequence, so a failure can cancel the rows after it.
    const auto rows = RunCameraJobs(std::move(run.jobs), cameras, lang,
                                    BatchConcurrency::OneAtATime(), statusName);
    std::vector<BatchRowReport> reports;
    std::vector<RowVerdict> verdicts;
    // Assumes RunCameraJobs returns one row per camera, in the same order.
    for (size_t i = 0; i < cameras.size(); ++i) {
        reports.push_back(ReportRow(cameras[i].row, rows[i], lang));
        // Replaces the generic status with the apply-specific text, including "Not attempted".
        reports.back().status = statusName(rows[i]);
        reports.back().extra["set"] = run.setFolders[i];
        // Only a successful row counts as good; failed and cancelled rows both count against the
        // exit status that PrintBatchResults returns.
        verdicts.push_back({rows[i].outcome == RowOutcome::kSucceeded, false, false});
    }
    return PrintBatchResults(reports, verdicts, options.format);
}

std::optional<ConfigLoad> LoadSets(const CliArgs& args, const CLangIni& lang) {
    const fs::path folder = ChosenWorkFolder(args);
    std::string error;
    // Only the default dated folder is created; a folder given with --folder is used as it is, so
    // if it is missing, the load below fails.
    if (!args.Has("--folder") && !MakeFolder(folder, error)) {
        std::fprintf(stderr, "vistrel-cli %s: cannot use the folder %s\n", kCommand, error.c_str());
        return std::nullopt;
    }
    ConfigLoad load = LoadConfigSets(folder);
    // The LoadFail text comes from the apply dialog's section.
    if (!load.loaded) {
        std::fprintf(stderr, "vistrel-cli %s: %s: %s\n", kCommand, folder.c_str(),
                     LanguageText({kStatusSection, "LoadFail"}, lang).c_str());
        return std::nullopt;
    }
    // The count goes to stderr so that stdout holds only the report.
    std::fprintf(stderr, "%zu configuration %s loaded from %s\n", load.sets.size(),
                 load.sets.size() == 1 ? "set" : "sets", folder.c_str());
    return load;
}

}  // namespace

int RunConfigApplyCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args =
        CliArgs::Parse(argv, BatchFlags({"--ipfilter"}),
                       BatchValuedOptions({"--password", "--folder", "--log"}), error);
    // Help counts only when the words parsed without error.
    const bool help = args && args->Has("--help");
    const auto options = args && !help
                             ? ParseBatchOptions(*args, {"--password", "VISTREL_PASSWORD"}, error)
                             : std::nullopt;
    // The restore needs an admin ID; refused here rather than camera by camera.
    const bool adminGiven = options && (args->Has("--admin") || args->Has("--credentials"));
    if (options && !adminGiven) {
        error = "--admin or --credentials is required";
    }
    if (!adminGiven) {
        return UsageExit(kCommand, ConfigApplyUsage().c_str(), help, error);
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    const auto load = LoadSets(*args, lang);
    if (!load) {
        return kFolderUnusable;
    }
    int status = 0;
    // On failure, SearchAndSelect has already reported the problem and set the status to return.
    const auto cameras = SearchAndSelect(*options, lang, kCommand, status);
    if (!cameras) {
        return status;
    }
    if (const SelectedCamera* camera = CameraAtDefaultAddress(*cameras)) {
        std::fprintf(
            stderr, "vistrel-cli %s: camera %s: %s\nnothing was sent to any camera\n", kCommand,
            CameraName(camera->row).c_str(),
            FormatText(LanguageText({kStatusSection, "NotUseDefaultIP"}, lang), "21").c_str());
        return kBatchRefused;
    }
    // The log is created, and any file given with --log is emptied, only after the folder, search
    // and address checks have passed. ApplyRunState is one object shared by all jobs.
    ApplyOptions apply{args->Has("--ipfilter"), CreateLog(*args, error),
                       std::make_shared<ApplyRunState>()};
    if (!apply.log) {
        std::fprintf(stderr, "vistrel-cli %s: the log %s\nnothing was sent to any camera\n",
                     kCommand, error.c_str());
        return kFileRefused;
    }
    // Credentials are checked for every camera before any job starts; the first refusal stops the
    // run with nothing sent.
    for (const SelectedCamera& camera : *cameras) {
        const Credential& credential = camera.credential;
        if (const TextKey refusal =
                CheckApplyCredentials(credential.adminId, credential.password)) {
            PrintNamedRefusal(kCommand, camera, refusal, lang);
            return kBatchRefused;
        }
    }
    return RunJobs(*cameras, *load, apply, *options, lang);
}

}  // namespace vistrel::cli
