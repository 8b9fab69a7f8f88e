/*
 * Picks and checks the folder the configuration commands work in: an explicit --folder made
 * absolute, or today's dated folder under the user's data folder. MakeFolder creates it with its
 * parents, and FolderTakesFiles proves a file can be created there.
 */
#include "cli/work_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/config_folders.h"

namespace vistrel::cli {

namespace fs = std::filesystem;

fs::path ChosenWorkFolder(const CliArgs& args) {
    if (const auto folder = args.Value("--folder")) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(*folder, ec);
        // If absolute() fails, the folder text is used as given instead of failing the command.
        return ec ? fs::path(*folder) : absolute;
    }
    const auto today = LocalDate();
    return DefaultWorkFolder(UserDataFolder(), &today);
}

bool MakeFolder(const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // This is checked instead of trusting ec, so an existing folder passes and a file standing in
    // its place fails.
    if (fs::is_directory(folder)) {
        return true;
    }
    error = folder.string() + (ec ? ": " + ec.message() : ": not a folder");
    return false;
}

bool FolderTakesFiles(const fs::path& folder, std::string& error) {
    std::string name = (folder / ".vistrel-write-test-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = folder.string() + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(name.c_str());
    return true;
}

}  // namespace vistrel::cli
