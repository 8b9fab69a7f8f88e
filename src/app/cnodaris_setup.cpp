// "Setup Product IP": one camera's network identity, changed by a KDSP set
// request and confirmed by a refresh search, or changed by CGI requests.

#include <QDialog>

#include "app/cdialog_network.h"
#include "app/clist_server.h"
#include "app/cnodaris_dlg.h"
#include "app/core/app_texts.h"
#include "app/csearch_dlg.h"
#include "discovery/device_row_format.h"
#include "netsetup/network_cgi.h"
#include "platform/local_network.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

// More selected rows than this are refused with "TooMuchSelect".
constexpr size_t kMaxSelectedCameras = 1024;
constexpr const char* kSetupWaitText =
    "Please, wait for a while. (It depends on your network condition.)";

}  // namespace

// Each check below shows its message and returns before the commands are disabled, so a refusal
// leaves the window as it was. The command is ignored while a search runs or a setup worker
// exists.
void CNodarisDlg::OnSetupIp() {
    if (Searching() || setupWorker_.joinable()) {
        return;
    }
    const LocalNetwork local = ReadLocalNetwork();
    if (!local.wiredAdapter) {
        Show("Message", "NoEthernetDevice", "Message", "Error", IPrompter::Icon::Error);
        return;
    }
    if (local.netmasks.empty()) {
        Show("Message", "GetSubnetFail", "Message", "Error", IPrompter::Icon::Error);
        return;
    }
    if (!ClientReady()) {
        return;
    }
    // The search's pending entries are cleared before the selection checks, even when the command
    // is then refused.
    session_.Search().Pending().Clear();
    const auto selected = list_->SelectedDisplayRows();
    if (selected.empty()) {
        Show("Message", "SelectAnItem", "Message", "Error", IPrompter::Icon::Exclamation);
        return;
    }
    if (selected.size() > kMaxSelectedCameras) {
        Show("Message", "TooMuchSelect", "Message", "Error", IPrompter::Icon::Exclamation);
        return;
    }
    std::vector<size_t> places;
    std::vector<uint32_t> modes;
    // The display rows and each row's web mode go to ChooseSetupSelection, together with the
    // current row as a mark when there is one. The result is either one row or multi.
    for (const int displayRow : selected) {
        places.push_back(static_cast<size_t>(displayRow));
        modes.push_back(list_->Model()->RowAt(displayRow).packet.info.webMode);
    }
    const QModelIndex current = list_->currentIndex();
    std::optional<size_t> mark;
    if (current.isValid()) {
        mark = static_cast<size_t>(current.row());
    }
    const SetupSelection selection = ChooseSetupSelection(places, modes, mark);
    if (selection.multi) {
        Show("Message", "MultiSetupLater", "Message", "Error", IPrompter::Icon::Exclamation);
        return;
    }
    // A copy: the list may change while the dialog is open.
    const DeviceRow row = list_->Model()->RowAt(static_cast<int>(selection.row));
    // Only cameras that use the wired network dialog are set here; the others are refused with
    // "WirelessSetupLater".
    if (ChooseSetupDialog(row.packet) != SetupDialog::Network) {
        Show("Message", "WirelessSetupLater", "Message", "Error", IPrompter::Icon::Exclamation);
        return;
    }

    CDialogNetwork dialog(lang_, prompter_, this);
    // The password is cleared first, so a cancelled dialog leaves none remembered. The save choice
    // carries over to the next opening.
    rememberedPassword_.clear();
    dialog.SetCamera(row.packet.info, MacText(row.packet.info), rememberedSave_);
    // execNetworkDialog, when set, replaces the modal exec.
    const int result = execNetworkDialog ? execNetworkDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted) {
        return;
    }
    rememberedPassword_ = dialog.Password();
    rememberedSave_ = dialog.Save();

    NetworkChange change;
    change.row = row.packet;
    change.image = dialog.Image();
    change.adminId = dialog.AdminId();
    change.password = dialog.Password();
    change.save = dialog.Save();
    // The tag is the chosen display row, narrowed to 16 bits.
    change.tag = static_cast<uint16_t>(selection.row);

    // The commands are disabled and the wait window is shown before the worker starts. Every way
    // out of the setup goes through EndSetup, which undoes both.
    EnableCommands(false);
    setupCancelled_ = false;
    wait_->SetMessage(kSetupWaitText);
    wait_->SetCancelText(Text("Message", "Cancel"));
    wait_->SetCount(QString());
    wait_->SetProgress(0);
    wait_->ShowCentredOn(this);
    const int interfaceIndex = row.interfaceIndex;
    // The address probe runs on the worker. The returned closure carries its result back to
    // OnAddressChecked on the UI thread, with the interface index taken from the copied row.
    RunInBackground([this, change, interfaceIndex] {
        const AddressCheck check = CheckNewAddress(change, *addressProbe);
        return [this, change, check, interfaceIndex] {
            OnAddressChecked(change, check, interfaceIndex);
        };
    });
}

