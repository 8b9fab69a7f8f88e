#pragma once

// The folders the backup, the restore and the list export work in.

#include <chrono>
#include <filesystem>
#include <string>

namespace vistrel {

inline constexpr const char* kWorkFolderName = "Nodaris";
inline constexpr const char* kApplyLogName = "Nodaris_auto_log.txt";

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share.
std::filesystem::path UserDataFolder();

// <data>/Nodaris/YYYYMMDD for the backup and restore, <data>/Nodaris for the
// list export.
std::filesystem::path DefaultWorkFolder(const std::filesystem::path& dataFolder,
                                        const std::chrono::year_month_day* date);

// A browsed folder as it is used: "/Nodaris" appended unless the path holds
// "/Nodaris" after its first character, doubled slashes made single ("/"
// gives "/Nodaris").
std::filesystem::path BrowsedWorkFolder(const std::string& chosen);

// Today's local date.
std::chrono::year_month_day LocalDate();

}  // namespace vistrel
