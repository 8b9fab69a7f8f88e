// The batch grid fed by one worker per row, as a run on 1024 cameras reports:
// each row receives 100 progress updates with a status text. Prints the
// longest stall of the UI thread while the updates pour in (goal: under
// 50 ms), first as fast as the workers can post, then with every worker
// pausing 1 ms between updates, and the longest single event the UI thread
// handled, in wall and CPU time, which tells the grid's own work from
// waiting for a core. Needs no network: QT_QPA_PLATFORM=offscreen build/bin/grid_bench

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_model.h"
#include "app/grid/qt_row_reporter.h"

using namespace vistrel;

namespace {

constexpr int kRows = 1024;
constexpr int kUpdatesPerRow = 100;
constexpr int kProgressColumn = CMyListCtrl::kProgressPercentColumn;
constexpr int kStatusColumn = 10;

qint64 ThreadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Times every event the UI thread handles at the top level. Wall time
// includes waiting for a core; the thread's CPU time is the work itself.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) {
            return QApplication::notify(receiver, event);
        }
        ++depth_;
        QElapsedTimer wall;
        wall.start();
        const qint64 cpuStart = ThreadCpuUs();
        const bool handled = QApplication::notify(receiver, event);
        longestEventUs = std::max(longestEventUs, wall.nsecsElapsed() / 1000);
        longestEventCpuUs = std::max(longestEventCpuUs, ThreadCpuUs() - cpuStart);
        --depth_;
        return handled;
    }

    qint64 longestEventUs = 0;
    qint64 longestEventCpuUs = 0;

  private:
    int depth_ = 0;
};

struct Figures {
    qint64 runMs = 0;
    qint64 longestStallMs = 0;
    qint64 longestEventUs = 0;
    qint64 longestEventCpuUs = 0;
    int redraws = 0;
};

Figures Run(TimedApplication& app, CMyListCtrl& grid, std::chrono::microseconds pause) {
    QtRowReporter reporter(grid.Updates(), RowColumns{kStatusColumn, std::nullopt, kProgressColumn},
                           [](const std::string& key) { return QString::fromStdString(key); });
    QSignalSpy finished(&reporter, &QtRowReporter::runFinished);
    QSignalSpy redraws(grid.Model(), &GridModel::dataChanged);

    // A 1 ms heartbeat: the largest gap between beats is the longest stall.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    clock.start();
    heartbeat.start(1);
    app.longestEventUs = 0;
    app.longestEventCpuUs = 0;

    // Started from a thread of their own: the UI thread's time is what is measured.
    std::atomic<int> running = kRows;
    std::thread launcher([&] {
        std::vector<std::thread> workers;
        workers.reserve(kRows);
        for (size_t row = 0; row < kRows; ++row) {
            workers.emplace_back([&, row] {
                for (int update = 1; update <= kUpdatesPerRow; ++update) {
                    reporter.Update(row, {update < kUpdatesPerRow ? "Working" : "OK", "", update});
                    std::this_thread::sleep_for(pause);
                }
                reporter.Finished(row, RowOutcome::kSucceeded);
                if (--running == 0) {
                    reporter.RunFinished();
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
    });
    const bool done = finished.wait(120000);
    heartbeat.stop();
    launcher.join();
    if (!done) {
        std::fprintf(stderr, "the run did not finish\n");
    }
    return {clock.elapsed(), worst, app.longestEventUs, app.longestEventCpuUs,
            static_cast<int>(redraws.count())};
}

void Print(const char* name, const Figures& figures) {
    std::printf(
        "%s: %d updates in %lld ms; longest UI-thread stall %lld ms; longest single event "
        "%.1f ms wall, %.1f ms CPU; %d column redraws\n",
        name, kRows * kUpdatesPerRow, static_cast<long long>(figures.runMs),
        static_cast<long long>(figures.longestStallMs),
        static_cast<double>(figures.longestEventUs) / 1000.0,
        static_cast<double>(figures.longestEventCpuUs) / 1000.0, figures.redraws);
}

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    CMyListCtrl grid;
    for (int column = 0; column <= kStatusColumn; ++column) {
        grid.InsertColumn(column, QString("C%1").arg(column), 90);
    }
    for (int row = 0; row < kRows; ++row) {
        grid.InsertItem(row, QString("CAM-%1").arg(row));
        grid.SetProgress(row, kProgressColumn);
    }
    grid.resize(1100, 800);
    grid.show();
    QCoreApplication::processEvents();

    Print("as fast as posted", Run(app, grid, std::chrono::microseconds(0)));
    Print("paced 1 ms", Run(app, grid, std::chrono::milliseconds(1)));
    return 0;
}
