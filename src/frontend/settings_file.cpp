/*
 * Keeps integer settings in an INI file that is read whole on every call and written whole on
 * every change. ReadLines strips carriage returns for both paths, and ChooseSettingsPath picks the
 * file's folder.
 */
#include "frontend/settings_file.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace vistrel {

namespace {

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        // A file edited by hand may carry stray carriage returns: a section
        // line that keeps one would never match, and a write would then add a
        // second section that the first one shadows.
        while (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

bool IsSection(const std::string& line, const std::string& section) {
    return line == "[" + section + "]";
}

}  // namespace

int SettingsFile::ReadSetting(const std::string& section, const std::string& key) const {
    bool inSection = false;
    for (const std::string& line : ReadLines(path_)) {
        if (!line.empty() && line.front() == '[') {
            // Every section line resets inSection, so the key is searched in each block with the
            // wanted name, and the first match wins.
            inSection = IsSection(line, section);
        } else if (inSection && line.rfind(key + "=", 0) == 0) {
            int value = -1;
            const char* begin = line.data() + key.size() + 1;
            // from_chars reads a leading number and ignores what follows. "Port=80x" reads 80,
            // while "Port=" or "Port=x" reads -1, which is the same as a missing key.
            const auto [end, error] = std::from_chars(begin, line.data() + line.size(), value);
            return error == std::errc() ? value : -1;
        }
    }
    return -1;
}

bool SettingsFile::WriteSetting(const std::string& section, const std::string& key, int value) {
    std::vector<std::string> lines = ReadLines(path_);
    const std::string entry = key + "=" + std::to_string(value);
    auto sectionIt = std::find_if(lines.begin(), lines.end(),
                                  [&](const std::string& l) { return IsSection(l, section); });
    if (sectionIt == lines.end()) {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    } else {
        auto it = sectionIt + 1;
        // The scan stops at the next section line; the first line starting with key= is replaced
        // in place.
        for (; it != lines.end() && (it->empty() || it->front() != '['); ++it) {
            if (it->rfind(key + "=", 0) == 0) {
                *it = entry;
                break;
            }
        }
        // If the key was not found, the iterator stands at the next header or at the end. The
        // entry is inserted there, after any blank lines of the section.
        if (it == lines.end() || it->rfind(key + "=", 0) != 0) {
            lines.insert(it, entry);
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    // The file is truncated and written again from lines; the result is the stream's state after
    // writing.
    std::ofstream file(path_, std::ios::trunc);
    for (const std::string& line : lines) {
        file << line << "\n";
    }
    return static_cast<bool>(file);
}

std::filesystem::path ChooseSettingsPath(const std::filesystem::path& programDir,
                                         const std::filesystem::path& configDir) {
    // Only the program folder's write permission is tested, with access().
    if (access(programDir.c_str(), W_OK) == 0) {
        return programDir / kSettingsFileName;
    }
    return configDir / kSettingsFileName;
}

}  // namespace vistrel
