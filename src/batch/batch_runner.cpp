#include "batch/batch_runner.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <utility>

namespace vistrel {
namespace {

// Why a row failed, leaving its status and percent as they were.
RowUpdate ReasonOnly(std::string reason) {
    RowUpdate update;
    update.detail = std::move(reason);
    return update;
}

}  // namespace

void ApplyUpdate(RowResult& result, const RowUpdate& update) {
    if (!update.statusKey.empty()) {
        result.statusKey = update.statusKey;
    }
    if (!update.detail.empty()) {
        result.detail = update.detail;
    }
    if (update.percent >= 0) {
        result.percent = update.percent;
    }
}

// One run: its jobs, rows, threads and token. The dispatcher thread starts a
// thread per row while a slot is free, joins threads as they end, and reports
// RunFinished after joining the last one.
class BatchRunner::Run {
  public:
    Run(std::vector<BatchJob> jobs, BatchConcurrency concurrency, IRowReporter& reporter,
        ThreadStarter startThread)
        : jobs_(std::move(jobs)),
          limit_(concurrency.Limit()),
          reporter_(reporter),
          startThread_(std::move(startThread)),
          results_(jobs_.size()),
          workers_(jobs_.size()) {}
    ~Run() { Join(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Throws when the dispatcher thread cannot start.
    void Begin() {
        dispatcher_ = startThread_([this] { Dispatch(); });
    }

    void Cancel() {
        cancel_.Cancel();
        // Taking the lock orders the wake-up after the dispatcher's check of
        // the token, so the wake-up cannot be lost.
        std::lock_guard lock(mutex_);
        slotFreed_.notify_all();
    }

    void Join() {
        std::lock_guard lock(joinMutex_);
        dispatcher_.Join();
    }

    bool Running() const { return running_; }

    std::vector<RowResult> Results() const {
        std::lock_guard lock(mutex_);
        return results_;
    }

  private:
    class Progress final : public IRowProgress {
      public:
        Progress(Run& run, size_t row) : run_(run), row_(row) {}
        void Update(const RowUpdate& update) override { run_.Report(row_, update); }

      private:
        Run& run_;
        const size_t row_;
    };

    void Dispatch() {
        for (size_t row = 0; row < jobs_.size(); ++row) {
            if (TakeSlot()) {
                StartRow(row);
            } else {
                Finish(row, RowOutcome::kCancelled);
            }
        }
        for (WorkerThread& worker : workers_) {
            worker.Join();
        }
        running_ = false;
        reporter_.RunFinished();
    }

    // Waits for a free slot and takes it; false once the run is cancelled.
    bool TakeSlot() {
        std::unique_lock lock(mutex_);
        for (;;) {
            slotFreed_.wait(lock, [this] {
                return cancel_.Cancelled() || active_ < limit_ || !ended_.empty();
            });
            JoinEnded(lock);
            if (cancel_.Cancelled()) {
                return false;
            }
            if (active_ < limit_) {
                ++active_;
                return true;
            }
        }
    }

    // Joins threads whose rows are done, so a long bounded run does not keep
    // every finished thread's stack until the end.
    void JoinEnded(std::unique_lock<std::mutex>& lock) {
        const std::vector<size_t> ended = std::exchange(ended_, {});
        lock.unlock();
        for (size_t row : ended) {
            workers_[row].Join();
        }
        lock.lock();
    }

    void StartRow(size_t row) {
        try {
            workers_[row] = startThread_([this, row] { Work(row); });
        } catch (const std::exception& error) {
            {
                std::lock_guard lock(mutex_);
                --active_;
            }
            Report(row, ReasonOnly(error.what()));
            Finish(row, RowOutcome::kFailed);
        }
    }

    // The body of a row's thread.
    void Work(size_t row) {
        // A row whose thread started after Stop has not started its work.
        const RowOutcome outcome = cancel_.Cancelled() ? RowOutcome::kCancelled : RunJob(row);
        Finish(row, outcome);
        {
            std::lock_guard lock(mutex_);
            --active_;
            ended_.push_back(row);
        }
        slotFreed_.notify_one();
    }

    // Keeps a job's exception on its own thread.
    RowOutcome RunJob(size_t row) {
        Progress progress(*this, row);
        try {
            return jobs_[row](row, cancel_, progress);
        } catch (const std::exception& error) {
            Report(row, ReasonOnly(error.what()));
        } catch (...) {
        }
        return RowOutcome::kFailed;
    }

    void Report(size_t row, const RowUpdate& update) {
        {
            std::lock_guard lock(mutex_);
            ApplyUpdate(results_[row], update);
        }
        reporter_.Update(row, update);
    }

    void Finish(size_t row, RowOutcome outcome) {
        {
            std::lock_guard lock(mutex_);
            results_[row].outcome = outcome;
        }
        reporter_.Finished(row, outcome);
    }

    const std::vector<BatchJob> jobs_;
    const size_t limit_;
    IRowReporter& reporter_;
    const ThreadStarter startThread_;
    CancelToken cancel_;
    std::atomic<bool> running_{true};

    mutable std::mutex mutex_;  // guards results_, active_ and ended_
    std::condition_variable slotFreed_;
    std::vector<RowResult> results_;
    size_t active_ = 0;
    std::vector<size_t> ended_;  // rows whose threads are done but not joined

    std::vector<WorkerThread> workers_;  // touched by the dispatcher alone
    std::mutex joinMutex_;
    WorkerThread dispatcher_;
};

BatchRunner::BatchRunner(ThreadStarter startThread) : startThread_(std::move(startThread)) {}

BatchRunner::~BatchRunner() {
    Shutdown();
}

bool BatchRunner::Start(std::vector<BatchJob> jobs, BatchConcurrency concurrency,
                        IRowReporter& reporter) {
    std::lock_guard lock(mutex_);
    if (run_ && run_->Running()) {
        return false;
    }
    if (run_) {
        // Its dispatcher has reported RunFinished and is about to end.
        run_->Join();
    }
    auto run = std::make_shared<Run>(std::move(jobs), concurrency, reporter, startThread_);
    try {
        run->Begin();
    } catch (const std::exception&) {
        return false;
    }
    run_ = std::move(run);
    return true;
}

void BatchRunner::Stop() {
    if (const auto run = CurrentRun()) {
        run->Cancel();
    }
}

void BatchRunner::Wait() {
    if (const auto run = CurrentRun()) {
        run->Join();
    }
}

void BatchRunner::Shutdown() {
    Stop();
    Wait();
}

bool BatchRunner::Running() const {
    const auto run = CurrentRun();
    return run && run->Running();
}

std::vector<RowResult> BatchRunner::Results() const {
    const auto run = CurrentRun();
    return run ? run->Results() : std::vector<RowResult>{};
}

std::shared_ptr<BatchRunner::Run> BatchRunner::CurrentRun() const {
    std::lock_guard lock(mutex_);
    return run_;
}

}  // namespace vistrel
