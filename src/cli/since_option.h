#pragma once

#include <optional>
#include <string>

#include "cli/cli_args.h"
#include "history/history_reader.h"

namespace vistrel::cli {

// A history filter with --since DATE when given; none, with why, when DATE
// is no date or time.
std::optional<HistoryFilter> ParseSinceOption(const CliArgs& args, std::string& error);

}  // namespace vistrel::cli
