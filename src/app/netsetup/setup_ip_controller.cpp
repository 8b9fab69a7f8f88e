/*
 * Runs "Setup Product IP" from the main window. It checks the wired adapter, subnet and selection,
 * then takes a single-camera or several-camera path. For one camera it opens that camera's
 * network, wireless or host-AP dialog, pings the new address on the worker, and sends the change
 * by KDSP at once or by CGI on the worker. Each result comes back through the UI thread. For
 * several cameras a MultiSetupSend runs with this object as its observer, and its callbacks are
 * posted through the mailbox. ShowWait starts every send, and every ending path runs EndSetup,
 * which hides the wait window and turns the commands back on.
 */
#include "app/netsetup/setup_ip_controller.h"

#include <QDialog>

#include <map>

#include "app/common/qt_text.h"
#include "app/common/ui_mailbox.h"
#include "app/main/clist_server.h"
#include "app/main/csearch_dlg.h"
#include "app/netsetup/cdialog_network.h"
#include "app/netsetup/chost_ap_network_dlg.h"
#include "app/netsetup/cnetwork_multi_dlg.h"
#include "app/netsetup/cwireless_dlg.h"
#include "discovery/device_row_format.h"
#include "frontend/app_texts.h"
#include "frontend/selection_rule.h"
#include "netsetup/ap_scan.h"
#include "platform/local_network.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

// Handed to the single camera's CGI session; the several-camera send passes zero instead.
constexpr auto kPauseAfterPortChange = std::chrono::milliseconds(500);
constexpr const char* kSetupWaitText =
    "Please, wait for a while. (It depends on your network condition.)";

// What a confirmed dialog hands to the send.
template <typename Dialog>
std::optional<NetworkChange> ChangeFrom(int result, const Dialog& dialog,
                                        const SetupCamera& camera) {
    // A cancelled or closed dialog yields no change, so its caller sends nothing.
    if (result != QDialog::Accepted) {
        return std::nullopt;
    }
    NetworkChange change;
    // The row is the packet as found in the list, identifying the camera; the image is the new
    // record the dialog built.
    change.row = camera.row.packet;
    change.image = dialog.Image();
    change.adminId = dialog.AdminId();
    change.password = dialog.Password();
    change.save = dialog.Save();
    change.dialog = camera.dialog;
    return change;
}

// Whole seconds since the epoch, cut to 32 bits, so scans started within the same second share one
// id.
uint32_t ScanRequestId() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

// mailbox_ is declared before worker_, so it exists when worker_ is built on it; the controller
// parents it.
CSetupIpController::CSetupIpController(SetupIpParts parts)
    : parts_(parts), mailbox_(new UiMailbox(this)), worker_(*mailbox_) {
    // The wait window's Cancel reaches whichever send is running.
    connect(&parts_.wait, &CSearchDlg::cancelRequested, this, &CSetupIpController::Cancel);
}

// Cancelling first lets the worker's current step stop early, so Join does not sit out the CGI
// time-outs.
CSetupIpController::~CSetupIpController() {
    Cancel();
    worker_.Join();
}

// Safe to call with nothing running; each part is cancelled only if it exists.
void CSetupIpController::Cancel() {
    if (sequence_) {
        sequence_->Cancel();
    }
    if (multi_) {
        multi_->Cancel();
    }
}

// Only a several-camera send judges set replies; a single change ignores them here.
void CSetupIpController::OnSetReply(const KdspPacket& packet) {
    if (multi_) {
        multi_->OnRoutedPacket(packet);
    }
}

void CSetupIpController::Show(const char* section, const char* key, IPrompter::Icon icon) {
    parts_.prompter.Show(parts_.lang.GetText(section, key), parts_.lang.GetText("Message", "Error"),
                         icon);
}

// The checks run in order: a wired adapter, then at least one netmask, then the selection rule.
// The first refusal shows its own message, and nothing is returned.
std::optional<std::vector<size_t>> CSetupIpController::CheckedSelection() {
    const LocalNetwork local = ReadLocalNetwork();
    if (!local.wiredAdapter) {
        Show("Message", "NoEthernetDevice", IPrompter::Icon::Error);
        return std::nullopt;
    }
    if (local.netmasks.empty()) {
        Show("Message", "GetSubnetFail", IPrompter::Icon::Error);
        return std::nullopt;
    }
    const auto selected = parts_.list.SelectedDisplayRows();
    if (RefuseSelection(parts_.lang, parts_.prompter, parts_.session.Started(), selected.size())) {
        return std::nullopt;
    }
    std::vector<size_t> places;
    // Display rows from the list are used directly as list rows for RowAt.
    for (const int displayRow : selected) {
        places.push_back(static_cast<size_t>(displayRow));
    }
    return places;
}

