/*
 * Runs the send-cgi command. It parses the batch options and the --path text, and refuses a bad
 * path before any search. It then searches and selects cameras, checks each camera's login cells,
 * and only then sends the same request to all of them at once. Jobs, results, run rows and reports
 * are filled in camera order, so index i means the same camera in each. The HTTP status each job
 * writes into its shared result feeds the report's httpStatus field and the password-refused
 * verdict.
 */
#include <memory>
#include <mutex>
#include <string>

#include "cli/batch_run.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "config/custom_cgi.h"

namespace vistrel::cli {

namespace {

constexpr const char* kCommand = "send-cgi";
constexpr const char* kStatusSection = "SendCgiDlg";
// An answer with this status marks the camera's verdict as a refused password.
constexpr int kUnauthorized = 401;

// The first literal is wrapped in std::string so the shared selection and exit help texts can be
// appended with +.
std::string SendCgiUsage() {
    return std::string(
               "usage: vistrel-cli send-cgi (--mac MAC... | --all) [--admin ID] --password P\n"
               "         --path TEXT [--credentials FILE] [--ipv4] [--interface NAME]...\n"
               "         [--passes N] [--json | --csv]\n"
               "Sends one request to every selected camera: TEXT is the part of the address\n"
               "after the camera's host (a CGI with its query, /cgi-bin/x.cgi?a=1), sent as\n"
               "typed, blanks and \"%\" included. It must not be empty, longer than 1023\n"
               "characters or hold control characters; that is refused before the search.\n"
               "A camera answering 200 or 204 is OK; whether it did what was asked shows\n"
               "only on the camera. JSON key \"httpStatus\": the answer's status code (0 for\n"
               "none). The password may come from VISTREL_PASSWORD instead of --password.\n") +
           kBatchSelectionHelp + kBatchExitHelp + ".\n";
}

// The grid's cell rules first, as the dialog applies them while typing.
TextKey CheckRow(const SelectedCamera& camera) {
    // The checks run in a fixed order and the first refusal wins: the admin ID cell, then the
    // password cell, then the custom CGI row rule, which also sees the camera's info. A TextKey
    // that tests false means the row is accepted.
    const Credential& credential = camera.credential;
    if (const TextKey refusal = CheckIdCell(credential.adminId)) {
        return refusal;
    }
    if (const TextKey refusal = CheckPasswordCells({credential.password})) {
        return refusal;
    }
    return CheckCustomCgiRow(credential.adminId, credential.password, camera.row.packet.info);
}

int RunJobs(const std::vector<SelectedCamera>& cameras, const std::string& path,
            const BatchOptions& options, const CLangIni& lang) {
    // One lock reaches every job through JobAccess. Because it is a local, no job may still use it
    // once RunCameraJobs has returned and this function goes on.
    std::mutex tlsLock;
    const JobAccess access{tlsLock, RealClock(), nullptr, options.ipv4Only};
    std::vector<BatchJob> jobs;
    // Each job gets its own result object, shared with the job and read back by the same index
    // after the run.
    std::vector<std::shared_ptr<CustomCgiResult>> results;
    for (const SelectedCamera& camera : cameras) {
        results.push_back(std::make_shared<CustomCgiResult>());
        jobs.push_back(MakeCustomCgiJob(CgiCameraFrom(camera.row), camera.credential.adminId,
                                        camera.credential.password, path, access, results.back()));
    }
    // Status texts come from the dialog's SendCgiDlg section, both while the jobs run and in the
    // final report.
    const auto statusName = [&lang](const RowResult& result) {
        return DialogStatusText(kStatusSection, result, lang);
    };
    const auto rows =
        RunCameraJobs(std::move(jobs), cameras, lang, BatchConcurrency::AllAtOnce(), statusName);
    std::vector<BatchRowReport> reports;
    std::vector<RowVerdict> verdicts;
    for (size_t i = 0; i < cameras.size(); ++i) {
        reports.push_back(ReportRow(cameras[i].row, rows[i], lang));
        reports.back().status = statusName(rows[i]);
        reports.back().extra["httpStatus"] = results[i]->status;
        // The verdict counts as succeeded when the run row succeeded, and as a refused password
        // when the camera answered 401; the third flag stays false.
        verdicts.push_back({rows[i].outcome == RowOutcome::kSucceeded,
                            results[i]->status == kUnauthorized, false});
    }
    return PrintBatchResults(reports, verdicts, options.format);
}

}  // namespace

int RunSendCgiCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args =
        CliArgs::Parse(argv, BatchFlags({}), BatchValuedOptions({"--password", "--path"}), error);
    // Each step runs only when the one before it succeeded, so error keeps the first failure. Any
    // case without a path, --help included, ends in UsageExit.
    const bool help = args && args->Has("--help");
    const auto options = args && !help
                             ? ParseBatchOptions(*args, {"--password", "VISTREL_PASSWORD"}, error)
                             : std::nullopt;
    const auto path = options ? args->Value("--path") : std::nullopt;
    if (options && !path) {
        error = "--path is required";
    }
    if (!path) {
        return UsageExit(kCommand, SendCgiUsage().c_str(), help, error);
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    // The path is checked before the search, so a bad one sends nothing. The language is loaded
    // first because the refusal is printed in it.
    if (const TextKey refusal = CheckCustomCgiText(*path)) {
        std::fprintf(stderr, "vistrel-cli %s: --path: %s\nnothing was sent to any camera\n",
                     kCommand, LanguageText(refusal, lang).c_str());
        return kBatchRefused;
    }
    int status = 0;
    const auto cameras = SearchAndSelect(*options, lang, kCommand, status);
    if (!cameras) {
        return status;
    }
    // All cameras are checked before any job is made, so one refused row stops the whole batch.
    for (const SelectedCamera& camera : *cameras) {
        if (const TextKey refusal = CheckRow(camera)) {
            PrintRefusal(kCommand, camera, refusal, lang);
            return kBatchRefused;
        }
    }
    return RunJobs(*cameras, *path, *options, lang);
}

}  // namespace vistrel::cli
