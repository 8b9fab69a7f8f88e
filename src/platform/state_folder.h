#pragma once

#include <filesystem>
#include <optional>

namespace vistrel {

// The user's state folder: $XDG_STATE_HOME, else ~/.local/state. None when
// neither gives an absolute folder other than "/": nothing then lands in the
// root or in whatever the current folder happens to be.
std::optional<std::filesystem::path> UserStateFolder();

}  // namespace vistrel
