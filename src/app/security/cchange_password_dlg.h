#pragma once

#include <vector>

#include "app/grid/cbatch_grid_dlg.h"
#include "security/password_change.h"

namespace vistrel {

// "Change Password": the admin ID, old password and new password twice for
// each chosen camera, checked row by row before any camera is asked, then
// sent to every camera at once.
class CChangePasswordDlg : public CBatchGridDlg {
    Q_OBJECT
  public:
    enum Column {
        kHttpPort = kCameraColumns,
        kAdminId,
        kOldPassword,
        kNewPassword,
        kConfirmPassword,
        kStatus,
    };

    CChangePasswordDlg(BatchDialogParts parts, std::vector<DeviceRow> cameras,
                       QWidget* parent = nullptr);

  public slots:
    void OnApplyToAll();
    void OnChangePassword();

  private:
    PasswordChangeEntry EntryOf(int row) const;
};

}  // namespace vistrel
