#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "discovery/device_search.h"

namespace vistrel {

// Where the program finds its files and how it was started.
struct AppEnvironment {
    std::filesystem::path langDir;
    std::filesystem::path imagesDir;
    std::filesystem::path settingsPath;
    std::string languageFile = "english.ini";
    std::vector<std::string> args;
    SearchTimings timings;
    bool searchAtStart = true;
};

// Data folders beside the executable (Langs, Images), else in ../share/vistrel;
// the settings file beside the program when writable, else in the config folder.
AppEnvironment DefaultEnvironment(const std::filesystem::path& programDir,
                                  const std::filesystem::path& configDir,
                                  std::vector<std::string> args);

}  // namespace vistrel
