/*
 * Shared front end of the batch commands. It parses the selection, search and credential options,
 * runs a full KDSP search and picks the requested cameras with their credentials, all before
 * anything is sent. A command calls ParseBatchOptions first, so usage errors and an unreadable
 * credentials file stop it before the network is touched. It then calls SearchAndSelect.
 * SelectCameras refuses the whole batch with an exit status from batch_exit.h instead of sending
 * to only part of it. The cell checks and PrintRefusal let a command refuse its first bad camera
 * in the same form.
 */
#include "cli/batch_selection.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/batch_exit.h"
#include "cli/kdsp_session.h"
#include "discovery/device_row_format.h"
#include "frontend/app_texts.h"
#include "security/password_policy.h"

namespace vistrel::cli {

const char* const kBatchSelectionHelp =
    "Cameras: a full search first, then --mac MAC (repeatable; as listed, 0A1B2C000001,\n"
    "or as on labels, 0a:1b:2c:00:00:01 or 0A-1B-2C-00-00-01) or --all; at most 1024.\n"
    "--interface NAME (repeatable) searches there only; --passes 1 to 5 (default 5)\n"
    "sets how many times the search asks, fewer suit a small network; --ipv4 reaches\n"
    "every camera by its IPv4 address.\n"
    "--credentials FILE: CSV with the header mac,admin,password and a line per camera\n"
    "(quotes optional), in place of the admin ID and password options.\n"
    "Every camera's entries are checked before anything is sent; the first refused\n"
    "one is named on stderr with the program's message. Then all cameras at once.\n"
    "Output: a table on stdout (MAC, IP, model, name, status OK/Fail/Error, detail),\n"
    "or --json (an array with an object per camera) or --csv with the same keys;\n"
    "the search's progress and a line per finished camera on stderr.\n";

// The text stops without a period so that a command can append its own statuses, as
// change-password adds 8.
const char* const kBatchExitHelp =
    "Exit status: 0 every camera succeeded, 1 some failed, 2 usage error or entries\n"
    "refused (nothing sent), 3 the KDSP client could not start, 4 no network interface\n"
    "with IPv4, 5 a camera was not found (nothing sent), 7 every failure was a refused\n"
    "password (401)";

namespace {

bool ParseSelection(const CliArgs& args, BatchOptions& options, std::string& error) {
    options.all = args.Has("--all");
    const auto macs = args.Values("--mac");
    // Exactly one of --all and --mac is allowed. Both or neither fail, and the message says which
    // case occurred.
    if (options.all == !macs.empty()) {
        error =
            options.all ? "--mac and --all exclude each other" : "--mac MAC or --all is required";
        return false;
    }
    for (const std::string& text : macs) {
        const auto mac = NormalizeMac(text);
        if (!mac) {
            error =
                "--mac takes 12 hexadecimal digits, alone or in pairs separated by : or - (not \"" +
                text + "\")";
            return false;
        }
        // Two spellings that normalize to the same MAC are kept once, at the first one's position.
        if (std::find(options.macs.begin(), options.macs.end(), *mac) == options.macs.end()) {
            options.macs.push_back(*mac);
        }
    }
    return true;
}

std::optional<std::string> TypedPassword(const CliArgs& args, const PasswordOption& password) {
    // A typed option wins over the environment variable, even if empty. An unset or empty variable
    // counts as no password.
    if (auto typed = args.Value(password.name)) {
        return typed;
    }
    const char* variable = password.variable ? std::getenv(password.variable) : nullptr;
    if (variable != nullptr && *variable != '\0') {
        return std::string(variable);
    }
    return std::nullopt;
}

bool ParseCredentials(const CliArgs& args, const PasswordOption& password, BatchOptions& options,
                      std::string& error) {
    const std::string name = password.name;
    if (const auto path = args.Value("--credentials")) {
        // With a credentials file, --admin and the command's password option are refused outright.
        if (args.Has("--admin") || args.Has(name)) {
            error = "--credentials excludes --admin and " + name;
            return false;
        }
        std::string why;
        auto table = ReadCredentialsFile(*path, why);
        if (!table) {
            error = "--credentials " + *path + ": " + why;
            return false;
        }
        // shared stays empty here, which tells SelectCameras to look each camera up in the table.
        options.perCamera = std::move(*table);
        return true;
    }
    const auto typed = TypedPassword(args, password);
    if (!typed) {
        const std::string variable =
            password.variable ? " (or " + std::string(password.variable) + ")" : "";
        error = name + variable + " or --credentials is required";
        return false;
    }
    // Without --admin the admin ID is the empty string, which the cell check accepts.
    options.shared = Credential{args.Value("--admin").value_or(""), *typed};
    return true;
}

std::vector<std::string> MissingMacs(const std::vector<DeviceRow>& rows,
                                     const std::vector<std::string>& macs) {
    std::vector<std::string> missing;
    for (const std::string& mac : macs) {
        // A requested MAC counts as found if any listed row's MacText equals it.
        const bool listed = std::any_of(rows.begin(), rows.end(), [&](const DeviceRow& row) {
            return MacText(row.packet.info) == mac;
        });
        if (!listed) {
            missing.push_back(mac);
        }
    }
    return missing;
}

std::string JoinedMacs(const std::vector<std::string>& macs) {
    std::string text;
    for (const std::string& mac : macs) {
        // Joins with ", ", with no separator before the first, giving "A, B".
        text += (text.empty() ? "" : ", ") + mac;
    }
    return text;
}

// A refusal carries no cameras. Callers test the nonzero refusal status, not the camera list.
Selection Refused(int status, std::string error) {
    Selection selection;
    selection.refusal = status;
    selection.error = std::move(error);
    return selection;
}

}  // namespace

std::set<std::string> BatchFlags(std::set<std::string> own) {
    // Inserting into the command's own set ignores names it already has.
    own.insert({"--all", "--ipv4", "--json", "--csv", "--help"});
    return own;
}

std::set<std::string> BatchValuedOptions(std::set<std::string> own) {
    own.insert({"--mac", "--interface", "--admin", "--credentials", "--passes"});
    return own;
}

std::optional<BatchOptions> ParseSelectionOptions(const CliArgs& args, std::string& error) {
    BatchOptions options;
    if (!ParseSelection(args, options, error)) {
        return std::nullopt;
    }
    const auto passes = ParsePassesOption(args, error);
    if (!passes) {
        return std::nullopt;
    }
    options.passes = *passes;
    options.interfaces = args.Values("--interface");
    options.ipv4Only = args.Has("--ipv4");
    return options;
}

std::optional<BatchOptions> ParseBatchOptions(const CliArgs& args, const PasswordOption& password,
                                              std::string& error) {
    // Each step runs only if the one before succeeded, so the first error is kept. A format exists
    // only when options does, which makes *options valid in the next line.
    auto options = ParseSelectionOptions(args, error);
    const auto format = options ? ParseOutputFormat(args, error) : std::nullopt;
    if (!format || !ParseCredentials(args, password, *options, error)) {
        return std::nullopt;
    }
    options->format = *format;
    return options;
}

Selection SelectCameras(const std::vector<DeviceRow>& rows, const BatchOptions& options,
                        const CLangIni& lang) {
    // Every requested MAC must have answered before any credential lookup. With --all the list is
    // empty and this check passes.
    if (const auto missing = MissingMacs(rows, options.macs); !missing.empty()) {
        return Refused(kBatchNotFound,
                       "no camera with MAC " + JoinedMacs(missing) + " answered; nothing was sent");
    }
    Selection selection;
    for (const DeviceRow& row : rows) {
        const std::string mac = MacText(row.packet.info);
        // With --mac, rows not requested are skipped, so cameras keep list order, not the order
        // given.
        if (!options.all &&
            std::find(options.macs.begin(), options.macs.end(), mac) == options.macs.end()) {
            continue;
        }
        const auto listed = options.perCamera.find(mac);
        // Without shared credentials, each selected camera needs a line in the file; one missing
        // line refuses the whole batch.
        if (!options.shared && listed == options.perCamera.end()) {
            return Refused(kBatchRefused, "the credentials file has no line for camera " +
                                              CameraName(row) + "; nothing was sent");
        }
        // listed is dereferenced only when shared is absent, where the check above guarantees it
        // was found.
        selection.cameras.push_back({row, options.shared ? *options.shared : listed->second});
    }
    // Empty only with --all, since every requested MAC was confirmed present above.
    if (selection.cameras.empty()) {
        return Refused(kBatchNotFound, "no camera answered the search");
    }
    // Checked after the whole selection is built, so the message gives the full count, such as
    // "(1030 selected)".
    if (selection.cameras.size() > kMaxBatchCameras) {
        return Refused(kBatchRefused, LanguageText(MessageKey("TooMuchSelect"), lang) + " (" +
                                          std::to_string(selection.cameras.size()) +
                                          " selected); nothing was sent");
    }
    return selection;
}

std::optional<std::vector<SelectedCamera>> SearchAndSelect(const BatchOptions& options,
                                                           const CLangIni& lang,
                                                           const char* command, int& exitStatus) {
    SearchProgress progress(isatty(fileno(stderr)) != 0);
    // When no session opens, this returns with the exitStatus that OpenKdspSession left.
    const auto session = OpenKdspSession(options.interfaces, options.passes, progress, exitStatus);
    if (!session) {
        return std::nullopt;
    }
    // The search is waited out before the snapshot, so the selection sees every camera that
    // answered.
    session->Search().StartFullSearch();
    session->Search().Wait();
    const auto rows = session->Rows().Snapshot();
    Selection selection = SelectCameras(rows, options, lang);
    if (selection.refusal != 0) {
        std::fprintf(stderr, "vistrel-cli %s: %s\n", command, selection.error.c_str());
        exitStatus = selection.refusal;
        return std::nullopt;
    }
    // Such as "3 of 12 cameras selected", counted against every listed row.
    std::fprintf(stderr, "%zu of %zu cameras selected\n", selection.cameras.size(), rows.size());
    return std::move(selection.cameras);
}

TextKey CheckIdCell(std::string_view adminId) {
    // An empty TextKey means the cell fits. Callers test the key as a bool, true meaning a
    // refusal.
    return FitsCredentialCell(adminId) ? TextKey{} : MessageKey("ShortId");
}

TextKey CheckPasswordCells(std::initializer_list<std::string_view> passwords) {
    // One password outside the rule refuses them all with the same ShortPassword key.
    const bool fit = std::all_of(passwords.begin(), passwords.end(), FitsCredentialCell);
    return fit ? TextKey{} : MessageKey("ShortPassword");
}

std::string CameraName(const DeviceRow& row) {
    return MacText(row.packet.info) + " (" + ShownIpText(row.packet.info) + ")";
}

std::string LanguageText(TextKey key, const CLangIni& lang) {
    const std::string text = lang.GetText(std::string(key.section), std::string(key.key));
    // Falls back to the bare key name when the language file has no text for it.
    return text.empty() ? std::string(key.key) : ExpandLineBreaks(text);
}

void PrintRefusal(const char* command, const SelectedCamera& camera, TextKey refusal,
                  const CLangIni& lang) {
    // The second line states that the whole batch stopped, not just this camera.
    std::fprintf(stderr, "vistrel-cli %s: camera %s: %s\nnothing was sent to any camera\n", command,
                 CameraName(camera.row).c_str(), LanguageText(refusal, lang).c_str());
}

}  // namespace vistrel::cli
