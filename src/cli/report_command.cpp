/*
 * Implements report. It parses the output files, the camera selection and --since, refuses output
 * paths whose folder takes no files, reads the history, then searches, selects cameras, and writes
 * the HTML and/or CSV site report. Failures that need no search come first: usage errors,
 * unwritable folders, then an unreadable history. The shared credential is emptied, so the run
 * only searches. The report holds the selected cameras sorted by address, the filtered history,
 * the station name and the time it was made.
 */
#include <cstdio>
#include <filesystem>

#include "cli/batch_selection.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/device_table_output.h"
#include "cli/history_options.h"
#include "cli/work_folder.h"
#include "history/site_report.h"

namespace vistrel::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCommand = "report";

const char* kReportUsage =
    "usage: vistrel-cli report [--html FILE] [--csv FILE] (--mac MAC... | --all)\n"
    "                          [--interface NAME]... [--passes N] [--since DATE]\n"
    "Searches, then writes the site report of the selected cameras, the document to\n"
    "hand over: --html FILE, one printable page that needs nothing else, and --csv\n"
    "FILE, a line per camera (at least one of the two). For each camera its model,\n"
    "MAC, name, IPv4 and IPv6 addresses, IP type, web ports, firmware version and\n"
    "status and, per camera, its changes from the history (see vistrel-cli history;\n"
    "--since DATE keeps those from then on), with the date and this station's host\n"
    "name. Nothing is sent to the cameras.\n"
    "Cameras: a full search first, then --mac MAC (repeatable; as listed, 0A1B2C000001,\n"
    "or as on labels, 0a:1b:2c:00:00:01 or 0A-1B-2C-00-00-01) or --all; at most 1024.\n"
    "--interface NAME (repeatable) searches there only; --passes 1 to 5 (default 5)\n"
    "sets how many times the search asks, fewer suit a small network.\n"
    "A FILE whose folder takes no files is refused before the search; a FILE that\n"
    "was there stays as it was when the new one cannot be written.\n"
    "Exit status: 0 written, 2 usage error, 3 the KDSP client could not start, 4 no\n"
    "network interface with IPv4, 5 a camera was not found, 11 a FILE cannot be\n"
    "written or the history cannot be read.\n";

// Each path that is present gets written; after ParseFiles at least one of the two is present.
struct ReportFiles {
    std::optional<fs::path> html;
    std::optional<fs::path> csv;
};

std::optional<ReportFiles> ParseFiles(const CliArgs& args, std::string& error) {
    ReportFiles files;
    if (const auto html = args.Value("--html")) {
        files.html = *html;
    }
    if (const auto csv = args.Value("--csv")) {
        files.csv = *csv;
    }
    // A report with neither output would write nothing, so this is a usage error.
    if (!files.html && !files.csv) {
        error = "--html FILE or --csv FILE is required";
        return std::nullopt;
    }
    return files;
}

// What makes a file unwritable whatever the search finds; "" when nothing does.
std::string FileRefusal(const fs::path& file) {
    std::error_code ec;
    // The error_code form returns false for a missing path instead of throwing.
    if (fs::is_directory(file, ec)) {
        return "is a folder";
    }
    std::string why;
    // A bare name such as "site.html" has no parent, so the current folder is checked.
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    return FolderTakesFiles(folder, why) ? "" : why;
}

bool RefuseUnwritable(const ReportFiles& files) {
    // The HTML path is checked before the CSV path, and the first refusal stops the loop.
    for (const auto& file : {files.html, files.csv}) {
        // An absent file gives "", which passes.
        const std::string refusal = file ? FileRefusal(*file) : "";
        if (!refusal.empty()) {
            std::fprintf(stderr, "vistrel-cli report: %s: %s\n", file->c_str(), refusal.c_str());
            return true;
        }
    }
    return false;
}

// Both files are attempted even when the first fails, so one bad path does not cost the other
// report.
bool Write(const ReportFiles& files, const SiteReport& report) {
    bool written = true;
    std::string error;
    if (files.html && !WriteSiteReportHtml(report, *files.html, error)) {
        std::fprintf(stderr, "vistrel-cli report: %s cannot be written: %s\n", files.html->c_str(),
                     error.c_str());
        written = false;
    }
    if (files.csv && !WriteSiteReportCsv(report, *files.csv, error)) {
        std::fprintf(stderr, "vistrel-cli report: %s cannot be written: %s\n", files.csv->c_str(),
                     error.c_str());
        written = false;
    }
    return written;
}

}  // namespace

int RunReportCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args =
        CliArgs::Parse(argv, {"--all", "--help"},
                       {"--html", "--csv", "--mac", "--interface", "--passes", "--since"}, error);
    const bool help = args && args->Has("--help");
    const auto files = args && !help ? ParseFiles(*args, error) : std::nullopt;
    // The three parsers run in a chain, each only after the one before succeeded. An empty filter
    // therefore means a usage error or --help, and error holds the first failure.
    auto options = files ? ParseSelectionOptions(*args, error) : std::nullopt;
    const auto filter = options ? ParseSinceOption(*args, error) : std::nullopt;
    if (!filter) {
        return UsageExit(kCommand, kReportUsage, help, error);
    }
    // Checked before the history and the search, so a bad path costs neither.
    if (RefuseUnwritable(*files)) {
        return kFileRefused;
    }
    // Read before the search, so a history that cannot be read costs no search.
    const auto history = ReadHistoryNoting(kCommand, *filter);
    if (!history) {
        return kFileRefused;
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    options->shared = Credential{};  // the search alone: nothing is sent
    int status = 0;
    // On failure SearchAndSelect sets status, and it is returned unchanged, for example 5 when a
    // selected camera was not found.
    const auto cameras = SearchAndSelect(*options, lang, kCommand, status);
    if (!cameras) {
        return status;
    }
    SiteReport report;
    for (const SelectedCamera& camera : *cameras) {
        // Only the device row of each selected camera goes into the report.
        report.cameras.push_back(camera.row);
    }
    SortRowsByAddress(report.cameras);
    report.history = *history;
    report.station = StationName();
    report.made = ReportTimeNow();
    // Any write failure gives 11, even when the other file was written.
    if (!Write(*files, report)) {
        return kFileRefused;
    }
    // The count goes to stderr; the report itself is only in the files.
    std::fprintf(stderr, "site report of %zu cameras written\n", report.cameras.size());
    return 0;
}

}  // namespace vistrel::cli
