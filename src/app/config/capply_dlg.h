#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/config/cdir_check_dlg.h"
#include "app/config/cextraction_dlg.h"
#include "app/grid/cbatch_grid_dlg.h"
#include "config/config_apply.h"
#include "config/config_files.h"

class QCheckBox;
class QPushButton;

namespace vistrel {

// "Configuration apply": copies the saved set of each camera's model onto
// the chosen cameras, one after the other, from the folder the installer
// confirms. A camera at the factory default address leaves the dialog empty:
// every camera of that kind would take the same settings.
class CApplyDlg : public CBatchGridDlg {
    Q_OBJECT
  public:
    using Column = CExtractionDlg::Column;

    CApplyDlg(BatchDialogParts parts, FolderDialogParts folders, std::vector<DeviceRow> cameras,
              QWidget* parent = nullptr);

  public slots:
    void OnApplyToAll();
    void OnApply();
    // The hidden buttons: load the sets of a browsed folder, and show them.
    void OnLoad();
    void OnLoadOk();

  private:
    void BuildRows();
    void OnIpFilterToggled(bool checked);
    void OnRunFinished();
    // Takes the sets of folder in place of the loaded ones; false, and the
    // loaded sets kept, when it holds fewer than two files.
    bool Load(const std::filesystem::path& folder);

    FolderDialogParts folders_;
    std::shared_ptr<ApplyLog> log_;  // recreated with every dialog
    std::vector<LoadedSet> sets_;
    std::shared_ptr<ApplyRunState> run_;  // of the latest run
    QCheckBox* ipFilter_ = nullptr;
    QPushButton* apply_ = nullptr;
};

}  // namespace vistrel