// The camera the single dialog opens for.
SetupCamera CSetupIpController::ChooseCamera(size_t listRow) {
    // A copy: the list may change while the dialog is open.
    const DeviceRow row = parts_.list.Model()->RowAt(static_cast<int>(listRow));
    // The dialog kind is chosen from the packet of the copied row.
    return SetupCamera{row, listRow, ChooseSetupDialog(row.packet)};
}

void CSetupIpController::OnSetupIp() {
    // A second command while a search or setup runs is ignored without a message.
    if (parts_.session.Search().Searching() || Running()) {
        return;
    }
    const auto places = CheckedSelection();
    if (!places) {
        return;
    }
    std::vector<uint32_t> modes;
    for (const size_t place : *places) {
        // Each selected camera's web mode is read so the selection rule can decide between one
        // dialog and the batch.
        modes.push_back(parts_.list.Model()->RowAt(static_cast<int>(place)).packet.info.webMode);
    }
    // The current row, if any, lets the rule pick which camera a single dialog opens for.
    const QModelIndex current = parts_.list.currentIndex();
    std::optional<size_t> mark;
    if (current.isValid()) {
        mark = static_cast<size_t>(current.row());
    }
    const SetupSelection selection = ChooseSetupSelection(*places, modes, mark);
    if (selection.multi) {
        SetupSeveral(*places);
    } else {
        SetupOne(selection.row);
    }
}

void CSetupIpController::SetupOne(size_t listRow) {
    const SetupCamera camera = ChooseCamera(listRow);
    // Cleared before the dialog, so a cancelled dialog leaves no password from an earlier run. The
    // save choice instead carries over as the next dialog's default.
    rememberedPassword_.clear();
    std::optional<NetworkChange> change = RunDialog(camera, rememberedSave_);
    if (!change) {
        return;
    }
    rememberedPassword_ = change->password;
    rememberedSave_ = change->save;
    SendChange(camera, std::move(*change));
}

std::optional<NetworkChange> CSetupIpController::RunDialog(const SetupCamera& camera,
                                                           SaveOption save) {
    // Network breaks out to the call after the switch, as does any value outside the three cases.
    switch (camera.dialog) {
        case SetupDialog::Wireless:
            return RunWirelessDialog(camera, save);
        case SetupDialog::HostAp:
            return RunHostApDialog(camera, save);
        case SetupDialog::Network:
            break;
    }
    return RunNetworkDialog(camera, save);
}

std::optional<NetworkChange> CSetupIpController::RunNetworkDialog(const SetupCamera& camera,
                                                                  SaveOption save) {
    CDialogNetwork dialog(parts_.lang, parts_.prompter, parts_.dialogParent);
    const ServerInfo& info = camera.row.packet.info;
    dialog.SetCamera(info, MacText(info), save);
    // A test hook replaces the modal exec when set.
    const int result = execNetworkDialog ? execNetworkDialog(dialog) : dialog.exec();
    return ChangeFrom(result, dialog, camera);
}

std::optional<NetworkChange> CSetupIpController::RunWirelessDialog(const SetupCamera& camera,
                                                                   SaveOption save) {
    CWirelessDlg dialog(parts_.lang, parts_.prompter, parts_.dialogParent);
    const ServerInfo& info = camera.row.packet.info;
    dialog.SetCamera(camera.row.packet, MacText(info), save);
    KdspSession& session = parts_.session;
    // The scan captures the session by reference. The dialog is local to this call, and its
    // declared destructor waits for its scan worker.
    dialog.scan = [&session](const ServerInfo& target, const CancelToken& cancel) {
        return ScanAccessPoints(session.Client(), session.Sockets(), target, ScanRequestId(),
                                cancel);
    };
    const int result = execWirelessDialog ? execWirelessDialog(dialog) : dialog.exec();
    return ChangeFrom(result, dialog, camera);
}

