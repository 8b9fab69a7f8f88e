/*
 * Finds the per-user state folder from the environment, falling back from XDG_STATE_HOME to
 * $HOME/.local/state.
 */
#include "platform/state_folder.h"

#include <cstdlib>

namespace vistrel {

namespace fs = std::filesystem;

namespace {

// Relative folders are ignored, as the base directory rules say.
std::optional<fs::path> AbsoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    fs::path path(value);
    // relative_path() is empty for "/" itself, so the root counts as unset and the next source is
    // tried; HOME=/ with no XDG_STATE_HOME yields no folder.
    if (!path.is_absolute() || path.relative_path().empty()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

std::optional<fs::path> UserStateFolder() {
    if (auto state = AbsoluteFromEnv("XDG_STATE_HOME")) {
        return state;
    }
    if (auto home = AbsoluteFromEnv("HOME")) {
        return *home / ".local" / "state";
    }
    return std::nullopt;
}

}  // namespace vistrel
