/*
 * Runs the change-password command. It parses the shared batch options with --old as the password
 * option, plus --new and --confirm, then searches and selects cameras and checks every row. Only
 * then does it run one password-change job per camera and print the report. Each job writes into
 * its own PasswordChangeResult, kept at its camera's index, and Report reads these after the run
 * for the confirmed column and the exit verdicts. No job is built until every row passes its
 * checks, so one refused entry means nothing is sent.
 */
#include <memory>
#include <mutex>
#include <string>

#include "access/camera_target.h"
#include "cli/batch_run.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "security/password_change.h"

namespace vistrel::cli {

namespace {

std::string ChangePasswordUsage() {
    return std::string(
               "usage: vistrel-cli change-password (--mac MAC... | --all) [--admin ID] --old P\n"
               "         --new P [--confirm P] [--credentials FILE] [--ipv4] [--interface "
               "NAME]...\n"
               "         [--passes N] [--json | --csv]\n"
               "Changes the administrator password of the selected cameras from --old to --new\n"
               "(--confirm defaults to --new) and reads an admin page with the new password to\n"
               "confirm it; the JSON key \"confirmed\" tells whether that worked. The password\n"
               "column of a credentials file is the old password.\n") +
           kBatchSelectionHelp + kBatchExitHelp +
           ",\n8 every camera took the new password but not every one confirmed it.\n";
}

struct NewPassword {
    std::string password;
    std::string confirmation;
};

// Without --confirm, the confirmation is the new password itself, so a mismatch is possible only
// when both are given.
std::optional<NewPassword> ParseNewPassword(const CliArgs& args, std::string& error) {
    const auto password = args.Value("--new");
    if (!password) {
        error = "--new is required";
        return std::nullopt;
    }
    return NewPassword{*password, args.Value("--confirm").value_or(*password)};
}

PasswordChangeEntry EntryFor(const SelectedCamera& camera, const NewPassword& next) {
    return {camera.credential.adminId, camera.credential.password, next.password,
            next.confirmation};
}

// The grid's cell rules first, as the dialog applies them while typing.
TextKey CheckRow(const PasswordChangeEntry& entry, const ServerInfo& camera) {
    // The ID is checked first, then all three passwords, then CheckPasswordChangeRow's rule for
    // this camera; the first refusal wins.
    if (const TextKey refusal = CheckIdCell(entry.adminId)) {
        return refusal;
    }
    if (const TextKey refusal =
            CheckPasswordCells({entry.oldPassword, entry.newPassword, entry.confirmPassword})) {
        return refusal;
    }
    return CheckPasswordChangeRow(entry, camera);
}

struct PasswordRun {
    std::vector<BatchJob> jobs;
    std::vector<std::shared_ptr<PasswordChangeResult>> results;
};

// Every row checked before any job exists; none when one is refused.
std::optional<PasswordRun> PrepareRun(const std::vector<SelectedCamera>& cameras,
                                      const NewPassword& next, const JobAccess& access,
                                      const CLangIni& lang) {
    PasswordRun run;
    for (const SelectedCamera& camera : cameras) {
        const PasswordChangeEntry entry = EntryFor(camera, next);
        if (const TextKey refusal = CheckRow(entry, camera.row.packet.info)) {
            PrintRefusal("change-password", camera, refusal, lang);
            return std::nullopt;
        }
        // The job and Report share each result. Index i of results matches camera i, and Report
        // relies on that pairing.
        run.results.push_back(std::make_shared<PasswordChangeResult>());
        run.jobs.push_back(
            MakePasswordChangeJob(CgiCameraFrom(camera.row), entry, access, run.results.back()));
    }
    return run;
}

int Report(const std::vector<SelectedCamera>& cameras, const std::vector<RowResult>& rows,
           const PasswordRun& run, OutputFormat format, const CLangIni& lang) {
    std::vector<BatchRowReport> reports;
    std::vector<RowVerdict> verdicts;
    for (size_t i = 0; i < cameras.size(); ++i) {
        const PasswordChangeResult& result = *run.results[i];
        // confirmed is recorded for failed rows too, but it affects the exit status only for rows
        // that succeeded.
        const bool confirmed = result.confirmation == PasswordConfirmation::kConfirmed;
        const bool succeeded = rows[i].outcome == RowOutcome::kSucceeded;
        reports.push_back(ReportRow(cameras[i].row, rows[i], lang));
        reports.back().extra["confirmed"] = confirmed;
        // A failure whose old password was refused counts toward status 7. A success without
        // confirmation gives 8 unless some row failed: two successes with one confirmed give 8.
        verdicts.push_back({succeeded, result.oldPasswordRefused, succeeded && !confirmed});
    }
    return PrintBatchResults(reports, verdicts, format);
}

}  // namespace

int RunChangePasswordCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(argv, BatchFlags({}),
                                     BatchValuedOptions({"--old", "--new", "--confirm"}), error);
    // --help counts only when the arguments parsed; a parse error goes to the usage exit with its
    // message.
    const bool help = args && args->Has("--help");
    const auto options =
        args && !help ? ParseBatchOptions(*args, PasswordOption{"--old"}, error) : std::nullopt;
    const auto next = options ? ParseNewPassword(*args, error) : std::nullopt;
    if (!next) {
        return UsageExit("change-password", ChangePasswordUsage().c_str(), help, error);
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    int status = 0;
    const auto cameras = SearchAndSelect(*options, lang, "change-password", status);
    if (!cameras) {
        return status;
    }
    std::mutex tlsLock;
    // One TLS mutex is shared by every job through JobAccess. It lives until this function
    // returns, which is after RunCameraJobs has waited for every job.
    const JobAccess access{tlsLock, RealClock(), nullptr, options->ipv4Only};
    auto run = PrepareRun(*cameras, *next, access, lang);
    if (!run) {
        // A refused entry exits 2, and PrepareRun has already printed the camera and message.
        return kBatchRefused;
    }
    // Uses the defaults: all cameras at once, the dialog's status names and one stderr line per
    // finished camera.
    const auto rows = RunCameraJobs(std::move(run->jobs), *cameras, lang);
    return Report(*cameras, rows, *run, options->format, lang);
}

}  // namespace vistrel::cli
