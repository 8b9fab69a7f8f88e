/*
 * Builds a grid of the chosen cameras, each row with an editable admin ID and three masked
 * password cells, and turns the rows into password-change jobs for the base batch dialog's run.
 * Apply to All copies the selected row's four credential cells to every row. Change Password
 * checks the rows in order and stops at the first refusal, marking that row and showing its
 * message, so no job starts unless every row passes.
 */
#include "app/security/cchange_password_dlg.h"

#include <QPushButton>

#include <memory>

#include "access/camera_target.h"
#include "app/grid/cmy_list_ctrl.h"

namespace vistrel {

namespace {

constexpr const char* kSection = "ChangePasswordDlg";
constexpr CBatchGridDlg::GridColumn kColumns[] = {
    {"HttpPort", 60},    {"AdminID", 90},         {"OldPassword", 90},
    {"NewPassword", 90}, {"ConfirmPassword", 90}, {"Status", 50},
};
// These are the columns Apply to All copies; the HTTP port stays with its own camera.
constexpr int kCredentialColumns[] = {
    CChangePasswordDlg::kAdminId, CChangePasswordDlg::kOldPassword,
    CChangePasswordDlg::kNewPassword, CChangePasswordDlg::kConfirmPassword};

}  // namespace

CChangePasswordDlg::CChangePasswordDlg(BatchDialogParts parts, std::vector<DeviceRow> cameras,
                                       QWidget* parent)
    : CBatchGridDlg(parts, std::move(cameras), kSection, "Message", parent) {
    setObjectName("changePasswordDlg");
    BuildGrid(kColumns, kStatus,
              [this](const std::string& key) { return Text(kSection, key.c_str()); });
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        // Grid rows follow the order of Cameras(), so row i shows camera i's port.
        Grid()->SetItemText(row, kHttpPort, QString::number(Cameras()[row].packet.info.httpPort));
        Grid()->SetEdit(row, kAdminId);
        for (const int column : {kOldPassword, kNewPassword, kConfirmPassword}) {
            SetMaskedEdit(row, column);
        }
    }
    CheckCredentialLengths({{kAdminId, "ShortId"},
                            {kOldPassword, "ShortPassword"},
                            {kNewPassword, "ShortPassword"},
                            {kConfirmPassword, "ShortPassword"}});
    connect(AddButton("ApplyToAll", "applyToAll"), &QPushButton::clicked, this,
            &CChangePasswordDlg::OnApplyToAll);
    connect(AddButton("ChangePassword", "changePassword"), &QPushButton::clicked, this,
            &CChangePasswordDlg::OnChangePassword);
    AddCancelButton("Cancel");
}

PasswordChangeEntry CChangePasswordDlg::EntryOf(int row) const {
    return {CellText(row, kAdminId), CellText(row, kOldPassword), CellText(row, kNewPassword),
            CellText(row, kConfirmPassword)};
}

void CChangePasswordDlg::OnApplyToAll() {
    if (const auto from = RequireSelection()) {
        CopyToAllRows(*from, kCredentialColumns);
    }
}

void CChangePasswordDlg::OnChangePassword() {
    // Every row is checked before any camera is asked; jobs carry copies.
    std::vector<BatchJob> jobs;
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        // Status is cleared only as each row is reached, so rows after a refused one keep their
        // earlier status.
        ClearStatus(row);
        const PasswordChangeEntry entry = EntryOf(row);
        const DeviceRow& camera = Cameras()[static_cast<size_t>(row)];
        if (const TextKey refusal = CheckPasswordChangeRow(entry, camera.packet.info)) {
            ShowError(refusal);
            MarkError(row);
            return;
        }
        jobs.push_back(MakePasswordChangeJob(CgiCameraFrom(camera), entry, Access(),
                                             std::make_shared<PasswordChangeResult>()));
    }
    // This is reached only when every row passed; with an empty grid the run gets no jobs.
    StartRun(std::move(jobs));
}

}  // namespace vistrel
