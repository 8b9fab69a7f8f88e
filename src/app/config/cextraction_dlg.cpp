/*
 * Builds the extraction grid from the first camera of each model and, on Extraction, checks every
 * row's password, asks for the folder and runs one extraction job per row, one at a time, into the
 * confirmed folder. FillRow and EvenRowColour are static so the apply dialog fills and stripes its
 * grid the same way. Once the run ends, the dialog's controls are disabled and only Close remains.
 */
#include "app/config/cextraction_dlg.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>

#include <memory>

#include "app/common/qt_text.h"
#include "app/grid/cmy_list_ctrl.h"
#include "config/config_extraction.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

// The password column takes the rest of the width.
constexpr CBatchGridDlg::GridColumn kColumns[] = {
    {"Model", 80},   {"IP", 90},      {"ServerName", 90},
    {"Status", 230}, {"AdminID", 75}, {"Password", 100},
};
constexpr int kCredentialColumns[] = {CExtractionDlg::kAdminId, CExtractionDlg::kPassword};

// Converts the rows to config cameras, asks the overload for the indices to keep and moves those
// rows out in that order; for example, models A, B, A would keep rows 0 and 1.
std::vector<DeviceRow> FirstCameraOfEachModel(std::vector<DeviceRow> cameras) {
    std::vector<ConfigCamera> configCameras;
    configCameras.reserve(cameras.size());
    for (const DeviceRow& camera : cameras) {
        configCameras.push_back(ConfigCameraFrom(camera));
    }
    std::vector<DeviceRow> rows;
    for (const size_t index : FirstCameraOfEachModel(configCameras)) {
        rows.push_back(std::move(cameras[index]));
    }
    return rows;
}

}  // namespace

CExtractionDlg::CExtractionDlg(BatchDialogParts parts, FolderDialogParts folders,
                               std::vector<DeviceRow> cameras, QWidget* parent)
    : CBatchGridDlg(parts, FirstCameraOfEachModel(std::move(cameras)), kSection, nullptr, parent),
      folders_(std::move(folders)) {
    setObjectName("extractionDlg");
    BuildOwnGrid(kColumns, kSection, kStatus,
                 [this](const std::string& key) { return Text(kSection, key.c_str()); });
    Grid()->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        FillRow(*Grid(), row, Cameras()[static_cast<size_t>(row)].packet.info,
                Text(kSection, "Ready"));
    }
    StripeRows(EvenRowColour(), Qt::white);
    ipFilter_ = AddCheckBox(Text(kSection, "IpFilter"), "ipFilter");
    extract_ = AddButton("Extraction", "extract");
    connect(extract_, &QPushButton::clicked, this, &CExtractionDlg::OnExtract);
    applyToAll_ = AddButton("ApplyAll", "applyToAll");
    connect(applyToAll_, &QPushButton::clicked, this, &CExtractionDlg::OnApplyToAll);
    AddCancelButton("Close");
    connect(this, &CBatchGridDlg::runFinished, this, &CExtractionDlg::OnRunFinished);
}

void CExtractionDlg::FillRow(CMyListCtrl& grid, int row, const ServerInfo& camera,
                             const QString& ready) {
    grid.SetItemText(row, kModelColumn, Q(FieldText(camera.model)));
    // An address of 0 leaves the IP cell empty instead of showing it as text.
    grid.SetItemText(row, kIpColumn,
                     camera.ipAddress == 0 ? QString() : Q(Ipv4ToText(camera.ipAddress)));
    grid.SetItemText(row, kServerNameColumn, Q(FieldText(camera.serverName)));
    grid.SetItemText(row, kStatus, ready);
    // Only the admin ID and password cells are made editable, and the password is masked.
    grid.SetEdit(row, kAdminId);
    grid.SetEdit(row, kPassword);
    grid.SetMasked(row, kPassword);
}

void CExtractionDlg::OnApplyToAll() {
    if (const auto from = RequireSelection()) {
        CopyToAllRows(*from, kCredentialColumns);
    }
}

void CExtractionDlg::OnExtract() {
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        // Only the password is checked here; a refused row stops everything before the folder
        // dialog and names its server.
        if (const TextKey refusal = CheckExtractionPassword(CellText(row, kPassword))) {
            ShowMessage(refusal, MessageKey("Error"), IPrompter::Icon::Error,
                        CellText(row, kServerNameColumn));
            return;
        }
    }
    const bool withIpFilter = ipFilter_->isChecked();
    CDirCheckDlg folderDialog(folders_, this);
    if (ExecChild(folderDialog) != QDialog::Accepted) {
        return;
    }
    // folders_.folders.last now holds the folder just confirmed with OK.
    const ExtractionOptions options{folders_.folders.last, withIpFilter};
    std::vector<BatchJob> jobs;
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        // The credentials are read from the cells now, and each job has its own result object.
        jobs.push_back(MakeExtractionJob(ConfigCameraFrom(Cameras()[static_cast<size_t>(row)]),
                                         CellText(row, kAdminId), CellText(row, kPassword), options,
                                         Access(), std::make_shared<ExtractionResult>()));
    }
    StartRun(std::move(jobs), BatchConcurrency::OneAtATime());
}

void CExtractionDlg::OnRunFinished() {
    // One run per dialog: afterwards it can only be closed.
    for (QWidget* control : std::initializer_list<QWidget*>{extract_, applyToAll_, ipFilter_}) {
        control->setEnabled(false);
    }
}

}  // namespace vistrel
