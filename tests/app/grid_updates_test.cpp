// Values from worker threads: the coalesced update path, its stress test and the row reporter.
#include <QFocusEvent>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/grid/grid_updates.h"
#include "app/grid/qt_row_reporter.h"
#include "grid_fixture.h"

namespace vistrel {
namespace {

using namespace test;

// Posts from the worker are queued. Nothing shows until the UI thread drains posted events, and
// then only the last value posted to each cell is applied.
TEST_F(GridTest, WorkerPostsWaitForOneDrainWhereTheLatestValuePerCellWins) {
    grid.SetProgress(2, 4);
    grid.Updates().SetKeyText(
        [](const std::string& key) { return "text of " + QString::fromStdString(key); });
    QSignalSpy changed(grid.Model(), &GridModel::dataChanged);
    // The UI thread is blocked in join: a post that waited for it would hang here.
    std::thread worker([&] {
        for (int i = 0; i <= 100; ++i) {
            grid.Updates().PostText(2, 1, QString("text %1").arg(i));
            grid.Updates().PostPercent(2, 4, i);
        }
        grid.Updates().PostText(1, 1, "other row");
        grid.Updates().PostKey(0, 5, "OK");
    });
    // Events are not processed during the join, so no cell or signal has changed by this point.
    worker.join();
    EXPECT_EQ(grid.GetItemText(2, 1), "r2c1");
    EXPECT_EQ(changed.count(), 0);

    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(grid.GetItemText(2, 1), "text 100");
    EXPECT_EQ(Cell(2, 4).percent, 100);
    EXPECT_EQ(grid.GetItemText(1, 1), "other row");
    EXPECT_EQ(grid.GetItemText(0, 5), "text of OK");
    // One redraw per column; column 1 spans both of its rows.
    ASSERT_EQ(changed.count(), 3);
    // The first dataChanged covers column 1 from row 1 through row 2; columns 4 and 5 each get one
    // more signal.
    EXPECT_EQ(changed[0][0].toModelIndex(), grid.Model()->index(1, 1));
    EXPECT_EQ(changed[0][1].toModelIndex(), grid.Model()->index(2, 1));
}

// Eight threads write 1024 rows a hundred times each while an editor is open
// with typed text on a cell that one of them writes too.
TEST(GridStress, EveryCellEndsWithItsLastValueAndTheOpenEditorKeepsItsText) {
    constexpr int kStressRows = 1024;
    constexpr int kThreads = 8;
    constexpr int kRounds = 100;
    constexpr int kEditedColumn = 3;
    constexpr int kProgressColumn = 4;
    // Each of the eight threads writes only its own column, so a cell's final value is that
    // thread's round 100 value.
    const int threadColumn[kThreads] = {0, 1, 2, 3, 4, 5, 6, 7};
    CMyListCtrl grid;
    Fill(grid, kStressRows, 10);
    grid.SetEdit(500, kEditedColumn);
    for (int row = 0; row < kStressRows; ++row) {
        grid.SetProgress(row, kProgressColumn);
    }
    Show(grid);
    grid.scrollTo(grid.Model()->index(500, kEditedColumn));
    ASSERT_TRUE(grid.EditCell(500, kEditedColumn));
    auto* editor = qobject_cast<CMyEdit*>(grid.GetEditControl());
    QTest::keyClicks(editor, "typed by hand");
    // A model reset would take down the open editor, so both reset signals must stay at 0.
    QSignalSpy aboutToReset(grid.Model(), &GridModel::modelAboutToBeReset);
    QSignalSpy reset(grid.Model(), &GridModel::modelReset);

    // The workers decrement this counter when they finish. The UI thread keeps draining events
    // until it reaches 0, so drains run while posts are still arriving.
    std::atomic<int> running = kThreads;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, column = threadColumn[t]] {
            GridUpdates& updates = grid.Updates();
            for (int round = 1; round <= kRounds; ++round) {
                for (int row = 0; row < kStressRows; ++row) {
                    if (column == kProgressColumn) {
                        updates.PostPercent(row, column, round);
                    } else {
                        updates.PostText(row, column, QString("%1/%2").arg(row).arg(round));
                    }
                }
            }
            --running;
        });
    }
    while (running > 0) {
        QCoreApplication::processEvents();
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // Picks up any posts queued after the last processEvents call.
    QCoreApplication::sendPostedEvents();

    for (int row = 0; row < kStressRows; ++row) {
        for (const int column : threadColumn) {
            if (column == kProgressColumn) {
                ASSERT_EQ(grid.Model()->CellAt(row, column)->percent, kRounds) << row;
            } else {
                ASSERT_EQ(grid.GetItemText(row, column), QString("%1/%2").arg(row).arg(kRounds))
                    << row << "," << column;
            }
        }
    }
    EXPECT_EQ(aboutToReset.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(grid.GetEditControl(), editor);
    EXPECT_EQ(editor->text(), "typed by hand");
    // The worker's value reached the model cell under the editor while the editor kept "typed by
    // hand"; Return then overwrites it.
    EXPECT_EQ(grid.GetItemText(500, kEditedColumn), QString("500/%1").arg(kRounds));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(grid.GetItemText(500, kEditedColumn), "typed by hand");
}

class ReporterTest : public ::testing::Test {
  protected:
    // The fourth entry adds a tooltip column: the test below expects the detail "v1.2" as the
    // tooltip of status column 5, as well as the text of column 2.
    static constexpr RowColumns kColumnsUsed{5, 2, 4, 5};

    void SetUp() override {
        Fill(grid, kRows, kColumns);
        grid.SetProgress(1, 4);
    }

    // Runs body on a worker thread and waits on the UI thread for runFinished.
    void RunOnWorker(QtRowReporter& reporter, const std::function<void()>& body) {
        QSignalSpy done(&reporter, &QtRowReporter::runFinished);
        std::thread worker(body);
        worker.join();
        ASSERT_TRUE(done.wait(5000));
    }

    CMyListCtrl grid;
};

TEST_F(ReporterTest, UpdatesReachTheirColumnsBeforeTheRowIsReportedFinished) {
    std::vector<QThread*> lookupThreads;
    QtRowReporter reporter(grid.Updates(), kColumnsUsed, [&](const std::string& key) {
        lookupThreads.push_back(QThread::currentThread());
        return "text of " + QString::fromStdString(key);
    });
    struct Seen {
        int row;
        RowOutcome outcome;
        QString status;
        int percent;
        QThread* thread;
    };
    std::vector<Seen> finished;
    // The cells are read when rowFinished arrives, which shows that the status and percent updates
    // were applied before it.
    QObject::connect(&reporter, &QtRowReporter::rowFinished, [&](int row, RowOutcome outcome) {
        finished.push_back({row, outcome, grid.GetItemText(row, 5),
                            grid.Model()->CellAt(row, 4)->percent, QThread::currentThread()});
    });
    RunOnWorker(reporter, [&] {
        reporter.Update(1, {"Working", "v1.2", 30});
        reporter.Update(1, {"", "", -1});  // keeps what the row shows
        reporter.Update(1, {"OK", "", 100});
        reporter.Finished(1, RowOutcome::kSucceeded);
        reporter.RunFinished();
    });
    EXPECT_EQ(grid.GetItemText(1, 5), "text of OK");
    EXPECT_EQ(grid.GetItemText(1, 2), "v1.2");
    // The detail is stored in the cell's tooltip field and also appears through ToolTipRole.
    EXPECT_EQ(grid.Model()->CellAt(1, 5)->toolTip, "v1.2");
    EXPECT_EQ(grid.Model()->index(1, 5).data(Qt::ToolTipRole).toString(), "v1.2");
    EXPECT_EQ(grid.Model()->CellAt(1, 4)->percent, 100);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].row, 1);
    EXPECT_EQ(finished[0].outcome, RowOutcome::kSucceeded);
    EXPECT_EQ(finished[0].status, "text of OK");
    EXPECT_EQ(finished[0].percent, 100);
    EXPECT_EQ(finished[0].thread, QThread::currentThread());
    ASSERT_FALSE(lookupThreads.empty());
    for (QThread* thread : lookupThreads) {
        EXPECT_EQ(thread, QThread::currentThread());
    }
}

TEST_F(ReporterTest, ColumnsNotMappedAreLeftAlone) {
    QtRowReporter reporter(grid.Updates(), RowColumns{5, std::nullopt, std::nullopt},
                           [](const std::string& key) { return QString::fromStdString(key); });
    RunOnWorker(reporter, [&] {
        reporter.Update(1, {"Fail", "connection refused", 80});
        reporter.Update(size_t{1} << 40, {"Fail", "", -1});  // no such grid row
        reporter.RunFinished();
    });
    EXPECT_EQ(grid.GetItemText(1, 5), "Fail");
    EXPECT_EQ(grid.GetItemText(1, 2), "r1c2");
    // With only the status column mapped, no tooltip is set, so ToolTipRole gives an invalid
    // value.
    EXPECT_FALSE(grid.Model()->index(1, 5).data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(grid.Model()->CellAt(1, 4)->percent, 0);
    EXPECT_EQ(grid.GetItemText(0, 5), "r0c5");
}

}  // namespace
}  // namespace vistrel
