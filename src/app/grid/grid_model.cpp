/*
 * Holds the grid as a list of columns (heading and alignment) and a vector of rows, each with
 * exactly one GridCell per column. The view reads cells through data, flags and headerData. UI
 * code changes a cell through ChangeCell, which redraws just that cell. Worker updates arrive
 * through ApplyPatches, which redraws one row range per column. MutableCell holds the only bounds
 * check, so every accessor returns null or an empty value for an out-of-range row or column.
 */
#include "app/grid/grid_model.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <map>
#include <utility>

namespace vistrel {

int GridModel::rowCount(const QModelIndex& parent) const {
    // A table model has no children, so any valid parent has zero rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    const GridCell* cell = CellAt(index.row(), index.column());
    if (cell == nullptr) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            // The real text of a masked cell is never shown.
            return cell->masked ? QString(cell->text.size(), QLatin1Char('*')) : cell->text;
        case Qt::EditRole:
            return cell->text;
        case Qt::ForegroundRole:
            if (!cell->enabled) {
                // A disabled cell is greyed with the application palette's disabled text colour,
                // overriding any colour of its own.
                return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
            }
            return cell->textColour ? QVariant(*cell->textColour) : QVariant();
        case Qt::ToolTipRole:
            return cell->toolTip.isEmpty() ? QVariant() : QVariant(cell->toolTip);
        case Qt::BackgroundRole:
            return cell->backColour ? QVariant(*cell->backColour) : QVariant();
        case Qt::TextAlignmentRole:
            // Every cell in a column shares the column's horizontal alignment, always centred
            // vertically.
            return QVariant::fromValue(ColumnAlignment(index.column()) | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only column headings are served; row headers and out-of-range sections get an empty value.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return {};
    }
    const Column& column = columns_[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) {
        return column.heading;
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(column.alignment | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    const GridCell* cell = CellAt(index.row(), index.column());
    if (cell == nullptr) {
        return Qt::NoItemFlags;
    }
    // Every existing cell stays enabled and selectable, even one marked disabled; a disabled cell
    // only loses ItemIsEditable and shows grey text.
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A cell is editable when it is enabled, clickable, and has either a text editor or choices.
    if (cell->enabled && cell->clickable && (cell->editable || cell->hasChoices)) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

int GridModel::InsertColumn(int column, const QString& heading, Qt::Alignment alignment) {
    if (column < 0 || column > columnCount()) {
        // Example: inserting at -1 or at 7 in a three-column grid appends at position 3.
        column = columnCount();
    }
    beginInsertColumns({}, column, column);
    columns_.insert(columns_.begin() + column, Column{heading, alignment});
    for (auto& row : rows_) {
        // Every row gains a default cell at the same position, so each row keeps one cell per
        // column.
        row.insert(row.begin() + column, GridCell{});
    }
    endInsertColumns();
    return column;
}

int GridModel::InsertRow(int row, const QString& text) {
    if (row < 0 || row > rowCount()) {
        row = rowCount();
    }
    beginInsertRows({}, row, row);
    std::vector<GridCell> cells(columns_.size());
    // In a grid with no columns, the new row has no cells and the text is dropped.
    if (!cells.empty()) {
        cells.front().text = text;
    }
    rows_.insert(rows_.begin() + row, std::move(cells));
    endInsertRows();
    return row;
}

GridCell* GridModel::MutableCell(int row, int column) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return nullptr;
    }
    return &rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

const GridCell* GridModel::CellAt(int row, int column) const {
    // MutableCell writes nothing, so casting away const lets both lookups share one bounds check.
    return const_cast<GridModel*>(this)->MutableCell(row, column);
}

Qt::Alignment GridModel::ColumnAlignment(int column) const {
    if (column < 0 || column >= columnCount()) {
        return Qt::AlignLeft;
    }
    return columns_[static_cast<size_t>(column)].alignment;
}

bool GridModel::ChangeCell(int row, int column, const std::function<void(GridCell&)>& change) {
    GridCell* cell = MutableCell(row, column);
    if (cell == nullptr) {
        return false;
    }
    change(*cell);
    const QModelIndex at = index(row, column);
    // dataChanged is sent without a role list, so views treat every role of the cell as changed.
    emit dataChanged(at, at);
    return true;
}

void GridModel::ApplyPatches(const std::vector<CellPatch>& patches) {
    // Row span per column: a drain of status and progress cells redraws
    // those columns only.
    std::map<int, std::pair<int, int>> spans;
    for (const CellPatch& patch : patches) {
        GridCell* cell = MutableCell(patch.row, patch.column);
        // Patches for rows or columns that no longer exist are skipped and do not widen any span.
        if (cell == nullptr) {
            continue;
        }
        if (patch.text) {
            cell->text = *patch.text;
        }
        if (patch.percent) {
            // Example: a posted 130 is stored as 100, and -5 as 0.
            cell->percent = std::clamp(*patch.percent, 0, 100);
        }
        if (patch.toolTip) {
            cell->toolTip = *patch.toolTip;
        }
        // Example: patches at (5,2), (1,2) and (3,4) give column 2 rows 1 to 5 and column 4 row 3,
        // so two signals are sent; rows 2 to 4 of column 2 are redrawn even though they did not
        // change.
        auto [span, added] = spans.try_emplace(patch.column, patch.row, patch.row);
        if (!added) {
            span->second.first = std::min(span->second.first, patch.row);
            span->second.second = std::max(span->second.second, patch.row);
        }
    }
    for (const auto& [column, span] : spans) {
        // Percentages are not a role; the delegate reads them from the cell record, so the repaint
        // that follows these signals also shows the new bar.
        emit dataChanged(index(span.first, column), index(span.second, column),
                         {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
    }
}

}  // namespace vistrel
