// vistrel-camsim: many simulated cameras in one process.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "camera_fleet.h"
#include "fleet_web.h"
#include "kdsp_responder.h"
#include "occupied_hosts.h"
#include "platform/number_text.h"
#include "platform/open_file_limit.h"

using namespace vistrel::camsim;

namespace {

// Printed to stdout for help, and to stderr after any usage error except an error in the fleet
// file.
const char* kUsage =
    "usage: vistrel-camsim (--config FILE.json | --count N --subnet A.B.C.D/P)\n"
    "                      [--drop SHARE] [--delay-ms N] [--duplicate] [--malformed]\n"
    "                      [--foreign] [--text-reply] [--seed N]\n"
    "                      [--web] [--hold-addresses IFNAME]\n"
    "Simulated cameras answering KDSP (and their web pages); run it inside a lab\n"
    "network namespace only.\n"
    "  --config FILE.json      the fleet: cameras, their records and fault switches\n"
    "  --count N               N cameras (1 to 65535) numbered in --subnet\n"
    "  --drop SHARE            drop this share (0 to 1) of the replies\n"
    "  --delay-ms N            answer N ms late (0 to 60000)\n"
    "  --duplicate, --malformed, --foreign, --text-reply   further reply faults\n"
    "  --seed N                seed of the fault choices\n"
    "  --web                   each camera serves its web pages on its address and port\n"
    "  --hold-addresses IFNAME the cameras' addresses are put on IFNAME while they run\n"
    "FILE.json: {\"cameras\": [{...}, ...], \"faults\": {...}, \"occupied\": [...]};\n"
    "a camera holds\n"
    "\"mac\" (12 hexadecimal digits) and may hold \"generation\" (I, J or K),\n"
    "\"kindJWithFlags\", \"model\", \"legacyModel\", \"name\", \"version\", \"ip\",\n"
    "\"netmask\", \"gateway\", \"dns1\", \"dns2\", \"altIp\", \"ipv6\" (\"addr/prefix\"),\n"
    "\"ipType\" (static, dhcp or a number), \"modelType\", \"replyMark\", \"hostAp\",\n"
    "\"wireless\", \"adminId\" (default root), \"password\" (default admin; the\n"
    "factory password for web mode 8), \"isAuth\", \"isLimit\", \"httpPort\",\n"
    "\"webMode\", \"webHttpFlag\", \"webHttpsFlag\"; wireless: \"wirelessConfig\" (the\n"
    "32-bit word), \"essid\", \"wepKey1\" to \"wepKey4\", \"wpaKey\", \"scanList\"\n"
    "(\"ESSID,level,auth,enc\" lines), \"scanFault\" (silent, late, foreignKey or\n"
    "unterminated). \"faults\" may hold \"dropShare\",\n"
    "\"delayMs\", \"duplicate\", \"malformed\", \"foreign\" and \"textReplyOnSet\" (as the\n"
    "options, which win) and \"scanList\" (the wireless scan answer). Unknown keys\n"
    "are refused.\n"
    "\"occupied\": hosts that are not cameras but answer ping, as addresses\n"
    "\"A.B.C.D\" and ranges \"A.B.C.D-A.B.C.E\"; they are put on the interface of\n"
    "--hold-addresses, which they need.\n"
    "A camera in FILE.json may also hold, for its web side:\n"
    "  \"httpsPort\": N             its HTTPS port, served too while HTTP and HTTPS are on\n"
    "  \"webSha256Flag\": 0|1       reported by KDSP, changed by the ports page\n"
    "  \"webDown\": true            no web server at all; KDSP still answers\n"
    "  \"passwordRedirect\": true   the password page answers 302, only the default\n"
    "                             password page changes the password\n"
    "  \"passwordAnswer204\": true  a changed password is answered 204 No Content\n"
    "  \"pageFaults\": {\"/path\": {\"status\": N, \"delayMs\": N, \"dropAfterRequest\": true,\n"
    "                 \"chunked\": true, \"noLengthKeepOpen\": true, \"tlsRecordBytes\": N,\n"
    "                 \"raw\": \"whole answer\", \"missing\": true}}   misbehaviour per\n"
    "                 page, kept across moves; missing answers as an unknown page\n"
    "and for its configuration pages:\n"
    "  \"modelCode\": \"AB\"          two letters or digits (default: from the model)\n"
    "  \"ports\": [{...}, ...]      up to 4 ports, each with \"name\" and the numbers\n"
    "                             \"moduleId\", \"audioInstalled\", \"quality\", \"imgSize\",\n"
    "                             \"frameRate\", \"osdTimeStamp\", \"mdEnable\", \"mdSens\",\n"
    "                             \"codecType\", \"gopValue\", \"cbrValue\", \"videoFormat\"\n"
    "                             (default: one port named after the camera)\n"
    "  \"files\": {\"/path\": \"text\"} its files (default: a control file and an\n"
    "                             IP filter file)\n"
    "  \"uploadFault\": \"openFailed\", \"writeFailed\", \"wrongSize\" or \"noSizeKey\"\n"
    "  \"ipFilterRestartFails\": true  the IP filter restart answers as an unknown page\n"
    "and for its firmware, \"firmware\": {...} with \"productCode\" or \"family\" and\n"
    "  \"digestCode\", \"components\", \"revision\", \"firmwareVersion\", \"webVersion\",\n"
    "  \"newFirmwareVersion\", \"mode\" (normal|recovery), \"updatePage\" (new|build),\n"
    "  \"restartSeconds\", \"progressScript\", \"updateStatusScript\",\n"
    "  \"recoverStateScript\" (lists of values, one per poll), \"sizeKey\" (bytes|kb),\n"
    "  \"uploadOpenFails\", \"uploadWriteFails\", \"uploadWrongSize\", \"uploadDelayMs\",\n"
    "  \"uploadThrottleKBps\", \"neverComesBack\", \"dropBeforeRebootAnswer\"\n"
    "Exit status: 0 stopped by a signal, 1 could not start, 2 usage error.\n";

// fileError: the fleet file was given but is wrong; the usage would not help.
std::optional<Fleet> LoadFleet(const std::vector<std::string>& args, std::string& error,
                               bool& fileError, std::vector<uint32_t>& occupied) {
    // For each option, the last occurrence wins. Their values were already checked by
    // ApplyOptions. --config takes precedence when --count and --subnet are given as well.
    std::string config, subnet, count;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--config") {
            config = args[i + 1];
        } else if (args[i] == "--count") {
            count = args[i + 1];
        } else if (args[i] == "--subnet") {
            subnet = args[i + 1];
        }
    }
    if (!config.empty()) {
        auto fleet = ReadFleetFile(config, error);
        // Occupied hosts are read only from a fleet file that parsed, so error keeps the first
        // failure. fileError is set on this path only; the --count path leaves it false, so its
        // errors do print the usage.
        auto hosts = fleet ? OccupiedHostsOfFleetFile(config, error) : std::nullopt;
        fileError = !hosts;
        if (!hosts) {
            return std::nullopt;
        }
        occupied = std::move(*hosts);
        return fleet;
    }
    if (!count.empty() && !subnet.empty()) {
        const auto cameras = vistrel::ParseInteger(count, 1, 65535);
        if (!cameras) {
            error = "--count takes a number from 1 to 65535";
            return std::nullopt;
        }
        return MakeQuickFleet(static_cast<int>(*cameras), subnet, error);
    }
    error = "give --config or --count and --subnet";
    return std::nullopt;
}

