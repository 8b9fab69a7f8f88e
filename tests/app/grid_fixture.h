#pragma once

// What the grid tests share: a grid of named cells shown offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>

#include <ostream>

#include "app/grid/cmy_combo_box.h"
#include "app/grid/cmy_edit.h"
#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_model.h"

// Readable failures.
void PrintTo(const QString& text, std::ostream* out);

namespace vistrel::test {

inline constexpr int kColumns = 6;
inline constexpr int kRows = 4;
inline const QStringList kIpTypes{"Static", "DHCP"};

QString CellName(int row, int column);
// Columns of 80 pixels; every cell holds its own name.
void Fill(CMyListCtrl& grid, int rows, int columns);
void Show(CMyListCtrl& grid);
void Click(CMyListCtrl& grid, int row, int column);

class GridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Fill(grid, kRows, kColumns);
        Show(grid);
    }

    CMyEdit* Editor() const { return qobject_cast<CMyEdit*>(grid.GetEditControl()); }
    CMyComboBox* DropDown() const { return qobject_cast<CMyComboBox*>(grid.GetEditControl()); }
    const GridCell& Cell(int row, int column) const { return *grid.Model()->CellAt(row, column); }

    CMyListCtrl grid;
};

}  // namespace vistrel::test
