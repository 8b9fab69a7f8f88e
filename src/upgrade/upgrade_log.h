#pragma once

// The plain-text trace of the firmware transfers of one upgrade dialog
// session: no header, no time stamps, lines as the steps give them.

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>

namespace vistrel {

class UpgradeLog {
  public:
    // Creates or empties the file. A file that cannot be written still gives
    // a log, one that drops its lines: the upgrade does not depend on it.
    static std::shared_ptr<UpgradeLog> Open(const std::filesystem::path& file);

    // Appends the text whole (it carries its own "\r\n"); lines of many
    // workers never interleave.
    void Line(std::string_view text);
    bool IsOpen() const { return file_.is_open(); }

  private:
    explicit UpgradeLog(std::ofstream file) : file_(std::move(file)) {}
    std::mutex mutex_;
    std::ofstream file_;
};

// "upgrade_log.txt" in the user's state folder ($XDG_STATE_HOME, else
// ~/.local/state, then "vistrel"), created when missing. Empty when no such
// folder can be found or made: the log then goes nowhere rather than to "/".
std::filesystem::path DefaultUpgradeLogPath();

}  // namespace vistrel
