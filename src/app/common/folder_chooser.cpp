/*
 * Opens Qt's standard folder or file dialog. An empty answer, which Qt returns on cancel, becomes
 * nullopt.
 */
#include "app/common/folder_chooser.h"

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

std::optional<std::filesystem::path> QtOpenFileChooser::ChooseOpenFile(QWidget* parent,
                                                                       const QString& title,
                                                                       const QString& filter) {
    // filter is a Qt name filter string, and an empty string shows every file.
    const QString file = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(file.toStdString());
}

}  // namespace vistrel
