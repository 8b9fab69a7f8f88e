#pragma once

#include <string>

namespace vistrel {

// Messages and questions to the user; tests record them instead.
class IPrompter {
  public:
    enum class Icon { None, Information, Exclamation, Error, Question };
    enum class Buttons { Ok, OkCancel, YesNo };

    virtual ~IPrompter() = default;
    // True for OK or Yes.
    virtual bool Show(const std::string& text, const std::string& caption, Icon icon,
                      Buttons buttons = Buttons::Ok) = 0;
};

}  // namespace vistrel
