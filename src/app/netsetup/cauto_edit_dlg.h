#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/cconsistence_dlg.h"
#include "frontend/lang_ini.h"
#include "frontend/prompter.h"
#include "netsetup/auto_assign.h"

class QCheckBox;
class QLineEdit;

namespace vistrel {

// "Automatic IP Assignment" for a generation I camera: the found address,
// the network's mask and gateway (its name servers go along unshown), an
// optional new server name and the root password. OK checks the entries as
// the network dialog does, asks, and leaves them in the accessors.
class CAutoEditDlg : public CKeySafeDlg {
    Q_OBJECT
  public:
    CAutoEditDlg(const CLangIni& lang, IPrompter& prompter, QWidget* parent = nullptr);

    // The camera as listed, its MAC text, what the run found for it and the
    // remembered password.
    void SetCamera(const ServerInfo& camera, const std::string& macText, uint32_t address,
                   const AssignedNetwork& network, const std::string& password);

    uint32_t Address() const { return address_; }
    const AssignedNetwork& Network() const { return network_; }
    const std::string& Password() const { return password_; }
    // The new name when the box is checked.
    const std::optional<std::string>& ServerName() const { return serverName_; }

  public slots:
    void OnOk();

  private:
    QString Text(const char* key) const;

    const CLangIni& lang_;
    IPrompter& prompter_;
    ServerInfo camera_{};
    uint32_t address_ = 0;
    AssignedNetwork network_;
    std::string password_;
    std::optional<std::string> serverName_;

    QLineEdit* mac_ = nullptr;
    QCheckBox* nameOption_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* fields_[3] = {};  // IP address, netmask, gateway
    QLineEdit* passwordEdit_ = nullptr;
};

}  // namespace vistrel
