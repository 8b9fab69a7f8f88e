/*
 * Implements config-extract, which saves one configuration set per camera model among the selected
 * cameras. The output folder is created and checked for writing before the language file is loaded
 * or any camera is searched. The selection is then reduced to the first camera of each model, each
 * chosen camera's password is checked, and extraction jobs run one at a time. Each job fills a
 * shared result object that the report reads afterwards to list the files written.
 */
#include <memory>
#include <mutex>
#include <string>

#include "cli/batch_run.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/work_folder.h"
#include "config/config_extraction.h"

namespace vistrel::cli {

namespace {

constexpr const char* kCommand = "config-extract";
constexpr const char* kStatusSection = "ExtractionDlg";

std::string ConfigExtractUsage() {
    return std::string(
               "usage: vistrel-cli config-extract (--mac MAC... | --all) [--admin ID] --password "
               "P\n"
               "         [--folder DIR] [--ipfilter] [--credentials FILE] [--ipv4]\n"
               "         [--interface NAME]... [--passes N] [--json | --csv]\n"
               "Saves the configuration of each camera model among the selected cameras, read\n"
               "from the first selected camera of that model with its own credentials: the\n"
               "port settings, the camera control file and, with --ipfilter, the IP filter\n"
               "file, written to DIR/MODEL/ (MODEL.bin, MODEL_cfg.bin, syipfilter.conf).\n"
               "DIR defaults to Nodaris/YYYYMMDD (today) in the user's data folder\n"
               "($XDG_DATA_HOME or ~/.local/share); it is created. A model's files replace\n"
               "its older set only once all of them were written.\n"
               "The password may come from VISTREL_PASSWORD instead of --password.\n") +
           kBatchSelectionHelp +
           "Here the models are read one after the other, a row per model. Its status is\n"
           "ExtractionEnd, ExtractionFail, NotSupportTo (firmware too old), NotSupport or\n"
           "NotSupportModel as the language file words them, and its JSON key \"files\"\n"
           "lists the files written.\n"
           "Exit status: 0 every model was saved, 1 some failed, 2 usage error or entries\n"
           "refused (nothing sent), 3 the KDSP client could not start, 4 no network\n"
           "interface with IPv4, or DIR cannot be made or is not a folder (nothing sent),\n"
           "5 a camera was not found (nothing sent), 11 no file can be created in DIR\n"
           "(nothing sent).\n";
}

// Keeps a selected camera and its configuration view together, so the job and the report row
// describe the same camera.
struct ModelRow {
    SelectedCamera camera;
    ConfigCamera config;
};

// The first selected camera of each model, in the order the models appear.
std::vector<ModelRow> ModelRows(const std::vector<SelectedCamera>& cameras) {
    // configs stays parallel to cameras, so each index from FirstCameraOfEachModel addresses both
    // lists.
    std::vector<ConfigCamera> configs;
    for (const SelectedCamera& camera : cameras) {
        configs.push_back(ConfigCameraFrom(camera.row));
    }
    std::vector<ModelRow> rows;
    for (const size_t index : FirstCameraOfEachModel(configs)) {
        rows.push_back({cameras[index], configs[index]});
    }
    return rows;
}

nlohmann::ordered_json FileList(const ExtractionResult& result) {
    auto files = nlohmann::ordered_json::array();
    // Lists only the files the job recorded, as path strings.
    for (const auto& path : result.files) {
        files.push_back(path.string());
    }
    return files;
}

int RunJobs(const std::vector<ModelRow>& models, const ExtractionOptions& extraction,
            const BatchOptions& options, const CLangIni& lang) {
    // One mutex shared by all jobs through JobAccess; it must outlive RunCameraJobs.
    std::mutex tlsLock;
    const JobAccess access{tlsLock, RealClock(), nullptr, options.ipv4Only};
    std::vector<SelectedCamera> cameras;
    std::vector<BatchJob> jobs;
    std::vector<std::shared_ptr<ExtractionResult>> results;
    for (const ModelRow& model : models) {
        cameras.push_back(model.camera);
        results.push_back(std::make_shared<ExtractionResult>());
        // One job per model, using the credentials of that model's first camera.
        jobs.push_back(MakeExtractionJob(model.config, model.camera.credential.adminId,
                                         model.camera.credential.password, extraction, access,
                                         results.back()));
    }
    const auto statusName = [&lang](const RowResult& result) {
        return DialogStatusText(kStatusSection, result, lang);
    };
    // Models are read in sequence; rows come back in the order of cameras.
    const auto rows =
        RunCameraJobs(std::move(jobs), cameras, lang, BatchConcurrency::OneAtATime(), statusName);
    std::vector<BatchRowReport> reports;
    std::vector<RowVerdict> verdicts;
    for (size_t i = 0; i < cameras.size(); ++i) {
        reports.push_back(ReportRow(cameras[i].row, rows[i], lang));
        reports.back().status = statusName(rows[i]);
        // Read after RunCameraJobs has returned, once the job has filled its result.
        reports.back().extra["files"] = FileList(*results[i]);
        // Only a successful row counts as good for the exit status.
        verdicts.push_back({rows[i].outcome == RowOutcome::kSucceeded, false, false});
    }
    return PrintBatchResults(reports, verdicts, options.format);
}

}  // namespace

int RunConfigExtractCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(argv, BatchFlags({"--ipfilter"}),
                                     BatchValuedOptions({"--password", "--folder"}), error);
    const bool help = args && args->Has("--help");
    const auto options = args && !help
                             ? ParseBatchOptions(*args, {"--password", "VISTREL_PASSWORD"}, error)
                             : std::nullopt;
    if (!options) {
        return UsageExit(kCommand, ConfigExtractUsage().c_str(), help, error);
    }
    // The folder is the one given with --folder or the dated default; unlike config-apply, it is
    // created in both cases.
    const ExtractionOptions extraction{ChosenWorkFolder(*args), args->Has("--ipfilter")};
    if (!MakeFolder(extraction.folder, error)) {
        std::fprintf(stderr, "vistrel-cli %s: cannot use the folder %s\n", kCommand, error.c_str());
        return kFolderUnusable;
    }
    // Checked before the search, so a folder that cannot take files exits with 11 and no camera is
    // contacted.
    if (!FolderTakesFiles(extraction.folder, error)) {
        std::fprintf(stderr, "vistrel-cli %s: cannot write in %s\n", kCommand, error.c_str());
        return kFileRefused;
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    int status = 0;
    const auto cameras = SearchAndSelect(*options, lang, kCommand, status);
    if (!cameras) {
        return status;
    }
    const auto models = ModelRows(*cameras);
    for (const ModelRow& model : models) {
        // Only the password of each model's chosen camera is checked, since the other cameras of
        // that model are not contacted.
        if (const TextKey refusal = CheckExtractionPassword(model.camera.credential.password)) {
            PrintNamedRefusal(kCommand, model.camera, refusal, lang);
            return kBatchRefused;
        }
    }
    // Goes to stderr so that stdout holds only the report.
    std::fprintf(stderr, "saving %zu %s into %s\n", models.size(),
                 models.size() == 1 ? "model" : "models", extraction.folder.c_str());
    return RunJobs(models, extraction, *options, lang);
}

}  // namespace vistrel::cli
