#pragma once

#include <string>

#include "app/common/cconsistence_dlg.h"
#include "frontend/lang_ini.h"
#include "frontend/prompter.h"
#include "netsetup/network_rules.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace vistrel {

// "Network Setup": the address settings of one wired camera and the login
// that authorises the change. Set checks the entries, asks, and leaves the
// new values in Image().
class CDialogNetwork : public CKeySafeDlg {
    Q_OBJECT
  public:
    CDialogNetwork(const CLangIni& lang, IPrompter& prompter, QWidget* parent = nullptr);

    // The camera as listed, its MAC text and the remembered save option.
    void SetCamera(const ServerInfo& camera, const std::string& macText, SaveOption save);

    const ServerInfo& Image() const { return image_; }
    const std::string& AdminId() const { return entries_.adminId; }
    const std::string& Password() const { return entries_.password; }
    SaveOption Save() const { return save_; }

  public slots:
    void OnSet();

  private:
    void ApplyIpTypeRule();
    bool ReadEntries();
    QString Text(const char* section, const char* key) const;

    const CLangIni& lang_;
    IPrompter& prompter_;
    ServerInfo camera_{};
    ServerInfo image_{};
    NetworkEntries entries_;
    SaveOption save_ = SaveOption::SaveConfiguration;

    QLineEdit* mac_ = nullptr;
    QRadioButton* staticType_ = nullptr;
    QRadioButton* dhcpType_ = nullptr;
    QCheckBox* network_ = nullptr;
    QLineEdit* address_[5] = {};  // IP address, netmask, gateway, DNS 1, DNS 2
    QLineEdit* adminId_ = nullptr;
    QLineEdit* password_ = nullptr;
};

}  // namespace vistrel
