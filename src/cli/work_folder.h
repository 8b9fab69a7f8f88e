#pragma once

// The folder the configuration commands write their sets to and read them
// from, and the exit statuses for a folder or file they cannot use.

#include <filesystem>
#include <string>

#include "cli/cli_args.h"

namespace vistrel::cli {

// 4 is also the search's "no network interface with IPv4".
inline constexpr int kFolderUnusable = 4;  // cannot be made, not a folder, or no sets (LoadFail)
inline constexpr int kFileRefused = 11;    // a file the command writes cannot be created

// --folder as given, made absolute; else today's dated folder under the
// user's data folder, as the dialogs offer it.
std::filesystem::path ChosenWorkFolder(const CliArgs& args);

// Makes the folder and its parents unless it exists; false, with why, when
// that fails or something else stands there.
bool MakeFolder(const std::filesystem::path& folder, std::string& error);

// Whether files can be created in the folder: makes one and removes it.
bool FolderTakesFiles(const std::filesystem::path& folder, std::string& error);

}  // namespace vistrel::cli
