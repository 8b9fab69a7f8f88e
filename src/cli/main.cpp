#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "platform/open_file_limit.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* summary;
};

constexpr Command kCommands[] = {
    {"search", vistrel::cli::RunSearchCommand, "search the local networks for cameras"},
    {"set-network", vistrel::cli::RunSetNetworkCommand,
     "change one camera's address, name and port"},
    {"get", vistrel::cli::RunGetCommand, "fetch one page of a camera's web server"},
};

void PrintUsage() {
    std::fprintf(stderr, "usage: vistrel-cli COMMAND [OPTIONS]\n\ncommands:\n");
    for (const Command& command : kCommands) {
        std::fprintf(stderr, "  %-12s %s\n", command.name, command.summary);
    }
}

}  // namespace

int main(int argc, char** argv) {
    vistrel::RaiseOpenFileLimit();
    if (argc < 2) {
        PrintUsage();
        return 2;
    }
    const std::string name = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& command : kCommands) {
        if (name == command.name) {
            return command.run(args);
        }
    }
    std::fprintf(stderr, "vistrel-cli: unknown command '%s'\n", name.c_str());
    PrintUsage();
    return 2;
}
