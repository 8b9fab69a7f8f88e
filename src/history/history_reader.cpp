/*
 * Reads the current history file and its rotated ones into one filtered list. ReadHistory takes
 * the shared lock and runs one FileReader per file, oldest first. Each reader reads 64 KiB blocks,
 * splits them at '\n', parses each line and appends matching entries to the shared HistoryRead.
 * Bad lines become notes, and a file that exists but cannot be read sets the error.
 */
#include "history/history_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace vistrel {

namespace fs = std::filesystem;

namespace {

// Splits one file into lines of at most kMaxHistoryLine bytes and hands each
// to the filter.
class FileReader {
  public:
    // Keeps only references, so it must be used while the path, filter and result still live;
    // ReadHistory builds it and reads in one expression.
    FileReader(const fs::path& file, const HistoryFilter& filter, HistoryRead& read)
        : file_(file), filter_(filter), read_(read) {}

    void Read() {
        UniqueFd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) {
            // A missing file, such as an old file that rotation has not made yet, is simply no
            // lines.
            if (errno != ENOENT) {
                read_.error = file_.string() + " cannot be read: " + std::strerror(errno);
            }
            return;
        }
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                read_.error = file_.string() + " cannot be read: " + std::strerror(errno);
                return;
            }
            if (got == 0) {
                break;
            }
            Split(std::string_view(buffer, static_cast<size_t>(got)));
        }
        // A last line without '\n' is still ended here. A file ending in '\n' leaves line_ empty,
        // so it adds no line.
        if (!line_.empty() || tooLong_) {
            EndLine(true);
        }
    }

  private:
    void Split(std::string_view data) {
        while (!data.empty()) {
            const size_t end = data.find('\n');
            // With no '\n' the whole rest goes in and stays pending, so a line split across two
            // blocks is joined by the next call.
            Add(data.substr(0, end));
            if (end == std::string_view::npos) {
                return;
            }
            EndLine(false);
            data.remove_prefix(end + 1);
        }
    }

    void Add(std::string_view part) {
        // Once past the limit the line is dropped and the rest of it ignored up to its '\n', where
        // it is counted and noted once.
        if (tooLong_ || line_.size() + part.size() > kMaxHistoryLine) {
            tooLong_ = true;
            line_.clear();
            return;
        }
        line_.append(part);
    }

    // unterminated: the file ends inside this line.
    void EndLine(bool unterminated) {
        ++number_;
        if (tooLong_) {
            Note("longer than " + std::to_string(kMaxHistoryLine) + " bytes");
        } else if (line_.find_first_not_of(" \t\r") != std::string::npos) {
            std::string why;
            if (auto entry = ParseHistoryLine(line_, why)) {
                if (filter_.Matches(*entry)) {
                    read_.entries.push_back(std::move(*entry));
                }
            } else {
                // Only a last line that fails to parse gets the torn-line reason; one that parses
                // is kept.
                Note(unterminated ? "cut short (its writer stopped while writing it)" : why);
            }
        }
        line_.clear();
        tooLong_ = false;
    }

    void Note(const std::string& why) {
        read_.notes.push_back(file_.string() + " line " + std::to_string(number_) + ": " + why +
                              ", skipped");
    }

    const fs::path& file_;
    const HistoryFilter& filter_;
    HistoryRead& read_;
    std::string line_;
    bool tooLong_ = false;
    size_t number_ = 0;
};

}  // namespace

bool HistoryFilter::Matches(const HistoryEntry& entry) const {
    if (!macs.empty() && std::find(macs.begin(), macs.end(), entry.mac) == macs.end()) {
        return false;
    }
    if (!since) {
        return true;
    }
    const auto at = ParseHistoryTime(entry.time);
    return at && *at >= *since;
}

HistoryRead ReadHistory(const HistoryFiles& files, const HistoryFilter& filter) {
    HistoryRead read;
    if (files.path.empty()) {
        read.error = "no folder for the history (neither XDG_STATE_HOME nor HOME is set)";
        return read;
    }
    // Keeps a rotation from moving lines between the files while they are read.
    const HistoryLock lock(files, HistoryLock::Mode::Shared);
    // ".N" is the oldest and ".1" the newest, so this order gives entries oldest first. The lock's
    // Held() is not checked: with no lock file yet, the files are read without it.
    for (int n = files.oldFiles; n >= 1; --n) {
        FileReader(files.OldFile(n), filter, read).Read();
    }
    FileReader(files.path, filter, read).Read();
    return read;
}

}  // namespace vistrel
