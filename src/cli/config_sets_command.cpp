/*
 * Implements config-sets. It loads configuration sets from a folder the same way config-apply does
 * and prints them as an aligned table, CSV or JSON, without searching for any camera. --folder is
 * required. The language file is loaded only to word the LoadFail message.
 */
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/device_table_output.h"
#include "cli/text_columns.h"
#include "cli/work_folder.h"
#include "config/config_files.h"

namespace vistrel::cli {

namespace {

constexpr const char* kCommand = "config-sets";

constexpr const char* kConfigSetsUsage =
    "usage: vistrel-cli config-sets --folder DIR [--json | --csv]\n"
    "Lists the configuration sets that config-apply would load from DIR and the\n"
    "folders below it, in the order it takes them: model, model code, number of\n"
    "modules (ports), size of the camera control file in bytes, and the folder\n"
    "the set was found in. Files that are no valid set are left out. No camera is\n"
    "searched or contacted.\n"
    "Output: a table on stdout, or --json (an array with an object per set) or\n"
    "--csv with the keys model, code, modules, size and folder.\n"
    "Exit status: 0 listed, 2 usage error, 4 DIR holds fewer than two files\n"
    "(LoadFail).\n";

// Cells follow the order of kKeys and kHeadings; the module count and control file size become
// decimal text.
std::vector<std::string> SetCells(const LoadedSet& set) {
    return {set.header.model, set.header.modelCode, std::to_string(set.header.modules.size()),
            std::to_string(set.header.controlFileSize), set.folder.string()};
}

// kKeys names the CSV columns and kHeadings the table columns; both match the order of SetCells.
const std::vector<std::string> kKeys = {"model", "code", "modules", "size", "folder"};
const std::vector<std::string> kHeadings = {"Model", "Code", "Modules", "Size", "Folder"};

std::string RenderJson(const std::vector<LoadedSet>& sets) {
    auto array = nlohmann::ordered_json::array();
    for (const LoadedSet& set : sets) {
        array.push_back({{"model", set.header.model},
                         {"code", set.header.modelCode},
                         {"modules", set.header.modules.size()},
                         {"size", set.header.controlFileSize},
                         {"folder", set.folder.string()}});
    }
    // Folder names are bytes, not always UTF-8.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string RenderSets(const std::vector<LoadedSet>& sets, OutputFormat format) {
    if (format == OutputFormat::Json) {
        return RenderJson(sets);
    }
    // The first line is the header row: lower-case keys for CSV, capitalised headings for the
    // table.
    std::vector<std::vector<std::string>> lines = {format == OutputFormat::Csv ? kKeys : kHeadings};
    for (const LoadedSet& set : sets) {
        lines.push_back(SetCells(set));
    }
    if (format == OutputFormat::Csv) {
        std::string out;
        for (const auto& line : lines) {
            out += CsvLine(line);
        }
        return out;
    }
    // After the table comes a count line, for example "1 set" or "3 sets".
    return RenderAlignedTable(lines) + std::to_string(sets.size()) +
           (sets.size() == 1 ? " set\n" : " sets\n");
}

}  // namespace

int RunConfigSetsCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(argv, {"--json", "--csv", "--help"}, {"--folder"}, error);
    const bool help = args && args->Has("--help");
    const auto format = args && !help ? ParseOutputFormat(*args, error) : std::nullopt;
    // Error is set only when the format parsed, so a format error message is not overwritten.
    if (format && !args->Has("--folder")) {
        error = "--folder is required";
    }
    if (!format || !args->Has("--folder")) {
        return UsageExit(kCommand, kConfigSetsUsage, help, error);
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    // --folder is known to be present here, so it is the folder used.
    const auto folder = ChosenWorkFolder(*args);
    const ConfigLoad load = LoadConfigSets(folder);
    if (!load.loaded) {
        std::fprintf(stderr, "vistrel-cli %s: %s: %s\n", kCommand, folder.c_str(),
                     LanguageText({"ApplyDlg", "LoadFail"}, lang).c_str());
        return kFolderUnusable;
    }
    std::cout << RenderSets(load.sets, *format) << std::flush;
    return 0;
}

}  // namespace vistrel::cli
