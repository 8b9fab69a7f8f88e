#include <arpa/inet.h>

#include <cstdio>
#include <iostream>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/device_table_output.h"
#include "cli/kdsp_session.h"
#include "discovery/device_search.h"

namespace vistrel::cli {

namespace {

const char* kSearchUsage =
    "usage: vistrel-cli search [--json | --csv] [--interface NAME]... [--passes N]\n"
    "                          [--mac-prefix HEX] [--ip-from A.B.C.D --ip-to A.B.C.D]\n"
    "Lists the cameras that answer a full search on stdout. --passes 1 to 5\n"
    "(default 5) sets how many times the search asks; a small network needs fewer.\n"
    "--json also gives each camera's webHttpFlag, webHttpsFlag and webSha256Flag.\n"
    "Exit status: 0 listed (also when none answered), 2 usage error or unusable\n"
    "interface, 3 the KDSP client could not start, 4 no network interface with IPv4.\n";

bool ParseFilter(const CliArgs& args, SearchFilter& filter, std::string& error) {
    if (const auto prefix = args.Value("--mac-prefix")) {
        if (prefix->empty() || prefix->size() > 12 ||
            prefix->find_first_not_of("0123456789ABCDEF") != std::string::npos) {
            error = "--mac-prefix takes 1 to 12 upper-case hexadecimal digits";
            return false;
        }
        filter.macFilterOn = true;
        filter.macPrefix = *prefix;
    }
    const auto from = args.Value("--ip-from");
    const auto to = args.Value("--ip-to");
    if (from || to) {
        in_addr a{}, b{};
        if (!from || !to || inet_pton(AF_INET, from->c_str(), &a) != 1 ||
            inet_pton(AF_INET, to->c_str(), &b) != 1) {
            error = "--ip-from and --ip-to take two IPv4 addresses";
            return false;
        }
        filter.ipFilterOn = true;
        filter.ipFrom = a.s_addr;
        filter.ipTo = b.s_addr;
    }
    return true;
}

}  // namespace

int RunSearchCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args =
        CliArgs::Parse(argv, {"--json", "--csv", "--help"},
                       {"--interface", "--mac-prefix", "--ip-from", "--ip-to", "--passes"}, error);
    const bool help = args && args->Has("--help");
    SearchFilter filter;
    const auto format = args && !help ? ParseOutputFormat(*args, error) : std::nullopt;
    const auto passes = format ? ParsePassesOption(*args, error) : std::nullopt;
    if (!passes || !ParseFilter(*args, filter, error)) {
        return UsageExit("search", kSearchUsage, help, error);
    }
    int status = 0;
    SearchProgress progress(isatty(fileno(stderr)) != 0);
    auto session = OpenKdspSession(args->Values("--interface"), *passes, progress, status);
    if (!session) {
        return status;
    }
    DeviceSearch& search = session->Search();
    search.filter = filter;
    search.StartFullSearch();
    search.Wait();
    std::cout << RenderDeviceRows(session->Rows().Snapshot(), *format) << std::flush;
    return 0;
}

}  // namespace vistrel::cli