// The value of an option that takes one, or an error.
bool TakeValue(const std::vector<std::string>& args, size_t& i, std::string& value,
               std::string& error) {
    // Moves i past the value, so the caller's loop never reads a value as an option, even one that
    // starts with "--".
    if (i + 1 >= args.size()) {
        error = args[i] + " needs a value";
        return false;
    }
    value = args[++i];
    return true;
}

// Runs twice: first into local switches, to check every option before any file is read, then into
// the loaded fleet's faults, so command-line faults take precedence over the file's. The values of
// --config, --count and --subnet are only skipped here; LoadFleet reads them.
bool ApplyOptions(const std::vector<std::string>& args, FaultSwitches& faults,
                  ResponderOptions& options, FleetWebOptions& web, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        if (a == "--duplicate") {
            faults.duplicate = true;
        } else if (a == "--malformed") {
            faults.malformed = true;
        } else if (a == "--foreign") {
            faults.foreign = true;
        } else if (a == "--text-reply") {
            faults.textReplyOnSet = true;
        } else if (a == "--web") {
            web.web = true;
        } else if (a == "--hold-addresses") {
            if (!TakeValue(args, i, web.holdInterface, error)) {
                return false;
            }
        } else if (a == "--drop") {
            if (!TakeValue(args, i, value, error)) {
                return false;
            }
            const auto share = vistrel::ParseDecimal(value, 0.0, 1.0);
            if (!share) {
                error = "--drop takes a share from 0 to 1";
                return false;
            }
            faults.dropShare = *share;
        } else if (a == "--delay-ms") {
            if (!TakeValue(args, i, value, error)) {
                return false;
            }
            const auto delay = vistrel::ParseInteger(value, 0, 60000);
            if (!delay) {
                error = "--delay-ms takes a number from 0 to 60000";
                return false;
            }
            faults.delayMs = static_cast<int>(*delay);
        } else if (a == "--seed") {
            if (!TakeValue(args, i, value, error)) {
                return false;
            }
            const auto seed = vistrel::ParseInteger(value, 0, UINT32_MAX);
            if (!seed) {
                error = "--seed takes a number from 0 to 4294967295";
                return false;
            }
            options.seed = static_cast<uint32_t>(*seed);
        } else if (a == "--config" || a == "--count" || a == "--subnet") {
            if (!TakeValue(args, i, value, error)) {
                return false;
            }
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

// Looks at every argument, values included, so "--config help" shows the help too.
bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h" || a == "help") {
            return true;
        }
    }
    return false;
}

}  // namespace

