#pragma once

// "Setup Product IP" in the window: the dialog for the selected camera, then
// the core's setup sequence on a worker thread while the wait window shows,
// and what it reports shown as messages, row states or a refresh search.

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/common/ui_worker.h"
#include "discovery/kdsp_session.h"
#include "frontend/lang_ini.h"
#include "frontend/prompter.h"
#include "netsetup/multi_setup_send.h"
#include "netsetup/network_cgi.h"
#include "netsetup/network_setup_sequence.h"

class QWidget;

namespace vistrel {

class CDialogNetwork;
class CHostApNetworkDlg;
class CListServer;
class CNetworkMultiDlg;
class CSearchDlg;
class CWirelessDlg;
class UiMailbox;

// What the controller asks of the main window.
class ISetupIpWindow {
  public:
    virtual ~ISetupIpWindow() = default;
    virtual void EnableCommands(bool on) = 0;
    // A row the setup changed, shown with the counts.
    virtual void ShowChangedRow(const std::optional<DeviceRow>& row) = 0;
    // A refresh search started: its panes and the list as it stands.
    virtual void ShowSearchStarted() = 0;
};

struct SetupIpParts {
    const CLangIni& lang;
    IPrompter& prompter;
    KdspSession& session;
    CListServer& list;
    CSearchDlg& wait;
    ISetupIpWindow& window;
    QWidget* dialogParent = nullptr;
    bool ipv4Only = false;
};

// The camera chosen for the dialog, its place in the list and its dialog.
struct SetupCamera {
    DeviceRow row;
    size_t listRow = 0;
    SetupDialog dialog = SetupDialog::Network;
};

// Several selected cameras go through the multi-camera dialog, and their send
// runs on the core's worker: this thread only shows its progress and, at the
// end, one summary.
class CSetupIpController : public QObject, private IMultiSendObserver {
    Q_OBJECT
  public:
    explicit CSetupIpController(SetupIpParts parts);
    // Cancels a running change and joins its worker: the CGI requests stop
    // between reads, so this does not wait for their time-outs.
    ~CSetupIpController() override;

    bool Running() const { return worker_.Busy() || multi_ != nullptr; }
    // A several-camera send is under way: its refresh search ends in its summary.
    bool MultiRunning() const { return multi_ != nullptr; }
    const std::string& RememberedPassword() const { return rememberedPassword_; }

    // Shows the network dialog modally; tests fill it in instead.
    std::function<int(CDialogNetwork&)> execNetworkDialog;
    // Show the wireless and host-AP dialogs modally; tests fill them in instead.
    std::function<int(CWirelessDlg&)> execWirelessDialog;
    std::function<int(CHostApNetworkDlg&)> execHostApDialog;
    // Shows the multi-camera dialog modally; tests fill it in instead.
    std::function<int(CNetworkMultiDlg&)> execMultiDialog;
    // Pings a new address before it is given to a camera.
    std::unique_ptr<IAddressProbe> addressProbe = std::make_unique<IcmpAddressProbe>();
    // Seconds each CGI request may take.
    int cgiTimeoutSec = 5;
    // Makes the CGI sequence of a change; tests wrap it to watch its result.
    std::function<std::unique_ptr<INetworkCgi>(std::mutex& tlsLock, CgiSessionOptions options)>
        makeCgi = [](std::mutex& tlsLock, CgiSessionOptions options) {
            return std::make_unique<NetworkCgi>(tlsLock, std::move(options));
        };

    // The automatic assignment's steps, as "Setup Product IP" takes them:
    // the camera's own dialog opened on its record as given (the found
    // address pre-filled), and the change it confirms;
    std::optional<NetworkChange> RunDialog(const SetupCamera& camera, SaveOption save);
    // one confirmed change, its address pinged first;
    void SendChange(const SetupCamera& camera, NetworkChange change);
    // several cameras' changes from the multi-camera dialog (tag = batch
    // position); allByKdsp sends web-mode cameras by KDSP too.
    void SendSeveral(std::vector<NetworkChange> changes, const std::vector<DeviceRow>& cameras,
                     bool allByKdsp);

    // The wait window with its Cancel, the commands off: the sweep before
    // the automatic assignment's dialogs shows it too.
    void ShowWait();

  public slots:
    void OnSetupIp();
    // The wait window's Cancel: stops the change wherever it is.
    void Cancel();
    // A set reply, on the UI thread: a several-camera send judges refusals by it.
    void OnSetReply(const KdspPacket& packet);

  signals:
    // A send step began on the worker.
    void sendStarted();
    // A setup ended without a refresh search (refused, failed, cancelled, or by CGI).
    void setupFinished();

  private:
    // After the command's checks: the selected list rows, or none once refused.
    std::optional<std::vector<size_t>> CheckedSelection();
    SetupCamera ChooseCamera(size_t listRow);
    void SetupOne(size_t listRow);
    // The change a confirmed dialog makes, or none when it was cancelled.
    std::optional<NetworkChange> RunNetworkDialog(const SetupCamera& camera, SaveOption save);
    std::optional<NetworkChange> RunWirelessDialog(const SetupCamera& camera, SaveOption save);
    std::optional<NetworkChange> RunHostApDialog(const SetupCamera& camera, SaveOption save);
    void SetupSeveral(const std::vector<size_t>& listRows);
    void OnProgress(MultiSendPhase phase, size_t done, size_t total) override;
    void OnCameraResult(size_t index, MultiCameraResult result) override;
    void OnFinished(const MultiSendSummary& summary) override;
    void ShowProgress();
    void EndMultiSend(const MultiSendSummary& summary);
    void OnAddressChecked(AddressCheck check);
    void Send();
    void OnSent(const SetupReport& report);
    void ShowCgiFailure(const SetupReport& report);
    void Show(const char* section, const char* key, IPrompter::Icon icon);
    void EndSetup();

    SetupIpParts parts_;
    UiMailbox* mailbox_;  // the worker's hand-over to the UI thread
    std::string rememberedPassword_;
    SaveOption rememberedSave_ = SaveOption::SaveConfiguration;
    int interfaceIndex_ = 0;
    std::mutex tlsLock_;
    std::unique_ptr<NetworkSetupSequence> sequence_;
    UiWorker worker_;

    // The latest progress of a several-camera send, handed over once per burst.
    struct SendProgress {
        MultiSendPhase phase = MultiSendPhase::kAddressCheck;
        size_t done = 0;
        size_t total = 0;
    };
    std::mutex progressMutex_;
    SendProgress progress_;
    bool progressQueued_ = false;
    bool refreshShown_ = false;
    std::unique_ptr<INetworkCgi> multiCgi_;
    // Last: its destructor cancels and joins the send that uses the above.
    std::unique_ptr<MultiSetupSend> multi_;
};

}  // namespace vistrel
