#pragma once

// The device list and server information files: the selected rows exported
// into the work folder, a file the installer opens, files dropped on the
// window. Rows read from files stand in the list as found cameras.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/common/folder_chooser.h"
#include "app/config/cdir_check_dlg.h"
#include "discovery/kdsp_session.h"
#include "frontend/lang_ini.h"
#include "frontend/prompter.h"

class QMimeData;
class QWidget;

namespace vistrel {

class CListServer;

struct ListFileParts {
    const CLangIni& lang;
    IPrompter& prompter;
    KdspSession& session;
    CListServer& list;
    FolderDialogParts folders;
    QWidget* dialogParent = nullptr;
};

// The local files of a drop, in the order given.
std::vector<std::filesystem::path> DroppedFiles(const QMimeData& data);

class ListFileCommands {
  public:
    explicit ListFileCommands(ListFileParts parts);

    // "Export list": the folder dialog, then the selection checks, then the
    // selected rows in display order into List_Export.txt of that folder.
    void Export();
    // "Open list": the chosen file's rows join the listed ones.
    void Open();
    // Reads dropped files in order into the list the caller has cleared;
    // the first file refused stops the rest.
    void ReadDropped(const std::vector<std::filesystem::path>& files);

    // Shows the folder dialog modally; tests work it instead.
    std::function<int(CListDirCheckDlg&)> execFolderDialog;
    std::unique_ptr<IOpenFileChooser> fileChooser = std::make_unique<QtOpenFileChooser>();

  private:
    // Adds the file's rows that are not listed yet while the command may
    // still add rows (added counts them); false when the file was refused.
    bool Read(const std::filesystem::path& file, size_t& added);

    ListFileParts parts_;
};

}  // namespace vistrel
