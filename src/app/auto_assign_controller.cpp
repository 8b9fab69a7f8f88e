/*
 * Runs the automatic address assignment command from the UI thread. It checks the session and the
 * selection, picks a local subnet, sweeps for free addresses on a worker thread and takes the plan
 * back through the mailbox. One camera goes through its setup dialog, a ping of the chosen address
 * and a single NetworkSetupSequence. Several cameras go through the multi-camera dialog and the
 * AutoAssignSequence's send. sequence_ and single_ hold the running work that Cancel and
 * OnSetReply reach, and each path ends in EndRun or a refresh search.
 */
#include "app/auto_assign_controller.h"

#include <QDialog>

#include <algorithm>

#include "app/cauto_edit_dlg.h"
#include "app/cdialog_network.h"
#include "app/chost_ap_network_dlg.h"
#include "app/clist_server.h"
#include "app/cnetwork_addr_select_dlg.h"
#include "app/cnetwork_multi_dlg.h"
#include "app/core/app_texts.h"
#include "app/csearch_dlg.h"
#include "app/cwireless_dlg.h"
#include "app/qt_text.h"
#include "app/selection_rule.h"
#include "app/ui_mailbox.h"
#include "discovery/device_row_format.h"
#include "netsetup/ap_scan.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

constexpr const char* kWaitText =
    "Please, wait for a while. (It depends on your network condition.)";

template <typename Dialog>
std::optional<NetworkChange> ChangeFrom(int result, const Dialog& dialog, const DeviceRow& row) {
    if (result != QDialog::Accepted) {
        return std::nullopt;
    }
    NetworkChange change;
    change.row = row.packet;
    change.image = dialog.Image();
    change.adminId = dialog.AdminId();
    change.password = dialog.Password();
    change.save = dialog.Save();
    change.dialog = ChooseSetupDialog(row.packet);
    return change;
}

}  // namespace

CAutoAssignController::CAutoAssignController(SetupIpParts parts)
    : parts_(parts), mailbox_(new UiMailbox(this)) {
    // The wait dialog's cancel button reaches whichever sequence is running.
    connect(&parts_.wait, &CSearchDlg::cancelRequested, this, &CAutoAssignController::Cancel);
}

