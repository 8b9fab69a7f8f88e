#pragma once

// Automatic address assignment in the window: the command's checks, the
// network choice, the sweep on a worker thread behind the wait window, then
// the dialog pre-filled with the found address (one camera) or the
// multi-camera dialog pre-filled with the found addresses (several). What the
// installer confirms is sent by "Setup Product IP"'s own steps.

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/common/ui_worker.h"
#include "app/netsetup/setup_ip_controller.h"
#include "netsetup/auto_assign.h"

namespace vistrel {

class CAutoEditDlg;
class CNetworkAddrSelectDlg;

class CAutoAssignController : public QObject {
    Q_OBJECT
  public:
    // The confirmed changes go to setup, which sends them as "Setup Product
    // IP" does.
    CAutoAssignController(SetupIpParts parts, CSetupIpController& setup);
    // Cancels a running sweep and joins its worker.
    ~CAutoAssignController() override;

    bool Running() const { return busy_ || worker_.Busy(); }

    // The modal dialogs; tests fill them in instead. The J/K dialogs of one
    // camera are the setup's.
    std::function<int(CNetworkAddrSelectDlg&)> execChoiceDialog;
    std::function<int(CAutoEditDlg&)> execAutoEditDialog;
    std::function<int(CNetworkMultiDlg&)> execMultiDialog;
    // The station's networks; tests give their own.
    std::function<std::vector<LocalSubnet>()> localSubnets = [] {
        return LocalSubnets(ReadLocalNetwork());
    };
    // Finds the free addresses; tests answer for the network.
    std::unique_ptr<IAddressSweep> sweep = std::make_unique<IcmpAddressSweep>();

  public slots:
    void OnAutoAssign();
    // The wait window's Cancel: stops the sweep.
    void Cancel();

  signals:
    // The command ended before anything was handed to the send (refused,
    // cancelled, or a dialog closed).
    void assignFinished();

  private:
    bool Refused();
    std::optional<LocalSubnet> ChooseSubnet();
    std::vector<AssignedCamera> SelectedCameras() const;
    void OnSweepProgress(size_t done, size_t total);
    void OnPlanned(const AssignmentPlan& plan);
    void AssignOne();
    std::optional<NetworkChange> RunAutoEditDialog(const DeviceRow& row, uint32_t found);
    void AssignSeveral();
    void Show(const std::string& text, IPrompter::Icon icon);
    void HandOver();
    void EndRun();

    SetupIpParts parts_;
    CSetupIpController& setup_;
    UiMailbox* mailbox_;
    std::mutex tlsLock_;
    LocalSubnet subnet_;
    AssignedNetwork network_;
    std::string rememberedPassword_;
    std::atomic<bool> progressQueued_{false};
    std::atomic<int> percent_{0};
    std::unique_ptr<AutoAssignSequence> sequence_;
    bool busy_ = false;  // from the checks until a change is handed over or the run ends
    // Last: the worker uses the sequence above.
    UiWorker worker_;
};

}  // namespace vistrel
