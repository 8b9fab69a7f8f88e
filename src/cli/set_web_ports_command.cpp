/*
 * Implements the set-web-ports command, which turns the selected cameras' web servers on or off,
 * moves their ports and sets SHA-256. It parses the batch options and the web switches, then
 * refuses typed ports that no camera could accept before any search runs. Once cameras are
 * selected, any setting left unset is filled from that camera's own initial settings. Every row's
 * ports are checked first and then every row's credentials, and the first refusal stops the whole
 * batch before anything is sent. Only a fully checked batch becomes one job per camera, and each
 * report row carries the settings that were applied.
 */
#include <memory>
#include <mutex>
#include <string>

#include "access/camera_target.h"
#include "cli/batch_run.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "security/web_ports.h"

namespace vistrel::cli {

namespace {

// The command's own text comes first, followed by the shared selection help and exit-code help,
// closed with a period.
std::string SetWebPortsUsage() {
    return std::string(
               "usage: vistrel-cli set-web-ports (--mac MAC... | --all) [--admin ID] --password P\n"
               "         [--http on|off] [--http-port N] [--https on|off] [--https-port N]\n"
               "         [--sha256 on|off] [--credentials FILE] [--ipv4] [--interface NAME]...\n"
               "         [--passes N] [--json | --csv]\n"
               "Turns the web servers of the selected cameras on or off and moves their ports.\n"
               "What is not given starts as the dialog starts each camera: HTTP on unless the\n"
               "camera has HTTPS only, HTTPS and SHA-256 as the camera reports them, ports 80\n"
               "and 443. The password may come from VISTREL_PASSWORD instead of --password.\n") +
           kBatchSelectionHelp + kBatchExitHelp + ".\n";
}

// What the options set; the rest of a camera's row comes from the camera.
struct PortOptions {
    // An empty field means EntryFor takes the camera's initial value. Ports stay as the typed
    // text, so CheckWebPortEntry judges typed ports and default ports alike.
    std::optional<bool> httpOn;
    std::optional<std::string> httpPort;
    std::optional<bool> httpsOn;
    std::optional<std::string> httpsPort;
    std::optional<bool> sha256On;
};

// An absent option leaves `on` untouched and succeeds. Any other word, "ON" or "yes" for example,
// sets the error and fails.
bool ParseSwitch(const CliArgs& args, const std::string& name, std::optional<bool>& on,
                 std::string& error) {
    const auto text = args.Value(name);
    if (text && *text != "on" && *text != "off") {
        error = name + " takes on or off";
        return false;
    }
    if (text) {
        on = *text == "on";
    }
    return true;
}

std::optional<PortOptions> ParsePortOptions(const CliArgs& args, std::string& error) {
    PortOptions options;
    // Short-circuits in the order --http, --https, --sha256, so the error names only the first bad
    // switch.
    if (!ParseSwitch(args, "--http", options.httpOn, error) ||
        !ParseSwitch(args, "--https", options.httpsOn, error) ||
        !ParseSwitch(args, "--sha256", options.sha256On, error)) {
        return std::nullopt;
    }
    // Ports are copied without any check here; CheckTypedPorts and CheckedSettings refuse bad
    // values later.
    options.httpPort = args.Value("--http-port");
    options.httpsPort = args.Value("--https-port");
    return options;
}

// Each typed option wins over the camera's value. Missing ports come from InitialWebPortSettings
// and are turned into text, so given only --https-port 8443 the row keeps the camera's HTTP state
// and port and carries "8443" as the HTTPS port.
WebPortEntry EntryFor(const PortOptions& options, const ServerInfo& camera) {
    const WebPortSettings initial = InitialWebPortSettings(camera);
    return {options.httpOn.value_or(initial.httpOn),
            options.httpPort.value_or(std::to_string(initial.httpPort)),
            options.httpsOn.value_or(initial.httpsOn),
            options.httpsPort.value_or(std::to_string(initial.httpsPort)),
            options.sha256On.value_or(initial.sha256On)};
}

// The rules on what was typed hold for every camera, so they refuse before the
// search: with HTTP on, a camera never meets the one rule that reads its record.
TextKey CheckTypedPorts(const PortOptions& options) {
    // A zeroed record with only webHttpFlag set is what the typed values are tested against.
    ServerInfo anyCamera{};
    anyCamera.webHttpFlag = 1;
    // Unset switches count as on, so both typed ports go through the port rules; SHA-256 is fixed
    // to off.
    const PortOptions typed{options.httpOn.value_or(true), options.httpPort,
                            options.httpsOn.value_or(true), options.httpsPort, false};
    // Only the refusal key matters; the settings filled in here are thrown away.
    WebPortSettings unused;
    return CheckWebPortEntry(EntryFor(typed, anyCamera), anyCamera, unused);
}

// Every row's ports, then every row's credentials, as the dialog checks them.
std::optional<std::vector<WebPortSettings>> CheckedSettings(
    const std::vector<SelectedCamera>& cameras, const PortOptions& options, const CLangIni& lang) {
    // Sized to the cameras so that CheckWebPortEntry fills slot i for camera i. The vector is
    // returned only when every row passes.
    std::vector<WebPortSettings> settings(cameras.size());
    for (size_t i = 0; i < cameras.size(); ++i) {
        const ServerInfo& camera = cameras[i].row.packet.info;
        // The first camera whose ports are refused is printed with its reason, and the batch
        // stops.
        if (const TextKey refusal =
                CheckWebPortEntry(EntryFor(options, camera), camera, settings[i])) {
            PrintRefusal("set-web-ports", cameras[i], refusal, lang);
            return std::nullopt;
        }
    }
    // Credentials are checked only after every row's ports have passed. The password cells are
    // checked first, then the admin and password rule.
    for (const SelectedCamera& camera : cameras) {
        const Credential& credential = camera.credential;
        TextKey refusal = CheckPasswordCells({credential.password});
        if (!refusal) {
            refusal = CheckWebPortCredentials(credential.adminId, credential.password);
        }
        if (refusal) {
            PrintRefusal("set-web-ports", camera, refusal, lang);
            return std::nullopt;
        }
    }
    return settings;
}

// The settings are added to each report row as JSON keys; ordered_json keeps them in this order.
nlohmann::ordered_json SettingsKeys(const WebPortSettings& settings) {
    return {{"http", settings.httpOn},
            {"httpPort", settings.httpPort},
            {"https", settings.httpsOn},
            {"httpsPort", settings.httpsPort},
            {"sha256", settings.sha256On}};
}

int RunJobs(const std::vector<SelectedCamera>& cameras,
            const std::vector<WebPortSettings>& settings, const BatchOptions& options,
            const CLangIni& lang) {
    // A single mutex is handed to every job through JobAccess and lives until all jobs have run.
    std::mutex tlsLock;
    const JobAccess access{tlsLock, RealClock(), nullptr, options.ipv4Only};
    std::vector<BatchJob> jobs;
    // The results are shared with the jobs so that they can be read after the run; results[i]
    // belongs to camera i.
    std::vector<std::shared_ptr<WebPortsResult>> results;
    for (size_t i = 0; i < cameras.size(); ++i) {
        results.push_back(std::make_shared<WebPortsResult>());
        jobs.push_back(MakeWebPortsJob(CgiCameraFrom(cameras[i].row), settings[i],
                                       cameras[i].credential.adminId,
                                       cameras[i].credential.password, access, results.back()));
    }
    // rows[i] is read as the outcome of camera i below.
    const auto rows = RunCameraJobs(std::move(jobs), cameras, lang);
    std::vector<BatchRowReport> reports;
    std::vector<RowVerdict> verdicts;
    for (size_t i = 0; i < cameras.size(); ++i) {
        reports.push_back(ReportRow(cameras[i].row, rows[i], lang));
        reports.back().extra = SettingsKeys(settings[i]);
        // The verdict holds whether the row succeeded, whether the camera refused the password,
        // and false for its third field.
        verdicts.push_back(
            {rows[i].outcome == RowOutcome::kSucceeded, results[i]->passwordRefused, false});
    }
    return PrintBatchResults(reports, verdicts, options.format);
}

}  // namespace

// The steps run in order: parse, check typed ports, search and select, check each row, then run.
// Any failure before the run returns without contacting a camera for changes.
int RunSetWebPortsCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(argv, BatchFlags({}),
                                     BatchValuedOptions({"--password", "--http", "--http-port",
                                                         "--https", "--https-port", "--sha256"}),
                                     error);
    // With --help the option parsing is skipped, so ports stays empty and UsageExit prints the
    // help.
    const bool help = args && args->Has("--help");
    // The password may come from --password or from the VISTREL_PASSWORD environment variable.
    const auto options = args && !help
                             ? ParseBatchOptions(*args, {"--password", "VISTREL_PASSWORD"}, error)
                             : std::nullopt;
    // Port options are parsed only after the batch options have succeeded, so the error holds
    // whichever step failed first.
    const auto ports = options ? ParsePortOptions(*args, error) : std::nullopt;
    if (!ports) {
        return UsageExit("set-web-ports", SetWebPortsUsage().c_str(), help, error);
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    // A bad typed port is reported as a usage error, in the loaded language, before the network
    // search.
    if (const TextKey refusal = CheckTypedPorts(*ports)) {
        return UsageExit("set-web-ports", SetWebPortsUsage().c_str(), false,
                         LanguageText(refusal, lang));
    }
    int status = 0;
    // When no cameras come back, SearchAndSelect has already set the exit status that is returned.
    const auto cameras = SearchAndSelect(*options, lang, "set-web-ports", status);
    if (!cameras) {
        return status;
    }
    const auto settings = CheckedSettings(*cameras, *ports, lang);
    if (!settings) {
        return kBatchRefused;
    }
    return RunJobs(*cameras, *settings, *options, lang);
}

}  // namespace vistrel::cli
