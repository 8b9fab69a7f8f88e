#pragma once

#include <vector>

#include "app/grid/cbatch_grid_dlg.h"
#include "netsetup/network_setup.h"

class QCheckBox;

namespace vistrel {

// Declared only: the moc sources share one translation unit, which need not
// see the grid rules.
struct MultiSetupRow;
struct MultiSaveRefusal;

// "Setup Product IP" for several cameras: a row per camera whose name, IP
// type, addresses, port and credentials are edited in place, "Apply to all"
// from a chosen row, and "Save && Close", which checks every row and, once
// confirmed, closes with the changes to send. The dialog sends nothing.
class CNetworkMultiDlg : public CBatchGridDlg {
    Q_OBJECT
  public:
    CNetworkMultiDlg(BatchDialogParts parts, std::vector<DeviceRow> cameras,
                     QWidget* parent = nullptr);
    ~CNetworkMultiDlg() override;

    // After the dialog was accepted: one change per row, in row order.
    std::vector<NetworkChange> Changes() const;

  public slots:
    void OnApplyToAll();
    void OnSaveAndClose();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FillRow(int row);
    void EnableAddressCells(int row);
    void ReadGrid();
    void ShowGrid();
    void ShowRefusal(const MultiSaveRefusal& refusal);
    void OnChoice(int row, int column);

    std::vector<MultiSetupRow> rows_;
    QCheckBox* ipAddress_ = nullptr;
    QCheckBox* serverName_ = nullptr;
    QCheckBox* password_ = nullptr;
};

}  // namespace vistrel
