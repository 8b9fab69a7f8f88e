/*
 * Lists the camera change history. It parses the output format, the --since date and any --mac
 * filters, then reads the history entries that match. The entries are printed as JSON, CSV or an
 * aligned table with a count footer. An unreadable history gives exit status kFileRefused, and
 * usage problems go to UsageExit.
 */
#include <cstdio>
#include <iostream>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/device_table_output.h"
#include "cli/history_options.h"
#include "cli/text_columns.h"
#include "cli/work_folder.h"
#include "history/history_output.h"

namespace vistrel::cli {

namespace {

const char* kHistoryUsage =
    "usage: vistrel-cli history [--since DATE] [--mac MAC]... [--json | --csv]\n"
    "Lists the changes that commands made to cameras, in the window or here, oldest\n"
    "first: the time, the command, the camera (MAC, model, name, address before and\n"
    "after), the values changed (old and new; a password only as \"changed\"), the\n"
    "result and its detail. Nothing is searched or sent.\n"
    "The history is $XDG_STATE_HOME/vistrel/history.jsonl (else\n"
    "~/.local/state/vistrel/history.jsonl) and its older files, .1 to .3.\n"
    "--since DATE lists the changes from then on: YYYY-MM-DD, or with a time\n"
    "YYYY-MM-DDTHH:MM[:SS], in local time unless Z or an offset such as +01:00\n"
    "follows. --mac MAC (repeatable) lists those cameras' changes only\n"
    "(0A1B2C000001, 0a:1b:2c:00:00:01 or 0A-1B-2C-00-00-01).\n"
    "Output: a table on stdout, or --json (an array of the entries as the history\n"
    "keeps them) or --csv (time, command, mac, model, name, addressBefore,\n"
    "addressAfter, changes, result, detail). Lines of the history that are no\n"
    "entry (one cut short by a power cut) are skipped with a note on stderr.\n"
    "Exit status: 0 listed (also when there is none), 2 usage error, 11 the history\n"
    "cannot be read.\n";

// The first --mac value that does not normalize stops parsing, and its text is quoted in the
// error.
std::optional<HistoryFilter> ParseFilter(const CliArgs& args, std::string& error) {
    auto filter = ParseSinceOption(args, error);
    if (!filter) {
        return std::nullopt;
    }
    for (const std::string& text : args.Values("--mac")) {
        const auto mac = NormalizeMac(text);
        if (!mac) {
            error =
                "--mac takes 12 hexadecimal digits, alone or in pairs separated by : or - "
                "(not \"" +
                text + "\")";
            return std::nullopt;
        }
        // Storing the normalized form lets 0a:1b:2c:00:00:01 and 0A-1B-2C-00-00-01 select the same
        // camera.
        filter->macs.push_back(*mac);
    }
    return filter;
}

std::string RenderHistory(const std::vector<HistoryEntry>& entries, OutputFormat format) {
    switch (format) {
        case OutputFormat::Json:
            return HistoryJsonArray(entries);
        case OutputFormat::Csv:
            return HistoryCsv(entries);
        case OutputFormat::Table:
            // The table falls through to the code below the switch, with HistoryColumnHeadings as
            // the first line.
            break;
    }
    std::vector<std::vector<std::string>> lines = {HistoryColumnHeadings()};
    for (const HistoryEntry& entry : entries) {
        lines.push_back(HistoryCells(entry));
    }
    // The footer counts the entries: "1 change" or "4 changes".
    return RenderAlignedTable(lines) + std::to_string(entries.size()) +
           (entries.size() == 1 ? " change\n" : " changes\n");
}

}  // namespace

int RunHistoryCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args =
        CliArgs::Parse(argv, {"--json", "--csv", "--help"}, {"--since", "--mac"}, error);
    const bool help = args && args->Has("--help");
    // Each parse step runs only if the one before it succeeded, so error holds the first problem
    // and help skips them all.
    const auto format = args && !help ? ParseOutputFormat(*args, error) : std::nullopt;
    const auto filter = format ? ParseFilter(*args, error) : std::nullopt;
    if (!filter) {
        return UsageExit("history", kHistoryUsage, help, error);
    }
    const auto entries = ReadHistoryNoting("history", *filter);
    if (!entries) {
        // This is the status the usage text lists as 11, for a history that cannot be read.
        return kFileRefused;
    }
    std::cout << RenderHistory(*entries, *format) << std::flush;
    return 0;
}

}  // namespace vistrel::cli
