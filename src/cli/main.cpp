/*
 * Entry point of vistrel-cli. It raises the open file limit, then looks up the first argument in a
 * fixed command table and runs that command with the remaining arguments. The same table feeds the
 * usage list, so one row both registers a command and lists it. A help word prints usage to stdout
 * with status 0. A missing or unknown command prints usage to stderr with status 2.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "platform/open_file_limit.h"

namespace {

// One table row: the name typed as the first argument, the function that runs with the arguments
// after it and returns the exit status, and the line shown in the usage.
struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* summary;
};

// Searched in this order by exact name, so with a duplicate name the first row wins. The order is
// also the order of the usage list.
constexpr Command kCommands[] = {
    {"search", vistrel::cli::RunSearchCommand, "search the local networks for cameras"},
    {"set-network", vistrel::cli::RunSetNetworkCommand,
     "change one camera's address, name and port"},
    {"set-network-batch", vistrel::cli::RunSetNetworkBatchCommand,
     "change many cameras' addresses, names and ports from a plan"},
    {"scan-ap", vistrel::cli::RunScanApCommand, "list the wireless access points one camera sees"},
    {"auto-assign", vistrel::cli::RunAutoAssignCommand,
     "give many cameras free addresses of a local network"},
    {"get", vistrel::cli::RunGetCommand, "fetch one page of a camera's web server"},
    {"change-password", vistrel::cli::RunChangePasswordCommand,
     "change the administrator password of many cameras"},
    {"set-web-ports", vistrel::cli::RunSetWebPortsCommand,
     "turn many cameras' web servers on or off and move their ports"},
    {"config-extract", vistrel::cli::RunConfigExtractCommand,
     "save the configuration of each camera model to a folder"},
    {"config-apply", vistrel::cli::RunConfigApplyCommand,
     "copy saved configurations onto cameras of the same model"},
    {"config-sets", vistrel::cli::RunConfigSetsCommand,
     "list the configuration sets found in a folder"},
    {"send-cgi", vistrel::cli::RunSendCgiCommand, "send one typed request to many cameras"},
    {"firmware-version", vistrel::cli::RunFirmwareVersionCommand,
     "read many cameras' firmware versions and parts"},
    {"upgrade", vistrel::cli::RunUpgradeCommand,
     "check that a folder holds firmware for many cameras"},
    {"diagnose", vistrel::cli::RunDiagnoseCommand,
     "tell why a search finds fewer cameras than expected"},
    {"read-info", vistrel::cli::RunReadInfoCommand,
     "print the cameras that server information files describe"},
    {"history", vistrel::cli::RunHistoryCommand,
     "list the changes made to cameras, from the history"},
    {"report", vistrel::cli::RunReportCommand,
     "write the site report of many cameras (HTML or CSV)"},
};

void PrintUsage(FILE* out) {
    std::fprintf(
        out,
        "usage: vistrel-cli COMMAND [OPTIONS]\n       vistrel-cli COMMAND --help\n\ncommands:\n");
    for (const Command& command : kCommands) {
        // %-18s pads each name to 18 columns so the summaries line up; the longest name,
        // "set-network-batch", has 17 characters and still leaves a blank.
        std::fprintf(out, "  %-18s %s\n", command.name, command.summary);
    }
    std::fprintf(out, "\nExit status: as each command's help lists; 2 for an unknown command.\n");
}

bool AsksForHelp(const std::string& arg) {
    // Only the first argument is checked here; "--help" after a command name reaches that command
    // instead.
    return arg == "--help" || arg == "-h" || arg == "help";
}

}  // namespace

int main(int argc, char** argv) {
    // Done before dispatch, so it holds for whichever command runs.
    vistrel::RaiseOpenFileLimit();
    if (argc < 2) {
        std::fprintf(stderr, "vistrel-cli: a command is required\n");
        PrintUsage(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (AsksForHelp(name)) {
        PrintUsage(stdout);
        return 0;
    }
    // Drops the program name and the command name; "vistrel-cli search --csv" gives {"--csv"}.
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& command : kCommands) {
        if (name == command.name) {
            // The command's return value becomes the process exit status unchanged.
            return command.run(args);
        }
    }
    std::fprintf(stderr, "vistrel-cli: unknown command '%s'\n", name.c_str());
    PrintUsage(stderr);
    return 2;
}
