#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "history/history_reader.h"

namespace vistrel::cli {

// A history filter with --since DATE when given; none, with why, when DATE
// is no date or time.
std::optional<HistoryFilter> ParseSinceOption(const CliArgs& args, std::string& error);

// The history's entries that pass the filter. Skipped lines are noted on
// stderr; a history that cannot be read is named there and gives none.
std::optional<std::vector<HistoryEntry>> ReadHistoryNoting(const char* command,
                                                           const HistoryFilter& filter);

}  // namespace vistrel::cli