std::optional<NetworkChange> CSetupIpController::RunHostApDialog(const SetupCamera& camera,
                                                                 SaveOption save) {
    CHostApNetworkDlg dialog(parts_.lang, parts_.prompter, parts_.dialogParent);
    const ServerInfo& info = camera.row.packet.info;
    dialog.SetCamera(info, MacText(info), save);
    const int result = execHostApDialog ? execHostApDialog(dialog) : dialog.exec();
    return ChangeFrom(result, dialog, camera);
}

void CSetupIpController::SendChange(const SetupCamera& camera, NetworkChange change) {
    // The tag of a single camera's set request is its list row.
    change.tag = static_cast<uint16_t>(camera.listRow);
    // Kept so Send can route the CGI requests through the interface the camera answered on.
    interfaceIndex_ = camera.row.interfaceIndex;
    KdspSession& session = parts_.session;
    sequence_ = std::make_unique<NetworkSetupSequence>(
        std::move(change),
        SetupTargets{session.Client(), session.Sockets(), session.Rows(), session.Search()});

    // The wait window goes up before the ping, so the commands are already off while the worker
    // runs.
    ShowWait();
    // The ping runs on the worker. The returned closure carries the result back so
    // OnAddressChecked runs through the UI hand-over.
    worker_.Run([this] {
        const AddressCheck check = sequence_->CheckAddress(*addressProbe);
        return [this, check] { OnAddressChecked(check); };
    });
}

// Count and progress are reset, so a previous batch's figures do not show during a single change.
void CSetupIpController::ShowWait() {
    parts_.window.EnableCommands(false);
    parts_.wait.SetMessage(kSetupWaitText);
    parts_.wait.SetCancelText(Q(parts_.lang.GetText("Message", "Cancel")));
    parts_.wait.SetCount(QString());
    parts_.wait.SetProgress(0);
    parts_.wait.ShowCentredOn(parts_.dialogParent);
}

void CSetupIpController::OnAddressChecked(AddressCheck check) {
    // A Cancel during the ping ends the setup quietly, without any message.
    if (sequence_->Cancelled()) {
        EndSetup();
        return;
    }
    const std::string address = Ipv4ToText(sequence_->Change().image.ipAddress);
    // InUse refuses outright. Unavailable asks first, and only a confirmed OK goes on to Send. Any
    // other result sends directly.
    if (check == AddressCheck::InUse) {
        EndSetup();
        parts_.prompter.Show(FormatText(parts_.lang.GetText("Nodaris", "ErrorSameIp"), address),
                             "Error", IPrompter::Icon::Error);
        return;
    }
    if (check == AddressCheck::Unavailable &&
        !parts_.prompter.Show(
            FormatText(parts_.lang.GetText("Message", "PingUnavailable"), address),
            parts_.lang.GetText("Message", "Confirm"), IPrompter::Icon::Exclamation,
            IPrompter::Buttons::OkCancel)) {
        EndSetup();
        return;
    }
    Send();
}

void CSetupIpController::Send() {
    // The options carry the IPv4 choice, the per-request timeout, the pause after a port change,
    // the camera's interface name and the sequence's cancellation.
    const CgiSessionOptions options{parts_.ipv4Only, cgiTimeoutSec, kPauseAfterPortChange,
                                    InterfaceNameOf(interfaceIndex_), &sequence_->Cancellation()};
    std::shared_ptr<INetworkCgi> cgi = makeCgi(tlsLock_, options);
    emit sendStarted();
    const NetworkChange& change = sequence_->Change();
    // A KDSP change is sent on the UI thread and handled at once; only the CGI route goes to the
    // worker.
    if (!ChangesByCgi(change.row, change.dialog)) {
        // A set request goes out at once, and the refresh search starts before
        // the camera's reply is handled here, so the search's marks never
        // cover a refusal.
        OnSent(sequence_->Send(*cgi));
        return;
    }
    // The shared_ptr captured here keeps the CGI session alive for as long as the worker uses it.
    worker_.Run([this, cgi] {
        const SetupReport report = sequence_->Send(*cgi);
        return [this, report] { OnSent(report); };
    });
}

