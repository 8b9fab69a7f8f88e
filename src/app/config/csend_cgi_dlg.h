#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/grid/cbatch_grid_dlg.h"

class QLineEdit;

namespace vistrel {

// "Send CGI": one request path, typed once, sent to every chosen camera with
// each row's own admin ID and password. Every row is checked before any
// camera is asked; a row shows only whether its camera accepted the request.
class CSendCgiDlg : public CBatchGridDlg {
    Q_OBJECT
  public:
    enum Column {
        kHttpPort = kCameraColumns,
        kAdminId,
        kPassword,
        kStatus,
    };

    CSendCgiDlg(BatchDialogParts parts, std::vector<DeviceRow> cameras, QWidget* parent = nullptr);

    // The box holding the request path, the part after the camera's address.
    QLineEdit* RequestBox() const { return request_; }

  public slots:
    void OnApplyToAll();
    void OnSendCgi();

  private:
    void AddWarnings();
    void AddRequestBox();
    // One job per row, or none once a refused row was shown.
    std::optional<std::vector<BatchJob>> CheckedJobs(const std::string& path);

    QLineEdit* request_ = nullptr;
};

}  // namespace vistrel
