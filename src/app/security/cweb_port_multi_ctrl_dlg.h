#pragma once

#include <vector>

#include "app/grid/cbatch_grid_dlg.h"
#include "security/web_ports.h"

namespace vistrel {

// "HTTP/HTTPS Settings": turns the chosen cameras' web servers on and off and
// moves their ports. Every row's ports are checked before any camera is asked;
// a row with unusable credentials ends the rows that are sent.
class CWebPortMultiCtrlDlg : public CBatchGridDlg {
    Q_OBJECT
  public:
    enum Column {
        kHttpEnable = kCameraColumns,
        kHttpPort,
        kHttpsEnable,
        kHttpsPort,
        kSha256Enable,
        kAdminId,
        kPassword,
        kStatus,
    };

    CWebPortMultiCtrlDlg(BatchDialogParts parts, std::vector<DeviceRow> cameras,
                         QWidget* parent = nullptr);

  public slots:
    void OnApplyToAll();
    void OnApply();

  private:
    void FillSettingsCells(int row, const WebPortSettings& settings);
    QString OnOff(bool on) const;
    WebPortEntry EntryOf(int row) const;
    // The settings of every row, or none once a refusal was shown.
    std::optional<std::vector<WebPortSettings>> CheckedSettings();
    void OnRowFinished(int row, RowOutcome outcome);

    QString enable_;
    QString disable_;
    std::vector<WebPortSettings> sent_;  // by row, for the rows of the latest run
};

}  // namespace vistrel