void CSetupIpController::OnSent(const SetupReport& report) {
    // A KDSP send ends here only if confirmation cannot start. Otherwise the wait window stays up
    // while the refresh search confirms the change, and EndSetup is not called on this path.
    switch (report.outcome) {
        case ChangeOutcome::SentByKdsp:
            if (!sequence_->StartConfirmation()) {
                EndSetup();
                return;
            }
            parts_.window.ShowSearchStarted();
            return;
        // A CGI change is confirmed by the camera itself, so the changed row is shown and the
        // setup ends with a success message.
        case ChangeOutcome::ChangedByCgi:
            EndSetup();
            parts_.window.ShowChangedRow(report.row);
            parts_.prompter.Show(parts_.lang.GetText("Message", "SuccessSecurityIPChange"),
                                 kAppName, IPrompter::Icon::Information);
            return;
        case ChangeOutcome::SendFailed:
            EndSetup();
            parts_.prompter.Show("Failed to set server information", kAppName,
                                 IPrompter::Icon::Error);
            return;
        // Any other outcome is left to ShowCgiFailure after the setup ends.
        default:
            EndSetup();
            ShowCgiFailure(report);
            return;
    }
}

void CSetupIpController::ShowCgiFailure(const SetupReport& report) {
    // A refused password updates the row without a message. An unreachable web server names the
    // camera's old shown address from its row, not the new image. Other outcomes show nothing
    // more.
    if (report.outcome == ChangeOutcome::PasswordRefused) {
        parts_.window.ShowChangedRow(report.row);
    } else if (report.outcome == ChangeOutcome::WebServerUnreachable) {
        const std::string address = ShownIpText(sequence_->Change().row.info);
        parts_.prompter.Show(
            FormatText(parts_.lang.GetText("Message", "WebServerUnreachable"), address),
            parts_.lang.GetText("Message", "Error"), IPrompter::Icon::Error);
    }
}

// sequence_ is not reset here; Running depends only on the worker and multi_, so the next command
// can start.
void CSetupIpController::EndSetup() {
    parts_.wait.hide();
    parts_.window.EnableCommands(true);
    emit setupFinished();
}

}  // namespace vistrel

namespace vistrel {

namespace {

// Each camera's CGI requests leave by the interface it answered on.
class MultiCameraCgi final : public INetworkCgi {
  public:
    using MakeCgi = std::function<std::unique_ptr<INetworkCgi>(std::mutex&, CgiSessionOptions)>;

    // The interfaces are keyed by MAC text, so two cameras with the same MAC keep the later one's
    // interface.
    MultiCameraCgi(const std::vector<DeviceRow>& cameras, CgiSessionOptions options,
                   MakeCgi makeCgi, std::mutex& tlsLock)
        : options_(std::move(options)), makeCgi_(std::move(makeCgi)), tlsLock_(tlsLock) {
        for (const DeviceRow& camera : cameras) {
            interfaces_[MacText(camera.packet.info)] = InterfaceNameOf(camera.interfaceIndex);
        }
    }

    // Each change gets a fresh CGI session; a MAC not in the map gets an empty interface name
    // through operator[].
    CgiRun Run(const NetworkChange& change) override {
        CgiSessionOptions options = options_;
        options.interfaceName = interfaces_[MacText(change.row.info)];
        return makeCgi_(tlsLock_, std::move(options))->Run(change);
    }

  private:
    CgiSessionOptions options_;
    MakeCgi makeCgi_;
    std::mutex& tlsLock_;
    std::map<std::string, std::string> interfaces_;
};

}  // namespace

// The rows are copied before the dialog opens, so changes to the list during the dialog do not
// affect them.
void CSetupIpController::SetupSeveral(const std::vector<size_t>& listRows) {
    std::vector<DeviceRow> cameras;
    for (const size_t listRow : listRows) {
        cameras.push_back(parts_.list.Model()->RowAt(static_cast<int>(listRow)));
    }
    CNetworkMultiDlg dialog(BatchDialogParts{parts_.lang, parts_.prompter, JobAccess{tlsLock_}},
                            cameras, parts_.dialogParent);
    const int result = execMultiDialog ? execMultiDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted) {
        return;
    }
    // From this path web-mode cameras keep their CGI route; allByKdsp stays false.
    SendSeveral(dialog.Changes(), cameras, false);
}

