#include "upgrade/upgrade_log.h"

#include <cstdlib>
#include <optional>
#include <system_error>

namespace vistrel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogFileName = "upgrade_log.txt";

// An absolute folder from the environment. Relative ones are ignored, as the
// base directory rules say, and so is "/": the log never lands in the root.
std::optional<fs::path> AbsoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    fs::path path(value);
    if (!path.is_absolute() || path.relative_path().empty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<fs::path> StateHome() {
    if (auto state = AbsoluteFromEnv("XDG_STATE_HOME")) {
        return state;
    }
    if (auto home = AbsoluteFromEnv("HOME")) {
        return *home / ".local" / "state";
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<UpgradeLog> UpgradeLog::Open(const fs::path& file) {
    std::ofstream stream;
    if (!file.empty()) {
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
    const auto base = StateHome();
    if (!base) {
        return {};
    }
    const fs::path folder = *base / "vistrel";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        return {};
    }
    return folder / kLogFileName;
}

}  // namespace vistrel
