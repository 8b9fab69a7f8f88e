/*
 * Tests BatchRunner, which runs one job per row on worker threads, limits how many run at once,
 * and reports each row's progress and outcome to a row reporter. The concurrency tests hold rows
 * at latches and measure the peak number of jobs in progress. Other tests cover cancelling through
 * Stop and through destruction, results read while a run is in progress, refusing a second Start,
 * empty, throwing and missing jobs, and threads that fail to start, using an injected starter.
 * Each test checks the reporter's event order with ReportOrderFault.
 */
#include "batch/batch_runner.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <latch>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "recording_row_reporter.h"

namespace vistrel {
namespace {

using test::RecordingRowReporter;
using Kind = RecordingRowReporter::Event::Kind;

// Large enough that AllAtOnce must really keep 1024 jobs in progress together.
constexpr size_t kFleet = 1024;

// Highest number of jobs inside their body at the same moment.
class ConcurrencyGauge {
  public:
    // Raises peak_ to the new count only when it is higher. A failed compare_exchange_weak reloads
    // peak, so the loop checks again against the latest peak, and a spurious failure only costs
    // another try.
    void Enter() {
        const int now = ++inside_;
        int peak = peak_.load();
        while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
        }
    }
    void Leave() { --inside_; }
    int Peak() const { return peak_.load(); }

  private:
    std::atomic<int> inside_{0};
    std::atomic<int> peak_{0};
};

// Empty when every row finished exactly once, after all of its updates, and
// RunFinished came once, last; else what went wrong.
std::string ReportOrderFault(const std::vector<RecordingRowReporter::Event>& events, size_t rows) {
    // Counts Finished events per row; event rows must be below rows. For example, Update(0),
    // Finished(0), Update(0) stops at the third event with "update after Finished of row 0".
    std::vector<int> finished(rows, 0);
    for (size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        switch (event.kind) {
            case Kind::kUpdate:
                if (finished[event.row] > 0) {
                    return "update after Finished of row " + std::to_string(event.row);
                }
                break;
            case Kind::kFinished:
                if (++finished[event.row] > 1) {
                    return "second Finished of row " + std::to_string(event.row);
                }
                break;
            case Kind::kRunFinished:
                if (i + 1 != events.size()) {
                    return "RunFinished before the last call";
                }
                break;
        }
    }
    for (size_t row = 0; row < rows; ++row) {
        if (finished[row] == 0) {
            return "no Finished for row " + std::to_string(row);
        }
    }
    // Also catches a list with no RunFinished at all, which the loop above cannot detect.
    if (events.empty() || events.back().kind != Kind::kRunFinished) {
        return "no RunFinished";
    }
    return "";
}

std::vector<std::optional<RowOutcome>> Outcomes(const std::vector<RowResult>& results) {
    std::vector<std::optional<RowOutcome>> outcomes;
    for (const RowResult& result : results) {
        outcomes.push_back(result.outcome);
    }
    return outcomes;
}

// Mixes the outcomes so that a runner returning one fixed outcome cannot pass. Rows 0, 3, …, 1023
// fail and the others succeed.
RowOutcome PlannedOutcome(size_t row) {
    return row % 3 == 0 ? RowOutcome::kFailed : RowOutcome::kSucceeded;
}

struct ConcurrencyCase {
    const char* name;
    BatchConcurrency concurrency;
    size_t expectedPeak;

