/*
 * Finds the running program's folder and the data folders that go with it, preferring a folder
 * beside the program over the installed share tree.
 */
#include "frontend/data_dir.h"

namespace vistrel {

std::filesystem::path ProgramDir() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If /proc/self/exe cannot be read, the working directory is used instead.
    return ec ? std::filesystem::current_path(ec) : program.parent_path();
}

std::filesystem::path DataDir(const std::filesystem::path& programDir, const char* name) {
    std::error_code ec;
    const auto beside = programDir / name;
    if (std::filesystem::is_directory(beside, ec)) {
        return beside;
    }
    return programDir.parent_path() / "share" / "vistrel" / name;
}

}  // namespace vistrel
