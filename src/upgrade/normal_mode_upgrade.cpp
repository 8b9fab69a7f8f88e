/*
 * Runs the normal-mode firmware upgrade of one camera row. NormalModeUpgrade builds a
 * NormalSequence whose Run checks the camera, prepares it, uploads and applies each component file
 * in turn, saves or clears settings, runs the finishing its family needs, then restarts and
 * confirms. The family letter from the check picks which steps run, and the first failure stops
 * the run with the row's status set. value_ and pageCounter_ are shared by every poll, while
 * completed_ and away_ record how polling ended for ConfirmAndFinish.
 */
#include "upgrade/normal_mode_upgrade.h"

#include <charconv>

#include "upgrade/firmware_files.h"
#include "upgrade/upgrade_pages.h"

namespace vistrel {

namespace {

using std::chrono::seconds;

// Families with a known finishing.
constexpr std::string_view kFinishedFamilies = "bgchjomapPfuUvVtT";
// Families whose component files need no flash change.
constexpr std::string_view kNoFlashChangeFamilies = "hcjomapPfuUvVtT";
// Families that keep their SNMP files.
constexpr std::string_view kSnmpFamilies = "uUvV";
// Families restarted during their finishing already. P and f are restarted
// there too but are not in the set, so the final step restarts them again.
constexpr std::string_view kRestartedFamilies = "ghjmapvVtT";

bool In(std::string_view families, char family) {
    return families.find(family) != std::string_view::npos;
}

// The number a progress page gave, blanks around it ignored.
std::optional<int> ProgressNumber(std::string_view value) {
    const std::string text = WithoutBlanks(value);
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole trimmed text must be a number: " 95 " gives 95, while "95%" and "" give nothing.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return number;
}

bool ProgressDone(std::string_view value) {
    const auto number = ProgressNumber(value);
    // 89 is not done and 90 is; text that is not a number never is.
    return number && *number >= 90;
}

// How the finishing phase left the camera.
enum class Finishing {
    kFailed,     // the row has its status
    kToFinal,    // go on with the restart step
    kRestarted,  // the family's own ending: confirm with its status
};

// Holds one row's upgrade state across its steps; each step either goes on or sets the row's
// failure status and stops the run.
class NormalSequence {
  public:
    NormalSequence(UpgradeSession& session, const UpgradeOptions& options, TransferGate& gate,
                   UpgradeRow& row, UpgradeResult& result)
        : session_(session), options_(options), gate_(gate), row_(row), result_(result) {}

    bool Run();

  private:
    bool Prepare();
    bool Transfer(const ComponentFile& file, const std::vector<std::string>& listing);
    bool Settings();
    Finishing Finish();
    Finishing FinishOFamily();
    Finishing FinishRebootingFamily(bool pauseBeforePoll);
    Finishing FinishTFamily();
    Finishing FinishBFamily();
    Finishing FinishCFamily();
    bool FinalStep();
    bool Confirm(bool noReboot, const char* successKey);

    // A progress poll; a failure asks whether the camera is restarting. false
    // ends the sequence with the status of the failing request.
    bool Poll(bool quiet, seconds pauseBeforeCheck = seconds(0));
    bool CheckRestarting(const RequestResult& failed, seconds pauseBeforeCheck);
    // Polls the progress, pause apart, until it reaches its end or the
    // rounds run out (completed_ tells which); false when a poll failed.
    bool PollUntilDone(seconds pause);
    void ShowPolledProgress();
    bool ClearOrSaveNetwork();
    void Command(const CameraCommand& command, seconds pause = seconds(0));
    void Log(const std::string& line) const;

