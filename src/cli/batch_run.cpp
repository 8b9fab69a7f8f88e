#include "cli/batch_run.h"

#include <cstdio>
#include <iostream>
#include <utility>

#include "cli/text_columns.h"

namespace vistrel::cli {

CameraProgressReporter::CameraProgressReporter(std::span<const SelectedCamera> cameras,
                                               StatusNamer statusName,
                                               DetailInStatus detailInStatus)
    : cameras_(cameras),
      statusName_(std::move(statusName)),
      detailInStatus_(std::move(detailInStatus)),
      rows_(cameras.size()) {}

void CameraProgressReporter::Update(size_t row, const RowUpdate& update) {
    std::lock_guard lock(mutex_);
    ApplyUpdate(rows_[row], update);
}

void CameraProgressReporter::Finished(size_t row, RowOutcome) {
    std::lock_guard lock(mutex_);
    const RowResult& result = rows_[row];
    const bool showDetail = !result.detail.empty() && !(detailInStatus_ && detailInStatus_(result));
    // Camera texts reach the terminal: no control characters.
    const std::string detail = showDetail ? " (" + Printable(result.detail) + ")" : "";
    std::fprintf(stderr, "[%zu/%zu] %s: %s%s\n", ++finished_, cameras_.size(),
                 CameraName(cameras_[row].row).c_str(), Printable(statusName_(result)).c_str(),
                 detail.c_str());
}

std::vector<RowResult> RunCameraJobs(std::vector<BatchJob> jobs,
                                     std::span<const SelectedCamera> cameras, const CLangIni& lang,
                                     BatchConcurrency concurrency, StatusNamer statusName,
                                     DetailInStatus detailInStatus) {
    if (!statusName) {
        statusName = [&lang](const RowResult& result) { return StatusText(result, lang); };
    }
    CameraProgressReporter reporter(cameras, std::move(statusName), std::move(detailInStatus));
    BatchRunner runner;
    if (!runner.Start(std::move(jobs), concurrency, reporter)) {
        RowResult notRun;
        notRun.outcome = RowOutcome::kFailed;
        notRun.detail = "the batch run could not start";
        return std::vector<RowResult>(cameras.size(), notRun);
    }
    runner.Wait();
    return runner.Results();
}

int PrintBatchResults(const std::vector<BatchRowReport>& rows,
                      const std::vector<RowVerdict>& verdicts, OutputFormat format) {
    std::cout << RenderBatchRows(rows, format) << std::flush;
    return BatchExitCode(verdicts);
}

}  // namespace vistrel::cli
