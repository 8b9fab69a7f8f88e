/*
 * Implements read-info. Each FILE operand is read as a list file, and its refusal or its skipped
 * lines are reported on stderr. The rows of every accepted file are gathered in operand order and
 * rendered once to stdout in the chosen format. A refused file does not stop the others; it only
 * turns the final exit status into 11.
 */
#include <cstdio>
#include <iostream>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/device_table_output.h"
#include "listfile/list_file.h"

namespace vistrel::cli {

namespace {

const char* kReadInfoUsage =
    "usage: vistrel-cli read-info FILE... [--json | --csv]\n"
    "Prints the rows that server information files (the window's list export, or\n"
    "the info file of search) describe: every line that makes a row, file after\n"
    "file in their order, with the keys of search (interface empty, status\n"
    "Found). The window's Open List also skips rows it already lists and stops\n"
    "at 1024. Lines that make no row are named on stderr as FILE:LINE: reason.\n"
    "Nothing is searched or sent.\n"
    "Exit status: 0 every file was read, 2 usage error, 11 a file was refused or\n"
    "could not be read (no \"VERSION = 1\", larger than 8 MiB, cannot be opened);\n"
    "the other files are still read.\n";

constexpr int kFileRefused = 11;

// Only the refusal statuses have a text; kRead falls through to "", and ReadInfoFile calls this
// only for a status other than kRead.
const char* RefusalText(ListFileRows::Status status) {
    switch (status) {
        case ListFileRows::Status::kCannotOpen:
            return "cannot be opened";
        case ListFileRows::Status::kTooLarge:
            return "larger than 8 MiB";
        case ListFileRows::Status::kNoVersion:
            return "has no \"VERSION = 1\" line";
        case ListFileRows::Status::kRead:
            break;
    }
    return "";
}

// Appends the file's rows; false when the file was refused.
bool ReadInfoFile(const std::string& path, std::vector<DeviceRow>& rows) {
    const ListFileRows read = ReadListFile(path);
    if (read.status != ListFileRows::Status::kRead) {
        std::fprintf(stderr, "vistrel-cli read-info: %s: %s\n", path.c_str(),
                     RefusalText(read.status));
        return false;
    }
    for (const SkippedListLine& skipped : read.skipped) {
        // Each skipped line is reported as FILE:LINE: reason, the form the usage names.
        std::fprintf(stderr, "%s:%zu: %s\n", path.c_str(), skipped.line, skipped.reason.c_str());
    }
    for (const KdspPacket& packet : read.rows) {
        rows.push_back({packet, 0});
    }
    return true;
}

}  // namespace

int RunReadInfoCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::ParseWithOperands(argv, {"--json", "--csv", "--help"}, {}, error);
    const bool help = args && args->Has("--help");
    // Each parse step runs only when the one before succeeded, so error keeps the first failure;
    // with --help the format stays empty.
    const auto format = args && !help ? ParseOutputFormat(*args, error) : std::nullopt;
    // The missing-file message is set only when everything else parsed, so it never replaces an
    // earlier error.
    if (format && args->Operands().empty()) {
        error = "a FILE is required";
    }
    // Both help and any parse error end here, since neither leaves a format; UsageExit is told
    // which one it is.
    if (!format || args->Operands().empty()) {
        return UsageExit("read-info", kReadInfoUsage, help, error);
    }
    std::vector<DeviceRow> rows;
    bool refused = false;
    for (const std::string& path : args->Operands()) {
        // ReadInfoFile is called before refused is read, so an earlier refusal never skips a later
        // file. With A refused and B readable, B's rows are still added and refused stays true.
        refused = !ReadInfoFile(path, rows) || refused;
    }
    std::cout << RenderDeviceRows(rows, *format) << std::flush;
    return refused ? kFileRefused : 0;
}

}  // namespace vistrel::cli
