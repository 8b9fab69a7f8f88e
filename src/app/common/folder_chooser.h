#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>

class QWidget;

namespace vistrel {

// Asks the installer for a folder; tests answer instead.
class IFolderChooser {
  public:
    virtual ~IFolderChooser() = default;
    // The chosen folder, or none when the installer cancelled.
    virtual std::optional<std::string> ChooseFolder(QWidget* parent, const QString& title) = 0;
};

// The system's folder browser, showing folders only.
class QtFolderChooser final : public IFolderChooser {
  public:
    std::optional<std::string> ChooseFolder(QWidget* parent, const QString& title) override;
};

// Asks the installer for an existing file to open; tests answer instead.
class IOpenFileChooser {
  public:
    virtual ~IOpenFileChooser() = default;
    // The chosen file, or none when the installer cancelled.
    virtual std::optional<std::filesystem::path> ChooseOpenFile(QWidget* parent,
                                                                const QString& title,
                                                                const QString& filter) = 0;
};

// The system's file-open dialog; only an existing file can be chosen.
class QtOpenFileChooser final : public IOpenFileChooser {
  public:
    std::optional<std::filesystem::path> ChooseOpenFile(QWidget* parent, const QString& title,
                                                        const QString& filter) override;
};

}  // namespace vistrel
