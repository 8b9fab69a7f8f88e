/*
 * Runs the auto-assign command: it picks one local IPv4 network, probes that network's addresses
 * by ICMP on a second thread while a KDSP search lists the cameras, then plans one free address
 * per selected camera. With --dry-run it prints the plan; otherwise it sends the addresses, may
 * wait for a refresh search, and judges each camera by whether it came back at its new address.
 * Each camera becomes a report row with "from", "to" and "result" fields plus a verdict, and
 * PrintBatchResults gives the exit status. Every earlier refusal returns its own exit code before
 * anything goes to a camera.
 */
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/batch_run.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/kdsp_session.h"
#include "discovery/device_row_format.h"
#include "netsetup/auto_assign.h"
#include "netsetup/network_cgi.h"
#include "platform/network_adapters.h"

namespace vistrel::cli {

namespace {

constexpr const char* kCommand = "auto-assign";

std::string AutoAssignUsage() {
    return std::string(
               "usage: vistrel-cli auto-assign (--mac MAC... | --all) [--network A.B.C.D/P]\n"
               "         [--admin ID] --password P [--credentials FILE] [--dry-run] [--ipv4]\n"
               "         [--interface NAME]... [--passes N] [--json | --csv]\n"
               "Gives the selected cameras free addresses of one local network: every address\n"
               "of the network is pinged at once while the search runs (free after three\n"
               "unanswered echoes, about 5 s), then the free ones go to the cameras from the\n"
               "top down, in list order, as static addresses with the network's mask, the\n"
               "default gateway (when it is in that network) and the name servers; each\n"
               "camera keeps them after a restart.\n"
               "--network picks one of the station's networks by its id or the station's\n"
               "address, with the prefix length (192.168.1.0/24); it is needed when the\n"
               "station has several. A network larger than /21 offers its top 2046 addresses.\n"
               "--dry-run finds the addresses and sends nothing. One camera in web mode 2 or\n"
               "4 is changed by its web server; several go by KDSP. The JSON keys \"from\",\n"
               "\"to\" and \"result\" (planned, assigned, notBack, passwordRefused, sendFailed,\n"
               "cgiFailed, unreachable) tell each camera's run.\n") +
           kBatchSelectionHelp + kBatchExitHelp +
           ",\n8 every camera was sent its address but not every one came back with it,\n"
           "9 fewer free addresses than cameras (nothing sent), 10 ICMP echo requests\n"
           "cannot be sent here (nothing sent).\n";
}

// 9 and 10 are the codes AutoAssignUsage appends after kBatchExitHelp; these sit beside the shared
// batch codes.
enum AutoAssignExit : int {
    kNoInterface = 4,
    kNotEnoughAddresses = 9,
    kIcmpUnavailable = 10,
};

void Fail(const std::string& message) {
    std::fprintf(stderr, "vistrel-cli %s: %s\n", kCommand, message.c_str());
}

// One indented line per network: its SubnetText, then the station's address and adapter name in
// parentheses.
std::string ChoicesText(const std::vector<LocalSubnet>& choices) {
    std::string text;
    for (const LocalSubnet& choice : choices) {
        text += "\n  " + SubnetText(choice) + " (" + Ipv4ToText(choice.address) + " on " +
                choice.adapter + ")";
    }
    return text;
}

// The network the addresses come from; prints why and sets exitStatus when
// there is none to choose or the choice is unclear.
std::optional<LocalSubnet> ChooseNetwork(const std::optional<std::string>& option,
                                         int& exitStatus) {
    const auto choices = LocalSubnets(ReadLocalNetwork());
    if (choices.empty()) {
        Fail("no wired network interface with an IPv4 address");
        exitStatus = kNoInterface;
        return std::nullopt;
    }
    // A --network value that matches none of the station's networks is refused and the choices are
    // listed, rather than falling back to some network.
    if (option) {
        if (const auto index = FindSubnet(choices, *option)) {
            return choices[*index];
        }
        Fail("--network " + *option +
             " is none of this station's networks:" + ChoicesText(choices));
        exitStatus = kBatchRefused;
        return std::nullopt;
    }
    // With no --network, a single network is taken as is; with two or more the command refuses and
    // lists them instead of picking one.
    if (choices.size() > 1) {
        Fail("the station is on several networks; choose one with --network:" +
             ChoicesText(choices));
        exitStatus = kBatchRefused;
        return std::nullopt;
    }
    return choices.front();
}

int IcmpUnavailableExit() {
    Fail(
        "ICMP echo requests cannot be sent here, so no address can be proved free; "
        "nothing was sent");
    return kIcmpUnavailable;
}

// Only a Ready plan returns kBatchSucceeded; the caller goes on only when this returns 0, and
// every other status prints why and stops the command.
int ReportPlan(const AssignmentPlan& plan, size_t cameras, const LocalSubnet& subnet) {
    switch (plan.status) {
        case PlanStatus::Ready:
            return kBatchSucceeded;
        case PlanStatus::NotEnough:
            // With 2 free, 252 answered, 254 candidates and 5 cameras this prints "2 free
            // addresses in <subnet> (252 of 254 in use) for 5 cameras; nothing was sent".
            Fail(std::to_string(plan.free) + " free addresses in " + SubnetText(subnet) + " (" +
                 std::to_string(plan.answered) + " of " + std::to_string(plan.candidates) +
                 " in use) for " + std::to_string(cameras) + " cameras; nothing was sent");
            return kNotEnoughAddresses;
        case PlanStatus::IcmpUnavailable:
            return IcmpUnavailableExit();
        case PlanStatus::Cancelled:
            break;
    }
    Fail("cancelled; nothing was sent");
    return kBatchSomeFailed;
}

// What became of one camera once the refresh search has ended.
struct CameraResult {
    const char* result;
    RowVerdict verdict;
};

// Only a change sent by KDSP or made by the CGI goes on to the later checks; a CGI password
// refusal sets the verdict's second flag only on HTTP 401.
CameraResult ResultOf(const AssignReport& report, bool refused,
                      const std::optional<DeviceRow>& now) {
    switch (report.outcome) {
        case ChangeOutcome::SentByKdsp:
        case ChangeOutcome::ChangedByCgi:
            break;
        case ChangeOutcome::PasswordRefused:
            return {"cgiFailed", {false, report.cgi.status == 401, false}};
        case ChangeOutcome::WebServerUnreachable:
            return {"unreachable", {}};
        default:
            return {"sendFailed", {}};
    }
    // A change that was sent still counts as passwordRefused when the sequence recorded a refusal
    // for this camera.
    if (refused) {
        return {"passwordRefused", {false, true, false}};
    }
    // The camera is back only if the refresh found it with Found status at exactly the address it
    // was sent; a camera still listed at its old address is notBack.
    const bool back = now && GetRowStatus(now->packet.info) == RowStatus::Found &&
                      now->packet.info.ipAddress == report.address;
    return back ? CameraResult{"assigned", {true, false, false}}
                : CameraResult{"notBack", {true, false, true}};
}

// Only "assigned" and "planned" show OK in the status cell; an address of 0 leaves "to" empty.
BatchRowReport RowReport(const SelectedCamera& camera, const char* result, uint32_t to,
                         const CLangIni& lang) {
    RowResult row;
    row.statusKey =
        std::string(result) == "assigned" || std::string(result) == "planned" ? "OK" : "Fail";
    BatchRowReport report = ReportRow(camera.row, row, lang);
    report.extra["from"] = ShownIpText(camera.row.packet.info);
    report.extra["to"] = to == 0 ? "" : Ipv4ToText(to);
    report.extra["result"] = result;
    return report;
}

// The cameras' rows are found again by key: the refresh search updates them in place.
std::optional<DeviceRow> RowNow(DeviceList& rows, const ServerInfo& camera) {
    // Rows are taken afresh on each call, so the result reflects the refresh search's updates; the
    // first key match wins.
    for (const DeviceRow& row : rows.Snapshot()) {
        if (SameDeviceKey(row.packet.info, camera)) {
            return row;
        }
    }
    return std::nullopt;
}

// listIndex is the camera's position in the full listed snapshot, kept in selection order; a
// camera absent from it gets listed.size().
std::vector<AssignedCamera> AssignedCameras(const std::vector<SelectedCamera>& cameras,
                                            const std::vector<DeviceRow>& listed) {
    std::vector<AssignedCamera> assigned;
    for (const SelectedCamera& camera : cameras) {
        size_t listIndex = 0;
        while (listIndex < listed.size() &&
               !SameDeviceKey(listed[listIndex].packet.info, camera.row.packet.info)) {
            ++listIndex;
        }
        assigned.push_back({camera.row.packet, listIndex, camera.credential.adminId,
                            camera.credential.password, std::nullopt});
    }
    return assigned;
}

}  // namespace

int RunAutoAssignCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(argv, BatchFlags({"--dry-run"}),
                                     BatchValuedOptions({"--password", "--network"}), error);
    const bool help = args && args->Has("--help");
    const auto options = args && !help
                             ? ParseBatchOptions(*args, PasswordOption{"--password"}, error)
                             : std::nullopt;
    if (!options) {
        return UsageExit(kCommand, AutoAssignUsage().c_str(), help, error);
    }
    int status = 0;
    // The network is chosen before any socket or search opens, so a bad --network costs nothing.
    const auto subnet = ChooseNetwork(args->Value("--network"), status);
    if (!subnet) {
        return status;
    }
    IcmpAddressSweep sweep;
    // ICMP is checked before the search, so a station that cannot ping stops with nothing sent and
    // no search run.
    if (!sweep.Ready()) {
        return IcmpUnavailableExit();
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    SearchProgress progress(isatty(fileno(stderr)) != 0);
    auto session = OpenKdspSession(options->interfaces, options->passes, progress, status);
    if (!session) {
        return status;
    }
    // The sweep needs no camera: it probes the network while the search runs.
    AutoAssignSequence sequence(
        {session->Client(), session->Sockets(), session->Rows(), session->Search()});
    std::fprintf(stderr, "searching, and probing the addresses of %s...\n",
                 SubnetText(*subnet).c_str());
    // sweeping is declared after sequence, so on any early return the jthread's destructor joins
    // the sweep while sequence still exists; on a refused selection Cancel is called first.
    std::jthread sweeping([&] { sequence.SweepSubnet(*subnet, sweep); });
    session->Search().StartFullSearch();
    session->Search().Wait();
    const auto listed = session->Rows().Snapshot();
    const Selection selection = SelectCameras(listed, *options, lang);
    if (selection.refusal != 0) {
        sequence.Cancel();
        Fail(selection.error);
        return selection.refusal;
    }
    const auto& cameras = selection.cameras;
    // The plan needs the sweep's results, so it is joined only here, after the search and
    // selection, letting probing overlap the search.
    sweeping.join();
    const AssignmentPlan plan = sequence.PlanFor(AssignedCameras(cameras, listed));
    std::fprintf(stderr, "%zu of %zu cameras selected; %zu of %zu addresses free\n", cameras.size(),
                 listed.size(), plan.free, plan.candidates);
    if (const int refused = ReportPlan(plan, cameras.size(), *subnet); refused != 0) {
        return refused;
    }
    std::vector<BatchRowReport> reports;
    std::vector<RowVerdict> verdicts;
    if (args->Has("--dry-run")) {
        // The planned addresses are indexed like cameras: camera i is listed with
        // plan.addresses[i].
        for (size_t i = 0; i < cameras.size(); ++i) {
            reports.push_back(RowReport(cameras[i], "planned", plan.addresses[i], lang));
            verdicts.push_back({true, false, false});
        }
        return PrintBatchResults(reports, verdicts, options->format);
    }
    // While this scope lives, routed KDSP packets are handed to the sequence, covering Send and
    // the confirmation wait.
    const RoutedHandlerScope replies(
        session->Client(),
        [&sequence](const KdspPacket& packet, size_t) { sequence.OnRoutedPacket(packet); });
    std::mutex tlsLock;
    // Every CGI request goes through the interface of the first selected camera, and the
    // sequence's cancellation token is passed in.
    NetworkCgi cgi(tlsLock,
                   {options->ipv4Only, 5, std::chrono::milliseconds(1),
                    InterfaceNameOf(cameras.front().row.interfaceIndex), &sequence.Cancellation()});
    const auto sent = sequence.Send(AssignedNetworkFor(*subnet, ReadLocalNetwork()), cgi);
    // The refresh search is waited for only when StartConfirmation returns true; otherwise the
    // cameras are judged on the rows as they are.
    if (sequence.StartConfirmation()) {
        std::fprintf(stderr, "waiting for the cameras to come back...\n");
        session->Search().Wait();
    }
    // sent and PasswordRefused are indexed like cameras, so row i pairs each camera with its own
    // send report.
    for (size_t i = 0; i < cameras.size(); ++i) {
        const auto now = RowNow(session->Rows(), cameras[i].row.packet.info);
        const CameraResult result = ResultOf(sent[i], sequence.PasswordRefused(i), now);
        reports.push_back(RowReport(cameras[i], result.result, sent[i].address, lang));
        verdicts.push_back(result.verdict);
    }
    return PrintBatchResults(reports, verdicts, options->format);
}

}  // namespace vistrel::cli
