/*
 * Shows each chosen camera's HTTP, HTTPS and SHA-256 switches as Enable/Disable choices and its
 * two ports as editable cells, then sends the edited settings as web-port jobs through the base
 * batch dialog. Apply first runs CheckWebPortEntry over every row, one WebPortSettings slot per
 * row, and only then checks credentials row by row. The settings sent are kept in sent_ by row, so
 * a row that succeeds writes its new ports back into the camera's record for later runs.
 */
#include "app/security/cweb_port_multi_ctrl_dlg.h"

#include <QPushButton>

#include <memory>
#include <string>

#include "access/camera_target.h"
#include "app/grid/cmy_list_ctrl.h"

namespace vistrel {

namespace {

constexpr const char* kSection = "WebPortMultiCtrlDlg";
// Shown as a note above the grid; it is fixed text, not looked up in the language file.
constexpr const char* kPortRanges =
    "HTTP Default Port : 80, 80 ~ 65535   /   HTTPS Default Port : 443, 443 ~ 65535";
constexpr CBatchGridDlg::GridColumn kColumns[] = {
    {"HttpEnable", 70},   {"HttpPort", 70}, {"HttpsEnable", 70}, {"HttpsPort", 70},
    {"Sha256Enable", 70}, {"AdminID", 90},  {"Password", 90},    {"Status", 60},
};
// Apply to All copies every editable column, credentials included, from the selected row.
constexpr int kCopiedColumns[] = {
    CWebPortMultiCtrlDlg::kHttpEnable,   CWebPortMultiCtrlDlg::kHttpPort,
    CWebPortMultiCtrlDlg::kHttpsEnable,  CWebPortMultiCtrlDlg::kHttpsPort,
    CWebPortMultiCtrlDlg::kSha256Enable, CWebPortMultiCtrlDlg::kAdminId,
    CWebPortMultiCtrlDlg::kPassword};

}  // namespace

CWebPortMultiCtrlDlg::CWebPortMultiCtrlDlg(BatchDialogParts parts, std::vector<DeviceRow> cameras,
                                           QWidget* parent)
    : CBatchGridDlg(parts, std::move(cameras), kSection, "MainMessage", parent),
      enable_(Text(kSection, "Enable")),
      disable_(Text(kSection, "Disable")) {
    setObjectName("webPortMultiCtrlDlg");
    AddNote(kPortRanges);
    // The first status of a row is this dialog's own; the results are the
    // password dialog's.
    BuildGrid(kColumns, kStatus, [this](const std::string& key) {
        return Text(key == "Working" ? kSection : "ChangePasswordDlg", key.c_str());
    });
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        FillSettingsCells(row, InitialWebPortSettings(Cameras()[row].packet.info));
        Grid()->SetEdit(row, kAdminId);
        SetMaskedEdit(row, kPassword);
    }
    CheckCredentialLengths({{kPassword, "ShortPassword"}});
    connect(AddButton("ApplyToAll", "applyToAll"), &QPushButton::clicked, this,
            &CWebPortMultiCtrlDlg::OnApplyToAll);
    connect(AddButton("ChangeWebPort", "apply"), &QPushButton::clicked, this,
            &CWebPortMultiCtrlDlg::OnApply);
    AddCancelButton("Cancel");
    connect(this, &CBatchGridDlg::rowFinished, this, &CWebPortMultiCtrlDlg::OnRowFinished);
}

void CWebPortMultiCtrlDlg::FillSettingsCells(int row, const WebPortSettings& settings) {
    // EntryOf later compares cells against enable_, so the choice lists must use these same
    // strings.
    const QStringList choices{enable_, disable_};
    SetChoices(row, kHttpEnable, choices, OnOff(settings.httpOn));
    SetChoices(row, kHttpsEnable, choices, OnOff(settings.httpsOn));
    SetChoices(row, kSha256Enable, choices, OnOff(settings.sha256On));
    for (const auto& [column, port] :
         {std::pair{kHttpPort, settings.httpPort}, std::pair{kHttpsPort, settings.httpsPort}}) {
        Grid()->SetEdit(row, column);
        Grid()->SetItemText(row, column, QString::number(port));
    }
}

QString CWebPortMultiCtrlDlg::OnOff(bool on) const {
    return on ? enable_ : disable_;
}

WebPortEntry CWebPortMultiCtrlDlg::EntryOf(int row) const {
    // A switch counts as on when CellIs matches the Enable text; ports go on as typed, for
    // CheckWebPortEntry to judge.
    return {CellIs(row, kHttpEnable, enable_), CellText(row, kHttpPort),
            CellIs(row, kHttpsEnable, enable_), CellText(row, kHttpsPort),
            CellIs(row, kSha256Enable, enable_)};
}

void CWebPortMultiCtrlDlg::OnApplyToAll() {
    if (const auto from = RequireSelection()) {
        CopyToAllRows(*from, kCopiedColumns);
    }
}

std::optional<std::vector<WebPortSettings>> CWebPortMultiCtrlDlg::CheckedSettings() {
    // Indexed by row, relying on one grid row per camera; each slot goes to CheckWebPortEntry
    // along with its row's entry and camera.
    std::vector<WebPortSettings> settings(Cameras().size());
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        const ServerInfo& camera = Cameras()[static_cast<size_t>(row)].packet.info;
        if (const TextKey refusal = CheckWebPortEntry(EntryOf(row), camera, settings[row])) {
            // A port refusal is shown under the Message/Confirm caption rather than the dialog's
            // default one.
            ShowError(refusal, Text("Message", "Confirm").toStdString());
            return std::nullopt;
        }
    }
    return settings;
}

void CWebPortMultiCtrlDlg::OnApply() {
    auto settings = CheckedSettings();
    if (!settings) {
        return;
    }
    // Rows go until the first one without usable credentials; the rows
    // before it are sent, the rest are left alone.
    std::vector<BatchJob> jobs;
    std::optional<TextKey> refusal;
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        ClearStatus(row);
        const std::string adminId = CellText(row, kAdminId);
        const std::string password = CellText(row, kPassword);
        if (const TextKey refused = CheckWebPortCredentials(adminId, password)) {
            MarkError(row);
            refusal = refused;
            break;
        }
        jobs.push_back(MakeWebPortsJob(CgiCameraFrom(Cameras()[static_cast<size_t>(row)]),
                                       (*settings)[row], adminId, password, Access(),
                                       std::make_shared<WebPortsResult>()));
    }
    // Trimming keeps sent_ aligned with the run's rows: with five rows and a refusal at row 2,
    // jobs and sent_ both hold rows 0 and 1.
    settings->resize(jobs.size());
    sent_ = std::move(*settings);
    StartRun(std::move(jobs));
    // The refusal is shown after StartRun, so the rows before it are already sent while the
    // message is up.
    if (refusal) {
        ShowError(*refusal);
    }
}

void CWebPortMultiCtrlDlg::OnRowFinished(int row, RowOutcome outcome) {
    // The camera now answers on its new port: a later Apply must go there.
    if (outcome == RowOutcome::kSucceeded && row < static_cast<int>(sent_.size())) {
        // The size check skips any row that has no settings in the latest run.
        ApplyWebPortsToRecord(sent_[static_cast<size_t>(row)], Camera(row).packet.info);
    }
}

}  // namespace vistrel
