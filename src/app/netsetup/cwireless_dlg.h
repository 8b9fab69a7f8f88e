#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/common/cconsistence_dlg.h"
#include "frontend/lang_ini.h"
#include "frontend/prompter.h"
#include "netsetup/ap_scan.h"
#include "netsetup/network_rules.h"
#include "netsetup/wireless_settings.h"
#include "platform/cancel_token.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vistrel {

class UiMailbox;

// The address part shared by the wireless and host-AP dialogs: MAC, IP type,
// server name, HTTP port, the network fields, the login and the save choice.
class CWirelessCommonPane : public QWidget {
    Q_OBJECT
  public:
    CWirelessCommonPane(const CLangIni& lang, bool withAdminId, QWidget* parent);

    // ipTypeChoice: 0 Static, 1 DHCP, as the dialog's rules read the camera's type.
    void SetCamera(const ServerInfo& camera, const std::string& macText, SaveOption save,
                   uint16_t ipTypeChoice);
    // Reads the edits into entries; an unreadable field is refused here.
    NetworkRefusal ReadEntries(NetworkEntries& entries) const;
    uint16_t IpTypeChoice() const;
    SaveOption Save() const;
    // Extra rows below the IP type (the wireless dialog's "with AP").
    void AddTypeWidget(QWidget* widget);

  private:
    void ApplyEnabling();

    const CLangIni& lang_;
    QLineEdit* mac_ = nullptr;
    QRadioButton* staticType_ = nullptr;
    QRadioButton* dhcpType_ = nullptr;
    QCheckBox* serverNameBox_ = nullptr;
    QLineEdit* serverName_ = nullptr;
    QCheckBox* httpPortBox_ = nullptr;
    QLineEdit* httpPort_ = nullptr;
    QCheckBox* network_ = nullptr;
    std::array<QLineEdit*, 5> address_{};  // IP address, netmask, gateway, DNS 1, DNS 2
    QLineEdit* adminId_ = nullptr;
    QLineEdit* password_ = nullptr;
    QRadioButton* saveOn_ = nullptr;
    QRadioButton* saveOff_ = nullptr;
    QHBoxLayout* types_ = nullptr;
    ServerInfo camera_{};
};

// "Wireless Setup": the address settings and the wireless client settings of
// one wireless camera, with a scan of the access points it sees. OK checks the
// entries, asks, and leaves the new record in Image().
class CWirelessDlg : public CKeySafeDlg {
    Q_OBJECT
  public:
    CWirelessDlg(const CLangIni& lang, IPrompter& prompter, QWidget* parent = nullptr);
    // Cancels a running scan and waits for its worker.
    ~CWirelessDlg() override;

    void SetCamera(const KdspPacket& row, const std::string& macText, SaveOption save);

    const ServerInfo& Image() const { return image_; }
    const std::string& AdminId() const { return entries_.adminId; }
    const std::string& Password() const { return entries_.password; }
    SaveOption Save() const { return pane_->Save(); }
    const WirelessDialogState& State() const { return state_; }
    bool Scanning() const { return scanner_.joinable(); }

    // Asks the camera for its access points; runs on the scan worker.
    std::function<ApScanResult(const ServerInfo& camera, const CancelToken& cancel)> scan;

  public slots:
    void OnSet();
    void OnScan();
    // Refused while a scan runs: the close box, Escape and Cancel come here.
    void reject() override;

  private:
    QGroupBox* BuildWirelessFrame();
    void ReadState();
    void ShowState();
    void OnAuthChanged();
    void OnEncChanged();
    void OnScanRowClicked(QTreeWidgetItem* item);
    void ShowScanRows(const ApScanResult& result);
    void SetScanning(bool on);
    void StopScan();
    QString Text(const char* key) const;

    const CLangIni& lang_;
    IPrompter& prompter_;
    UiMailbox* mailbox_;
    KdspPacket row_{};
    ServerInfo image_{};
    NetworkEntries entries_;
    WirelessDialogState state_;
    std::vector<ApScanRow> scanRows_;
    CancelToken scanCancel_;
    std::thread scanner_;

    CWirelessCommonPane* pane_ = nullptr;
    QCheckBox* withAp_ = nullptr;
    QGroupBox* frame_ = nullptr;
    QComboBox* auth_ = nullptr;
    QButtonGroup* enc_ = nullptr;
    QComboBox* keyLength_ = nullptr;
    QComboBox* keyFormat_ = nullptr;
    QButtonGroup* keyIndex_ = nullptr;
    std::array<QLineEdit*, kWepKeyCount> keys_{};
    QLineEdit* psk_ = nullptr;
    QLineEdit* essid_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTreeWidget* apList_ = nullptr;
};

}  // namespace vistrel
