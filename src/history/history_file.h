#pragma once

// The history file: one JSON line per finished change, appended by the
// window and the command line alike, possibly at the same moment.
//
// Every append takes an exclusive lock (flock on "<file>.lock", which is never
// renamed, so rotation happens under it too) and writes its line with one
// write() to a file opened with O_APPEND. A writer killed at any point leaves
// the lines written before whole: they are in the kernel once write() returns.
// Each append is also flushed to the disk (fdatasync), so a power cut loses at
// most the line being written; the reader skips such a torn line with a note,
// and the next writer starts its line on a fresh one.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "history/history_entry.h"
#include "platform/unique_fd.h"

namespace vistrel {

inline constexpr uint64_t kHistoryRotateBytes = 10 * 1024 * 1024;
inline constexpr int kHistoryOldFiles = 3;

struct HistoryFiles {
    std::filesystem::path path;  // the current file; older ones are "<path>.1" (newest) ...
    uint64_t rotateBytes = kHistoryRotateBytes;
    int oldFiles = kHistoryOldFiles;  // at least 1

    std::filesystem::path OldFile(int n) const;
    std::filesystem::path LockFile() const;
};

// Holds the lock of the history files while it lives: shared to read them,
// exclusive to append or rotate.
class HistoryLock {
  public:
    enum class Mode { Shared, Exclusive };
    // Waits for the lock. A reader's lock is not valid when no writer ever
    // made the lock file: there is nothing to read consistently then either.
    HistoryLock(const HistoryFiles& files, Mode mode);
    bool Held() const { return fd_.valid(); }

  private:
    UniqueFd fd_;
};

// "$XDG_STATE_HOME/vistrel/history.jsonl", else under ~/.local/state; empty
// when there is no home to put it in.
std::filesystem::path DefaultHistoryPath();
HistoryFiles DefaultHistoryFiles();

// Appends the entry as one line, creating the folder (0700) and the file
// (0600) when missing. A file that would pass rotateBytes is first renamed to
// "<path>.1" (the older ones move up, the oldest is removed). Blocks while
// another writer holds the lock. False, with why, when the line could not be
// written; the file then stays as it was.
bool AppendHistory(const HistoryFiles& files, const HistoryEntry& entry, std::string& error);
// The same, to the default history file.
bool AppendHistory(const HistoryEntry& entry, std::string& error);

}  // namespace vistrel