    friend void PrintTo(const ConcurrencyCase& testCase, std::ostream* out) {
        *out << testCase.name;
    }
};

class BatchRunnerConcurrencyTest : public ::testing::TestWithParam<ConcurrencyCase> {};

// Rows meet in consecutive groups of the limit, so a runner that lets fewer
// work at once never completes a group's latch, and one that lets more work
// overlaps the next groups with every waiting group, which the gauge sees.
TEST_P(BatchRunnerConcurrencyTest, RunsEveryRowOnceWithinTheLimit) {
    const ConcurrencyCase& param = GetParam();
    // The latch groups are as large as the expected peak. With Bounded8 that is 128 latches of 8;
    // with AllAtOnce, one latch of 1024; with OneAtATime, 1024 latches of 1, each of which opens
    // at once.
    const size_t groupSize = param.expectedPeak;
    std::vector<std::unique_ptr<std::latch>> groups;
    for (size_t first = 0; first < kFleet; first += groupSize) {
        groups.push_back(std::make_unique<std::latch>(
            static_cast<std::ptrdiff_t>(std::min(groupSize, kFleet - first))));
    }
    ConcurrencyGauge gauge;
    // std::atomic cannot be moved, so the vector is given its full size here and never grows.
    std::vector<std::atomic<int>> runs(kFleet);
    std::mutex startOrderMutex;
    std::vector<size_t> startOrder;

    std::vector<BatchJob> jobs;
    for (size_t i = 0; i < kFleet; ++i) {
        jobs.push_back([&](size_t row, const CancelToken&, IRowProgress& progress) {
            gauge.Enter();
            ++runs[row];
            {
                std::lock_guard lock(startOrderMutex);
                startOrder.push_back(row);
            }
            // Row r waits with the other rows of group r / groupSize, so with Bounded8, rows 0 to
            // 7 all have to be in progress together.
            groups[row / groupSize]->arrive_and_wait();
            // The second update sends an empty status and -1 percent. The checks below expect the
            // runner to keep the earlier values for those and to replace only the detail.
            progress.Update({"Working", "", 50});
            progress.Update({"", "row " + std::to_string(row), -1});
            gauge.Leave();
            return PlannedOutcome(row);
        });
    }

    RecordingRowReporter reporter;
    BatchRunner runner;
    ASSERT_TRUE(runner.Start(std::move(jobs), param.concurrency, reporter));
    runner.Wait();

    EXPECT_FALSE(runner.Running());
    EXPECT_EQ(gauge.Peak(), static_cast<int>(param.expectedPeak));
    std::vector<int> runCounts;
    for (const auto& count : runs) {
        runCounts.push_back(count.load());
    }
    EXPECT_EQ(runCounts, std::vector<int>(kFleet, 1));

    // Results returns a copy, so the checks run on a stable snapshot.
    const std::vector<RowResult> results = runner.Results();
    ASSERT_EQ(results.size(), kFleet);
    for (size_t row = 0; row < kFleet; ++row) {
        const RowResult& result = results[row];
        // The second update keeps the first one's status and percent.
        ASSERT_EQ(result.statusKey, "Working") << row;
        ASSERT_EQ(result.detail, "row " + std::to_string(row));
        ASSERT_EQ(result.percent, 50) << row;
        ASSERT_EQ(result.outcome, PlannedOutcome(row)) << row;
    }
    EXPECT_EQ(ReportOrderFault(reporter.Events(), kFleet), "");
    for (const auto& [row, outcome] : reporter.FinishedRows()) {
        ASSERT_EQ(outcome, PlannedOutcome(row)) << row;
    }
    // With one row at a time, the order in which rows start must be exactly row order.
    if (param.expectedPeak == 1) {
        std::vector<size_t> rowOrder(kFleet);
        for (size_t row = 0; row < kFleet; ++row) {
            rowOrder[row] = row;
        }
        EXPECT_EQ(startOrder, rowOrder);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BatchRunnerConcurrencyTest,
    ::testing::Values(ConcurrencyCase{"AllAtOnce", BatchConcurrency::AllAtOnce(), kFleet},
                      ConcurrencyCase{"OneAtATime", BatchConcurrency::OneAtATime(), 1},
                      ConcurrencyCase{"Bounded8", BatchConcurrency::Bounded(8), 8}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A job that reports it started, then works until it sees the token.
BatchJob JobUntilCancelled(std::latch& started) {
    // The job holds the latch by reference, so the latch must outlive the run. It yields while it
    // waits for the token, so it does not monopolize a core.
    return [&started](size_t, const CancelToken& cancel, IRowProgress&) {
        started.count_down();
        while (!cancel.Cancelled()) {
            std::this_thread::yield();
        }
        return RowOutcome::kCancelled;
    };
}

TEST(BatchRunnerTest, StopEndsWaitingRowsCancelledWithoutRunningThem) {
    constexpr size_t kRows = 10;
    // With Bounded(2), both slots are held by the two cancellable jobs. Waiting for both to start
    // means Stop comes while rows 2 to 9 are still waiting.
    std::latch started(2);
    std::atomic<int> laterRowsRun{0};
    std::vector<BatchJob> jobs{JobUntilCancelled(started), JobUntilCancelled(started)};
    for (size_t row = 2; row < kRows; ++row) {
        jobs.push_back([&](size_t, const CancelToken&, IRowProgress&) {
            ++laterRowsRun;
            return RowOutcome::kSucceeded;
        });
    }

    RecordingRowReporter reporter;
    BatchRunner runner;
    ASSERT_TRUE(runner.Start(std::move(jobs), BatchConcurrency::Bounded(2), reporter));
    started.wait();
    runner.Stop();
    runner.Wait();

    EXPECT_EQ(laterRowsRun.load(), 0);
    // Even the rows that never ran must report kCancelled, and every row still gets its one
    // Finished.
    EXPECT_EQ(Outcomes(runner.Results()),
              std::vector<std::optional<RowOutcome>>(kRows, RowOutcome::kCancelled));
    EXPECT_EQ(ReportOrderFault(reporter.Events(), kRows), "");
}

TEST(BatchRunnerTest, DestructionStopsAndJoinsTheRun) {
    // The reporter is declared outside the inner scope, so it outlives the runner whose destructor
    // still reports to it.
    RecordingRowReporter reporter;
    std::latch started(1);
    {
        BatchRunner runner;
        ASSERT_TRUE(
            runner.Start({JobUntilCancelled(started)}, BatchConcurrency::AllAtOnce(), reporter));
        started.wait();
    }
    EXPECT_EQ(ReportOrderFault(reporter.Events(), 1), "");
    EXPECT_EQ(reporter.FinishedRows(),
              (std::vector<std::pair<size_t, RowOutcome>>{{0, RowOutcome::kCancelled}}));
}

TEST(BatchRunnerTest, WhileRunningResultsShowProgressAndASecondStartIsRefused) {
    std::latch reported(1);
    std::latch release(1);
    RecordingRowReporter firstReporter;
    BatchRunner runner;
    ASSERT_TRUE(runner.Start({[&](size_t, const CancelToken&, IRowProgress& progress) {
                                 progress.Update({"Working", "", 10});
                                 reported.count_down();
                                 release.wait();
                                 return RowOutcome::kSucceeded;
                             }},
                             BatchConcurrency::AllAtOnce(), firstReporter));
    // Waiting here makes sure the Update has been recorded before Results is read. The release
    // latch keeps the job in progress meanwhile.
    reported.wait();

    const std::vector<RowResult> midRun = runner.Results();
    ASSERT_EQ(midRun.size(), 1u);
    EXPECT_EQ(midRun[0].statusKey, "Working");
    EXPECT_EQ(midRun[0].percent, 10);
    EXPECT_FALSE(midRun[0].outcome.has_value());
    EXPECT_TRUE(runner.Running());

    std::atomic<bool> refusedJobRan{false};
    RecordingRowReporter secondReporter;
    // This Start comes while the first job is held, so it must be refused without running its job
    // or touching its reporter.
    EXPECT_FALSE(runner.Start({[&](size_t, const CancelToken&, IRowProgress&) {
                                  refusedJobRan = true;
                                  return RowOutcome::kSucceeded;
                              }},
                              BatchConcurrency::AllAtOnce(), secondReporter));
    release.count_down();
    runner.Wait();

    EXPECT_FALSE(refusedJobRan);
    EXPECT_TRUE(secondReporter.Events().empty());
    EXPECT_EQ(firstReporter.RunFinishedCount(), 1u);
    EXPECT_EQ(Outcomes(runner.Results()),
              (std::vector<std::optional<RowOutcome>>{RowOutcome::kSucceeded}));

    // A finished run does not hold back the next one.
    RecordingRowReporter thirdReporter;
    ASSERT_TRUE(runner.Start(
        {[](size_t, const CancelToken&, IRowProgress&) { return RowOutcome::kFailed; }},
        BatchConcurrency::AllAtOnce(), thirdReporter));
    runner.Wait();
    EXPECT_EQ(Outcomes(runner.Results()),
              (std::vector<std::optional<RowOutcome>>{RowOutcome::kFailed}));
    EXPECT_EQ(thirdReporter.RunFinishedCount(), 1u);
}

TEST(BatchRunnerTest, AnEmptyRunStillReportsRunFinished) {
    RecordingRowReporter reporter;
    BatchRunner runner;
    // A run with no rows is accepted, and it still ends with exactly one RunFinished.
    ASSERT_TRUE(runner.Start({}, BatchConcurrency::AllAtOnce(), reporter));
    runner.Wait();
    EXPECT_EQ(reporter.RunFinishedCount(), 1u);
    EXPECT_TRUE(runner.Results().empty());
}

TEST(BatchRunnerTest, AThrowingOrMissingJobFailsOnlyItsRow) {
    const std::vector<BatchJob> jobs{
        [](size_t, const CancelToken&, IRowProgress&) { return RowOutcome::kSucceeded; },
        [](size_t, const CancelToken&, IRowProgress&) -> RowOutcome {
            throw std::runtime_error("socket vanished");
        },
        [](size_t, const CancelToken&, IRowProgress&) -> RowOutcome { throw 7; },
        BatchJob{},
        [](size_t, const CancelToken&, IRowProgress&) { return RowOutcome::kSucceeded; },
    };
    RecordingRowReporter reporter;
    BatchRunner runner;
    // jobs is passed as an lvalue, so jobs.size() is still usable for the order check below.
    ASSERT_TRUE(runner.Start(jobs, BatchConcurrency::AllAtOnce(), reporter));
    runner.Wait();

    const std::vector<RowResult> results = runner.Results();
    // A std::runtime_error, a thrown int and an empty BatchJob each end only their own row as
    // kFailed.
    EXPECT_EQ(Outcomes(results),
              (std::vector<std::optional<RowOutcome>>{RowOutcome::kSucceeded, RowOutcome::kFailed,
                                                      RowOutcome::kFailed, RowOutcome::kFailed,
                                                      RowOutcome::kSucceeded}));
    EXPECT_EQ(results[1].detail, "socket vanished");
    EXPECT_EQ(ReportOrderFault(reporter.Events(), jobs.size()), "");
}

// Fails the listed calls (counted from 1) as a process out of threads would.
class FailingStarter {
  public:
    explicit FailingStarter(std::set<int> failingCalls) : failingCalls_(std::move(failingCalls)) {}

    ThreadStarter Starter() {
        // The starter captures this, so the FailingStarter must outlive every runner that uses it.
        // Pre-incrementing counts the calls from 1. The thrown error matches what std::thread
        // throws when no thread can be created.
        return [this](std::function<void()> body) {
            if (failingCalls_.contains(++calls_)) {
                throw std::system_error(EAGAIN, std::generic_category(), "thread creation");
            }
            return StartWorkerThread(std::move(body));
        };
    }

  private:
    const std::set<int> failingCalls_;
    std::atomic<int> calls_{0};
};

// Plain jobs that count how often each row ran.
std::vector<BatchJob> CountingJobs(std::vector<std::atomic<int>>& runs) {
    std::vector<BatchJob> jobs;
    for (size_t i = 0; i < runs.size(); ++i) {
        jobs.push_back([&runs](size_t row, const CancelToken&, IRowProgress&) {
            ++runs[row];
            return RowOutcome::kSucceeded;
        });
    }
    return jobs;
}

TEST(BatchRunnerThreadStartTest, ARowWhoseThreadCannotStartFailsAndTheRestRun) {
    // The dispatcher is the first start, rows follow in order: call 4 is row 2.
    FailingStarter starter({4});
    std::vector<std::atomic<int>> runs(6);
    RecordingRowReporter reporter;
    BatchRunner runner(starter.Starter());
    // One at a time: a slot lost with the failed start would stall the rows after it.
    ASSERT_TRUE(runner.Start(CountingJobs(runs), BatchConcurrency::OneAtATime(), reporter));
    runner.Wait();

    const std::vector<RowResult> results = runner.Results();
    EXPECT_EQ(Outcomes(results),
              (std::vector<std::optional<RowOutcome>>{
                  RowOutcome::kSucceeded, RowOutcome::kSucceeded, RowOutcome::kFailed,
                  RowOutcome::kSucceeded, RowOutcome::kSucceeded, RowOutcome::kSucceeded}));
    // The failed row's detail must carry the system message for EAGAIN.
    EXPECT_NE(results[2].detail.find(std::generic_category().message(EAGAIN)), std::string::npos)
        << results[2].detail;
    std::vector<int> runCounts;
    for (const auto& count : runs) {
        runCounts.push_back(count.load());
    }
    EXPECT_EQ(runCounts, (std::vector<int>{1, 1, 0, 1, 1, 1}));
    EXPECT_EQ(ReportOrderFault(reporter.Events(), runs.size()), "");
}

TEST(BatchRunnerThreadStartTest, ARunWhoseDispatcherCannotStartIsRefused) {
    // Only call 1, the dispatcher, fails.
    FailingStarter starter({1});
    std::vector<std::atomic<int>> runs(3);
    RecordingRowReporter reporter;
    BatchRunner runner(starter.Starter());
    EXPECT_FALSE(runner.Start(CountingJobs(runs), BatchConcurrency::AllAtOnce(), reporter));
    // Wait must also return for a run that was refused.
    runner.Wait();

    EXPECT_FALSE(runner.Running());
    EXPECT_TRUE(reporter.Events().empty());
    for (const auto& count : runs) {
        EXPECT_EQ(count.load(), 0);
    }
    // The next start gets a thread and runs.
    ASSERT_TRUE(runner.Start(CountingJobs(runs), BatchConcurrency::AllAtOnce(), reporter));
    runner.Wait();
    EXPECT_EQ(reporter.RunFinishedCount(), 1u);
}

size_t StackSizeOfThisThread() {
    size_t size = 0;
    pthread_attr_t attr;
    // pthread_getattr_np is a GNU extension. If it fails, 0 is returned, and the first expectation
    // below then fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

// Measured against a default thread because the reported size includes static
// TLS, which some builds (sanitizers) make large.
TEST(WorkerThreadTest, RunsOnAStackSmallerThanTheDefault) {
    size_t workerStack = 0;
    StartWorkerThread([&workerStack] { workerStack = StackSizeOfThisThread(); }).Join();
    size_t defaultStack = 0;
    std::thread([&defaultStack] { defaultStack = StackSizeOfThisThread(); }).join();

    // The worker must have at least the requested size, and less than half of what a default
    // std::thread gets.
    EXPECT_GE(workerStack, kWorkerStackSize);
    EXPECT_LT(workerStack, defaultStack / 2);
}

}  // namespace
}  // namespace vistrel
