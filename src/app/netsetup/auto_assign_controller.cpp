#include "app/netsetup/auto_assign_controller.h"

#include <QDialog>

#include <algorithm>

#include "app/common/ui_mailbox.h"
#include "app/main/clist_server.h"
#include "app/main/csearch_dlg.h"
#include "app/netsetup/cauto_edit_dlg.h"
#include "app/netsetup/cnetwork_addr_select_dlg.h"
#include "app/netsetup/cnetwork_multi_dlg.h"
#include "discovery/device_row_format.h"
#include "frontend/app_texts.h"
#include "frontend/selection_rule.h"

namespace vistrel {

CAutoAssignController::CAutoAssignController(SetupIpParts parts, CSetupIpController& setup)
    : parts_(parts), setup_(setup), mailbox_(new UiMailbox(this)), worker_(*mailbox_) {
    connect(&parts_.wait, &CSearchDlg::cancelRequested, this, &CAutoAssignController::Cancel);
}

CAutoAssignController::~CAutoAssignController() {
    Cancel();
    worker_.Join();
}

void CAutoAssignController::Cancel() {
    if (sequence_) {
        sequence_->Cancel();
    }
}

void CAutoAssignController::Show(const std::string& text, IPrompter::Icon icon) {
    parts_.prompter.Show(text, parts_.lang.GetText("Message", "Error"), icon);
}

// The command's checks in their order; true when one refused.
bool CAutoAssignController::Refused() {
    const size_t selected = parts_.list.SelectedDisplayRows().size();
    if (!parts_.session.Started()) {
        return RefuseSelection(parts_.lang, parts_.prompter, false, selected);
    }
    if (!sweep->Ready()) {
        Show(parts_.lang.GetText("Message", "IcmpInitFail"), IPrompter::Icon::Exclamation);
        return true;
    }
    return RefuseSelection(parts_.lang, parts_.prompter, true, selected, "TooMuchSelected");
}

std::optional<LocalSubnet> CAutoAssignController::ChooseSubnet() {
    const std::vector<LocalSubnet> choices = localSubnets();
    if (choices.empty()) {
        Show(parts_.lang.GetText("Message", "GetHostInfoFail"), IPrompter::Icon::Exclamation);
        return std::nullopt;
    }
    if (choices.size() == 1) {
        return choices.front();
    }
    CNetworkAddrSelectDlg dialog(parts_.lang, choices, parts_.dialogParent);
    const int result = execChoiceDialog ? execChoiceDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.Chosen();
}

// The selected rows in list order, each with its list row. Their logins come
// from the dialogs, so none is given here.
std::vector<AssignedCamera> CAutoAssignController::SelectedCameras() const {
    std::vector<int> places = parts_.list.SelectedDisplayRows();
    std::sort(places.begin(), places.end());
    std::vector<AssignedCamera> cameras;
    for (const int place : places) {
        AssignedCamera camera;
        camera.row = parts_.list.Model()->RowAt(place).packet;
        camera.listIndex = static_cast<size_t>(place);
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

void CAutoAssignController::OnAutoAssign() {
    if (parts_.session.Search().Searching() || Running() || setup_.Running() || Refused()) {
        return;
    }
    const auto subnet = ChooseSubnet();
    if (!subnet) {
        return;
    }
    busy_ = true;
    subnet_ = *subnet;
    network_ = AssignedNetworkFor(subnet_, ReadLocalNetwork());
    KdspSession& session = parts_.session;
    sequence_ = std::make_unique<AutoAssignSequence>(
        SetupTargets{session.Client(), session.Sockets(), session.Rows(), session.Search()});
    setup_.ShowWait();
    worker_.Run([this, cameras = SelectedCameras()]() mutable {
        const AssignmentPlan plan = sequence_->FindAddresses(
            std::move(cameras), subnet_, *sweep,
            [this](size_t done, size_t total) { OnSweepProgress(done, total); });
        return [this, plan] { OnPlanned(plan); };
    });
}

// From the sweeping thread: the latest percentage, one hand-over per burst.
void CAutoAssignController::OnSweepProgress(size_t done, size_t total) {
    percent_ = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (!progressQueued_.exchange(true)) {
        mailbox_->Post([this] {
            progressQueued_ = false;
            parts_.wait.SetProgress(percent_);
        });
    }
}

void CAutoAssignController::OnPlanned(const AssignmentPlan& plan) {
    parts_.wait.hide();
    const TextKey refusal = PlanRefusalKey(plan.status);
    if (plan.status == PlanStatus::Cancelled || !refusal.key.empty()) {
        const size_t cameras = sequence_->Cameras().size();
        EndRun();
        if (!refusal.key.empty()) {
            Show(FormatText(
                     parts_.lang.GetText(std::string(refusal.section), std::string(refusal.key)),
                     {std::to_string(plan.free), SubnetText(subnet_), std::to_string(cameras)}),
                 IPrompter::Icon::Exclamation);
        }
        return;
    }
    if (sequence_->Cameras().size() == 1) {
        AssignOne();
    } else {
        AssignSeveral();
    }
}

// One camera: its dialog pre-filled with the found address. The setup pings
// the address the dialog confirms once more, as the installer may have typed
// another, and sends it.
void CAutoAssignController::AssignOne() {
    const AssignedCamera camera = sequence_->Cameras().front();
    const uint32_t found = sequence_->Plan().addresses.front();
    DeviceRow row = parts_.list.Model()->RowAt(static_cast<int>(camera.listIndex));
    std::optional<NetworkChange> change;
    if (row.packet.hdr.kind == 'I') {
        change = RunAutoEditDialog(row, found);
    } else {
        row.packet.info = AssignedImage(camera, found, network_);
        change = setup_.RunDialog(SetupCamera{row, camera.listIndex, ChooseSetupDialog(row.packet)},
                                  SaveOption::SaveConfiguration);
    }
    if (!change) {
        EndRun();
        return;
    }
    rememberedPassword_ = change->password;
    HandOver();
    // The dialog worked on a copy: the change goes to the camera as listed,
    // so the found address is pinged once more.
    const DeviceRow listed = parts_.list.Model()->RowAt(static_cast<int>(camera.listIndex));
    change->row = listed.packet;
    setup_.SendChange(SetupCamera{listed, camera.listIndex, change->dialog}, std::move(*change));
}

std::optional<NetworkChange> CAutoAssignController::RunAutoEditDialog(const DeviceRow& row,
                                                                      uint32_t found) {
    CAutoEditDlg dialog(parts_.lang, parts_.prompter, parts_.dialogParent);
    dialog.SetCamera(row.packet.info, MacText(row.packet.info), found, network_,
                     rememberedPassword_);
    const int result = execAutoEditDialog ? execAutoEditDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted) {
        return std::nullopt;
    }
    AssignedCamera confirmed{row.packet, 0, {}, dialog.Password(), dialog.ServerName()};
    NetworkChange change;
    change.row = row.packet;
    change.image = AssignedImage(confirmed, dialog.Address(), dialog.Network());
    change.password = dialog.Password();
    return change;
}

// Several cameras: the multi-camera dialog shows each found address with the
// network's values, static, port 80. What it confirms, edits included, goes
// by KDSP to every camera whatever its web mode, each new address pinged.
void CAutoAssignController::AssignSeveral() {
    const std::vector<AssignedCamera>& cameras = sequence_->Cameras();
    const std::vector<uint32_t>& addresses = sequence_->Plan().addresses;
    std::vector<DeviceRow> listed;
    std::vector<DeviceRow> prefilled;
    for (size_t i = 0; i < cameras.size(); ++i) {
        DeviceRow row = parts_.list.Model()->RowAt(static_cast<int>(cameras[i].listIndex));
        listed.push_back(row);
        row.packet.info = AssignedImage(cameras[i], addresses[i], network_);
        prefilled.push_back(row);
    }
    CNetworkMultiDlg dialog(BatchDialogParts{parts_.lang, parts_.prompter, JobAccess{tlsLock_}},
                            prefilled, parts_.dialogParent);
    const int result = execMultiDialog ? execMultiDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted) {
        EndRun();
        return;
    }
    std::vector<NetworkChange> changes = dialog.Changes();
    // The grid edits a copy: each change goes to the camera as listed, so
    // an address left as found is pinged once more before it is given.
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i].row = listed[i].packet;
    }
    rememberedPassword_ = changes.back().password;
    HandOver();
    setup_.SendSeveral(std::move(changes), listed, true);
}

// The setup takes over the wait window and the commands.
void CAutoAssignController::HandOver() {
    busy_ = false;
    sequence_.reset();
}

void CAutoAssignController::EndRun() {
    busy_ = false;
    sequence_.reset();
    parts_.wait.hide();
    parts_.window.EnableCommands(true);
    emit assignFinished();
}

}  // namespace vistrel
