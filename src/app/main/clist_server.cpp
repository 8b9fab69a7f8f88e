/*
 * Holds the device rows for the list view and shows them in a sortable order. rows_ keeps arrival
 * order, byKey_ finds a row by its camera key, and order_ with its inverse position_ maps display
 * rows to arrival rows and back. SetRows, Append and Update merge incoming rows by key and then
 * re-sort; ApplySort rewrites only order_ and moves the view's persistent indexes, so the
 * selection stays on its cameras. CListServer is the view over the model: it sets column widths
 * and colours, turns header clicks into sorts, and reports the selection in display order.
 */
#include "app/main/clist_server.h"

#include <QHeaderView>

#include <algorithm>
#include <cstring>

#include "discovery/device_row_format.h"
#include "frontend/app_texts.h"
#include "frontend/lang_ini.h"

namespace vistrel {

namespace {

// Keys looked up in the ListServer section of the language file, one per column in display order.
const char* kHeaderKeys[DeviceTableModel::kColumns] = {
    "Model", "Mac", "Ip", "IpType", "SeverName", "HttpPort", "Version", "Status"};
// Widths for the first seven columns only; the last, Status, stretches to fill the view.
const int kWidths[DeviceTableModel::kColumns - 1] = {100, 100, 110, 50, 150, 70, 130};

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

DeviceTableModel::DeviceTableModel(const CLangIni& texts, QObject* parent)
    : QAbstractTableModel(parent), texts_(texts) {}

int DeviceTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QString DeviceTableModel::StatusText(const KdspPacket& packet) const {
    static const char* kKeys[] = {"StatusSucc", "StatusSearch", "StatusAuthFail", "StatusTimeout"};
    // The RowStatus value is used as an index into kKeys; a value beyond its four entries gives an
    // empty cell.
    const auto status = static_cast<size_t>(GetRowStatus(packet.info));
    if (status >= std::size(kKeys)) {
        return {};
    }
    std::string text = FormatText(texts_.GetText("ListServer", kKeys[status]));
    if (ShowsWirelessMark(packet)) {
        text += " (W)";
    }
    return Text(text);
}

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
    // Rows past the count give no data, so the view never reads past the end of order_.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return CellText(index.row(), index.column());
        case Qt::BackgroundRole:
            // Shading goes by display row, so the stripes stay in place when a sort moves the
            // rows.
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

const DeviceRow& DeviceTableModel::RowAt(int displayRow) const {
    // Two steps: order_ turns the display row into an index into rows_. There is no bounds check,
    // so callers pass only rows below rowCount.
    return rows_[order_[static_cast<size_t>(displayRow)]];
}

uint64_t DeviceTableModel::KeyOf(const DeviceRow& row) {
    uint64_t key = 0;
    // The key is the first eight bytes of deviceKey, copied with memcpy so their alignment does
    // not matter; two cameras that share those bytes share one row.
    std::memcpy(&key, row.packet.info.deviceKey, sizeof key);
    return key;
}

void DeviceTableModel::Reindex() {
    // Rebuilds the inverse of order_ in full: order_ [2,0,1] gives position_ [1,2,0].
    position_.assign(rows_.size(), 0);
    for (size_t i = 0; i < order_.size(); ++i) {
        position_[order_[i]] = i;
    }
}

void DeviceTableModel::Clear() {
    // A model reset rather than row removals: the view drops every index, the selection included.
    beginResetModel();
    rows_.clear();
    byKey_.clear();
    order_.clear();
    position_.clear();
    endResetModel();
}

bool DeviceTableModel::Replace(const DeviceRow& row) {
    // Overwrites the row in place; neither order_ nor position_ changes and no view signal is
    // sent, which is left to the caller.
    const auto found = byKey_.find(KeyOf(row));
    if (found == byKey_.end()) {
        return false;
    }
    rows_[found->second] = row;
    return true;
}

void DeviceTableModel::InsertAtEnd(const std::vector<DeviceRow>& rows) {
    if (rows.empty()) {
        return;
    }
    // The batch goes at the end of both rows_ and the display order, so each new row's display row
    // is the display count at the moment it is added.
    const int at = rowCount();
    beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
    for (const DeviceRow& row : rows) {
        // When a batch holds one key twice, both rows are listed and byKey_ points at the later
        // one.
        byKey_[KeyOf(row)] = rows_.size();
        position_.push_back(order_.size());
        order_.push_back(rows_.size());
        rows_.push_back(row);
    }
    endInsertRows();
}

void DeviceTableModel::SetRows(const std::vector<DeviceRow>& rows) {
    std::vector<DeviceRow> added;
    for (const DeviceRow& row : rows) {
        if (!Replace(row)) {
            added.push_back(row);
        }
    }
    // One dataChanged over the whole table covers every replaced row, since their display rows are
    // not tracked here.
    if (rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
    }
    // New rows are inserted before sorting, so the sort places them too; with no sort column they
    // stay at the end.
    InsertAtEnd(added);
    ApplySort();
}

void DeviceTableModel::Append(const std::vector<DeviceRow>& rows) {
    std::vector<DeviceRow> added;
    for (const DeviceRow& row : rows) {
        // Update, unlike Replace, signals the changed row and re-sorts if that row is now out of
        // order.
        if (!Update(row)) {
            added.push_back(row);
        }
    }
    InsertAtEnd(added);
    ApplySort();
}

bool DeviceTableModel::Update(const DeviceRow& row) {
    if (!Replace(row)) {
        return false;
    }
    // at is the display row: byKey_ gives the arrival index, and position_ turns it into a display
    // row.
    const size_t at = position_[byKey_.at(KeyOf(row))];
    emit dataChanged(index(static_cast<int>(at), 0), index(static_cast<int>(at), kColumns - 1));
    // Only a row now out of order with its neighbours causes a full re-sort, so an update that
    // keeps the order costs at most two comparisons.
    if (OutOfPlace(at)) {
        ApplySort();
    }
    return true;
}

bool DeviceTableModel::OutOfPlace(size_t position) const {
    if (sortColumn_ < 0) {
        return false;
    }
    // before(a, b) is true when display row a belongs ahead of display row b under the current
    // column and direction.
    auto before = [&](size_t a, size_t b) {
        const int c = CompareRows(sortColumn_, rows_[order_[a]].packet, rows_[order_[b]].packet);
        return ascending_ ? c < 0 : c > 0;
    };
    // Checks only the two neighbours, which is enough when every other row is already in order:
    // ascending, if display row 3 now compares below row 2, it is out of place.
    return (position > 0 && before(position, position - 1)) ||
           (position + 1 < order_.size() && before(position + 1, position));
}

void DeviceTableModel::Sort(int column, bool ascending) {
    sortColumn_ = column;
    ascending_ = ascending;
    ApplySort();
}

void DeviceTableModel::ApplySort() {
    // With no sort column set (at the start or after DropSort), the present order is kept as it
    // is.
    if (sortColumn_ < 0) {
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The selection and the current row are persistent indexes: they follow their rows.
    const QModelIndexList before = persistentIndexList();
    // For each persistent index, records which arrival row it shows before order_ changes.
    std::vector<size_t> shown;
    for (const QModelIndex& index : before) {
        shown.push_back(order_[static_cast<size_t>(index.row())]);
    }
    SortRows(order_, rows_, sortColumn_, ascending_);
    Reindex();
    QModelIndexList after;
    // Each persistent index moves to the new display row of the same arrival row and keeps its
    // column, so the selection and the current row follow their cameras.
    for (int i = 0; i < before.size(); ++i) {
        after.push_back(
            index(static_cast<int>(position_[shown[static_cast<size_t>(i)]]), before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

StatusCounts DeviceTableModel::Counts() const {
    StatusCounts counts;
    counts.total = rowCount();
    // Counts over rows_ rather than the display order; both hold the same rows.
    for (const DeviceRow& row : rows_) {
        const RowStatus status = GetRowStatus(row.packet.info);
        counts.found += status == RowStatus::Found ? 1 : 0;
        counts.timedOut += status == RowStatus::TimedOut ? 1 : 0;
    }
    return counts;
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
    // Rows are a few pixels taller than the font.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    for (int c = 0; c < DeviceTableModel::kColumns - 1; ++c) {
        setColumnWidth(c, kWidths[c]);
    }
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    // The selection stays visible when the list has no focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    // Header clicks reach SortByColumn; Qt's own view sorting is never enabled, so only the model
    // sorts.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CListServer::SortByColumn);
}

std::vector<int> CListServer::SelectedDisplayRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // selectedRows returns rows in selection order; sorting them gives display order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<DeviceRow> CListServer::SelectedRows() const {
    std::vector<DeviceRow> rows;
    for (const int row : SelectedDisplayRows()) {
        rows.push_back(model_->RowAt(row));
    }
    return rows;
}

void CListServer::SortByColumn(int column) {
    // An empty list drops the sort, so rows found later keep arrival order, and it hides the
    // header mark.
    if (model_->rowCount() == 0) {
        model_->DropSort();
        horizontalHeader()->setSortIndicatorShown(false);
        return;
    }
    // The direction flips on each click, even on a different column; ascending_ starts false, so
    // the first click sorts ascending.
    const bool ascending = !model_->Ascending();
    model_->Sort(column, ascending);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column,
                                         ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace vistrel
