/*
 * Builds the apply grid from the chosen cameras and, on Apply, checks every row's credentials,
 * asks for the folder through the folder dialog, loads the configuration sets found there and runs
 * one job per row, one at a time. Each job gets the set matched by its camera's model, or none
 * when the folder holds no set for it. The run state shared with the jobs is made new for each
 * Apply, and OnRunFinished reads its transferFailed flag to decide whether Apply stays available.
 * Load and Load OK are built hidden, so only code that shows them reaches OnLoad and OnLoadOk.
 */
#include "app/config/capply_dlg.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>

#include <algorithm>
#include <system_error>

#include "app/config/cstate_dlg.h"
#include "app/grid/cmy_list_ctrl.h"
#include "config/config_folders.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

constexpr const char* kSection = "ApplyDlg";
constexpr const char* kDefaultIpMessageArgument = "21";
// Headed from the extraction's texts; the password column takes the rest of the width.
constexpr CBatchGridDlg::GridColumn kColumns[] = {
    {"Model", 80},   {"IP", 90},      {"ServerName", 90},
    {"Status", 155}, {"AdminID", 75}, {"Password", 100},
};
constexpr int kCredentialColumns[] = {CExtractionDlg::kAdminId, CExtractionDlg::kPassword};

// True when at least one camera's address, written as text, equals the factory default address; an
// empty list gives false.
bool HoldsDefaultAddress(const std::vector<DeviceRow>& cameras) {
    return std::any_of(cameras.begin(), cameras.end(), [](const DeviceRow& camera) {
        return Ipv4ToText(camera.packet.info.ipAddress) == kDefaultCameraAddress;
    });
}

}  // namespace

CApplyDlg::CApplyDlg(BatchDialogParts parts, FolderDialogParts folders,
                     std::vector<DeviceRow> cameras, QWidget* parent)
    : CBatchGridDlg(parts, std::move(cameras), kSection, nullptr, parent),
      folders_(std::move(folders)) {
    setObjectName("applyDlg");
    // With such a camera the dialog shows the error and offers only Close: no grid, log, check box
    // or Apply buttons are built.
    if (HoldsDefaultAddress(Cameras())) {
        ShowMessage({kSection, "NotUseDefaultIP"}, MessageKey("Error"),
                    IPrompter::Icon::Exclamation, kDefaultIpMessageArgument);
        AddCancelButton("Close");
        return;
    }
    BuildRows();
    // Without a log the transfers still run: it only traces them.
    std::error_code ignored;
    // The error-code form of create_directories does not throw, so a folder that cannot be made
    // does not stop the dialog from opening.
    std::filesystem::create_directories(UserDataFolder(), ignored);
    log_ = ApplyLog::Create(UserDataFolder() / kApplyLogName);

    // The IP filter box, like the grid headers, is labelled from the extraction dialog's texts.
    ipFilter_ = AddCheckBox(Text(CExtractionDlg::kSection, "IpFilter"), "ipFilter");
    connect(ipFilter_, &QCheckBox::toggled, this, &CApplyDlg::OnIpFilterToggled);
    apply_ = AddButton("Apply", "apply");
    connect(apply_, &QPushButton::clicked, this, &CApplyDlg::OnApply);
    connect(AddButton("ApplyAll", "applyToAll"), &QPushButton::clicked, this,
            &CApplyDlg::OnApplyToAll);
    QPushButton* load = AddButton("Load", "load");
    connect(load, &QPushButton::clicked, this, &CApplyDlg::OnLoad);
    // Load and Load OK stay hidden after construction; their slots are public, so other code can
    // still call them.
    load->hide();
    QPushButton* loadOk = AddButton("LoadOK", "loadOk");
    connect(loadOk, &QPushButton::clicked, this, &CApplyDlg::OnLoadOk);
    loadOk->hide();
    AddCancelButton("Close");
    // runFinished comes from the base class once a run started by OnApply ends.
    connect(this, &CBatchGridDlg::runFinished, this, &CApplyDlg::OnRunFinished);
}

void CApplyDlg::BuildRows() {
    BuildOwnGrid(kColumns, CExtractionDlg::kSection, Column::kStatus,
                 [this](const std::string& key) { return Text(kSection, key.c_str()); });
    Grid()->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        CExtractionDlg::FillRow(*Grid(), row, Cameras()[static_cast<size_t>(row)].packet.info,
                                Text(CExtractionDlg::kSection, "Ready"));
    }
    StripeRows(CExtractionDlg::EvenRowColour(), Qt::white);
}

