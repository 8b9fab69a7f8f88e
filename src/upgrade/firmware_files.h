#pragma once

// Choosing the firmware file for each component a camera reports, from the
// one folder the installer points the upgrade at. Pure apart from the listing.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

// Names of the plain files in the folder, in descending byte order; empty
// when the folder cannot be read.
std::vector<std::string> ListFirmwareFolder(const std::filesystem::path& folder);

// The first listed name containing searchText when it is a firmware file
// (.gz, .bin or a kernel image); "" otherwise. Later names are not considered.
std::string FindFirmwareFile(std::string_view searchText, const std::vector<std::string>& listing);

// supported false: the camera cannot take this component from this tool.
// An empty fileName: the folder holds no file for it.
struct ComponentMatch {
    bool supported = true;
    std::string fileName;
    std::string target;
    std::string displayName;
};
ComponentMatch MatchComponentFile(char family, std::string_view entry,
                                  const std::vector<std::string>& listing);

enum class FirmwarePathCheck {
    kGood,
    kSpecialCharacter,  // "PathSpecalCharErr"
    kTooLong,           // "PathLengthOver"
};
std::filesystem::path FirmwarePath(const std::filesystem::path& folder,
                                   const std::string& fileName);
// Whether the camera's upload CGI can take the path.
FirmwarePathCheck CheckFirmwarePath(const std::filesystem::path& path);
// The "UpgradeDlg" text key of a failed check; "" for kGood.
const char* PathCheckKey(FirmwarePathCheck check);

}  // namespace vistrel
