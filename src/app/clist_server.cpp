/*
 * Holds the device list for a Qt table view. rows_ keeps the rows in arrival order, order_ maps
 * each display row to a device index, and position_ maps back the other way. Reset and Sort
 * rebuild position_ through Reindex. Append extends both maps in place, so new rows land at the
 * bottom even after a sort. Update uses position_ to repaint the right display row. CListServer
 * sends header clicks to the model's Sort and turns a selection back into device indexes through
 * DeviceIndex.
 */
#include "app/clist_server.h"

#include <QHeaderView>

#include <algorithm>
#include <numeric>

#include "app/core/app_texts.h"
#include "app/core/lang_ini.h"
#include "discovery/device_row_format.h"

namespace vistrel {

namespace {

// Heading keys in column order, looked up in the "ListServer" section. CellText's switch must
// follow the same order.
const char* kHeaderKeys[DeviceTableModel::kColumns] = {
    "Model", "Mac", "Ip", "IpType", "SeverName", "HttpPort", "Version", "Status"};
// Widths for every column but the last, which stretches to fill the view, so this array has one
// entry fewer than kColumns.
const int kWidths[DeviceTableModel::kColumns - 1] = {100, 100, 110, 50, 150, 70, 130};

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

DeviceTableModel::DeviceTableModel(const CLangIni& texts, QObject* parent)
    : QAbstractTableModel(parent), texts_(texts) {}

int DeviceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

// The row status indexes kKeys directly: status 2 gives "StatusAuthFail". A status beyond the four
// keys leaves the cell empty instead of reading past the array.
QString DeviceTableModel::StatusText(const KdspPacket& packet) const {
    static const char* kKeys[] = {"StatusSucc", "StatusSearch", "StatusAuthFail", "StatusTimeout"};
    const auto status = static_cast<size_t>(GetRowStatus(packet.info));
    if (status >= std::size(kKeys)) {
        return {};
    }
    std::string text = FormatText(texts_.GetText("ListServer", kKeys[status]));
    // Wireless rows get " (W)" after the translated text, so the mark appears in every language.
    if (ShowsWirelessMark(packet)) {
        text += " (W)";
    }
    return Text(text);
}

// displayRow goes through order_ first, so after a sort the cell shows the row that now sits at
// that place. Columns 0 to 7 match kHeaderKeys.
QString DeviceTableModel::CellText(int displayRow, int column) const {
    const KdspPacket& packet = RowAt(displayRow).packet;
    const ServerInfo& info = packet.info;
    switch (column) {
        case 0:
            return Text(FieldText(info.model));
        case 1:
            return Text(MacText(info));
        case 2:
            return Text(ShownIpText(info));
        case 3:
            return Text(IpTypeText(info));
        case 4:
            return Text(FieldText(info.serverName));
        case 5:
            return QString::number(info.httpPort);
        case 6:
            return Text(VersionText(packet));
        case 7:
            return StatusText(packet);
        default:
            return {};
    }
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
    // Rows at or past rowCount, and invalid indexes, give an empty variant instead of reaching
    // RowAt.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return CellText(index.row(), index.column());
        case Qt::BackgroundRole:
            // The stripes follow the display row, not the device index, so they still alternate
            // after a sort.
            return index.row() % 2 == 0 ? QColor(220, 227, 255) : QColor(Qt::white);
        case Qt::ForegroundRole:
            return QColor(Qt::black);
        default:
            return {};
    }
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns) {
        return {};
    }
    return Text(texts_.GetText("ListServer", kHeaderKeys[section]));
}

// position_ is the inverse of order_. For example, order_ {2,0,1} gives position_ {1,2,0}, because
// device 2 is shown at row 0.
void DeviceTableModel::Reindex() {
    position_.assign(rows_.size(), 0);
    for (size_t i = 0; i < order_.size(); ++i) {
        position_[order_[i]] = i;
    }
}

// Order starts as identity, so a reset drops any earlier sort. The begin/end reset pair makes
// views drop their indexes.
void DeviceTableModel::Reset(std::vector<DeviceRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), size_t{0});
    Reindex();
    endResetModel();
}

void DeviceTableModel::Append(const std::vector<DeviceRow>& rows) {
    // An empty batch returns before beginInsertRows, which would otherwise get a last row smaller
    // than its first.
    if (rows.empty()) {
        return;
    }
    const int at = rowCount();
    beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
    for (const DeviceRow& row : rows) {
        rows_.push_back(row);
        // Each new row gets the next device index and the next display row, so both maps stay
        // inverse without a Reindex.
        order_.push_back(rows_.size() - 1);
        position_.push_back(order_.size() - 1);
    }
    endInsertRows();
}

void DeviceTableModel::Update(size_t index, const DeviceRow& row) {
    // An index past the rows is ignored.
    if (index >= rows_.size()) {
        return;
    }
    rows_[index] = row;
    const int at = static_cast<int>(position_[index]);
    // Every column of the row's current display position is repainted, because any cell, the
    // status included, may have changed.
    emit dataChanged(this->index(at, 0), this->index(at, kColumns - 1));
}

void DeviceTableModel::Sort(int column, bool ascending) {
    // The layout signals bracket the reorder, so views rerun their queries without a full model
    // reset.
    emit layoutAboutToBeChanged();
    SortRows(order_, rows_, column, ascending);
    Reindex();
    emit layoutChanged();
}

CListServer::CListServer(const CLangIni& texts, QWidget* parent)
    : QTableView(parent), model_(new DeviceTableModel(texts, this)) {
    setObjectName("deviceList");
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // Row height is the font height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    for (int c = 0; c < DeviceTableModel::kColumns - 1; ++c) {
        setColumnWidth(c, kWidths[c]);
    }
    // The last column, Status, takes the width the fixed columns leave.
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(true);
    // The sort mark stays hidden until the first sort; SortByColumn turns it on.
    horizontalHeader()->setSortIndicatorShown(false);
    // The selection stays visible when the list has no focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CListServer::SortByColumn);
}

std::vector<size_t> CListServer::SelectedDevices() const {
    std::vector<int> displayRows;
    // selectedRows lists rows in selection order. Sorting the display rows makes the result follow
    // the screen top to bottom before each row is mapped to its device index.
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        displayRows.push_back(index.row());
    }
    std::sort(displayRows.begin(), displayRows.end());
    std::vector<size_t> devices;
    for (const int row : displayRows) {
        devices.push_back(model_->DeviceIndex(row));
    }
    return devices;
}

// ascending_ starts false and flips on every click, whatever the column. So the first click sorts
// ascending, and a click on another column next sorts it descending.
void CListServer::SortByColumn(int column) {
    // With no rows there is nothing to sort. The column and the mark are cleared, and the
    // direction keeps its last value.
    if (model_->rowCount() == 0) {
        sortColumn_ = -1;
        horizontalHeader()->setSortIndicatorShown(false);
        return;
    }
    ascending_ = !ascending_;
    sortColumn_ = column;
    model_->Sort(column, ascending_);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column,
                                         ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace vistrel
