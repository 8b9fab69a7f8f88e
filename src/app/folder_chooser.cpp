/*
 * Opens the system folder browser with no starting folder and turns the empty answer a cancel
 * gives into no folder.
 */
#include "app/folder_chooser.h"

#include <QFileDialog>

namespace vistrel {

std::optional<std::string> QtFolderChooser::ChooseFolder(QWidget* parent, const QString& title) {
    const QString folder =
        QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder.toStdString();
}

}  // namespace vistrel