    UpgradeSession& session_;
    const UpgradeOptions& options_;
    TransferGate& gate_;
    UpgradeRow& row_;
    UpgradeResult& result_;
    // Set from the check result in Run before any camera command.
    char family_ = 0;
    // Raised twice per transfer: the first file shows 20 at upload, then 20 and 30; the second
    // shows 20 again, then 40 and 50.
    int step_ = 1;
    int pageCounter_ = 0;
    // Never reset, so quiet retries are counted over the whole finishing, not per round.
    int quietRetries_ = 0;
    std::string value_;
    // The camera's own progress reached its end (not a loop that ran out).
    bool completed_ = true;
    // It stopped answering after its restart was asked; polling it is over.
    bool away_ = false;
};

void NormalSequence::Log(const std::string& line) const {
    LogTransfer(options_, line);
}

bool NormalSequence::PollUntilDone(seconds pause) {
    // Cleared first, so a loop ended by cancellation or by running out of rounds reports an
    // incomplete finish while still returning true.
    completed_ = false;
    for (int round = 0; round < kFinishingRounds && !session_.Cancelled(); ++round) {
        if (!Poll(false)) {
            return false;
        }
        ShowPolledProgress();
        if (ProgressDone(value_)) {
            completed_ = true;
            return true;
        }
        session_.Wait(pause);
    }
    return true;
}

void NormalSequence::Command(const CameraCommand& command, seconds pause) {
    session_.RunCameraCommand(command);
    // Command ignores the command's result; these steps are best effort.
    if (pause.count() > 0) {
        session_.Wait(pause);
    }
}

bool NormalSequence::Run() {
    // Version, family and files are recorded before the outcome test, so a failed check still
    // reports them.
    FirmwareCheckResult check = CheckNormalMode(session_, options_, row_);
    result_.versionBefore = check.serverInfoVersion;
    result_.family = check.version.family;
    result_.files = check.files;
    if (check.outcome != RowOutcome::kSucceeded) {
        return row_.Fail(check.statusKey, check.detail);
    }
    family_ = *check.version.family;
    if (!Prepare()) {
        return false;
    }
    const std::vector<std::string> listing = ListFirmwareFolder(options_.firmwareFolder);
    for (const ComponentFile& file : check.files) {
        if (!Transfer(file, listing)) {
            return false;
        }
    }
    // Only families with a known finishing save or clear settings here; every other family reaches
    // Finish's default and goes straight to FinalStep.
    if (In(kFinishedFamilies, family_) && !Settings()) {
        return false;
    }
    switch (Finish()) {
        case Finishing::kFailed:
            return false;
        case Finishing::kRestarted:
            // A family that restarted itself skips FinalStep and confirms at once, with the
            // clear-settings key when clearCfg is set.
            return Confirm(false, options_.clearCfg ? "ClearcfgUpdate" : "UpgradeSuccess");
        case Finishing::kToFinal:
            break;
    }
    return FinalStep();
}

bool NormalSequence::Prepare() {
    row_.Progress(5);
    if (!session_.RunCameraCommand(kStopWebServer).ok) {
        return row_.Fail("PrepareWorkFail");
    }
    row_.Progress(10);
    // Only families without a known finishing release their flash areas.
    if (!In(kFinishedFamilies, family_) && !session_.ReleaseFlashAreas().ok) {
        return row_.Fail("PrepareWorkFail");
    }
    Command(kClearUpdateState);
    Command(kRemovePackages, kCleanupPause);
    Command(kRemoveUpdateLeftovers, kCleanupPause);
    // u, U, v and V keep their SNMP files and also their web package.
    if (!In(kSnmpFamilies, family_)) {
        Command(kRemoveSnmpFiles, kCleanupPause);
        Command(kRemoveSnmpData, kCleanupPause);
        Command(kRemoveWebPackage, kCleanupPause);
    }
    row_.Progress(15);
    return true;
}

bool NormalSequence::Transfer(const ComponentFile& file, const std::vector<std::string>& listing) {
    const ComponentMatch match = MatchComponentFile(family_, file.component, listing);
    // Support is tested before the file name, so a 'u' component with no file is reported as
    // NotSupport, not FileCheck.
    if (!match.supported) {
        return row_.Fail("NotSupport", file.component);
    }
    if (match.fileName.empty()) {
        return row_.Fail("FileCheck", file.component);
    }
    const auto path = FirmwarePath(options_.firmwareFolder, match.fileName);
    Log("Upload Start Path: " + path.string() + " \r\n");
    static const CancelToken kNeverCancelled;
    // kNeverCancelled gives Acquire a token to watch when the context carries none.
    const CancelToken& cancel =
        session_.context().cancel != nullptr ? *session_.context().cancel : kNeverCancelled;
    RequestResult upload;
    {
        // The slot lives only for this block: the gate is released once the upload returns, before
        // the flash change and its pause.
        auto slot = gate_.Acquire(cancel, [this] { row_.Status("WaitTransfer"); });
        if (!slot) {
            // Failing to get a slot reports TransferFileFail with no file name.
            return row_.Fail("TransferFileFail");
        }
        row_.Status("TransferFile", match.displayName);
        row_.Progress(20);
        upload = session_.UploadFirmwareFile(path, kNormalUploadTimeoutSec);
    }
    if (!upload.ok) {
        return row_.Fail("TransferFileFail", match.fileName);
    }
    Log("Upload End \r\n");
    row_.Status("TransferFileComplete");
    row_.Progress(10 * ++step_);
    row_.Status("ChangeFirmwareProgress");
    // Families b and g, and those without a known finishing, write the file to flash here.
    if (!In(kNoFlashChangeFamilies, family_)) {
        if (!session_.ChangeFlash(family_, match.target, match.fileName).ok) {
            return row_.Fail("ChangeFileFail", match.fileName);
        }
        session_.Wait(kFlashPause);
    }
    row_.Progress(10 * ++step_);
    return true;
}

bool NormalSequence::ClearOrSaveNetwork() {
    // clearCfg wins when both options are set.
    if (options_.clearCfg) {
        row_.Status("ClearcfgStart");
        if (!session_.RunCameraCommand(kClearSettings).ok) {
            return row_.Fail("ClearcfgFailed");
        }
    } else if (options_.nconfSave) {
        row_.Status("NconfsaveStart");
        if (!session_.RunCameraCommand(kSaveNetworkSettings).ok) {
            return row_.Fail("NconfsaveFailed");
        }
    }
    return true;
}

bool NormalSequence::Settings() {
    if (!options_.clearCfg && !options_.nconfSave) {
        Command(kSaveSettings);
    }
    // u and U skip this here; FinishOFamily does it after their polling.
    if (family_ != 'u' && family_ != 'U' && !ClearOrSaveNetwork()) {
        return false;
    }
    session_.Wait(kSettingsPause);
    return true;
}

bool NormalSequence::CheckRestarting(const RequestResult& failed, seconds pauseBeforeCheck) {
    if (pauseBeforeCheck.count() > 0) {
        session_.Wait(pauseBeforeCheck);
    }
    // A failed poll is forgiven when the reboot check answers.
    const RequestResult check = session_.CheckUpgradeReboot();
    if (check.ok) {
        return true;
    }
    // Gone silent after its restart was asked: the confirmation waits for it.
    if (session_.RestartAsked() && session_.LastUnanswered()) {
        away_ = true;
        completed_ = false;
        return true;
    }
    // The reboot check's status is preferred; the poll's is used when the check gave none.
    return row_.Fail(check.statusKey.empty() ? failed.statusKey : check.statusKey);
}

bool NormalSequence::Poll(bool quiet, seconds pauseBeforeCheck) {
    const RequestResult poll = session_.PollUpgradeProgress(pageCounter_, quiet, value_);
    return poll.ok || CheckRestarting(poll, pauseBeforeCheck);
}

void NormalSequence::ShowPolledProgress() {
    // Text that is not a number leaves the progress where it was.
    if (const auto number = ProgressNumber(value_)) {
        row_.Progress(*number);
    }
}

Finishing NormalSequence::Finish() {
    switch (family_) {
        case 'b':
            return FinishBFamily();
        case 'c':
            return FinishCFamily();
        case 't':
        case 'T':
            return FinishTFamily();
        case 'o':
        case 'u':
        case 'U':
            return FinishOFamily();
        case 'a':
        case 'p':
        case 'P':
        case 'f':
        case 'v':
        case 'V':
            return FinishRebootingFamily(true);
        case 'g':
        case 'h':
        case 'j':
        case 'm':
            return FinishRebootingFamily(false);
        default:
            return Finishing::kToFinal;
    }
}

Finishing NormalSequence::FinishBFamily() {
    Command(kPostUpdateScript, kScriptPause);
    completed_ = false;
    // Family b polls the update status every 4 s until it reads "0"; running out of rounds or
    // cancelling still goes on to FinalStep, with completed_ false.
    for (int round = 0; round < kFinishingRounds && !session_.Cancelled(); ++round) {
        const RequestResult poll = session_.PollUpdateStatus(pageCounter_, value_);
        if (!poll.ok && !CheckRestarting(poll, seconds(0))) {
            return Finishing::kFailed;
        }
        if (WithoutBlanks(value_) == "0") {
            completed_ = true;
            break;
        }
        session_.Wait(seconds(4));
    }
    session_.SyncStorage();
    session_.Wait(kScriptPause);
    return Finishing::kToFinal;
}

Finishing NormalSequence::FinishCFamily() {
    Command(kWebUpdateScript, kScriptPause);
    if (!Poll(false)) {
        return Finishing::kFailed;
    }
    // An empty first reading fails the row with ChangeFileFail.
    if (value_.empty()) {
        row_.Fail("ChangeFileFail");
        return Finishing::kFailed;
    }
    ShowPolledProgress();
    if (!PollUntilDone(seconds(4))) {
        return Finishing::kFailed;
    }
    session_.SyncStorage();
    session_.Wait(kScriptPause);
    return Finishing::kToFinal;
}

Finishing NormalSequence::FinishTFamily() {
    Command(kPostUpdateScript, kScriptPause);
    if (!Poll(false)) {
        return Finishing::kFailed;
    }
    // Family t polls once, waits 20 s and asks for the restart without polling for the progress
    // end.
    session_.Wait(seconds(20));
    if (value_.empty()) {
        row_.Fail("ChangeFileFail");
        return Finishing::kFailed;
    }
    session_.RequestReboot();
    ShowPolledProgress();
    // Clearing, when asked, follows the restart request; either way Run confirms without
    // FinalStep.
    if (options_.clearCfg) {
        if (!session_.RunCameraCommand(kClearSettings).ok) {
            row_.Fail("ClearcfgFailed");
            return Finishing::kFailed;
        }
        session_.Wait(kClearSettingsPause);
    }
    return Finishing::kRestarted;
}

// Families o, u and U: poll until 90 or more, then the settings switch.
Finishing NormalSequence::FinishOFamily() {
    Command(kPostUpdateScript, kScriptPause);
    // This first poll pauses 10 s before its restart check; the polls of PollUntilDone check at
    // once.
    if (!Poll(false, seconds(10))) {
        return Finishing::kFailed;
    }
    if (value_.empty()) {
        row_.Fail("ChangeFileFail");
        return Finishing::kFailed;
    }
    ShowPolledProgress();
    if (!PollUntilDone(kScriptPause)) {
        return Finishing::kFailed;
    }
    // Reached after the progress ended or the rounds ran out; a failed poll has already returned
    // above.
    if (!ClearOrSaveNetwork()) {
        return Finishing::kFailed;
    }
    session_.Wait(kSettingsPause);
    return Finishing::kToFinal;
}

// Families restarted by a request after their first poll, then followed by
// quiet polls: a/p/P/f/v/V pause before every poll (and before a retry),
// g/h/j/m retry at once and pause after a poll.
Finishing NormalSequence::FinishRebootingFamily(bool pauseBeforePoll) {
    Command(kPostUpdateScript, kScriptPause);
    if (!Poll(false, pauseBeforePoll ? seconds(10) : seconds(0))) {
        return Finishing::kFailed;
    }
    const bool clearNow = options_.clearCfg;
    if (value_.empty()) {
        row_.Fail("ChangeFileFail");
        return Finishing::kFailed;
    }
    session_.RequestReboot();
    // With clearCfg, a/p/P/f/v/V confirm straight after the restart request, relying on the
    // clearing Settings did; g/h/j/m send the clear command after it.
    if (clearNow && pauseBeforePoll) {
        return Finishing::kRestarted;
    }
    if (pauseBeforePoll) {
        row_.Status("ChangeFirmwareProgress");
    }
    ShowPolledProgress();
    if (clearNow) {
        if (!session_.RunCameraCommand(kClearSettings).ok) {
            row_.Fail("ClearcfgFailed");
            return Finishing::kFailed;
        }
        session_.Wait(kClearSettingsPause);
        return Finishing::kRestarted;
    }
    completed_ = false;
    // Each round retries a failed quiet poll until quietRetries_ exceeds kQuietRetries, so
    // kQuietRetries + 1 retries are spent over all rounds; after that a failing poll goes straight
    // to the restart check.
    for (int round = 0; round < kFinishingRounds && !session_.Cancelled(); ++round) {
        RequestResult poll;
        for (;;) {
            if (pauseBeforePoll) {
                session_.Wait(kScriptPause);
            }
            poll = session_.PollUpgradeProgress(pageCounter_, true, value_);
            if (poll.ok || quietRetries_ > kQuietRetries || session_.Cancelled()) {
                break;
            }
            ++quietRetries_;
        }
        if (!poll.ok && !CheckRestarting(poll, seconds(0))) {
            return Finishing::kFailed;
        }
        // A camera gone silent after the restart request ends polling; completed_ is already
        // false.
        if (away_) {
            break;
        }
        ShowPolledProgress();
        if (ProgressDone(value_)) {
            completed_ = true;
            break;
        }
        if (!pauseBeforePoll) {
            session_.Wait(kScriptPause);
        }
    }
    session_.Wait(kScriptPause);
    return Finishing::kToFinal;
}

bool NormalSequence::FinalStep() {
    // With noReboot no restart is asked here, even for families that did not restart during
    // finishing.
    if (options_.noReboot) {
        return Confirm(true, "CompleteChangeFirmware");
    }
    // b, c, o, u, U and families without a known finishing get their restart request here.
    if (!In(kRestartedFamilies, family_)) {
        session_.RequestReboot();
    }
    session_.Wait(kRestartPause);
    return Confirm(false, "UpgradeSuccess");
}

bool NormalSequence::Confirm(bool noReboot, const char* successKey) {
    // completed_ tells ConfirmAndFinish whether the camera's own progress reached its end.
    return ConfirmAndFinish(session_, {result_.versionBefore, completed_, noReboot}, successKey,
                            row_, result_);
}

}  // namespace

bool NormalModeUpgrade(UpgradeSession& session, const UpgradeOptions& options, TransferGate& gate,
                       UpgradeRow& row, UpgradeResult& result) {
    // Set before Run, so the mode holds even when the check fails.
    result.mode = UpgradeMode::kNormal;
    // A fresh sequence per call, so step, counters and flags never carry over between rows.
    return NormalSequence(session, options, gate, row, result).Run();
}

}  // namespace vistrel
