#pragma once

// Reading the history back: every file, oldest first, filtered. Lines that
// are no entry (a torn last line after a power cut, a hand edit) are skipped
// and named in notes; they never stop the reading.

#include <optional>
#include <string>
#include <vector>

#include "history/history_entry.h"
#include "history/history_file.h"
#include "history/history_time.h"

namespace vistrel {

struct HistoryFilter {
    std::optional<HistoryClock::time_point> since;  // entries from then on
    std::vector<std::string> macs;                  // these cameras'; empty for all

    bool Matches(const HistoryEntry& entry) const;
};

struct HistoryRead {
    std::vector<HistoryEntry> entries;  // oldest first
    std::vector<std::string> notes;     // "FILE line N: why, skipped"
    std::string error;                  // a file that exists but cannot be read
};

// Lines longer than this are skipped unread.
inline constexpr size_t kMaxHistoryLine = 1024 * 1024;

// No file at all is an empty history, not an error.
HistoryRead ReadHistory(const HistoryFiles& files, const HistoryFilter& filter = {});

}  // namespace vistrel
