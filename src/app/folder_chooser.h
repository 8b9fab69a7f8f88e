#pragma once

#include <QString>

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

}  // namespace vistrel
