#pragma once

// The configuration sets on the workstation: one folder per camera model
// holding "<model>.bin" (the header), "<model>_cfg.bin" (the control file)
// and, when it was saved, "syipfilter.conf".

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config_record.h"

namespace vistrel {

inline constexpr const char* kIpFilterFileName = "syipfilter.conf";
inline constexpr size_t kMaxLoadedSets = 30;

struct ConfigSet {
    CamCtlHeader header;
    std::string controlFile;              // header.controlFileSize bytes
    std::optional<std::string> ipFilter;  // when it was saved
};

std::string ControlFileName(const std::string& model);  // "<model>_cfg.bin"

// Writes the set into folder/<model>/, creating it. Every file goes to a
// temporary name first and is renamed once all were written, the header
// last, so a failure leaves an older set as it was; a set without the IP
// filter file removes an older one. The paths written, or none (with
// error) when anything failed.
std::optional<std::vector<std::filesystem::path>> WriteConfigSet(
    const std::filesystem::path& folder, const ConfigSet& set, std::string& error);

struct LoadedSet {
    CamCtlHeader header;
    std::string controlFile;
    std::filesystem::path folder;  // where its header was found
};

struct ConfigLoad {
    bool loaded = false;  // false: fewer than two files were found
    std::vector<LoadedSet> sets;
};

// Finds the sets in folder and below: every file whose name holds neither
// "_cfg" nor "syipfilter.conf" is read as a header; it becomes a set when it
// is a valid header and its control file beside it has at least the size it
// names. Folders are read in name order, symlinked folders are not followed,
// depth is bounded; at most 30 sets.
ConfigLoad LoadConfigSets(const std::filesystem::path& folder);

// The first set of the model, in load order.
const LoadedSet* FindConfigSet(const std::vector<LoadedSet>& sets, const std::string& model);

}  // namespace vistrel
