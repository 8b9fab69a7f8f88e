#pragma once

#include <QString>

#include <vector>

#include "app/config/cdir_check_dlg.h"
#include "app/grid/cbatch_grid_dlg.h"

class QCheckBox;
class QPushButton;

namespace vistrel {

// "Configuration extraction": saves the settings of one camera per model
// (the first chosen camera of each) into the folder the installer confirms.
// Every row's password is checked before the folder is asked for; the rows
// are then worked one after the other, once per dialog.
class CExtractionDlg : public CBatchGridDlg {
    Q_OBJECT
  public:
    // The restore's grid has these columns too, headed from this dialog's texts.
    enum Column { kModelColumn, kIpColumn, kServerNameColumn, kStatus, kAdminId, kPassword };
    static constexpr const char* kSection = "ExtractionDlg";

    CExtractionDlg(BatchDialogParts parts, FolderDialogParts folders,
                   std::vector<DeviceRow> cameras, QWidget* parent = nullptr);

    // A row of a grid with these columns: the camera's cells, the status
    // ready and editable credentials, the password masked.
    static void FillRow(CMyListCtrl& grid, int row, const ServerInfo& camera, const QString& ready);
    // The background of even rows; odd rows are white.
    static QColor EvenRowColour() { return QColor(220, 227, 229); }

  public slots:
    void OnApplyToAll();
    void OnExtract();

  private:
    void OnRunFinished();

    FolderDialogParts folders_;
    QCheckBox* ipFilter_ = nullptr;
    QPushButton* extract_ = nullptr;
    QPushButton* applyToAll_ = nullptr;
};

}  // namespace vistrel