CAutoAssignController::~CAutoAssignController() {
    // Cancel comes before the join, so the worker's sequence is asked to stop before the
    // destructor waits for the thread.
    Cancel();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void CAutoAssignController::Cancel() {
    // sequence_ stays set while a single camera's change runs after its plan, so both may be live
    // and both are cancelled.
    if (sequence_) {
        sequence_->Cancel();
    }
    if (single_) {
        single_->Cancel();
    }
}

void CAutoAssignController::OnSetReply(const KdspPacket& packet) {
    // A reply is handed to every live sequence.
    if (sequence_) {
        sequence_->OnRoutedPacket(packet);
    }
    if (single_) {
        single_->OnRoutedPacket(packet);
    }
}

void CAutoAssignController::Show(const std::string& text, IPrompter::Icon icon) {
    parts_.prompter.Show(text, parts_.lang.GetText("Message", "Error"), icon);
}

// The command's checks in their order; true when one refused.
bool CAutoAssignController::Refused() {
    // The order matters: a session that has not started is refused as a plain selection check.
    // Then the sweep must be ready. Only then are the selected rows checked against the started
    // session.
    const size_t selected = parts_.list.SelectedDisplayRows().size();
    if (!parts_.session.Started()) {
        return RefuseSelection(parts_.lang, parts_.prompter, false, selected);
    }
    if (!sweep->Ready()) {
        Show(parts_.lang.GetText("Message", "IcmpInitFail"), IPrompter::Icon::Exclamation);
        return true;
    }
    return RefuseSelection(parts_.lang, parts_.prompter, true, selected);
}

std::optional<LocalSubnet> CAutoAssignController::ChooseSubnet() {
    const std::vector<LocalSubnet> choices = localSubnets();
    // No subnet shows an error. Exactly one is used without asking. Several open the choice
    // dialog, whose exec can be replaced by the execChoiceDialog hook.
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

// The selected rows in list order, each with its list row as its tag.
std::vector<AssignedCamera> CAutoAssignController::SelectedCameras() const {
    std::vector<int> places = parts_.list.SelectedDisplayRows();
    // The rows are sorted into list order. The plan's addresses follow the cameras in this order,
    // and each camera starts with the remembered password.
    std::sort(places.begin(), places.end());
    std::vector<AssignedCamera> cameras;
    for (const int place : places) {
        const DeviceRow row = parts_.list.Model()->RowAt(place);
        cameras.push_back(
            {row.packet, static_cast<size_t>(place), {}, rememberedPassword_, std::nullopt});
    }
    return cameras;
}

void CAutoAssignController::OnAutoAssign() {
    if (parts_.session.Search().Searching() || Running() || Refused()) {
        return;
    }
    const auto subnet = ChooseSubnet();
    if (!subnet) {
        return;
    }
    busy_ = true;
    // A previous single-camera run is dropped here, so Cancel and OnSetReply only reach the new
    // sequence.
    single_.reset();
    subnet_ = *subnet;
    network_ = AssignedNetworkFor(subnet_, ReadLocalNetwork());
    KdspSession& session = parts_.session;
    sequence_ = std::make_unique<AutoAssignSequence>(
        SetupTargets{session.Client(), session.Sockets(), session.Rows(), session.Search()});
    ShowWait();
    // The init capture calls SelectedCameras here on the UI thread, so the worker only uses the
    // copied cameras and never reads the list model.
    RunInBackground([this, cameras = SelectedCameras()]() mutable {
        const AssignmentPlan plan = sequence_->FindAddresses(
            std::move(cameras), subnet_, *sweep,
            [this](size_t done, size_t total) { OnSweepProgress(done, total); });
        // The plan is copied into the returned step, which runs on the UI thread through the
        // mailbox.
        return [this, plan] { OnPlanned(plan); };
    });
}

// From the sweeping thread: the latest percentage, one hand-over per burst.
void CAutoAssignController::OnSweepProgress(size_t done, size_t total) {
    // Example: done 3 of total 8 gives 300 / 8 = 37. A total of 0 gives 100 and avoids dividing by
    // zero.
    percent_ = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    // exchange returns the previous flag, so only the first call while no post is pending posts a
    // step. That step clears the flag and reads percent_ when it runs, so a burst of calls shows
    // the newest value once.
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
        // The camera count is read for the refusal text, which also gets the number of free
        // addresses and the subnet. A cancelled plan ends without a message.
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

// One camera: its dialog pre-filled with the found address; the confirmed
// change then goes as "Setup Product IP" sends it, the address the dialog
// holds pinged once more, as the installer may have typed another.
void CAutoAssignController::AssignOne() {
    const AssignedCamera camera = sequence_->Cameras().front();
    // The first address of the plan belongs to the first camera, because both follow the same
    // order.
    const uint32_t found = sequence_->Plan().addresses.front();
    const DeviceRow row = parts_.list.Model()->RowAt(static_cast<int>(camera.listIndex));
    const auto change = RunSingleDialog(row, AssignedImage(camera, found, network_));
    if (!change) {
        EndRun();
        return;
    }
    // The typed password becomes the default for the cameras of the next run.
    rememberedPassword_ = change->password;
    NetworkChange tagged = *change;
    // The change carries the camera's list row as its tag.
    tagged.tag = static_cast<uint16_t>(camera.listIndex);
    // Kept so that SendSingle can scope the CGI session to this row's interface.
    interfaceIndex_ = row.interfaceIndex;
    KdspSession& session = parts_.session;
    single_ = std::make_unique<NetworkSetupSequence>(
        std::move(tagged),
        SetupTargets{session.Client(), session.Sockets(), session.Rows(), session.Search()});
    ShowWait();
    RunInBackground([this] {
        // The worker pings the address the dialog holds, and its verdict comes back to
        // OnAddressChecked on the UI thread.
        const AddressCheck check = single_->CheckAddress(*addressProbe);
        return [this, check] { OnAddressChecked(check); };
    });
}

std::optional<NetworkChange> CAutoAssignController::RunSingleDialog(const DeviceRow& row,
                                                                    const ServerInfo& image) {
    const std::string mac = MacText(row.packet.info);
    // Packets of kind 'I' use the auto edit dialog. Its change carries only the row, an image
    // built from the dialog's name, address and network, and the password. Other packets use the
    // dialog ChooseSetupDialog picks, each pre-filled with the found image.
    if (row.packet.hdr.kind == 'I') {
        CAutoEditDlg dialog(parts_.lang, parts_.prompter, parts_.dialogParent);
        const AssignedCamera camera{row.packet, 0, {}, rememberedPassword_, std::nullopt};
        dialog.SetCamera(row.packet.info, mac, image.ipAddress, network_, rememberedPassword_);
        const int result = execAutoEditDialog ? execAutoEditDialog(dialog) : dialog.exec();
        if (result != QDialog::Accepted) {
            return std::nullopt;
        }
        AssignedCamera confirmed = camera;
        confirmed.serverName = dialog.ServerName();
        NetworkChange change;
        change.row = row.packet;
        change.image = AssignedImage(confirmed, dialog.Address(), dialog.Network());
        change.password = dialog.Password();
        return change;
    }
    switch (ChooseSetupDialog(row.packet)) {
        case SetupDialog::Wireless: {
            CWirelessDlg dialog(parts_.lang, parts_.prompter, parts_.dialogParent);
            KdspPacket prefilled = row.packet;
            prefilled.info = image;
            dialog.SetCamera(prefilled, mac, SaveOption::SaveConfiguration);
            KdspSession& session = parts_.session;
            // The scan captures the session by reference and passes the current time in seconds,
            // cut to 32 bits, to ScanAccessPoints.
            dialog.scan = [&session](const ServerInfo& target, const CancelToken& cancel) {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                return ScanAccessPoints(
                    session.Client(), session.Sockets(), target,
                    static_cast<uint32_t>(
                        std::chrono::duration_cast<std::chrono::seconds>(now).count()),
                    cancel);
            };
            const int result = execWirelessDialog ? execWirelessDialog(dialog) : dialog.exec();
            return ChangeFrom(result, dialog, row);
        }
        case SetupDialog::HostAp: {
            CHostApNetworkDlg dialog(parts_.lang, parts_.prompter, parts_.dialogParent);
            dialog.SetCamera(image, mac, SaveOption::SaveConfiguration);
            const int result = execHostApDialog ? execHostApDialog(dialog) : dialog.exec();
            return ChangeFrom(result, dialog, row);
        }
        case SetupDialog::Network:
            // The plain network dialog after the switch serves this case.
            break;
    }
    CDialogNetwork dialog(parts_.lang, parts_.prompter, parts_.dialogParent);
    dialog.SetCamera(image, mac, SaveOption::SaveConfiguration);
    const int result = execNetworkDialog ? execNetworkDialog(dialog) : dialog.exec();
    return ChangeFrom(result, dialog, row);
}

void CAutoAssignController::OnAddressChecked(AddressCheck check) {
    // A cancelled check ends without any message.
    if (single_->Cancelled()) {
        EndRun();
        return;
    }
    const std::string address = Ipv4ToText(single_->Change().image.ipAddress);
    if (check == AddressCheck::InUse) {
        EndRun();
        parts_.prompter.Show(FormatText(parts_.lang.GetText("Nodaris", "ErrorSameIp"), address),
                             "Error", IPrompter::Icon::Error);
        return;
    }
    // An unavailable ping asks OK or Cancel; only OK goes on to send. Any check that is neither in
    // use nor refused here sends.
    if (check == AddressCheck::Unavailable &&
        !parts_.prompter.Show(
            FormatText(parts_.lang.GetText("Message", "PingUnavailable"), address),
            parts_.lang.GetText("Message", "Confirm"), IPrompter::Icon::Exclamation,
            IPrompter::Buttons::OkCancel)) {
        EndRun();
        return;
    }
    SendSingle();
}

void CAutoAssignController::SendSingle() {
    // The session is shared so the worker's step keeps it alive after this function returns.
    auto cgi = std::make_shared<NetworkCgi>(
        tlsLock_, CgiSessionOptions{parts_.ipv4Only, cgiTimeoutSec, std::chrono::milliseconds(1),
                                    InterfaceNameOf(interfaceIndex_), &single_->Cancellation()});
    const NetworkChange& change = single_->Change();
    // A change that does not go by CGI is sent right here on the UI thread, without a worker.
    if (!ChangesByCgi(change.row, change.dialog)) {
        OnSingleSent(single_->Send(*cgi));
        return;
    }
    RunInBackground([this, cgi] {
        const SetupReport report = single_->Send(*cgi);
        return [this, report] { OnSingleSent(report); };
    });
}

void CAutoAssignController::OnSingleSent(const SetupReport& report) {
    switch (report.outcome) {
        case ChangeOutcome::SentByKdsp:
            // When confirmation starts, the refresh search takes over and the window re-enables
            // the commands later. Otherwise the run ends here.
            if (single_->StartConfirmation()) {
                ShowRefreshSearch();
                return;
            }
            EndRun();
            return;
        case ChangeOutcome::ChangedByCgi:
            EndRun();
            parts_.window.ShowChangedRow(report.row);
            parts_.prompter.Show(parts_.lang.GetText("Message", "SuccessSecurityIPChange"), "",
                                 IPrompter::Icon::Information);
            return;
        case ChangeOutcome::SendFailed:
            EndRun();
            parts_.prompter.Show("Failed to set server information", kAppName,
                                 IPrompter::Icon::Error);
            return;
        // Any other outcome refreshes the row without a message.
        default:
            EndRun();
            parts_.window.ShowChangedRow(report.row);
            return;
    }
}

// Several cameras: the multi-camera dialog shows each found address with the
// network's values, static, port 80; its logins go with the addresses.
void CAutoAssignController::AssignSeveral() {
    std::vector<AssignedCamera> cameras = sequence_->Cameras();
    // cameras and addresses are paired index by index, and each row is shown with its assigned
    // image.
    const std::vector<uint32_t> addresses = sequence_->Plan().addresses;
    std::vector<DeviceRow> rows;
    for (size_t i = 0; i < cameras.size(); ++i) {
        DeviceRow row = parts_.list.Model()->RowAt(static_cast<int>(cameras[i].listIndex));
        row.packet.info = AssignedImage(cameras[i], addresses[i], network_);
        rows.push_back(row);
    }
    CNetworkMultiDlg dialog(BatchDialogParts{parts_.lang, parts_.prompter, JobAccess{tlsLock_}},
                            rows, parts_.dialogParent);
    const int result = execMultiDialog ? execMultiDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted) {
        EndRun();
        return;
    }
    const std::vector<NetworkChange> changes = dialog.Changes();
    // changes[i] is paired with cameras[i], in the order the rows were given to the dialog.
    for (size_t i = 0; i < cameras.size(); ++i) {
        cameras[i].adminId = changes[i].adminId;
        cameras[i].password = changes[i].password;
    }
    // The last camera's password is remembered for the next run.
    rememberedPassword_ = cameras.back().password;
    // The same sweep gives the same addresses, now with the logins typed.
    sequence_->PlanFor(std::move(cameras));
    ShowWait();
    RunInBackground([this] {
        // Several cameras all go by KDSP: the web servers are not asked.
        NetworkCgi cgi(tlsLock_, CgiSessionOptions{parts_.ipv4Only,
                                                   cgiTimeoutSec,
                                                   std::chrono::milliseconds(0),
                                                   {},
                                                   &sequence_->Cancellation()});
        // The send's reports come back to OnSeveralSent on the UI thread.
        auto reports = sequence_->Send(network_, cgi);
        return [this, reports] { OnSeveralSent(reports); };
    });
}

void CAutoAssignController::OnSeveralSent(const std::vector<AssignReport>& reports) {
    // One failure shows a single message, and confirmation is still started for the rest.
    const bool anyFailed = std::any_of(reports.begin(), reports.end(), [](const auto& report) {
        return report.outcome == ChangeOutcome::SendFailed;
    });
    if (anyFailed) {
        parts_.prompter.Show("Failed to set server information", kAppName, IPrompter::Icon::Error);
    }
    if (sequence_->StartConfirmation()) {
        ShowRefreshSearch();
        return;
    }
    EndRun();
}

// The window ends the refresh search: its panes, the time-out warning, the commands.
void CAutoAssignController::ShowRefreshSearch() {
    // Commands stay disabled here; busy_ is cleared so a new command is not blocked by this run.
    busy_ = false;
    parts_.window.ShowSearchStarted();
}

void CAutoAssignController::ShowWait() {
    parts_.window.EnableCommands(false);
    parts_.wait.SetMessage(kWaitText);
    parts_.wait.SetCancelText(Q(parts_.lang.GetText("Message", "Cancel")));
    parts_.wait.SetCount(QString());
    parts_.wait.SetProgress(0);
    parts_.wait.ShowCentredOn(parts_.dialogParent);
}

// Runs work on the worker; the step it returns runs on the UI thread.
void CAutoAssignController::RunInBackground(std::function<std::function<void()>()> work) {
    // Joining first keeps at most one worker thread.
    if (worker_.joinable()) {
        worker_.join();
    }
    worker_ = std::thread([this, work = std::move(work)] {
        auto next = work();
        mailbox_->Post([this, next = std::move(next)] {
            // The posted step joins the worker, which has already posted and is exiting. worker_
            // is then free if next starts another background run.
            worker_.join();
            next();
        });
    });
}

void CAutoAssignController::EndRun() {
    busy_ = false;
    parts_.wait.hide();
    parts_.window.EnableCommands(true);
    // Commands come back and assignFinished is emitted on every end that does not go through a
    // refresh search.
    emit assignFinished();
}

}  // namespace vistrel