// Help exits with 0 before any option is checked.
int main(int argc, char** argv) {
    vistrel::RaiseOpenFileLimit();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (WantsHelp(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string error;
    ResponderOptions options;
    FleetWebOptions webOptions;
    webOptions.web = false;  // a large fleet needs no thousands of servers unless asked
    FaultSwitches switches;
    // Options are checked before a fleet file is read, so a typo is named first.
    bool fileError = false;
    std::vector<uint32_t> occupied;
    // When the options fail, LoadFleet never runs and fleet stays empty.
    auto fleet = ApplyOptions(args, switches, options, webOptions, error)
                     ? LoadFleet(args, error, fileError, occupied)
                     : std::nullopt;
    if (fleet && !occupied.empty() && webOptions.holdInterface.empty()) {
        fleet.reset();
        error = "\"occupied\" hosts need --hold-addresses IFNAME";
    }
    if (fleet) {
        // Cannot fail here, since the same arguments already passed the first call.
        ApplyOptions(args, fleet->faults, options, webOptions, error);
    } else {
        std::fprintf(stderr, "vistrel-camsim: %s\n", error.c_str());
        if (!fileError) {
            std::fputs(kUsage, stderr);
        }
        return 2;
    }

    // Signals are taken synchronously below, so block them for every thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before responder.Start, because threads inherit the signal mask of the thread that
    // creates them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Taken before the fleet is moved into the responder.
    const size_t cameras = fleet->cameras.size();
    KdspResponder responder(std::move(*fleet), options);
    if (!responder.Start(error)) {
        std::fprintf(stderr, "vistrel-camsim: %s\n", error.c_str());
        return 1;
    }
    // Constructed even when it is not started. When it is started, the responder already answers,
    // and a web failure stops the responder before the program exits.
    FleetWeb web(responder, webOptions);
    if ((webOptions.web || !webOptions.holdInterface.empty()) && !web.Start(error)) {
        std::fprintf(stderr, "vistrel-camsim: %s\n", error.c_str());
        responder.Stop();
        return 1;
    }
    std::unique_ptr<OccupiedHosts> hosts;
    if (!occupied.empty()) {
        // The occupied hosts are held last; if that fails, the parts already started are stopped
        // in reverse order.
        hosts = OccupiedHosts::Hold(webOptions.holdInterface, occupied, error);
        if (!hosts) {
            std::fprintf(stderr, "vistrel-camsim: %s\n", error.c_str());
            web.Stop();
            responder.Stop();
            return 1;
        }
    }
    std::string extras;
    if (webOptions.web) {
        extras += ", web servers started";
    }
    if (!webOptions.holdInterface.empty()) {
        extras += ", addresses held on " + webOptions.holdInterface;
    }
    if (hosts) {
        extras += ", " + std::to_string(hosts->Count()) + " occupied hosts";
    }
    std::printf("vistrel-camsim: %zu cameras answering on UDP %u%s\n", cameras, options.listenPort,
                extras.c_str());
    // Flushed so that a reader of a pipe, where stdout is fully buffered, sees the line at once.
    std::fflush(stdout);
    int signal = 0;
    // Blocks until SIGINT or SIGTERM. The web side stops before the responder, since FleetWeb uses
    // the responder's records.
    sigwait(&stopSignals, &signal);
    web.Stop();
    responder.Stop();
    return 0;
}
