/*
 * Implements search. It parses the output format, the pass count and the optional MAC-prefix and
 * IP-range filters, and refuses an --info-file path that could never be written. It then opens a
 * KDSP session and runs one full search with the filter set on the search. Afterwards it sorts the
 * found rows by address, writes the info file when one is asked for, and prints the rows on
 * stdout. Progress is drawn on stderr only when stderr is a terminal. A failed info-file write
 * still prints the rows but exits with 11.
 */
#include <arpa/inet.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/device_table_output.h"
#include "cli/kdsp_session.h"
#include "discovery/device_search.h"
#include "listfile/list_file.h"

namespace vistrel::cli {

namespace {

const char* kSearchUsage =
    "usage: vistrel-cli search [--json | --csv] [--interface NAME]... [--passes N]\n"
    "                          [--mac-prefix HEX] [--ip-from A.B.C.D --ip-to A.B.C.D]\n"
    "                          [--info-file FILE]\n"
    "Lists the cameras that answer a full search on stdout, sorted by IP address.\n"
    "--passes 1 to 5 (default 5) sets how many times the search asks; a small\n"
    "network needs fewer. --mac-prefix lists only cameras whose MAC starts with\n"
    "HEX (1 to 12 upper-case hexadecimal digits); --ip-from with --ip-to only\n"
    "those from the one address to the other, both included (a start above the\n"
    "end is a usage error).\n"
    "Every row has the keys mac, ip, model, name, httpPort, version, ipType,\n"
    "generation, status, webMode, wireless, netmask, gateway, dns1, dns2,\n"
    "interface (the adapter that heard the camera), webModeName, webHttpFlag,\n"
    "webHttpsFlag and webSha256Flag. webModeName says how the camera's web server\n"
    "is reached: plain (web modes other than 2, 4 and 8), TLS (2 or 4 with plain\n"
    "HTTP off), TLS+plain (2 or 4 with plain HTTP on, which the program then\n"
    "uses), factory-TLS or factory-TLS+plain (mode 8, changed with the factory\n"
    "login). In the table, columns are two or more blanks apart, a cell never\n"
    "holds two blanks in a row and an empty cell shows as \"-\": split lines at\n"
    "runs of two or more blanks, or take --csv or --json.\n"
    "--info-file also writes the rows found to FILE as the window's list export\n"
    "does; an older FILE stays as it was when the file cannot be written. A FILE\n"
    "that is a folder or lies in no folder is refused before the search.\n"
    "Exit status: 0 listed (also when none answered), 2 usage error or unusable\n"
    "interface, 3 the KDSP client could not start, 4 no network interface with\n"
    "IPv4, 11 the --info-file cannot be written (after a search, the rows are\n"
    "still listed).\n";

constexpr int kFileRefused = 11;

// Sets the filter only for options that were given, and returns false with error set at the first
// bad option.
bool ParseFilter(const CliArgs& args, SearchFilter& filter, std::string& error) {
    if (const auto prefix = args.Value("--mac-prefix")) {
        // "0A1B2C" passes, while "0a1b" is refused for its lower-case digits and a 13-digit prefix
        // for its length.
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
    // Either option alone is as much an error as an unreadable address.
    if (from || to) {
        in_addr a{}, b{};
        if (!from || !to || inet_pton(AF_INET, from->c_str(), &a) != 1 ||
            inet_pton(AF_INET, to->c_str(), &b) != 1) {
            error = "--ip-from and --ip-to take two IPv4 addresses";
            return false;
        }
        if (ntohl(a.s_addr) > ntohl(b.s_addr)) {
            error = "--ip-from " + *from + " lies above --ip-to " + *to;
            return false;
        }
        filter.ipFilterOn = true;
        // Stored in network byte order, as inet_pton gave them.
        filter.ipFrom = a.s_addr;
        filter.ipTo = b.s_addr;
    }
    return true;
}

// What makes the file unwritable whatever the search finds, so it fails
// before the search; nullptr when nothing does.
const char* InfoFileRefusal(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code form returns false for a path that does not exist instead of throwing.
    if (std::filesystem::is_directory(file, ec)) {
        return "is a folder";
    }
    const auto folder = file.parent_path();
    // A bare name has no parent and is accepted for the current folder. Permissions are not
    // checked here; they only fail at the write.
    return folder.empty() || std::filesystem::is_directory(folder, ec)
               ? nullptr
               : "its folder does not exist";
}

bool WriteInfoFile(const std::string& path, const std::vector<DeviceRow>& rows) {
    // Only each row's packet is saved; the rest of the row is left out.
    std::vector<KdspPacket> packets;
    for (const DeviceRow& row : rows) {
        packets.push_back(row.packet);
    }
    std::string error;
    if (!WriteListFile(path, packets, error)) {
        std::fprintf(stderr, "vistrel-cli search: --info-file %s cannot be written: %s\n",
                     path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int RunSearchCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(
        argv, {"--json", "--csv", "--help"},
        {"--interface", "--mac-prefix", "--ip-from", "--ip-to", "--passes", "--info-file"}, error);
    const bool help = args && args->Has("--help");
    SearchFilter filter;
    // The parse steps run in a chain, so error keeps the first failure, and with --help nothing
    // after it is parsed.
    const auto format = args && !help ? ParseOutputFormat(*args, error) : std::nullopt;
    const auto passes = format ? ParsePassesOption(*args, error) : std::nullopt;
    // ParseFilter runs only when passes parsed, because || stops at the first true.
    if (!passes || !ParseFilter(*args, filter, error)) {
        return UsageExit("search", kSearchUsage, help, error);
    }
    const auto infoFile = args->Value("--info-file");
    // Refused before a session opens, so a bad path costs no search.
    if (const char* refusal = infoFile ? InfoFileRefusal(*infoFile) : nullptr) {
        std::fprintf(stderr, "vistrel-cli search: --info-file %s: %s\n", infoFile->c_str(),
                     refusal);
        return kFileRefused;
    }
    int status = 0;
    SearchProgress progress(isatty(fileno(stderr)) != 0);
    auto session = OpenKdspSession(args->Values("--interface"), *passes, progress, status);
    if (!session) {
        return status;
    }
    DeviceSearch& search = session->Search();
    // The parsed filter goes onto the search before the search is started.
    search.filter = filter;
    search.StartFullSearch();
    search.Wait();
    // The rows are taken after Wait returns, so they hold the finished search.
    auto rows = session->Rows().Snapshot();
    SortRowsByAddress(rows);
    // Having no --info-file counts as written. The file is written before the table is printed,
    // and its failure only changes the exit status.
    const bool written = !infoFile || WriteInfoFile(*infoFile, rows);
    std::cout << RenderDeviceRows(rows, *format) << std::flush;
    return written ? 0 : kFileRefused;
}

}  // namespace vistrel::cli
