#pragma once

// The firmware upgrade job of one row: what it reports, what it keeps for
// the caller, and the state the rows of a run (and later runs) share.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_job.h"
#include "security/camera_job.h"
#include "upgrade/transfer_gate.h"
#include "upgrade/upgrade_confirm.h"
#include "upgrade/upgrade_job.h"

namespace vistrel {

struct UpgradeResult {
    RowOutcome outcome = RowOutcome::kFailed;
    std::string statusKey, detail;  // "UpgradeDlg" key of the row's last status
    UpgradeMode mode = UpgradeMode::kNormal;
    std::optional<char> family;
    std::vector<ComponentFile> files;
    std::string versionBefore, versionAfter;
    bool confirmed = false;  // the camera answered with its firmware afterwards
    bool skipped = false;    // upgraded by an earlier run of the same session
    int progress = 0;
    // Wall time, whatever clock the sequence waits on.
    std::chrono::steady_clock::duration elapsed{};
};

// The row's status and progress as the sequence moves: progress stays in
// 0..99 until the final step sets 100.
class UpgradeRow final : public IRowProgress {
  public:
    UpgradeRow(IRowProgress& out, UpgradeResult& result) : out_(out), result_(result) {}

    void Update(const RowUpdate& update) override;
    void Status(std::string statusKey, std::string detail = "");
    void Progress(int percent);
    // Ends the row with this status; false for the sequence to return.
    bool Fail(std::string statusKey, std::string detail = "");
    // The sequence succeeded: progress 100.
    bool Succeed(std::string statusKey);

  private:
    IRowProgress& out_;
    UpgradeResult& result_;
};

// Confirms the camera after a sequence and ends the row: successKey when it
// came back with its firmware, the confirmation's status otherwise.
bool ConfirmAndFinish(UpgradeSession& session, const ConfirmRequest& request,
                      const char* successKey, UpgradeRow& row, UpgradeResult& result);

// One line of the transfer log, when the run keeps one.
void LogTransfer(const UpgradeOptions& options, const std::string& line);

// What the rows of one run share, and the per-row flag that outlives it.
struct UpgradeRunShared {
    std::shared_ptr<TransferGate> gate;  // normal-mode uploads, one per run; required
    // Set once this row's camera was upgraded; a later run skips it.
    std::shared_ptr<std::atomic<bool>> done;
};

// The whole upgrade of one camera, by the mode ChooseUpgradeMode gives it.
BatchJob MakeUpgradeJob(UpgradeCamera camera, UpgradeOptions options, JobAccess access,
                        UpgradeRunShared shared, std::shared_ptr<UpgradeResult> result);

}  // namespace vistrel
