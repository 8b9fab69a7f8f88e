#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_job.h"
#include "batch/row_reporter.h"
#include "batch/worker_thread.h"

namespace vistrel {

// How many rows of one run may be working at the same moment.
class BatchConcurrency {
  public:
    static constexpr BatchConcurrency AllAtOnce() {
        return BatchConcurrency(std::numeric_limits<size_t>::max());
    }
    static constexpr BatchConcurrency OneAtATime() { return BatchConcurrency(1); }
    static constexpr BatchConcurrency Bounded(size_t limit) {
        return BatchConcurrency(limit == 0 ? 1 : limit);
    }

    constexpr size_t Limit() const { return limit_; }

  private:
    constexpr explicit BatchConcurrency(size_t limit) : limit_(limit) {}

    size_t limit_;
};

// What is known of one row so far.
struct RowResult {
    std::string statusKey;
    std::string detail;
    int percent = -1;
    std::optional<RowOutcome> outcome;  // empty while the row waits or works
};

// Folds an update into a row the way IRowReporter describes: empty texts and a
// negative percent keep the earlier values.
void ApplyUpdate(RowResult& result, const RowUpdate& update);

// Runs one job per row on threads of its own and reports through an
// IRowReporter: Update as jobs report, Finished once per row, RunFinished once
// per run after every row, stopped runs included.
//
// Every row gets its own thread, started in row order while fewer than the
// concurrency limit are working; a dispatcher thread, started first, does the
// starting and joining. A row whose thread cannot start fails; the rest run.
//
// Start, Wait and Shutdown must not be called from a reporter callback: they
// may join the thread that makes the call.
class BatchRunner {
  public:
    explicit BatchRunner(ThreadStarter startThread = StartWorkerThread);
    ~BatchRunner();  // stops and joins
    BatchRunner(const BatchRunner&) = delete;
    BatchRunner& operator=(const BatchRunner&) = delete;

    // False when a run is still going or its dispatcher thread cannot start;
    // nothing is reported then. The reporter must outlive the run.
    [[nodiscard]] bool Start(std::vector<BatchJob> jobs, BatchConcurrency concurrency,
                             IRowReporter& reporter);
    // Raises the run's cancel token and returns at once: rows not started yet
    // end cancelled without running, working jobs see the token.
    void Stop();
    // Returns once the current run has reported RunFinished and every one of
    // its threads is joined.
    void Wait();
    void Shutdown();

    bool Running() const;
    // The rows of the latest run, safe to read while it works.
    std::vector<RowResult> Results() const;

  private:
    class Run;

    std::shared_ptr<Run> CurrentRun() const;

    const ThreadStarter startThread_;
    mutable std::mutex mutex_;  // guards run_
    std::shared_ptr<Run> run_;
};

}  // namespace vistrel
