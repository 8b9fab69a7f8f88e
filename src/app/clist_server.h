#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <vector>

#include "discovery/device_list.h"

namespace vistrel {

class CLangIni;

// The UI thread's copy of the device rows, in display order.
class DeviceTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColumns = 8;

    explicit DeviceTableModel(const CLangIni& texts, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Reset(std::vector<DeviceRow> rows);
    // Rows appended in one step: the view lays out once per batch, not per row.
    void Append(const std::vector<DeviceRow>& rows);
    // index is the row's place in the device list (not the display).
    void Update(size_t index, const DeviceRow& row);
    void Sort(int column, bool ascending);

    // The device-list index shown at a display row.
    size_t DeviceIndex(int displayRow) const { return order_[static_cast<size_t>(displayRow)]; }
    const DeviceRow& RowAt(int displayRow) const { return rows_[DeviceIndex(displayRow)]; }
    QString CellText(int displayRow, int column) const;

  private:
    QString StatusText(const KdspPacket& packet) const;
    void Reindex();

    const CLangIni& texts_;
    std::vector<DeviceRow> rows_;
    std::vector<size_t> order_;
    std::vector<size_t> position_;
};

// The device list: eight sortable columns, alternating colours, multi-selection.
class CListServer : public QTableView {
    Q_OBJECT
  public:
    explicit CListServer(const CLangIni& texts, QWidget* parent = nullptr);

    DeviceTableModel* Model() const { return model_; }
    // Device-list indexes of the selected rows, in display order.
    std::vector<size_t> SelectedDevices() const;
    // A header click: the direction flips on every click; an empty list only drops the mark.
    void SortByColumn(int column);
    int SortColumn() const { return sortColumn_; }
    bool Ascending() const { return ascending_; }

  private:
    DeviceTableModel* model_;
    int sortColumn_ = -1;
    bool ascending_ = false;
};

}  // namespace vistrel
