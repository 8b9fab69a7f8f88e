/*
 * Truncates or creates the upgrade trace file and appends whole lines to it under a mutex, and
 * finds the file's default place in the user's state folder.
 */
#include "upgrade/upgrade_log.h"

#include <system_error>

#include "platform/state_folder.h"

namespace vistrel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogFileName = "upgrade_log.txt";

}  // namespace

std::shared_ptr<UpgradeLog> UpgradeLog::Open(const fs::path& file) {
    std::ofstream stream;
    if (!file.empty()) {
        // An empty path leaves the stream closed, so every later Line call returns without
        // writing.
        stream.open(file, std::ios::binary | std::ios::trunc);
    }
    return std::shared_ptr<UpgradeLog>(new UpgradeLog(std::move(stream)));
}

void UpgradeLog::Line(std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (!file_.is_open()) {
        return;
    }
    file_.write(text.data(), static_cast<std::streamsize>(text.size()));
    file_.flush();
}

fs::path DefaultUpgradeLogPath() {
    const auto base = UserStateFolder();
    if (!base) {
        return {};
    }
    const fs::path folder = *base / "vistrel";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Errors land in ec instead of throwing; a failed creation or an existing non-directory both
    // give an empty path.
    if (!fs::is_directory(folder, ec)) {
        return {};
    }
    return folder / kLogFileName;
}

}  // namespace vistrel
