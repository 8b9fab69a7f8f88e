#pragma once

// Progress of a long batch (an upgrade runs for many minutes per camera) on
// stderr: on a terminal a live footer of the rows at work under the lines of
// the finished ones; otherwise a line whenever a row's status changes, so a
// log file shows where each camera got to. Unlike the plain batch rows, a
// status without a detail clears the earlier one.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "cli/batch_run.h"

namespace vistrel::cli {

class LiveProgressReporter final : public IRowReporter {
  public:
    LiveProgressReporter(std::span<const SelectedCamera> cameras, StatusNamer statusName,
                         DetailInStatus detailInStatus, std::FILE* out, bool terminal);
    void Update(size_t row, const RowUpdate& update) override;
    void Finished(size_t row, RowOutcome outcome) override;
    void RunFinished() override;

  private:
    std::string RowText(size_t row) const;
    void DrawFooter();
    void ClearFooter();

    const std::span<const SelectedCamera> cameras_;
    const StatusNamer statusName_;
    const DetailInStatus detailInStatus_;
    std::FILE* const out_;
    const bool terminal_;
    const size_t width_;
    std::mutex mutex_;  // rows report from their own threads
    std::vector<RowResult> rows_;
    std::vector<bool> finishedRows_;
    size_t finished_ = 0;
    size_t footerLines_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// The footer: how many rows finished, then the rows at work (at most
// maxRows of them, the others counted), each as "name  40%  status".
std::vector<std::string> FooterLines(const std::vector<std::string>& working, size_t finished,
                                     size_t total, size_t maxRows);

}  // namespace vistrel::cli
