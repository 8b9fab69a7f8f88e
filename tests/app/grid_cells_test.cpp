// How cells are drawn and set: progress painting, setters out of range, clamping, selection.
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

QImage PaintedCell(CMyListCtrl& grid, int row, int column) {
    // The grab is taken from the viewport in the cell's visual rectangle, so it holds only what
    // the delegate painted for that cell.
    return grid.viewport()->grab(grid.visualRect(grid.Model()->index(row, column))).toImage();
}

// Pixels that differ between the two pictures.
QRect Difference(const QImage& a, const QImage& b) {
    // Grows the box by each differing pixel. Differences at (2,3) and (5,4) give x 2–5 and y 3–4.
    // If the images are identical, the box stays empty. It reads b at a's size, so both grabs must
    // be the same size.
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

int Distance(QColor a, QColor b) {
    // Sums the per-channel gaps. For example, grey (224,224,224) against black gives 672.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

TEST_F(GridTest, ProgressCellAtFiftyPercentIsHalfFilledWithCentredPercentText) {
    grid.SetProgress(1, 4);
    grid.SetProgressPercent(1, 50);
    const QImage bar = PaintedCell(grid, 1, 4);
    const QColor highlight = grid.palette().color(QPalette::Highlight);
    const QColor grey(224, 224, 224);
    const int width = bar.width();
    // The fill edge comes from integer arithmetic. A width of 80 gives 79*50/100 = 39, so columns
    // 1–38 must be highlight and the rest grey. Row 2 and columns 1 to width−2 stay inside the
    // frame.
    const int boundary = (width - 1) * 50 / 100;
    // The top rows inside the frame hold no text.
    for (int x = 1; x < width - 1; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(bar.pixelColor(x, 2), x < boundary ? highlight : grey);
    }

    // A picture without text, diffed against the full one, leaves only the text pixels.
    grid.Model()->ChangeCell(1, 4, [](GridCell& cell) { cell.showProgressText = false; });
    const QImage bare = PaintedCell(grid, 1, 4);
    grid.Model()->ChangeCell(1, 4, [](GridCell& cell) {
        cell.showProgressText = true;
        cell.progressText = "50%";
    });
    // Restoring the text as "50%" must reproduce the first picture exactly. This shows that the
    // default text drawn at 50 is "50%".
    EXPECT_EQ(PaintedCell(grid, 1, 4), bar) << "the text is 50%";

    const QRect text = Difference(bar, bare);
    ASSERT_FALSE(text.isEmpty());
    // The text box must be centred within 2 pixels on both axes.
    EXPECT_NEAR(text.center().x(), width / 2, 2);
    EXPECT_NEAR(text.center().y(), bar.height() / 2, 2);
    // Over the bar the text is in the highlight-text colour, beside it in the cell's.
    const QColor highlightText = grid.palette().color(QPalette::HighlightedText);
    const QColor cellText = grid.palette().color(QPalette::Text);
    QColor onBar = highlight;
    QColor besideBar = grey;
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
            const QColor pixel = bar.pixelColor(x, y);
            // On each side this keeps the text pixel least like the fill behind it. That is the
            // text's own colour, not an anti-aliased edge.
            if (x < boundary && Distance(pixel, highlight) > Distance(onBar, highlight)) {
                onBar = pixel;
            }
            if (x >= boundary && Distance(pixel, grey) > Distance(besideBar, grey)) {
                besideBar = pixel;
            }
        }
    }
    // Each side's darkest-contrast pixel must be nearer the expected text colour than the other
    // one.
    EXPECT_LT(Distance(onBar, highlightText), Distance(onBar, cellText));
    EXPECT_LT(Distance(besideBar, cellText), Distance(besideBar, highlightText));
}

QStringList Snapshot(const CMyListCtrl& grid) {
    QStringList cells;
    const GridModel& model = *grid.Model();
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const GridCell& c = *model.CellAt(row, column);
            // Packs every field of a cell into one string, so a change to any field in any cell
            // makes two snapshots differ.
            cells << QString("%1|%2%3%4%5%6%7%8|%9|%10")
                         .arg(c.text)
                         .arg(c.enabled)
                         .arg(c.progress)
                         .arg(c.editable)
                         .arg(c.hasChoices)
                         .arg(c.clickable)
                         .arg(c.masked)
                         .arg(c.textColour.has_value())
                         .arg(c.percent)
                         .arg(c.choices.join(','));
        }
    }
    return cells;
}

