#pragma once

#include "frontend/prompter.h"

class QWidget;

namespace vistrel {

// The prompter of the running program: a message box.
class QtPrompter final : public IPrompter {
  public:
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    bool Show(const std::string& text, const std::string& caption, Icon icon,
              Buttons buttons) override;

  private:
    QWidget* parent_;
};

}  // namespace vistrel
