/*
 * Turns the --since option into a history filter and reads the history through that filter. Notes
 * and errors go to stderr under the command's name. ParseSinceOption runs first, and its filter is
 * what ReadHistoryNoting takes.
 */
#include "cli/history_options.h"

#include <cstdio>

namespace vistrel::cli {

std::optional<HistoryFilter> ParseSinceOption(const CliArgs& args, std::string& error) {
    HistoryFilter filter;
    if (const auto since = args.Value("--since")) {
        filter.since = ParseHistoryTime(*since);
        if (!filter.since) {
            // The refused text is quoted back, so the user sees which value failed.
            error = "--since takes a date, YYYY-MM-DD, or a time, YYYY-MM-DDTHH:MM[:SS] (not \"" +
                    *since + "\")";
            return std::nullopt;
        }
    }
    return filter;
}

std::optional<std::vector<HistoryEntry>> ReadHistoryNoting(const char* command,
                                                           const HistoryFilter& filter) {
    HistoryRead read = ReadHistory(DefaultHistoryFiles(), filter);
    for (const std::string& note : read.notes) {
        std::fprintf(stderr, "vistrel-cli %s: note: %s\n", command, note.c_str());
    }
    // Notes are printed before the error is checked, so skipped lines are reported even when the
    // read then fails.
    if (!read.error.empty()) {
        std::fprintf(stderr, "vistrel-cli %s: %s\n", command, read.error.c_str());
        return std::nullopt;
    }
    return std::move(read.entries);
}

}  // namespace vistrel::cli