void CApplyDlg::OnIpFilterToggled(bool checked) {
    if (checked) {
        ShowMessage({kSection, "WarnningIpFilter"}, MessageKey("Confirm"),
                    IPrompter::Icon::Exclamation);
    }
}

void CApplyDlg::OnApplyToAll() {
    if (const auto from = RequireSelection()) {
        // RequireSelection yields nothing when no row is selected; otherwise the selected row's
        // admin ID and password are copied into every row.
        CopyToAllRows(*from, kCredentialColumns);
    }
}

// LoadConfigSets decides what counts as loaded; only then are the sets replaced and the folder
// recorded as last, so a failed load leaves both the sets and last as they were.
bool CApplyDlg::Load(const std::filesystem::path& folder) {
    ConfigLoad load = LoadConfigSets(folder);
    if (!load.loaded) {
        return false;
    }
    sets_ = std::move(load.sets);
    folders_.folders.last = folder;
    return true;
}

void CApplyDlg::OnApply() {
    // Every row must pass the credential check before the folder is asked for; the first refused
    // row names its server in the message and nothing runs.
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        if (const TextKey refusal = CheckApplyCredentials(CellText(row, Column::kAdminId),
                                                          CellText(row, Column::kPassword))) {
            ShowMessage(refusal, MessageKey("Error"), IPrompter::Icon::Error,
                        CellText(row, Column::kServerNameColumn));
            return;
        }
    }
    const bool withIpFilter = ipFilter_->isChecked();
    CDirCheckDlg folderDialog(folders_, this);
    // Leaving the folder dialog without OK changes neither the sets nor the run state.
    if (ExecChild(folderDialog) != QDialog::Accepted) {
        return;
    }
    // CDirCheckDlg's OK copied the shown folder into folders_.folders.last, so the sets come from
    // the folder just confirmed.
    if (!Load(folders_.folders.last)) {
        ShowMessage({kSection, "LoadFail"}, {kSection, "TitleLoad"}, IPrompter::Icon::Exclamation);
        return;
    }
    // A fresh run state for each Apply, shared through the options with every job; OnRunFinished
    // reads it once the run ends.
    run_ = std::make_shared<ApplyRunState>();
    const ApplyOptions options{withIpFilter, log_, run_};
    std::vector<BatchJob> jobs;
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        const DeviceRow& camera = Cameras()[static_cast<size_t>(row)];
        std::optional<LoadedSet> set;
        // Cameras are matched to sets by model text: for example, two rows of the same model both
        // get a copy of that model's set, and a model with no set gets an empty optional.
        if (const LoadedSet* found = FindConfigSet(sets_, FieldText(camera.packet.info.model))) {
            set = *found;
        }
        // Each job gets its own result object, and the admin ID and password are the cell texts at
        // the moment Apply is pressed.
        jobs.push_back(MakeApplyJob(
            ConfigCameraFrom(camera), std::move(set), CellText(row, Column::kAdminId),
            CellText(row, Column::kPassword), options, Access(), std::make_shared<ApplyResult>()));
    }
    StartRun(std::move(jobs), BatchConcurrency::OneAtATime());
}

// run_ is assigned before StartRun, the only place a run starts here, so it is set by the time
// runFinished arrives.
void CApplyDlg::OnRunFinished() {
    // Only a failed transfer is worth another try with the same sets.
    apply_->setEnabled(run_->transferFailed);
}

void CApplyDlg::OnLoad() {
    // When no folder is chosen, nothing changes.
    const auto chosen = folders_.chooser.ChooseFolder(this, "Select directory");
    if (!chosen) {
        return;
    }
    // current moves even when the load fails, while last moves only on a successful load.
    folders_.folders.current = *chosen;
    if (!Load(*chosen)) {
        ShowMessage({kSection, "LoadPathError"}, MessageKey("Error"), IPrompter::Icon::None);
    }
}

void CApplyDlg::OnLoadOk() {
    std::vector<std::string> models;
    // The models are listed in the order of the loaded sets; with none loaded, the state dialog
    // shows an empty list beside the last folder.
    for (const LoadedSet& set : sets_) {
        models.push_back(set.header.model);
    }
    CStateDlg state(folders_.lang, models, folders_.folders.last, this);
    ExecChild(state);
}

}  // namespace vistrel
