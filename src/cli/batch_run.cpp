/*
 * Runs one job per selected camera through BatchRunner and reports finished rows on stderr.
 * RunCameraJobs picks a reporter (the live progress display, or CameraProgressReporter, which
 * prints a FinishedLine per finished row), starts the runner, waits for it and returns the
 * runner's results. CameraProgressReporter stores each row's latest state from Update so that
 * Finished can name its status and detail. Both calls take the same mutex, since rows finish on
 * their own threads.
 */
#include "cli/batch_run.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <utility>

#include "cli/live_progress.h"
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
    // Keeps the row's latest state; Finished reads it later for the status and detail.
    ApplyUpdate(rows_[row], update);
}

std::string FinishedLine(size_t finished, size_t total, const SelectedCamera& camera,
                         const RowResult& result, const StatusNamer& statusName,
                         const DetailInStatus& detailInStatus) {
    // The detail is added only when non-empty and, if a DetailInStatus was given, only when it
    // says the status text lacks it.
    const bool showDetail = !result.detail.empty() && !(detailInStatus && detailInStatus(result));
    // Camera texts reach the terminal: no control characters.
    const std::string detail = showDetail ? " (" + Printable(result.detail) + ")" : "";
    return "[" + std::to_string(finished) + "/" + std::to_string(total) + "] " +
           CameraName(camera.row) + ": " + Printable(statusName(result)) + detail;
}

void CameraProgressReporter::Finished(size_t row, RowOutcome) {
    std::lock_guard lock(mutex_);
    // The counter advances under the lock in finishing order, not camera order: the third row to
    // finish prints [3/5] whatever its index.
    const std::string line = FinishedLine(++finished_, cameras_.size(), cameras_[row], rows_[row],
                                          statusName_, detailInStatus_);
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::vector<RowResult> RunCameraJobs(std::vector<BatchJob> jobs,
                                     std::span<const SelectedCamera> cameras, const CLangIni& lang,
                                     BatchConcurrency concurrency, StatusNamer statusName,
                                     DetailInStatus detailInStatus, bool showProgress) {
    if (!statusName) {
        // The default names are the password dialog's OK, Fail and Error. lang is captured by
        // reference, so it must outlive the run.
        statusName = [&lang](const RowResult& result) { return StatusText(result, lang); };
    }
    std::unique_ptr<IRowReporter> reporter;
    if (showProgress) {
        reporter = std::make_unique<LiveProgressReporter>(cameras, std::move(statusName),
                                                          std::move(detailInStatus), stderr,
                                                          isatty(fileno(stderr)) != 0);
    } else {
        reporter = std::make_unique<CameraProgressReporter>(cameras, std::move(statusName),
                                                            std::move(detailInStatus));
    }
    BatchRunner runner;
    // If Start fails, every camera gets the same failed result, so callers still get one row per
    // camera.
    if (!runner.Start(std::move(jobs), concurrency, *reporter)) {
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
    // Flushed before the status is returned, so the whole report is out before the command exits.
    std::cout << RenderBatchRows(rows, format) << std::flush;
    return BatchExitCode(verdicts);
}

}  // namespace vistrel::cli
