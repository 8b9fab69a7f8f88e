/*
 * Builds the batch job that upgrades one camera's firmware, and the row helper that the mode
 * sequences report through. The job's lambda starts from a fresh result and skips the camera when
 * the shared done flag is already set. Otherwise it picks a mode through RunUpgrade and hands off
 * to the recovery, update or normal sequence. UpgradeRow wraps the caller's IRowProgress and
 * copies each status and progress change into the UpgradeResult, so the stored result and the
 * visible row stay in step. Sequences call ConfirmAndFinish at their end and LogTransfer while
 * they transfer.
 */
#include "upgrade/upgrade_sequence.h"

#include <algorithm>

#include "http/upload_file_cache.h"
#include "platform/thread_priority.h"
#include "upgrade/normal_mode_upgrade.h"
#include "upgrade/recovery_mode_upgrade.h"
#include "upgrade/update_mode_upgrade.h"

namespace vistrel {

void UpgradeRow::Update(const RowUpdate& update) {
    RowUpdate shown = update;
    // A negative percent means "no progress change" (Status passes -1), so the stored progress is
    // kept. Any other value is capped at 99 so that only Succeed can show 100; for example, 150
    // becomes 99.
    if (shown.percent >= 0) {
        shown.percent = std::clamp(shown.percent, 0, 99);
        result_.progress = shown.percent;
    }
    // An empty status key keeps the previous status and detail, which lets Progress move the bar
    // without erasing the text.
    if (!shown.statusKey.empty()) {
        result_.statusKey = shown.statusKey;
        result_.detail = shown.detail;
    }
    // The clamped copy is forwarded, so the outer row never shows a value that the result does not
    // hold.
    out_.Update(shown);
}

void UpgradeRow::Status(std::string statusKey, std::string detail) {
    Update({std::move(statusKey), std::move(detail), -1});
}

void UpgradeRow::Progress(int percent) {
    // Negative input becomes 0 so that it is not read as the -1 "no progress" marker.
    Update({"", "", std::max(percent, 0)});
}

bool UpgradeRow::Fail(std::string statusKey, std::string detail) {
    // The outcome is set before Status, so the result is already failed when the row update goes
    // out; progress keeps its last value.
    result_.outcome = RowOutcome::kFailed;
    Status(std::move(statusKey), std::move(detail));
    return false;
}

bool UpgradeRow::Succeed(std::string statusKey) {
    result_.outcome = RowOutcome::kSucceeded;
    result_.progress = 100;
    result_.statusKey = statusKey;
    result_.detail.clear();
    // This writes to out_ directly, because going through Update would cap the 100 at 99.
    out_.Update({std::move(statusKey), "", 100});
    return true;
}

bool ConfirmAndFinish(UpgradeSession& session, const ConfirmRequest& request,
                      const char* successKey, UpgradeRow& row, UpgradeResult& result) {
    const ConfirmResult confirm = ConfirmUpgrade(session, request);
    // The version and confirmed flag are recorded whether or not confirmation succeeded; on
    // failure the version text becomes the row's detail.
    result.versionAfter = confirm.versionAfter;
    result.confirmed = confirm.ok;
    if (!confirm.ok) {
        return row.Fail(confirm.statusKey, confirm.versionAfter);
    }
    return row.Succeed(successKey);
}

void LogTransfer(const UpgradeOptions& options, const std::string& line) {
    // Without a log the line is dropped.
    if (options.log) {
        options.log->Line(line);
    }
}

namespace {

bool RunUpgrade(UpgradeCamera camera, const UpgradeOptions& options, bool ipv4Only,
                AccessContext& context, TransferGate& gate, UpgradeRow& row,
                UpgradeResult& result) {
    // Both kNormal and any mode the switch does not list end at NormalModeUpgrade, the only
    // sequence given the shared transfer gate.
    const UpgradeMode mode = ChooseUpgradeMode(camera);
    UpgradeSession session(camera.cgi, camera.adminId, camera.password, ipv4Only, context,
                           options.log);
    switch (mode) {
        case UpgradeMode::kRecovery:
            return RecoveryModeUpgrade(session, options, row, result);
        case UpgradeMode::kUpdate:
            return UpdateModeUpgrade(session, options, row, result);
        case UpgradeMode::kNormal:
            break;
    }
    return NormalModeUpgrade(session, options, gate, row, result);
}

}  // namespace

BatchJob MakeUpgradeJob(UpgradeCamera camera, UpgradeOptions options, JobAccess access,
                        UpgradeRunShared shared, std::shared_ptr<UpgradeResult> result) {
    // Pins add up: while any row of the run lives its firmware files stay
    // loaded, so rows that take turns at the gate share one reading.
    auto files = std::make_shared<UploadFileCache::Pin>(UploadFileCache::Instance());
    return [camera = std::move(camera), options = std::move(options), access,
            shared = std::move(shared), result = std::move(result),
            files = std::move(files)](size_t, const CancelToken& cancel, IRowProgress& progress) {
        *result = UpgradeResult{};
        // When an earlier run already upgraded this camera, the row is marked succeeded and
        // skipped at 100% without contacting the camera.
        if (shared.done && shared.done->load()) {
            result->outcome = RowOutcome::kSucceeded;
            result->skipped = true;
            result->progress = 100;
            progress.Update({"", "", 100});
            return result->outcome;
        }
        LowerCurrentThreadPriority();
        AccessContext context = access.ContextFor(cancel);
        // Timing starts after the skip check, so skipped rows keep a zero elapsed time.
        const auto start = std::chrono::steady_clock::now();
        UpgradeRow row(progress, *result);
        // IPv4-only applies when either the options or the access settings ask for it; shared.gate
        // is dereferenced here.
        const bool upgraded = RunUpgrade(camera, options, options.ipv4Only || access.ipv4Only,
                                         context, *shared.gate, row, *result);
        result->elapsed = std::chrono::steady_clock::now() - start;
        // Only a successful upgrade sets the done flag, so a failed or cancelled row is tried
        // again by a later run.
        if (upgraded && shared.done) {
            shared.done->store(true);
        }
        // A cancel after success leaves kSucceeded; only a row that did not upgrade has its
        // outcome replaced by kCancelled.
        if (cancel.Cancelled() && !upgraded) {
            result->outcome = RowOutcome::kCancelled;
        }
        return result->outcome;
    };
}

}  // namespace vistrel