void CSetupIpController::SendSeveral(std::vector<NetworkChange> changes,
                                     const std::vector<DeviceRow>& cameras, bool allByKdsp) {
    KdspSession& session = parts_.session;
    MultiSendOptions options;
    options.allByKdsp = allByKdsp;
    // The send reports to this object through IMultiSendObserver, on its own threads.
    multi_ = std::make_unique<MultiSetupSend>(
        std::move(changes),
        MultiSendTargets{session.Client(), session.Sockets(), session.Rows(), session.Search()},
        static_cast<IMultiSendObserver&>(*this), options);
    // The batch does not pause after a port change: the network page follows at once.
    multiCgi_ = std::make_unique<MultiCameraCgi>(cameras,
                                                 CgiSessionOptions{parts_.ipv4Only,
                                                                   cgiTimeoutSec,
                                                                   std::chrono::milliseconds(0),
                                                                   {},
                                                                   &multi_->Cancellation()},
                                                 makeCgi, tlsLock_);
    // This lets the first refresh-phase progress switch the window to its search view once.
    refreshShown_ = false;
    ShowWait();
    emit sendStarted();
    // If the send cannot start, both parts are dropped and the setup ends as if cancelled.
    if (!multi_->Start(*addressProbe, *multiCgi_)) {
        multi_.reset();
        multiCgi_.reset();
        EndSetup();
    }
}

// The send's threads: progress is coalesced, one hand-over per burst.
void CSetupIpController::OnProgress(MultiSendPhase phase, size_t done, size_t total) {
    // Only the newest figures are kept. A post is queued only when none is pending, so a burst of
    // calls makes one UI update showing the latest values.
    std::lock_guard lock(progressMutex_);
    progress_ = {phase, done, total};
    if (!progressQueued_) {
        progressQueued_ = true;
        mailbox_->Post([this] { ShowProgress(); });
    }
}

// Per-camera results are ignored here; EndMultiSend shows them all from the summary.
void CSetupIpController::OnCameraResult(size_t, MultiCameraResult) {
    // The rows are marked by the send and shown with its summary.
}

void CSetupIpController::OnFinished(const MultiSendSummary& summary) {
    // The summary is copied into the closure, because EndMultiSend runs later on the UI thread.
    mailbox_->Post([this, summary] { EndMultiSend(summary); });
}

// Clearing progressQueued_ under the lock lets the next burst post again.
void CSetupIpController::ShowProgress() {
    SendProgress progress;
    {
        std::lock_guard lock(progressMutex_);
        progress = progress_;
        progressQueued_ = false;
    }
    // A post that arrives after the send ended finds multi_ null and does nothing. A zero total
    // would divide by zero. For example, 3 of 4 done fills the bar to 75.
    if (!multi_ || progress.total == 0) {
        return;
    }
    if (progress.phase == MultiSendPhase::kRefresh) {
        if (!refreshShown_) {
            refreshShown_ = true;
            parts_.window.ShowSearchStarted();
        }
        parts_.wait.SetCount(
            Q(FormatText(parts_.lang.GetText("Message", "MultiSetupRefresh"),
                         {std::to_string(progress.done), std::to_string(progress.total)})));
    } else {
        parts_.wait.SetCount(QString());
    }
    // Each phase fills the bar from its own count; the refresh by cameras
    // answered, not by search passes.
    parts_.wait.SetProgress(static_cast<int>(progress.done * 100 / progress.total));
}

void CSetupIpController::EndMultiSend(const MultiSendSummary& summary) {
    // Waiting for the send's threads first makes Changes() and the summary final before they are
    // read and the send is destroyed.
    multi_->Wait();
    std::string text;
    // The summary lines are joined by newlines, with none before the first.
    for (const SummaryLine& line : MultiSendSummaryLines(summary, multi_->Changes())) {
        const std::string shown = FormatText(
            parts_.lang.GetText(std::string(line.key.section), std::string(line.key.key)),
            line.arguments);
        text += (text.empty() ? "" : "\n") + shown;
    }
    // Results follow the order of Changes(), so index i names the camera whose row gets marked
    // AuthFailed.
    for (size_t i = 0; i < summary.results.size(); ++i) {
        if (summary.results[i] == MultiCameraResult::kCgiFailed ||
            summary.results[i] == MultiCameraResult::kPasswordRefused) {
            parts_.window.ShowChangedRow(parts_.session.Rows().MarkStatus(
                multi_->Changes()[i].row.info, RowStatus::AuthFailed));
        }
    }
    // With no results, zero equals zero, so the information icon is chosen.
    const bool allChanged = summary.Count(MultiCameraResult::kChanged) == summary.results.size();
    // The send is dropped before EndSetup and the modal message, so Running is already false while
    // the summary shows.
    multi_.reset();
    multiCgi_.reset();
    EndSetup();
    parts_.prompter.Show(text, kAppName,
                         allChanged ? IPrompter::Icon::Information : IPrompter::Icon::Exclamation);
}

}  // namespace vistrel
