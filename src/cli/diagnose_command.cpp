#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/kdsp_session.h"
#include "diagnose/discovery_diagnosis.h"
#include "diagnose/report_output.h"

namespace vistrel::cli {

namespace {

const char* kDiagnoseUsage =
    "usage: vistrel-cli diagnose [--json] [--passes N]\n"
    "Tells why a search finds fewer cameras than expected: every network adapter\n"
    "with its addresses, netmasks and broadcast addresses and whether the search\n"
    "sends through it; whether UDP port 51001, where the replies arrive, is free;\n"
    "whether ICMP echo sockets can be opened (ping socket, else raw socket); then\n"
    "one full search (--passes 1 to 5, default 5) with the number of cameras that\n"
    "answered on each adapter and of those outside its subnets (found, but not\n"
    "reachable by their web pages until their address is changed). Each problem\n"
    "found gets a hint in plain words. --json gives the same as one object with\n"
    "the keys adapters, port, icmpEcho, pingGroupRange, search and problems.\n"
    "Exit status: 0 no problem found, 1 problems found (see the hints), 2 usage\n"
    "error.\n";

constexpr int kProblemsFound = 1;

}  // namespace

int RunDiagnoseCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(argv, {"--json", "--help"}, {"--passes"}, error);
    const bool help = args && args->Has("--help");
    const auto passes = args && !help ? ParsePassesOption(*args, error) : std::nullopt;
    if (!passes) {
        return UsageExit("diagnose", kDiagnoseUsage, help, error);
    }
    if (isatty(fileno(stderr)) != 0) {
        std::fprintf(stderr, "searching...\n");
    }
    SearchTimings timings;
    timings.fullPasses = *passes;
    const DiscoveryReport report = DiscoveryDiagnosis(timings).Run();
    const auto hints = DiagnosisHints(report);
    std::cout << (args->Has("--json") ? DiagnosisJson(report, hints) : DiagnosisText(report, hints))
              << std::flush;
    return hints.empty() ? 0 : kProblemsFound;
}

}  // namespace vistrel::cli
