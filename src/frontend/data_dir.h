#pragma once

#include <filesystem>

namespace vistrel {

// The folder of the running program.
std::filesystem::path ProgramDir();

// A data folder (Langs, Images) beside the program, else in ../share/vistrel.
std::filesystem::path DataDir(const std::filesystem::path& programDir, const char* name);

}  // namespace vistrel
