#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "app/common/cconsistence_dlg.h"
#include "app/common/folder_chooser.h"
#include "frontend/lang_ini.h"

class QLineEdit;

namespace vistrel {

// The folders the backup, the restore and the list export share while the
// program runs; both start empty.
struct WorkFolders {
    std::filesystem::path current;  // shown by the folder dialog
    std::filesystem::path last;     // confirmed with OK: the work goes here
};

struct FolderDialogParts {
    const CLangIni& lang;
    WorkFolders& folders;
    IFolderChooser& chooser;
    std::function<std::chrono::year_month_day()> today;  // names the dated default folder
};

// "Directory Check" of the backup and the restore: shows the last confirmed
// folder, or makes and shows today's folder under the user's data folder;
// Browse picks another. OK makes the shown folder the last one.
class CDirCheckDlg : public CConsistenceDlg {
    Q_OBJECT
  public:
    explicit CDirCheckDlg(FolderDialogParts parts, QWidget* parent = nullptr);

  public slots:
    void OnBrowse();
    void accept() override;

  protected:
    // dated: the default folder is today's folder, not the work folder itself.
    CDirCheckDlg(FolderDialogParts parts, bool dated, QWidget* parent);

  private:
    void Show(const std::filesystem::path& folder);

    FolderDialogParts parts_;
    QLineEdit* folder_ = nullptr;
};

// The same dialog for the list export, whose default folder has no date.
class CListDirCheckDlg : public CDirCheckDlg {
    Q_OBJECT
  public:
    explicit CListDirCheckDlg(FolderDialogParts parts, QWidget* parent = nullptr);
};

}  // namespace vistrel
