/*
 * Turns an optional --since value into a history filter, and fails with a message that quotes the
 * text it could not read.
 */
#include "cli/since_option.h"

namespace vistrel::cli {

std::optional<HistoryFilter> ParseSinceOption(const CliArgs& args, std::string& error) {
    HistoryFilter filter;
    // Without --since the filter is returned with since unset.
    if (const auto since = args.Value("--since")) {
        filter.since = ParseHistoryTime(*since);
        if (!filter.since) {
            error = "--since takes a date, YYYY-MM-DD, or a time, YYYY-MM-DDTHH:MM[:SS] (not \"" +
                    *since + "\")";
            return std::nullopt;
        }
    }
    return filter;
}

}  // namespace vistrel::cli