TEST_F(GridTest, SettersOutOfRangeDoNothing) {
    const struct {
        const char* name;
        std::function<void()> set;
    } cases[] = {
        {"text, row -1", [&] { grid.SetItemText(-1, 0, "x"); }},
        {"text, row past the end", [&] { grid.SetItemText(kRows, 0, "x"); }},
        {"text, column -1", [&] { grid.SetItemText(0, -1, "x", QColor(Qt::red)); }},
        {"text, column past the end", [&] { grid.SetItemText(0, kColumns, "x"); }},
        {"edit", [&] { grid.SetEdit(kRows, 1); }},
        {"choices", [&] { grid.SetComboBox(0, kColumns, kIpTypes); }},
        {"progress", [&] { grid.SetProgress(-1, 4); }},
        {"percent, row past the end", [&] { grid.SetProgressPercent(kRows, 50); }},
        {"percent, row -1", [&] { grid.SetProgressPercent(-1, 50); }},
        {"enabled", [&] { grid.SetEnabled(0, kColumns, false); }},
        {"edit allowed, row past the end", [&] { grid.SetEditAllowed(kRows, false); }},
        {"edit allowed, row -2", [&] { grid.SetEditAllowed(-2, false); }},
        {"masked", [&] { grid.SetMasked(kRows, 0); }},
        {"worker text",
         [&] {
             grid.Updates().PostText(kRows, 0, "x");
             grid.Updates().PostText(0, -1, "x");
             // Posted updates are delivered here, synchronously, so their effect or lack of it is
             // seen before the check.
             QCoreApplication::sendPostedEvents();
         }},
        {"worker percent",
         [&] {
             grid.Updates().PostPercent(-1, 4, 10);
             QCoreApplication::sendPostedEvents();
         }},
    };
    const QStringList before = Snapshot(grid);
    QSignalSpy changed(grid.Model(), &GridModel::dataChanged);
    // The snapshot and the signal count are compared after every case. A change made by an earlier
    // case would also fail all later ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(Snapshot(grid), before);
        EXPECT_EQ(changed.count(), 0);
    }
    EXPECT_EQ(grid.GetItemText(kRows, 0), "");
    EXPECT_EQ(grid.GetItemText(0, -1), "");
    EXPECT_FALSE(grid.EditCell(kRows, 0));
    EXPECT_EQ(grid.GetItemCount(), kRows);
}

TEST(GridColumns, ProgressPercentNeedsAFifthColumn) {
    CMyListCtrl grid;
    // There are only columns 0–3, so the progress cell sits in the last column.
    Fill(grid, 2, 4);
    grid.SetProgress(0, 3);
    QSignalSpy changed(grid.Model(), &GridModel::dataChanged);
    grid.SetProgressPercent(0, 60);
    EXPECT_EQ(grid.Model()->CellAt(0, 3)->percent, 0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(GridTest, PercentIsClampedToZeroToHundred) {
    const struct {
        int given;
        int kept;
    } cases[] = {{-5, 0}, {0, 0}, {42, 42}, {100, 100}, {150, 100}, {INT_MIN, 0}, {INT_MAX, 100}};
    grid.SetProgress(2, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Resetting to 7 before each call makes sure the checked value was written by this call,
        // not left over from the previous case.
        grid.SetProgressPercent(2, 7);
        grid.SetProgressPercent(2, c.given);
        EXPECT_EQ(Cell(2, 4).percent, c.kept);
        grid.SetProgressPercent(2, 7);
        // The posted path from a worker must clamp the same way as the direct setter.
        grid.Updates().PostPercent(2, 4, c.given);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(Cell(2, 4).percent, c.kept);
    }
}

TEST_F(GridTest, FirstSelectedRowIsTheLowestSelectedRow) {
    EXPECT_EQ(grid.FirstSelectedRow(), std::nullopt);
    const auto select = [&](int row) {
        grid.selectionModel()->select(grid.Model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select(3);
    select(1);
    // Row 3 was selected first, but the lowest row, 1, is reported.
    EXPECT_EQ(grid.FirstSelectedRow(), 1);
}

}  // namespace
}  // namespace vistrel
