#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/common/cconsistence_dlg.h"
#include "frontend/lang_ini.h"

namespace vistrel {

// The loaded configuration sets: the model of each and the folder last used.
class CStateDlg : public CConsistenceDlg {
    Q_OBJECT
  public:
    CStateDlg(const CLangIni& lang, const std::vector<std::string>& models,
              const std::filesystem::path& folder, QWidget* parent = nullptr);
};

}  // namespace vistrel
