/*
 * Runs the update-mode upgrade once CheckUpdateMode has found its single file: stop the stream,
 * switch to update mode, upload, write the local flash, then poll the status before the restart
 * and ConfirmAndFinish. Each failing step ends the row through row.Fail with its own status key
 * and returns false. FollowUpdateStatus's answer becomes the confirmation's finishingCompleted
 * flag. Running out of rounds therefore still leads to confirmation, only with the finishing
 * marked incomplete.
 */
#include "upgrade/update_mode_upgrade.h"

#include "upgrade/firmware_files.h"
#include "upgrade/normal_mode_upgrade.h"
#include "upgrade/upgrade_pages.h"

namespace vistrel {

namespace {

// Follows the update status until it reads "0". Empty when a poll and the
// restart check both failed (the row has the status); otherwise whether the
// status came rather than the rounds running out.
std::optional<bool> FollowUpdateStatus(UpgradeSession& session, UpgradeRow& row) {
    int pageCounter = 0;
    std::string value;
    for (int round = 0; round < kFinishingRounds && !session.Cancelled(); ++round) {
        const RequestResult poll = session.PollUpdateStatus(pageCounter, value);
        if (!poll.ok) {
            // A failed poll does not end the loop as long as CheckUpgradeReboot succeeds; only
            // when both fail is the row failed.
            const RequestResult check = session.CheckUpgradeReboot();
            if (!check.ok) {
                // The reboot check's own status key is used; when it is empty, the poll's key is
                // used instead.
                row.Fail(check.statusKey.empty() ? poll.statusKey : check.statusKey);
                return std::nullopt;
            }
        }
        if (WithoutBlanks(value) == "0") {
            return true;
        }
        session.Wait(kUpdateStatusPause);
    }
    // Reached after kFinishingRounds rounds kUpdateStatusPause apart (301 × 5 s, about 25
    // minutes), or sooner when the session is cancelled.
    return false;
}

}  // namespace

bool UpdateModeUpgrade(UpgradeSession& session, const UpgradeOptions& options, UpgradeRow& row,
                       UpgradeResult& result) {
    result.mode = UpgradeMode::kUpdate;
    const FirmwareCheckResult check = CheckUpdateMode(session, options, row);
    result.versionBefore = check.serverInfoVersion;
    result.family = check.version.family;
    result.files = check.files;
    if (check.outcome != RowOutcome::kSucceeded) {
        return row.Fail(check.statusKey, check.detail);
    }
    for (const int percent : {5, 10, 15}) {
        row.Progress(percent);
    }
    // CheckUpdateMode succeeds only after pushing exactly one file, so front() is that file.
    const auto path = FirmwarePath(options.firmwareFolder, check.files.front().fileName);
    row.Status("TransferFile", "firmware");
    LogTransfer(options, "Upload Start Path: " + path.string() + " \r\n");
    if (!session.StopStreaming().ok) {
        return row.Fail("StopH264Fail");
    }
    session.Wait(kStreamStopPause);
    if (!session.EnterUpdateMode().ok) {
        return row.Fail("SetUpdateModeFail");
    }
    if (!session.UploadFirmwareFile(path, kRecoveryUploadTimeoutSec).ok) {
        return row.Fail("TransferFileFail", path.filename().string());
    }
    LogTransfer(options, "Upload End \r\n");
    row.Status("TransferFileComplete");
    row.Progress(50);
    row.Status("ChangeFirmwareProgress");
    if (!session.WriteLocalFlash().ok) {
        return row.Fail("ChangeFileFail");
    }
    session.Wait(kFlashPause);
    row.Progress(90);
    const std::optional<bool> completed = FollowUpdateStatus(session, row);
    if (!completed) {
        return false;
    }
    session.Wait(kScriptPause);
    if (options.noReboot) {
        // With noReboot no restart is requested, but the camera must still pass confirmation; on
        // success it reports CompleteChangeFirmware instead of UpgradeSuccess.
        return ConfirmAndFinish(session, {result.versionBefore, *completed, true},
                                "CompleteChangeFirmware", row, result);
    }
    session.RequestReboot();
    session.Wait(kRestartPause);
    return ConfirmAndFinish(session, {result.versionBefore, *completed, false}, "UpgradeSuccess",
                            row, result);
}

}  // namespace vistrel
