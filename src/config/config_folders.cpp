/*
 * Works out the folders the tool uses from the environment and today's local date.
 */
#include "config/config_folders.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vistrel {

namespace fs = std::filesystem;

fs::path UserDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute()) {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    // With HOME unset the path starts at the root folder.
    return fs::path(home != nullptr ? home : "/") / ".local" / "share";
}

fs::path DefaultWorkFolder(const fs::path& dataFolder, const std::chrono::year_month_day* date) {
    fs::path folder = dataFolder / kWorkFolderName;
    if (date != nullptr) {
        char day[16];
        // The year is padded to four digits and the month and day to two, all run together.
        std::snprintf(day, sizeof day, "%04d%02u%02u", static_cast<int>(date->year()),
                      static_cast<unsigned>(date->month()), static_cast<unsigned>(date->day()));
        folder /= day;
    }
    return folder;
}

fs::path BrowsedWorkFolder(const std::string& chosen) {
    const std::string marker = std::string("/") + kWorkFolderName;
    std::string path = chosen;
    const size_t at = path.find(marker);
    // A marker at position 0 does not count. Example: "/" becomes "//" plus the name, and the loop
    // below reduces that to a single leading slash.
    if (at == std::string::npos || at == 0) {
        path += marker;
    }
    for (size_t doubled = path.find("//"); doubled != std::string::npos;
         doubled = path.find("//")) {
        // Each pass drops one slash of the first pair found, so runs of three or more also end as
        // one.
        path.erase(doubled, 1);
    }
    return path;
}

std::chrono::year_month_day LocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX reentrant form.
    localtime_r(&now, &local);
    return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                       std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                       std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

}  // namespace vistrel
