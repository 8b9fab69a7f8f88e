/*
 * Gives the grid tests their shared helpers: cells filled with names like r1c2, a shown and active
 * window, and clicks at cell centres. It also has a main that runs every test on Qt's offscreen
 * platform.
 */
#include "grid_fixture.h"

// Lets gtest print QString values in quotes in failure messages instead of as raw bytes.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vistrel::test {

QString CellName(int row, int column) {
    return QString("r%1c%2").arg(row).arg(column);
}

// Columns of 80 pixels; every cell holds its own name.
void Fill(CMyListCtrl& grid, int rows, int columns) {
    for (int column = 0; column < columns; ++column) {
        grid.InsertColumn(column, QString("C%1").arg(column), 80);
    }
    for (int row = 0; row < rows; ++row) {
        grid.InsertItem(row, {});
        for (int column = 0; column < columns; ++column) {
            grid.SetItemText(row, column, CellName(row, column));
        }
    }
}

void Show(CMyListCtrl& grid) {
    grid.resize(600, 300);
    grid.show();
    grid.activateWindow();
    // An active window is needed for the tests that rely on focus and key events reaching the
    // editor.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
}

void Click(CMyListCtrl& grid, int row, int column) {
    // visualRect is in viewport coordinates, so the click is sent to the viewport, not to the grid
    // widget.
    const QPoint centre = grid.visualRect(grid.Model()->index(row, column)).center();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, centre);
}

}  // namespace vistrel::test

int main(int argc, char** argv) {
    // The platform must be set before QApplication is built so the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
