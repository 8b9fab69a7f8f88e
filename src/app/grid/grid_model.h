#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vistrel {

// One cell of the editable grid: its text and how it is shown and edited.
struct GridCell {
    QString text;
    bool enabled = true;  // false: grey text, no editing
    bool progress = false;
    int percent = 0;       // 0..100
    QString progressText;  // shown on the bar instead of the percentage when not empty
    bool showProgressText = true;
    bool editable = false;
    bool hasChoices = false;
    QStringList choices;  // the cell's own copy
    int visibleChoices = 10;
    int choiceIndex = -1;
    std::optional<QColor> textColour;  // none: the grid's default
    std::optional<QColor> backColour;
    bool clickable = true;
    bool masked = false;  // shown as one '*' per character, edited with password echo
    int maxLength = 0;    // the editor takes no more characters; 0: no bound
    QString toolTip;      // none when empty
};

// A change to one cell made off the UI thread; empty parts leave the cell as it is.
struct CellPatch {
    int row = 0;
    int column = 0;
    std::optional<QString> text;
    std::optional<int> percent;
    std::optional<QString> toolTip = std::nullopt;
};

// The grid's rows of cell records. Edited on the UI thread only.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Existing rows gain a default cell in the new column. Out-of-range
    // positions append; returns the column's index.
    int InsertColumn(int column, const QString& heading, Qt::Alignment alignment);
    // Out-of-range positions append; returns the row's index.
    int InsertRow(int row, const QString& text);

    // Null when the row or column is out of range.
    const GridCell* CellAt(int row, int column) const;
    Qt::Alignment ColumnAlignment(int column) const;
    // Applies change to the cell and redraws it; false (and nothing done) when out of range.
    bool ChangeCell(int row, int column, const std::function<void(GridCell&)>& change);
    // One redraw per column touched, however many rows changed.
    void ApplyPatches(const std::vector<CellPatch>& patches);

  private:
    struct Column {
        QString heading;
        Qt::Alignment alignment;
    };

    GridCell* MutableCell(int row, int column);

    std::vector<Column> columns_;
    std::vector<std::vector<GridCell>> rows_;
};

}  // namespace vistrel
