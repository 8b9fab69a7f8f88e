#pragma once

#include <filesystem>
#include <string>

namespace vistrel {

inline constexpr const char* kSettingsFileName = "Nodaris Plus.ini";

// The settings file: integers in INI sections; a missing file or key reads -1.
class SettingsFile {
  public:
    explicit SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}
    int ReadSetting(const std::string& section, const std::string& key) const;
    bool WriteSetting(const std::string& section, const std::string& key, int value);
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Beside the program when that folder is writable, else in the user's config folder.
std::filesystem::path ChooseSettingsPath(const std::filesystem::path& programDir,
                                         const std::filesystem::path& configDir);

}  // namespace vistrel
