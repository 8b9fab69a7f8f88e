#pragma once

// Automatic address assignment in the window: the command's checks, the
// network choice, the sweep on a worker thread behind the wait window, then
// the dialog pre-filled with the found address (one camera) or the
// multi-camera dialog pre-filled with the found addresses (several), and the
// send and the refresh search.

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/setup_ip_controller.h"
#include "netsetup/auto_assign.h"

namespace vistrel {

class CAutoEditDlg;
class CNetworkAddrSelectDlg;

class CAutoAssignController : public QObject {
    Q_OBJECT
  public:
    explicit CAutoAssignController(SetupIpParts parts);
    // Cancels a running sweep or send and joins its worker.
    ~CAutoAssignController() override;

    bool Running() const { return busy_ || worker_.joinable(); }

    // The modal dialogs; tests fill them in instead.
    std::function<int(CNetworkAddrSelectDlg&)> execChoiceDialog;
    std::function<int(CAutoEditDlg&)> execAutoEditDialog;
    std::function<int(CDialogNetwork&)> execNetworkDialog;
    std::function<int(CWirelessDlg&)> execWirelessDialog;
    std::function<int(CHostApNetworkDlg&)> execHostApDialog;
    std::function<int(CNetworkMultiDlg&)> execMultiDialog;
    // The station's networks; tests give their own.
    std::function<std::vector<LocalSubnet>()> localSubnets = [] {
        return LocalSubnets(ReadLocalNetwork());
    };
    // Finds the free addresses; tests answer for the network.
    std::unique_ptr<IAddressSweep> sweep = std::make_unique<IcmpAddressSweep>();
    // Pings the address the single dialog confirms before it is given.
    std::unique_ptr<IAddressProbe> addressProbe = std::make_unique<IcmpAddressProbe>();
    int cgiTimeoutSec = 5;

  public slots:
    void OnAutoAssign();
    // The wait window's Cancel: stops the sweep or the send.
    void Cancel();
    // A set reply, on the UI thread.
    void OnSetReply(const KdspPacket& packet);

  signals:
    // The command ended without a refresh search (refused, cancelled, failed, or by CGI).
    void assignFinished();

  private:
    bool Refused();
    std::optional<LocalSubnet> ChooseSubnet();
    std::vector<AssignedCamera> SelectedCameras() const;
    void OnSweepProgress(size_t done, size_t total);
    void OnPlanned(const AssignmentPlan& plan);
    void AssignOne();
    std::optional<NetworkChange> RunSingleDialog(const DeviceRow& row, const ServerInfo& image);
    void AssignSeveral();
    void OnSeveralSent(const std::vector<AssignReport>& reports);
    void OnAddressChecked(AddressCheck check);
    void SendSingle();
    void OnSingleSent(const SetupReport& report);
    void ShowRefreshSearch();
    void RunInBackground(std::function<std::function<void()>()> work);
    void ShowWait();
    void Show(const std::string& text, IPrompter::Icon icon);
    void EndRun();

    SetupIpParts parts_;
    UiMailbox* mailbox_;
    std::mutex tlsLock_;
    LocalSubnet subnet_;
    AssignedNetwork network_;
    std::string rememberedPassword_;
    std::atomic<bool> progressQueued_{false};
    std::atomic<int> percent_{0};
    // Kept until the next run: the refresh search's set replies still reach them.
    std::unique_ptr<AutoAssignSequence> sequence_;
    std::unique_ptr<NetworkSetupSequence> single_;
    int interfaceIndex_ = 0;
    bool busy_ = false;  // from the checks until the end or the refresh search
    // Last: the worker uses the sequences above.
    std::thread worker_;
};

}  // namespace vistrel
