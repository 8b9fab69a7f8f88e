#include "upgrade/recovery_mode_upgrade.h"

#include "upgrade/firmware_files.h"
#include "upgrade/normal_mode_upgrade.h"
#include "upgrade/upgrade_pages.h"

namespace vistrel {

namespace {

constexpr auto kRecoveryPause = std::chrono::seconds(1);
constexpr int kFirstFilePercent = 50;
constexpr int kLaterFilePercent = 70;

// The recovery CGI that writes a file; none for families whose recovery
// firmware writes it on upload.
std::optional<RecoveryKind> RecoveryKindOf(char family) {
    switch (family) {
        case 'g':
            return RecoveryKind::kG;
        case 'h':
        case 'j':
        case 'o':
        case 'm':
            return RecoveryKind::kH;
        case 'a':
        case 'p':
        case 'P':
        case 'f':
            return RecoveryKind::kA;
        default:
            return std::nullopt;
    }
}

// Follows the recovery state until it reads "1". Empty when a poll failed
// (the row has the status); otherwise whether the state came rather than
// the rounds running out.
std::optional<bool> FollowRecoveryState(UpgradeSession& session, UpgradeRow& row) {
    std::string value;
    for (int round = 0; round < kFinishingRounds && !session.Cancelled(); ++round) {
        const RequestResult poll = session.PollRecoverState(value);
        if (!poll.ok) {
            row.Fail(poll.statusKey);
            return std::nullopt;
        }
        if (WithoutBlanks(value) == "1") {
            return true;
        }
        session.Wait(kRecoveryStatePause);
    }
    return false;
}

}  // namespace

bool RecoveryModeUpgrade(UpgradeSession& session, const UpgradeOptions& options, UpgradeRow& row,
                         UpgradeResult& result) {
    result.mode = UpgradeMode::kRecovery;
    const FirmwareCheckResult check = CheckRecoveryMode(session, options, row);
    result.versionBefore = check.serverInfoVersion;
    result.family = check.version.family;
    result.files = check.files;
    if (check.outcome != RowOutcome::kSucceeded) {
        return row.Fail(check.statusKey, check.detail);
    }
    const char family = *check.version.family;
    row.Progress(30);
    session.Wait(std::chrono::seconds(3));
    int percent = kFirstFilePercent;
    for (const ComponentFile& file : check.files) {
        const auto path = FirmwarePath(options.firmwareFolder, file.fileName);
        row.Status("TransferFile", "firmware");
        LogTransfer(options, "Upload Start Path: " + path.string() + " \r\n");
        if (!session.UploadFirmwareFile(path, kRecoveryUploadTimeoutSec).ok) {
            return row.Fail("TransferFileFail", file.fileName);
        }
        LogTransfer(options, "Upload End \r\n");
        row.Status("TransferFileComplete");
        row.Progress(percent);
        row.Status("ChangeFirmwareProgress");
        if (const auto kind = RecoveryKindOf(family);
            kind && !session.RecoverFirmware(*kind, file.fileName).ok) {
            return row.Fail("ChangeFileFail", file.fileName);
        }
        percent = kLaterFilePercent;
        row.Progress(percent);
    }
    session.Wait(kRecoveryPause);
    const std::optional<bool> completed = FollowRecoveryState(session, row);
    if (!completed) {
        return false;
    }
    session.Wait(kScriptPause);
    if (options.noReboot) {
        // Without a restart the camera stays in its recovery firmware: only
        // the recovery state can tell that the write is done.
        return *completed ? row.Succeed("CompleteChangeFirmware") : row.Fail("ChangeFileFail");
    }
    session.RequestReboot();
    session.Wait(kRestartPause);
    return ConfirmAndFinish(session, {result.versionBefore, *completed, false}, "UpgradeSuccess",
                            row, result);
}

}  // namespace vistrel
