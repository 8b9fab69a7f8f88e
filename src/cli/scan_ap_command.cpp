/*
 * Implements scan-ap. It checks the MAC and the pass count, opens a KDSP session, and runs a full
 * search that draws no progress. It then finds the camera with that MAC among the found rows and,
 * if the camera has a wireless interface, asks it for the access points it sees. The answer is
 * printed as an aligned table on stdout. Each stage that fails ends with its own exit status,
 * either from Exit or from OpenKdspSession.
 */
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/kdsp_session.h"
#include "cli/text_columns.h"
#include "discovery/device_row_format.h"
#include "netsetup/ap_scan.h"

namespace vistrel::cli {

namespace {

const char* kScanApUsage =
    "usage: vistrel-cli scan-ap --mac MAC [--interface NAME]... [--passes N]\n"
    "Searches, then asks the wireless camera which access points it sees and\n"
    "prints them: essid, level (1 to 3, 3 the strongest), auth and enc\n"
    "(\"unknown\" when the camera names neither).\n"
    "Exit status: 0 listed (the list may be empty), 2 usage error or a camera\n"
    "without a wireless interface, 3 the KDSP client could not start, 4 no network\n"
    "interface with IPv4, 5 camera not found, 12 no answer within 6 s.\n";

// The statuses this file returns itself; 3 and 4 come from OpenKdspSession.
enum Exit { kListed = 0, kUsageError = 2, kNotFound = 5, kNoAnswer = 12 };

void Fail(const std::string& message) {
    std::fprintf(stderr, "vistrel-cli scan-ap: %s\n", message.c_str());
}

std::string ScanTable(const std::vector<ApScanRow>& rows) {
    std::vector<std::vector<std::string>> lines{{"essid", "level", "auth", "enc"}};
    for (const ApScanRow& row : rows) {
        // signalImage counts from 0 while the printed level counts from 1: signalImage 0 prints 1,
        // and 2 prints 3.
        lines.push_back({TableCell(row.essid), std::to_string(row.signalImage + 1),
                         TableCell(row.authText), TableCell(row.encText)});
    }
    return RenderAlignedTable(lines);
}

}  // namespace

int RunScanApCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(argv, {"--help"}, {"--mac", "--interface", "--passes"}, error);
    const bool help = args && args->Has("--help");
    std::optional<std::string> mac;
    if (args && !help) {
        const auto text = args->Value("--mac");
        // NormalizeMac yields the same form MacText gives below, so the two compare directly; a
        // missing and a malformed --mac get the same message.
        mac = text ? NormalizeMac(*text) : std::nullopt;
        if (!mac) {
            error =
                "--mac is required: 12 hexadecimal digits, alone or in pairs separated by "
                ": or -";
        }
    }
    // Parsed only after the MAC, so error keeps the MAC message when both are wrong.
    const auto passes = mac ? ParsePassesOption(*args, error) : std::nullopt;
    if (!passes) {
        return UsageExit("scan-ap", kScanApUsage, help, error);
    }
    int status = 0;
    // The session needs an observer, but this one draws nothing; the plain "searching..." line
    // below tells the user instead.
    SearchProgress waiter(false);
    auto session = OpenKdspSession(args->Values("--interface"), *passes, waiter, status);
    if (!session) {
        return status;
    }
    std::fprintf(stderr, "searching...\n");
    session->Search().StartFullSearch();
    session->Search().Wait();
    std::optional<DeviceRow> camera;
    // The loop does not stop at a match, so the last row with this MAC wins when more than one
    // answered.
    for (const DeviceRow& row : session->Rows().Snapshot()) {
        if (MacText(row.packet.info) == *mac) {
            camera = row;
        }
    }
    if (!camera) {
        Fail("no camera with MAC " + *mac + " answered");
        return kNotFound;
    }
    if (!HasWireless(camera->packet.info)) {
        Fail("camera " + *mac + " has no wireless interface");
        // A camera without a wireless interface exits with 2, the status the usage gives for it.
        return kUsageError;
    }
    std::fprintf(stderr, "scanning...\n");
    // Never cancelled, so the scan runs until it has an answer or ends on its own.
    const CancelToken never;
    // Seconds since the epoch, cut to 32 bits by the unsigned conversion, serve as the request id.
    const auto requestId =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    const ApScanResult result = ScanAccessPoints(session->Client(), session->Sockets(),
                                                 camera->packet.info, requestId, never);
    // Every outcome other than kListed is reported as no answer and exits with 12.
    if (result.outcome != ApScanOutcome::kListed) {
        Fail("the camera did not answer the scan within 6 s");
        return kNoAnswer;
    }
    // An empty list still prints the header row and exits with 0.
    std::fputs(ScanTable(result.rows).c_str(), stdout);
    return kListed;
}

}  // namespace vistrel::cli
