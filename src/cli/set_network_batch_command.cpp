/*
 * Changes the network settings of many cameras from a CSV address plan. The plan is read and
 * checked line by line and the camera count is limited. After a full KDSP search each planned MAC
 * must be among the answers, and no planned camera may be in web mode 8. The plan then fills the
 * multi-camera grid rows, which the grid's own save rules must accept before MultiSetupSend checks
 * addresses, sends, and waits for the cameras to return. Plan lines, found cameras, grid rows, the
 * send's changes and the summary's results all share one index, plan order, and the report walks
 * them together.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_exit.h"
#include "cli/batch_output.h"
#include "cli/batch_run.h"
#include "cli/batch_selection.h"
#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/kdsp_session.h"
#include "discovery/device_row_format.h"
#include "frontend/app_texts.h"
#include "netsetup/multi_setup.h"
#include "netsetup/multi_setup_send.h"
#include "netsetup/network_cgi.h"
#include "platform/network_adapters.h"

namespace vistrel::cli {

namespace {

const char* kSetNetworkBatchUsage =
    "usage: vistrel-cli set-network-batch --plan FILE.csv [--admin ID]\n"
    "         [--password P] [--ipv4] [--interface NAME]... [--passes N]\n"
    "         [--json | --csv]\n"
    "Changes many cameras at once from an address plan: a CSV file with the\n"
    "header mac,name,type,ip,netmask,gateway,dns1,dns2,httpPort,admin,password\n"
    "and a line per camera (type static or dhcp; quotes optional; an empty cell\n"
    "keeps the camera's value, admin and password default to --admin and\n"
    "--password). Searches, checks every line as the multi-camera dialog does,\n"
    "checks the new static addresses, sends, and waits for the cameras to come\n"
    "back. A camera in web mode 8 takes set-network. Each camera's result:\n"
    "changed, addressInUse, sendFailed, cgiFailed, skipped, notBack or\n"
    "passwordRefused, with its new ip.\n"
    "Exit status: 0 every camera changed, 1 some failed, 2 usage error or plan\n"
    "refused (nothing sent), 3 the KDSP client could not start, 4 no network\n"
    "interface with IPv4, 5 a camera of the plan was not found (nothing sent),\n"
    "7 every failure was a refused password, 8 every camera took the change but\n"
    "not every one came back.\n";

constexpr const char* kCommand = "set-network-batch";
// The header's field count, the MAC included; the cells after the MAC follow kPlanCells.
constexpr size_t kPlanColumns = 11;
constexpr const char* kPlanHeader =
    "mac,name,type,ip,netmask,gateway,dns1,dns2,httpPort,admin,password";
// A plan for a thousand cameras is far smaller; anything bigger is a mistake.
constexpr size_t kMaxPlanFileSize = 1024 * 1024;

// Plan columns after the MAC, and the grid cell each fills.
constexpr MultiColumn kPlanCells[] = {kColServerName, kColIpType,  kColIpAddress, kColNetmask,
                                      kColGateway,    kColDns1,    kColDns2,      kColHttpPort,
                                      kColAdminId,    kColPassword};

struct PlanLine {
    // One-based, and blank lines are counted too, so the number matches the line in the file.
    size_t number = 0;  // in the file, for messages
    std::string mac;
    std::vector<std::string> cells;  // kPlanColumns, the MAC first
};

void Fail(const std::string& message) {
    std::fprintf(stderr, "vistrel-cli %s: %s\n", kCommand, message.c_str());
}

// One CSV line: quotes optional, "" for a quote inside them.
std::optional<std::vector<std::string>> SplitPlanLine(const std::string& line) {
    // Starts with one empty field, so a line without commas yields one field and each unquoted
    // comma adds another. A trailing comma therefore adds an empty last field. Example:
    // a,"b,""c""" gives a and b,"c". A quote anywhere toggles quoting, so ab"c,d" gives abc,d.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (quoted && c == '"' && at + 1 < line.size() && line[at + 1] == '"') {
            fields.back() += '"';
            ++at;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    // An unclosed quote makes the line unusable; ParsePlan reports it with the field-count
    // message.
    if (quoted) {
        return std::nullopt;
    }
    return fields;
}

std::optional<std::vector<PlanLine>> ParsePlan(const std::string& text, std::string& error) {
    std::vector<PlanLine> plan;
    size_t number = 0;
    bool header = true;
    size_t start = 0;
    while (start < text.size()) {
        // The last line needs no newline: end falls back to the text's size.
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // Windows line ends keep their carriage return because the file is read in binary mode; it
        // is dropped here.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Lines of only blanks and tabs are skipped, even before the header, but still counted.
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        const std::string where = "line " + std::to_string(number) + ": ";
        if (header) {
            // The header must match exactly: no quotes, no extra spaces and no other column order.
            if (line != kPlanHeader) {
                error = where + "the first line must be " + kPlanHeader;
                return std::nullopt;
            }
            header = false;
            continue;
        }
        const auto fields = SplitPlanLine(line);
        // Exactly kPlanColumns (11) fields are needed; for example, a missing password column
        // gives 10 and is refused.
        if (!fields || fields->size() != kPlanColumns) {
            error = where + "takes " + std::to_string(kPlanColumns) + " fields (quotes closed)";
            return std::nullopt;
        }
        const auto mac = NormalizeMac((*fields)[0]);
        if (!mac) {
            error = where + "the MAC takes 12 hexadecimal digits";
            return std::nullopt;
        }
        const std::string& type = (*fields)[2];
        // An empty type keeps the camera's own IP type.
        if (!type.empty() && type != "static" && type != "dhcp") {
            error = where + "type is static or dhcp";
            return std::nullopt;
        }
        // Normalized MACs are compared, so two spellings that normalize alike count as duplicates.
        // The search is linear over the earlier lines.
        for (const PlanLine& earlier : plan) {
            if (earlier.mac == *mac) {
                error = where + "camera " + *mac + " is planned on line " +
                        std::to_string(earlier.number) + " already";
                return std::nullopt;
            }
        }
        plan.push_back({number, *mac, *fields});
    }
    // Reached also for an empty file or a header-only plan.
    if (plan.empty()) {
        error = "the plan names no camera";
        return std::nullopt;
    }
    return plan;
}

std::optional<std::vector<PlanLine>> ReadPlan(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::string text;
    // One byte more than the limit is read, so a file of exactly kMaxPlanFileSize bytes passes and
    // anything longer shows up as an over-long text.
    text.resize(kMaxPlanFileSize + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > kMaxPlanFileSize) {
        error = path + " is larger than a plan for 1024 cameras can be";
        return std::nullopt;
    }
    auto plan = ParsePlan(text, error);
    if (!plan) {
        // The parse error gets the file's path in front of it.
        error = path + ": " + error;
    }
    return plan;
}

// The grid rows of the planned cameras, in plan order, filled from the plan.
std::vector<MultiSetupRow> PlannedRows(const std::vector<PlanLine>& plan,
                                       const std::vector<DeviceRow>& cameras,
                                       const Credential& shared) {
    std::vector<KdspPacket> packets;
    for (const DeviceRow& camera : cameras) {
        packets.push_back(camera.packet);
    }
    // Row i is filled from plan[i]. This rests on cameras being in plan order, as FindPlanned
    // returns them, and on one row per packet.
    std::vector<MultiSetupRow> rows = MakeMultiSetupRows(packets);
    for (size_t i = 0; i < rows.size(); ++i) {
        MultiSetupRow& row = rows[i];
        // The shared --admin and --password go in first, so a non-empty admin or password cell in
        // the plan overrides them for its own camera.
        StoreAdminId(row, shared.adminId);
        StorePassword(row, shared.password);
        for (size_t column = 1; column < kPlanColumns; ++column) {
            const std::string& text = plan[i].cells[column];
            const MultiColumn cell = kPlanCells[column - 1];
            // An empty cell leaves the value the grid row already holds.
            if (text.empty()) {
                continue;
            }
            if (cell == kColAdminId) {
                StoreAdminId(row, text);
            } else if (cell == kColPassword) {
                StorePassword(row, text);
            } else if (cell == kColIpType) {
                // Only "static" or "dhcp" reach here, since ParsePlan refused anything else; they
                // become the grid's display texts.
                row.cells[cell] = text == "dhcp" ? kIpTypeDhcpText : kIpTypeStaticText;
            } else {
                row.cells[cell] = text;
            }
        }
    }
    return rows;
}

// The planned cameras as the search listed them; exit status 5 names those missing.
std::optional<std::vector<DeviceRow>> FindPlanned(const std::vector<PlanLine>& plan,
                                                  const DeviceList& list) {
    std::map<std::string, DeviceRow> listed;
    for (const DeviceRow& row : list.Snapshot()) {
        // emplace keeps the first row listed for a MAC.
        listed.emplace(MacText(row.packet.info), row);
    }
    std::vector<DeviceRow> found;
    std::string missing;
    for (const PlanLine& line : plan) {
        const auto row = listed.find(line.mac);
        if (row == listed.end()) {
            // Every missing MAC is collected in plan order, comma separated, so one run names them
            // all.
            missing += (missing.empty() ? "" : ", ") + line.mac;
        } else {
            found.push_back(row->second);
        }
    }
    if (!missing.empty()) {
        Fail("no camera with MAC " + missing + " answered; nothing was sent");
        return std::nullopt;
    }
    return found;
}

bool RefuseWebMode8(const std::vector<PlanLine>& plan, const std::vector<DeviceRow>& cameras) {
    // The first camera in web mode 8 refuses the whole batch; plan[i] gives its line number.
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (cameras[i].packet.info.webMode == 8) {
            Fail("line " + std::to_string(plan[i].number) + ", camera " + CameraName(cameras[i]) +
                 ": a camera in web mode 8 is changed with set-network; nothing was sent");
            return true;
        }
    }
    return false;
}

void PrintSaveRefusal(const MultiSaveRefusal& refusal, const std::vector<PlanLine>& plan,
                      const std::vector<DeviceRow>& cameras, const CLangIni& lang) {
    // refusal.row indexes both plan and cameras, as rows were built in plan order.
    std::string message = FormatText(LanguageText(refusal.key, lang), refusal.argument);
    if (refusal.followUp) {
        message += " " + LanguageText(refusal.followUp, lang);
    }
    Fail("line " + std::to_string(plan[refusal.row].number) + ", camera " +
         CameraName(cameras[refusal.row]) + ": " + message + "\nnothing was sent to any camera");
}

// The web part reaches each camera on the interface it answered on.
class PlanCgi final : public INetworkCgi {
  public:
    // Records which interface each camera answered on, keyed by MAC text, and builds a fresh
    // NetworkCgi per change with one shared lock.
    PlanCgi(const std::vector<DeviceRow>& cameras, bool ipv4Only, const CancelToken& cancel)
        : ipv4Only_(ipv4Only), cancel_(cancel) {
        for (const DeviceRow& camera : cameras) {
            interfaces_[MacText(camera.packet.info)] = InterfaceNameOf(camera.interfaceIndex);
        }
    }
    CgiRun Run(const NetworkChange& change) override {
        // The batch does not pause after a port change: the network page follows at once.
        NetworkCgi cgi(tlsLock_, {ipv4Only_, 5, std::chrono::milliseconds(0),
                                  interfaces_[MacText(change.row.info)], &cancel_});
        return cgi.Run(change);
    }

  private:
    bool ipv4Only_;
    // The token belongs to the caller and must outlive this object; in RunSetNetworkBatchCommand
    // it is the send's, declared earlier.
    const CancelToken& cancel_;
    // Shared by every NetworkCgi this object makes, across all cameras.
    std::mutex tlsLock_;
    std::map<std::string, std::string> interfaces_;
};

// Each phase once on stderr; stdout stays the result.
class PhaseProgress final : public IMultiSendObserver {
  public:
    // The done count is ignored. A phase is printed only when it differs from the last one shown,
    // so repeated calls within one phase print one line.
    void OnProgress(MultiSendPhase phase, size_t, size_t total) override {
        if (shown_ && *shown_ == phase) {
            return;
        }
        shown_ = phase;
        switch (phase) {
            case MultiSendPhase::kAddressCheck:
                std::fprintf(stderr, "checking %zu new addresses...\n", total);
                break;
            case MultiSendPhase::kSend:
                std::fprintf(stderr, "sending to %zu cameras...\n", total);
                break;
            case MultiSendPhase::kRefresh:
                std::fprintf(stderr, "waiting for %zu cameras to come back...\n", total);
                break;
        }
    }
    // Per-camera results and the summary are reported by Report after the run instead.
    void OnCameraResult(size_t, MultiCameraResult) override {}
    void OnFinished(const MultiSendSummary&) override {}

  private:
    std::optional<MultiSendPhase> shown_;
};

// A camera left unsent is "skipped" on the command line.
const char* ResultName(MultiCameraResult result) {
    return result == MultiCameraResult::kNotSent ? "skipped" : MultiCameraResultName(result);
}

std::string ResultDetail(MultiCameraResult result, const MultiSendSummary& summary) {
    switch (result) {
        case MultiCameraResult::kAddressInUse:
            return "another host answers on the new address";
        case MultiCameraResult::kSkipped:
            return "its IP type takes no change";
        case MultiCameraResult::kNotSent:
            return summary.cancelled ? "cancelled" : "not sent after a web server failed";
        case MultiCameraResult::kCgiFailed:
            // A single failing run is held in the summary, so every camera with kCgiFailed shows
            // the same detail. Status 0 means no HTTP answer, so the access failure is named
            // instead.
            return summary.cgiFailureRun.status != 0
                       ? "HTTP status " + std::to_string(summary.cgiFailureRun.status)
                       : AccessFailureText(summary.cgiFailureRun.failure);
        case MultiCameraResult::kNotBack:
            return "did not come back with the new values";
        default:
            return "";
    }
}

// Builds one report row and verdict per camera in plan order from the found row, the wanted image
// and the result. The search list, which the send refreshed, supplies the address each changed
// camera now shows.
int Report(const std::vector<DeviceRow>& cameras, const MultiSetupSend& send,
           const MultiSendSummary& summary, const DeviceList& list, OutputFormat format,
           const CLangIni& lang) {
    std::map<std::string, ServerInfo> now;
    for (const DeviceRow& row : list.Snapshot()) {
        now.emplace(MacText(row.packet.info), row.packet.info);
    }
    std::vector<BatchRowReport> reports;
    std::vector<RowVerdict> verdicts;
    for (size_t i = 0; i < cameras.size(); ++i) {
        const ServerInfo& before = cameras[i].packet.info;
        const ServerInfo& wanted = send.Changes()[i].image;
        const MultiCameraResult result = summary.results[i];
        const bool changed = result == MultiCameraResult::kChanged;
        const std::string mac = MacText(before);
        // Only the low four bits are tested, so both 1 and 17 (0x11) count as DHCP.
        const bool dhcp = (wanted.ipType & 0x0F) == 1;
        BatchRowReport report{mac,
                              ShownIpText(before),
                              FieldText(before.model),
                              FieldText(wanted.serverName),
                              changed ? "OK" : "Fail",
                              ResultDetail(result, summary)};
        report.extra["result"] = ResultName(result);
        report.extra["newIp"] = changed && now.contains(mac) ? ShownIpText(now[mac])
                                : dhcp                       ? ""
                                                             : Ipv4ToText(wanted.ipAddress);
        reports.push_back(std::move(report));
        const bool notBack = result == MultiCameraResult::kNotBack;
        verdicts.push_back(
            {changed || notBack, result == MultiCameraResult::kPasswordRefused, notBack});
    }
    // Summary lines go to stderr, so stdout holds only the table, JSON or CSV.
    for (const SummaryLine& line : MultiSendSummaryLines(summary, send.Changes())) {
        std::fprintf(stderr, "%s\n",
                     FormatText(LanguageText(line.key, lang), line.arguments).c_str());
    }
    return PrintBatchResults(reports, verdicts, format);
}

struct BatchSettings {
    std::vector<PlanLine> plan;
    Credential shared;
    std::vector<std::string> interfaces;
    int passes = 0;
    bool ipv4Only = false;
    OutputFormat format = OutputFormat::Table;
};

std::optional<BatchSettings> ParseSettings(const CliArgs& args, const CLangIni& lang,
                                           std::string& error) {
    BatchSettings settings;
    const auto path = args.Value("--plan");
    if (!path) {
        error = "--plan FILE.csv is required";
        return std::nullopt;
    }
    // Each step runs only when the one before it succeeded, and error keeps the first failure:
    // format, then passes, then the plan file.
    const auto format = ParseOutputFormat(args, error);
    const auto passes = format ? ParsePassesOption(args, error) : std::nullopt;
    auto plan = passes ? ReadPlan(*path, error) : std::nullopt;
    if (!plan) {
        return std::nullopt;
    }
    // The same camera limit as the multi-camera dialog, with its message and the planned count.
    if (plan->size() > kMaxMultiCameras) {
        error = LanguageText(MessageKey("TooMuchSelected"), lang) + " (" +
                std::to_string(plan->size()) + " planned)";
        return std::nullopt;
    }
    settings.plan = std::move(*plan);
    // A missing --admin or --password becomes empty; plan cells may fill it per line, and
    // SaveMultiSetup then judges what is left.
    settings.shared = {args.Value("--admin").value_or(""), args.Value("--password").value_or("")};
    settings.interfaces = args.Values("--interface");
    settings.passes = *passes;
    settings.ipv4Only = args.Has("--ipv4");
    settings.format = *format;
    return settings;
}

// A web camera is sent a new port only from 443 up; the plan's other ports
// would otherwise vanish behind a "changed".
void NoteUnsentWebPorts(const std::vector<MultiSetupRow>& rows) {
    // Only cameras changed through their web server, whose planned port differs from the current
    // one and is below kMinCgiWebPort, get a note; the send itself goes on.
    for (const MultiSetupRow& row : rows) {
        const uint16_t planned = row.image.httpPort;
        if (ChangesByCgi(row.camera) && planned != row.camera.info.httpPort &&
            planned < kMinCgiWebPort) {
            std::fprintf(stderr,
                         "note: camera %s is changed through its web server, which takes a new "
                         "HTTP port only from %u up; it keeps port %u, not %u\n",
                         MacText(row.camera.info).c_str(), unsigned{kMinCgiWebPort},
                         unsigned{row.camera.info.httpPort}, unsigned{planned});
        }
    }
}

}  // namespace

// Order matters: the language is loaded before ParseSettings because the too-many-cameras message
// is taken from it. Everything is checked before anything is sent.
int RunSetNetworkBatchCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args =
        CliArgs::Parse(argv, {"--ipv4", "--json", "--csv", "--help"},
                       {"--plan", "--admin", "--password", "--interface", "--passes"}, error);
    const bool help = args && args->Has("--help");
    CLangIni lang;
    LoadCliLanguage(lang);
    const auto settings = args && !help ? ParseSettings(*args, lang, error) : std::nullopt;
    if (!settings) {
        return UsageExit(kCommand, kSetNetworkBatchUsage, help, error);
    }
    int status = 0;
    SearchProgress waiter(false);
    auto session = OpenKdspSession(settings->interfaces, settings->passes, waiter, status);
    if (!session) {
        return status;
    }
    std::fprintf(stderr, "searching...\n");
    // The full search must finish before FindPlanned reads the list.
    session->Search().StartFullSearch();
    session->Search().Wait();
    const auto cameras = FindPlanned(settings->plan, session->Rows());
    if (!cameras) {
        return kBatchNotFound;
    }
    if (RefuseWebMode8(settings->plan, *cameras)) {
        return kBatchRefused;
    }
    auto rows = PlannedRows(settings->plan, *cameras, settings->shared);
    // The grid's save rules run on all rows; a refusal names the first offending line and nothing
    // is sent.
    if (const auto refusal = SaveMultiSetup(rows)) {
        PrintSaveRefusal(*refusal, settings->plan, *cameras, lang);
        return kBatchRefused;
    }

    NoteUnsentWebPorts(rows);
    PhaseProgress progress;
    MultiSetupSend send(MultiSetupChanges(rows),
                        {session->Client(), session->Sockets(), session->Rows(), session->Search()},
                        progress);
    // The handler captures send by reference and is declared after it, so it is removed first.
    // While it lives, routed KDSP replies reach the send during Run.
    const RoutedHandlerScope replies(session->Client(), [&send](const KdspPacket& packet, size_t) {
        send.OnRoutedPacket(packet);
    });
    // The web part uses the send's cancellation token, so cancelling the send also stops web
    // requests.
    PlanCgi cgi(*cameras, settings->ipv4Only, send.Cancellation());
    IcmpAddressProbe probe;
    const MultiSendSummary summary = send.Run(probe, cgi);
    // The rows are read again after Run, so Report sees the cameras as the refresh found them.
    return Report(*cameras, send, summary, session->Rows(), settings->format, lang);
}

}  // namespace vistrel::cli
