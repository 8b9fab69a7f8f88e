#pragma once

#include <optional>
#include <vector>

#include "app/common/cconsistence_dlg.h"
#include "frontend/lang_ini.h"
#include "netsetup/auto_assign.h"

class QListWidget;

namespace vistrel {

// "Network Selection": the station's local networks, one line per local
// address showing its network id. OK closes only with a line chosen.
class CNetworkAddrSelectDlg : public CConsistenceDlg {
    Q_OBJECT
  public:
    CNetworkAddrSelectDlg(const CLangIni& lang, std::vector<LocalSubnet> choices,
                          QWidget* parent = nullptr);

    // The line chosen by OK.
    std::optional<LocalSubnet> Chosen() const { return chosen_; }

  public slots:
    void OnOk();

  private:
    std::vector<LocalSubnet> choices_;
    std::optional<LocalSubnet> chosen_;
    QListWidget* list_ = nullptr;
};

}  // namespace vistrel
