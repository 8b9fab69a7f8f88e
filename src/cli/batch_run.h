#pragma once

// Running one job per selected camera for the command line.

#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "batch/batch_runner.h"
#include "cli/batch_exit.h"
#include "cli/batch_output.h"
#include "cli/batch_selection.h"
#include "frontend/lang_ini.h"

namespace vistrel::cli {

// A finished row's status as the command prints it.
using StatusNamer = std::function<std::string(const RowResult&)>;
// Whether a finished row's status text already carries its detail.
using DetailInStatus = std::function<bool(const RowResult&)>;

// A finished row's line: "[2/5] 0A1B2C000001 (10.20.0.12): OK", its detail in
// brackets unless the status text carries it already.
std::string FinishedLine(size_t finished, size_t total, const SelectedCamera& camera,
                         const RowResult& result, const StatusNamer& statusName,
                         const DetailInStatus& detailInStatus);

// A line on stderr per camera as it finishes (FinishedLine).
class CameraProgressReporter final : public IRowReporter {
  public:
    CameraProgressReporter(std::span<const SelectedCamera> cameras, StatusNamer statusName,
                           DetailInStatus detailInStatus = {});
    void Update(size_t row, const RowUpdate& update) override;
    void Finished(size_t row, RowOutcome outcome) override;
    void RunFinished() override {}

  private:
    const std::span<const SelectedCamera> cameras_;
    const StatusNamer statusName_;
    const DetailInStatus detailInStatus_;
    std::mutex mutex_;  // rows finish on their own threads
    std::vector<RowResult> rows_;
    size_t finished_ = 0;
};

// The jobs (one per camera, in the cameras' order), as many at a time as
// concurrency allows; returns when every one has finished, with their rows'
// results. Without statusName the rows show the password dialog's statuses.
// showProgress: the rows' progress as they go too (LiveProgressReporter).
std::vector<RowResult> RunCameraJobs(std::vector<BatchJob> jobs,
                                     std::span<const SelectedCamera> cameras, const CLangIni& lang,
                                     BatchConcurrency concurrency = BatchConcurrency::AllAtOnce(),
                                     StatusNamer statusName = {},
                                     DetailInStatus detailInStatus = {}, bool showProgress = false);

// Prints the rows on stdout and returns the exit status of the run.
int PrintBatchResults(const std::vector<BatchRowReport>& rows,
                      const std::vector<RowVerdict>& verdicts, OutputFormat format);

}  // namespace vistrel::cli
