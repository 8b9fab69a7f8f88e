#pragma once

#include <string>

#include "app/common/cconsistence_dlg.h"
#include "frontend/lang_ini.h"
#include "frontend/prompter.h"
#include "netsetup/network_rules.h"
#include "netsetup/wireless_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vistrel {

class CWirelessCommonPane;

// "Host AP Setup": the address settings of a camera that is its own access
// point and, with "HOST AP SETTING", that access point's name, login and
// authentication. OK checks, asks, and leaves the new record in Image().
class CHostApNetworkDlg : public CKeySafeDlg {
    Q_OBJECT
  public:
    CHostApNetworkDlg(const CLangIni& lang, IPrompter& prompter, QWidget* parent = nullptr);

    void SetCamera(const ServerInfo& camera, const std::string& macText, SaveOption save);

    const ServerInfo& Image() const { return image_; }
    // The host-AP dialog has no admin ID.
    const std::string& AdminId() const { return entries_.adminId; }
    const std::string& Password() const { return entries_.password; }
    SaveOption Save() const;

  public slots:
    void OnSet();

  private:
    void ApplyHostApEnabling();
    HostApDialogState ReadState() const;
    QString Text(const char* key) const;

    const CLangIni& lang_;
    IPrompter& prompter_;
    ServerInfo camera_{};
    ServerInfo image_{};
    NetworkEntries entries_;

    CWirelessCommonPane* pane_ = nullptr;
    QCheckBox* hostApSetting_ = nullptr;
    QLineEdit* essid_ = nullptr;
    QLineEdit* apPassword_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    QComboBox* auth_ = nullptr;
};

}  // namespace vistrel
