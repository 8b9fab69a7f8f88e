#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "discovery/device_list.h"

namespace vistrel {

class CLangIni;

// The UI thread's copy of the device rows and their display order. Rows are
// known by their camera's device key; the sort stays in force as rows arrive
// or change, and the view's selection follows its cameras.
class DeviceTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColumns = 8;

    explicit DeviceTableModel(const CLangIni& texts, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Clear();
    // The device list as it now stands (rows never leave it but by Clear):
    // listed cameras take their new data, new ones are added.
    void SetRows(const std::vector<DeviceRow>& rows);
    // New cameras in one step: the view lays out once per batch, not per row.
    void Append(const std::vector<DeviceRow>& rows);
    // The listed row of the same camera takes row's data; false when none.
    bool Update(const DeviceRow& row);

    void Sort(int column, bool ascending);
    // Back to arrival order for rows that come later; the present order stays.
    void DropSort() { sortColumn_ = -1; }
    int SortColumn() const { return sortColumn_; }
    bool Ascending() const { return ascending_; }

    const DeviceRow& RowAt(int displayRow) const;
    QString CellText(int displayRow, int column) const;
    // Counted from the rows listed, so the status bar always agrees with them.
    StatusCounts Counts() const;

  private:
    static uint64_t KeyOf(const DeviceRow& row);
    QString StatusText(const KdspPacket& packet) const;
    bool Replace(const DeviceRow& row);
    void InsertAtEnd(const std::vector<DeviceRow>& rows);
    bool OutOfPlace(size_t position) const;
    void ApplySort();
    void Reindex();

    const CLangIni& texts_;
    std::vector<DeviceRow> rows_;  // in arrival order
    std::unordered_map<uint64_t, size_t> byKey_;
    std::vector<size_t> order_;     // display row -> rows_ index
    std::vector<size_t> position_;  // rows_ index -> display row
    int sortColumn_ = -1;
    bool ascending_ = false;
};

// The device list: eight sortable columns, alternating colours, multi-selection.
class CListServer : public QTableView {
    Q_OBJECT
  public:
    explicit CListServer(const CLangIni& texts, QWidget* parent = nullptr);

    DeviceTableModel* Model() const { return model_; }
    // Display rows of the selection, in display order.
    std::vector<int> SelectedDisplayRows() const;
    // Copies of the selected rows, in display order.
    std::vector<DeviceRow> SelectedRows() const;
    // A header click: the direction flips on every click; an empty list only drops the mark.
    void SortByColumn(int column);
    int SortColumn() const { return model_->SortColumn(); }
    bool Ascending() const { return model_->Ascending(); }

  private:
    DeviceTableModel* model_;
};

}  // namespace vistrel
