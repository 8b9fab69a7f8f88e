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
#include <thread>

#include "app/core/lang_ini.h"
#include "app/prompter.h"
#include "discovery/kdsp_session.h"
#include "netsetup/network_cgi.h"
#include "netsetup/network_setup_sequence.h"

class QWidget;

namespace vistrel {

class CDialogNetwork;
class CListServer;
class CSearchDlg;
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

// The camera chosen for the dialog and its place in the list.
struct SetupCamera {
    DeviceRow row;
    size_t listRow = 0;
};

class CSetupIpController : public QObject {
    Q_OBJECT
  public:
    explicit CSetupIpController(SetupIpParts parts);
    // Cancels a running change and joins its worker: the CGI requests stop
    // between reads, so this does not wait for their time-outs.
    ~CSetupIpController() override;

    bool Running() const { return worker_.joinable(); }
    const std::string& RememberedPassword() const { return rememberedPassword_; }

    // Shows the network dialog modally; tests fill it in instead.
    std::function<int(CDialogNetwork&)> execNetworkDialog;
    // Pings a new address before it is given to a camera.
    std::unique_ptr<IAddressProbe> addressProbe = std::make_unique<IcmpAddressProbe>();
    // Seconds each CGI request may take.
    int cgiTimeoutSec = 5;
    // Makes the CGI sequence of a change; tests wrap it to watch its result.
    std::function<std::unique_ptr<INetworkCgi>(std::mutex& tlsLock, CgiSessionOptions options)>
        makeCgi = [](std::mutex& tlsLock, CgiSessionOptions options) {
            return std::make_unique<NetworkCgi>(tlsLock, std::move(options));
        };

  public slots:
    void OnSetupIp();
    // The wait window's Cancel: stops the change wherever it is.
    void Cancel();

  signals:
    // A send step began on the worker.
    void sendStarted();
    // A setup ended without a refresh search (refused, failed, cancelled, or by CGI).
    void setupFinished();

  private:
    std::optional<SetupCamera> ChooseCamera();
    void StartChange(const SetupCamera& camera, const CDialogNetwork& dialog);
    void RunInBackground(std::function<std::function<void()>()> work);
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
    std::thread worker_;
};

}  // namespace vistrel
