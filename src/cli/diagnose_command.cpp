/*
 * Runs the diagnose command. It parses --json, --help and --passes, then runs one
 * DiscoveryDiagnosis whose progress goes to stderr. After that it derives hints from the report
 * and prints the report on stdout as text or JSON. The exit status tells whether any hint was
 * produced.
 */
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/diagnosis_progress.h"
#include "cli/kdsp_session.h"
#include "diagnose/discovery_diagnosis.h"
#include "diagnose/report_output.h"

namespace vistrel::cli {

namespace {

const char* kDiagnoseUsage =
    "usage: vistrel-cli diagnose [--json] [--passes N]\n"
    "Tells why a search finds fewer cameras than expected: every network adapter\n"
    "with its addresses, netmasks and broadcast addresses, the routes through it\n"
    "to other networks, and whether the search sends through it; whether UDP port\n"
    "51001, where the replies arrive, is free; whether ICMP echo sockets can be\n"
    "opened (ping socket, else raw socket); then one full search (--passes 1 to 5,\n"
    "default 5; how far it has come goes to stderr) with the number of cameras\n"
    "that answered on each adapter (a camera that two adapters hear counts on\n"
    "both, and the report names the other) and of those outside its subnets.\n"
    "Cameras that no subnet or route of an adapter that heard them reaches are\n"
    "found, but their web pages cannot be reached until their address is changed.\n"
    "Each problem found gets a hint in plain words. --json gives the same as one\n"
    "object with the keys adapters, port, icmpEcho, pingGroupRange, search and\n"
    "problems.\n"
    "Exit status: 0 no problem found, 1 problems found (see the hints), 2 usage\n"
    "error.\n";

// This is the exit status whenever DiagnosisHints returns at least one hint.
constexpr int kProblemsFound = 1;

}  // namespace

int RunDiagnoseCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(argv, {"--json", "--help"}, {"--passes"}, error);
    const bool help = args && args->Has("--help");
    // Passes are parsed only when the arguments parsed and no help was asked, so a parse error,
    // --help or a bad --passes all reach UsageExit.
    const auto passes = args && !help ? ParsePassesOption(*args, error) : std::nullopt;
    if (!passes) {
        return UsageExit("diagnose", kDiagnoseUsage, help, error);
    }
    SearchTimings timings;
    timings.fullPasses = *passes;
    // A terminal gets one line rewritten in place, and anything else gets a line per pass.
    DiagnosisProgressLine progress(stderr, isatty(fileno(stderr)) != 0);
    const DiscoveryReport report =
        DiscoveryDiagnosis(timings, [&](const DiagnosisProgress& p) { progress.Show(p); }).Run();
    // This clears the terminal's progress line before the report is printed on stdout.
    progress.End();
    const auto hints = DiagnosisHints(report);
    std::cout << (args->Has("--json") ? DiagnosisJson(report, hints) : DiagnosisText(report, hints))
              << std::flush;
    return hints.empty() ? 0 : kProblemsFound;
}

}  // namespace vistrel::cli