// Runs work on the setup worker; the step it returns runs on the UI thread.
void CNodarisDlg::RunInBackground(std::function<std::function<void()>()> work) {
    // An earlier worker is joined first, because assigning to a joinable std::thread terminates
    // the program.
    if (setupWorker_.joinable()) {
        setupWorker_.join();
    }
    setupWorker_ = std::thread([this, work = std::move(work)] {
        auto next = work();
        // The queued call runs on this object's thread. It joins the worker, which has finished
        // its work by then, so a next step that calls RunInBackground again finds setupWorker_
        // free.
        QMetaObject::invokeMethod(
            this,
            [this, next = std::move(next)] {
                setupWorker_.join();
                next();
            },
            Qt::QueuedConnection);
    });
}

void CNodarisDlg::OnAddressChecked(const NetworkChange& change, AddressCheck check,
                                   int interfaceIndex) {
    // Cancel only takes effect here, after the probe returns; the probe itself runs to its end.
    if (setupCancelled_) {
        EndSetup();
        return;
    }
    const std::string address = Ipv4ToText(change.image.ipAddress);
    // InUse stops with an error. Unavailable asks OK or Cancel, and OK goes on. Any other result
    // goes on without asking.
    if (check == AddressCheck::InUse) {
        EndSetup();
        prompter_.Show(FormatText(lang_.GetText("Nodaris", "ErrorSameIp"), address), "Error",
                       IPrompter::Icon::Error);
        return;
    }
    if (check == AddressCheck::Unavailable &&
        !prompter_.Show(FormatText(lang_.GetText("Message", "PingUnavailable"), address),
                        lang_.GetText("Message", "Confirm"), IPrompter::Icon::Exclamation,
                        IPrompter::Buttons::OkCancel)) {
        EndSetup();
        return;
    }
    // Cameras not changed by CGI get a KDSP set request. The rest get a second worker run with a
    // CGI session.
    if (!ChangesByCgi(change.row)) {
        SendByKdsp(change);
        return;
    }
    // The options are the IPv4-only setting, cgiTimeoutSec, 500 ms, and the name of the row's
    // interface.
    const CgiSessionOptions options{ipv4Only_, cgiTimeoutSec, std::chrono::milliseconds(500),
                                    InterfaceNameOf(interfaceIndex)};
    RunInBackground([this, change, options] {
        NetworkCgi cgi(tlsLock_, options);
        // A Run result of 0 counts as changed; any other value marks the row AuthFailed.
        const bool changed = cgi.Run(change) == 0;
        return [this, change, changed] {
            EndSetup();
            // The camera answered: an accepted change also clears an earlier refusal.
            ShowChangedRow(session_.Rows().MarkStatus(
                change.row.info, changed ? RowStatus::Found : RowStatus::AuthFailed));
            if (changed) {
                prompter_.Show(lang_.GetText("Message", "SuccessSecurityIPChange"), kAppName,
                               IPrompter::Icon::Information);
            }
        };
    });
}

void CNodarisDlg::SendByKdsp(const NetworkChange& change) {
    // The same request id goes to the send and to the refresh search, so the search can match the
    // camera's reply.
    const uint32_t requestId = DeviceSearch::RequestIdNow();
    const ChangeOutcome outcome =
        SendNetworkChange(change, session_.Client(), session_.Sockets(), nullptr, requestId,
                          session_.Search().Pending());
    if (outcome == ChangeOutcome::SendFailed) {
        EndSetup();
        prompter_.Show("Failed to set server information", kAppName, IPrompter::Icon::Error);
        return;
    }
    SetPanes("TotalSearch", "FoundSearch", "TimeoutSearch");
    // On a successful send the setup is not ended here: the commands stay disabled while the
    // refresh search runs, and the list is refilled from the session's rows. It ends only if the
    // refresh search cannot start.
    if (!session_.Search().StartRefreshSearch(requestId)) {
        EndSetup();
        return;
    }
    list_->Model()->SetRows(session_.Rows().Snapshot());
}

void CNodarisDlg::EndSetup() {
    // Hides the wait window, enables the commands again and emits setupFinished.
    wait_->hide();
    EnableCommands(true);
    emit setupFinished();
}

}  // namespace vistrel
