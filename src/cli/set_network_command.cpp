/*
 * Changes one camera's network settings from command-line options. The options are parsed and
 * checked before any search; then a full search finds the camera by MAC, and the options must fit
 * the camera's setup dialog. The options overwrite the camera's current values and pass the
 * network dialog's rules, then the wireless or host-AP dialog's rules, on a copy of its info
 * called the image. NetworkSetupSequence then checks the new address, sends by KDSP or through the
 * web server, and confirms with a refresh search. Each step that stops returns its own exit
 * status, matching the usage text.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/kdsp_session.h"
#include "discovery/device_row_format.h"
#include "discovery/device_search.h"
#include "frontend/refusal_text.h"
#include "netsetup/network_cgi.h"
#include "netsetup/network_rules.h"
#include "netsetup/network_setup_sequence.h"
#include "netsetup/wireless_settings.h"
#include "platform/network_adapters.h"
#include "platform/number_text.h"

namespace vistrel::cli {

namespace {

const char* kSetNetworkUsage =
    "usage: vistrel-cli set-network --mac MAC --password P [--admin ID]\n"
    "         [--ip A --netmask M --gateway G --dns1 D --dns2 D] [--type static|dhcp]\n"
    "         [--name NAME] [--http-port N] [--no-save] [--ipv4] [--interface NAME]...\n"
    "         [--passes N]\n"
    "       wireless cameras: [--essid E] [--auth open|shared|wpapsk|wpa2psk]\n"
    "         [--enc none|wep|tkip|aes] [--psk KEY] [--wep-length 64|128]\n"
    "         [--wep-format hex|ascii] [--wep-index 1-4] [--wep-key1..4 KEY]\n"
    "       host-AP cameras: [--ap-essid E] [--ap-auth open|wpa2psk] [--ap-password P]\n"
    "MAC as listed (0A1B2C000001) or as on labels (0a:1b:2c:00:00:01, 0A-1B-...).\n"
    "Searches, changes the camera by KDSP or by its web server, and waits until it\n"
    "answers with the new values. A wired camera in web mode 8 is changed by KDSP\n"
    "with its factory login, whatever --password and --admin say; a wireless one\n"
    "by its web server with them. --passes 1 to 5 (default 5): the\n"
    "full search's passes; fewer find the camera of a small network sooner.\n"
    "--gateway 0.0.0.0 leaves the camera without a gateway (a network without a router).\n"
    "Wireless options fit cameras with a wireless interface, host-AP options those\n"
    "that are their own access point; both go by KDSP only, so they are refused for\n"
    "a camera changed through its web server. --psk goes with tkip or aes, the WEP\n"
    "options with wep. A host-AP camera changed without the host-AP options is sent\n"
    "an empty ESSID and keeps its authentication, as the host-AP dialog does with\n"
    "\"HOST AP SETTING\" unchecked.\n"
    "Exit status: 0 changed, 1 the change could not be sent, 2 usage error or\n"
    "entries refused, 3 the KDSP client could not start, 4 no network interface\n"
    "with IPv4, 5 camera not found, 6 address already in use, 7 password or change\n"
    "refused, 8 the camera did not confirm the change or did not come back,\n"
    "9 the camera's web server could not be reached.\n";

// Statuses 3 and 4 are not listed here: OpenKdspSession reports them through its status argument.
enum Exit {
    kChanged = 0,
    kFailed = 1,
    kUsageError = 2,
    kNotFound = 5,
    kAddressInUse = 6,
    kRefused = 7,
    kNotConfirmed = 8,
    kUnreachable = 9,
};

// The options, checked before anything is sent.
struct SetNetworkOptions {
    std::string mac;
    std::optional<uint16_t> ipType;
    std::optional<std::string> name;
    std::optional<int> httpPort;
    // The order ip, netmask, gateway, dns1, dns2 is used by index: ParseAddresses reads the
    // netmask as entry 1, and EntriesFor pairs each entry with the camera field at the same index.
    std::pair<const char*, std::optional<uint32_t>> addresses[5] = {
        {"--ip", {}}, {"--netmask", {}}, {"--gateway", {}}, {"--dns1", {}}, {"--dns2", {}}};
    std::string adminId;
    std::string password;
    // Holds only the options given, with choice options already checked against kChoiceWords.
    std::map<std::string, std::string> wireless;  // option name -> value
    std::map<std::string, std::string> hostAp;
};

const char* const kWirelessOptions[] = {"--essid",      "--auth",       "--enc",       "--psk",
                                        "--wep-length", "--wep-format", "--wep-index", "--wep-key1",
                                        "--wep-key2",   "--wep-key3",   "--wep-key4"};
const char* const kHostApOptions[] = {"--ap-essid", "--ap-auth", "--ap-password"};

// Each choice option's words, in the order of the dialog's list.
const std::map<std::string, std::vector<std::string>> kChoiceWords = {
    {"--auth", {"open", "shared", "wpapsk", "wpa2psk"}},
    {"--enc", {"none", "wep", "tkip", "aes"}},
    {"--wep-length", {"64", "128"}},
    {"--wep-format", {"hex", "ascii"}},
    {"--wep-index", {"1", "2", "3", "4"}},
    {"--ap-auth", {"open", "wpa2psk"}},
};

// The position of value among option's words; none when it is not one.
std::optional<int> ChoiceOf(const std::string& option, const std::string& value) {
    // at() throws for an option that is not a choice option; callers pass only keys of
    // kChoiceWords. Example: ChoiceOf("--enc", "tkip") gives 2.
    const auto& words = kChoiceWords.at(option);
    const auto at = std::find(words.begin(), words.end(), value);
    if (at == words.end()) {
        return std::nullopt;
    }
    return static_cast<int>(at - words.begin());
}

bool GatherChoices(const CliArgs& args, std::span<const char* const> names,
                   std::map<std::string, std::string>& into, std::string& error) {
    for (const char* name : names) {
        const auto value = args.Value(name);
        if (!value) {
            continue;
        }
        // Free-text options such as --essid, --psk and the WEP keys are stored unchecked; a choice
        // option must be one of its words, and the first bad one ends the gathering.
        if (kChoiceWords.count(name) != 0 && !ChoiceOf(name, *value)) {
            error = std::string(name) + " takes one of:";
            for (const auto& word : kChoiceWords.at(name)) {
                error += " " + word;
            }
            return false;
        }
        into[name] = *value;
    }
    return true;
}

bool ParseAddresses(const CliArgs& args, SetNetworkOptions& options, std::string& error) {
    // The binding is a reference, so each parsed value is written into options.addresses.
    for (auto& [name, value] : options.addresses) {
        const auto text = args.Value(name);
        if (!text) {
            continue;
        }
        // An address not given keeps an empty value, which EntriesFor later fills from the camera.
        value = ParseDottedQuad(*text);
        if (!value) {
            error = std::string(name) +
                    " takes an IPv4 address: four numbers from 0 to 255 joined by dots, such as "
                    "192.168.0.10";
            return false;
        }
    }
    const auto& netmask = options.addresses[1].second;
    if (netmask && !IsUsableNetmask(*netmask)) {
        // A usage error before the search: no camera is reached with an unusable netmask.
        error =
            "--netmask takes 1 bits followed by 0 bits, with at least one of each, such as "
            "255.255.255.0";
        return false;
    }
    return true;
}

std::optional<SetNetworkOptions> ParseOptions(const CliArgs& args, std::string& error) {
    SetNetworkOptions options;
    const auto mac = args.Value("--mac");
    // Only their presence is required; an empty value passes here.
    if (!mac || !args.Value("--password")) {
        error = "--mac and --password are required";
        return std::nullopt;
    }
    const auto normalized = NormalizeMac(*mac);
    if (!normalized) {
        error = "--mac takes 12 hexadecimal digits, alone or in pairs separated by : or -";
        return std::nullopt;
    }
    options.mac = *normalized;
    if (const auto type = args.Value("--type")) {
        if (*type != "static" && *type != "dhcp") {
            error = "--type is static or dhcp";
            return std::nullopt;
        }
        // 1 stands for DHCP and 0 for static, the values EntriesFor and the network rules use.
        options.ipType = *type == "dhcp" ? 1 : 0;
    }
    if (const auto port = args.Value("--http-port")) {
        // The camera's own range check follows with the dialog's message.
        const auto number = ParseInteger(*port, 0, kMaxHttpPort);
        if (!number) {
            error = "--http-port takes a port number from 80 to 65535";
            return std::nullopt;
        }
        options.httpPort = static_cast<int>(*number);
    }
    if (!ParseAddresses(args, options, error)) {
        return std::nullopt;
    }
    if (!GatherChoices(args, kWirelessOptions, options.wireless, error) ||
        !GatherChoices(args, kHostApOptions, options.hostAp, error)) {
        return std::nullopt;
    }
    // A camera has one setup dialog, so both kinds together can never fit.
    if (!options.wireless.empty() && !options.hostAp.empty()) {
        error = "wireless and host-AP options do not go together: a camera has one or the other";
        return std::nullopt;
    }
    options.name = args.Value("--name");
    options.adminId = args.Value("--admin").value_or("");
    // Present, as checked at the top.
    options.password = *args.Value("--password");
    return options;
}

// The dialog's entries: the camera's current values, changed by the options.
NetworkEntries EntriesFor(const SetNetworkOptions& options, const ServerInfo& camera) {
    NetworkEntries entries;
    entries.serverName = options.name.value_or(FieldText(camera.serverName));
    entries.httpPort = options.httpPort.value_or(camera.httpPort);
    // 17 is DHCP "with AP".
    entries.ipType = options.ipType.value_or(camera.ipType == 1 || camera.ipType == 17 ? 1 : 0);
    uint32_t* fields[5] = {&entries.ipAddress, &entries.netmask, &entries.gateway, &entries.dns1,
                           &entries.dns2};
    const uint32_t current[5] = {camera.ipAddress, camera.netmask, camera.gateway, camera.dns1,
                                 camera.dns2};
    // Each address not given keeps the camera's current value.
    for (size_t i = 0; i < 5; ++i) {
        *fields[i] = options.addresses[i].second.value_or(current[i]);
    }
    entries.adminId = options.adminId;
    entries.password = options.password;
    return entries;
}

// Why the wireless or host-AP options do not fit the camera; empty when they do.
std::string OptionsMisfit(const SetNetworkOptions& options, const KdspPacket& row) {
    // The checks go from the most specific to the most general: wireless options on a non-wireless
    // camera, host-AP options on a camera that is not an access point, then any of either where
    // the dialog cannot edit wireless settings.
    const SetupDialog dialog = ChooseSetupDialog(row);
    const std::string camera = "camera " + MacText(row.info);
    if (!options.wireless.empty() && dialog != SetupDialog::Wireless) {
        return camera + (dialog == SetupDialog::HostAp
                             ? " is its own access point: use the host-AP options"
                             : " has no wireless interface and takes no "
                               "wireless options");
    }
    if (!options.hostAp.empty() && dialog != SetupDialog::HostAp) {
        return camera + " is not its own access point and takes no host-AP options";
    }
    // The web server's network page has no wireless fields.
    const bool anyWireless = !options.wireless.empty() || !options.hostAp.empty();
    if (anyWireless && !WirelessSettingsEditable(row, dialog)) {
        return camera +
               " is changed through its web server, which takes no wireless settings; "
               "nothing was sent";
    }
    return {};
}

std::optional<std::string> OptionValue(const std::map<std::string, std::string>& options,
                                       const char* name) {
    const auto at = options.find(name);
    // Copies the value out, so the result does not depend on the map.
    return at == options.end() ? std::nullopt : std::optional<std::string>(at->second);
}

// Types the wireless options into the dialog as an installer would, rules
// included; what cannot be typed there is a usage error.
std::string TypeWirelessOptions(const std::map<std::string, std::string>& options,
                                WirelessDialogState& state) {
    // Order matters: the authentication rule sets which encryptions are enabled, and the
    // encryption rule sets whether the PSK and WEP controls are. Each option is therefore checked
    // against the state the one before it left.
    if (const auto auth = OptionValue(options, "--auth")) {
        // The dereference relies on GatherChoices having accepted only listed words.
        state.auth = static_cast<WirelessAuth>(*ChoiceOf("--auth", *auth));
        ApplyAuthenticationRule(state);
    }
    if (const auto enc = OptionValue(options, "--enc")) {
        const auto chosen = static_cast<WirelessEnc>(*ChoiceOf("--enc", *enc));
        // Indexed by the --enc word's position, so this array follows the none, wep, tkip, aes
        // order of kChoiceWords.
        const bool enabled[] = {state.enabled.encNone, state.enabled.encWep, state.enabled.encTkip,
                                state.enabled.encAes};
        if (!enabled[static_cast<int>(chosen)]) {
            return "--enc " + *enc +
                   " does not go with the authentication: open and shared take none or wep, "
                   "wpapsk and wpa2psk take tkip or aes";
        }
        state.enc = chosen;
        ApplyEncryptionRule(state);
    }
    if (const auto psk = OptionValue(options, "--psk")) {
        if (!state.enabled.psk) {
            return "--psk goes with --enc tkip or aes";
        }
        state.psk = *psk;
    }
    // rfind at position 0 is a prefix test: any option whose name starts with --wep- counts.
    const bool anyWep = std::any_of(options.begin(), options.end(), [](const auto& option) {
        return option.first.rfind("--wep-", 0) == 0;
    });
    if (anyWep && !state.enabled.wepControls) {
        return "the WEP options go with --enc wep";
    }
    if (const auto length = OptionValue(options, "--wep-length")) {
        state.keyLength = static_cast<WepKeyLength>(*ChoiceOf("--wep-length", *length));
    }
    if (const auto format = OptionValue(options, "--wep-format")) {
        state.keyFormat = static_cast<WepKeyFormat>(*ChoiceOf("--wep-format", *format));
    }
    if (const auto index = OptionValue(options, "--wep-index")) {
        // The words start at 1 while positions start at 0: "3" sits at position 2 and gives key
        // index 3.
        state.keyIndex = *ChoiceOf("--wep-index", *index) + 1;
    }
    for (size_t i = 0; i < kWepKeyCount; ++i) {
        const std::string name = "--wep-key" + std::to_string(i + 1);
        if (const auto key = OptionValue(options, name.c_str())) {
            state.keys[i] = *key;
        }
    }
    // Set last, and with no rule to pass, so an ESSID is taken with any authentication.
    if (const auto essid = OptionValue(options, "--essid")) {
        state.essid = *essid;
    }
    return {};
}

HostApDialogState HostApFromOptions(const std::map<std::string, std::string>& options,
                                    const ServerInfo& camera, uint16_t ipType) {
    // Starts from the dialog as opened on the camera, so an unset --ap-auth keeps the camera's
    // authentication.
    HostApDialogState state = OpenHostApDialog(camera);
    state.ipType = ipType;
    // Only when some host-AP option was given; otherwise the ESSID stays empty, as with the
    // setting unchecked in the dialog.
    state.hostApSetting = !options.empty();
    state.essid = OptionValue(options, "--ap-essid").value_or("");
    state.password = OptionValue(options, "--ap-password").value_or("");
    // The confirmation is the same text, so the dialog's password match always holds.
    state.confirmation = state.password;
    if (const auto auth = OptionValue(options, "--ap-auth")) {
        // Position 0 is open; the only other word is wpa2psk.
        state.auth = *ChoiceOf("--ap-auth", *auth) == 0 ? HostApAuth::Open : HostApAuth::Wpa2Psk;
    }
    return state;
}

struct WirelessOutcome {
    // Non-empty when the options cannot be typed into the dialog: a usage error, not a rule
    // refusal.
    std::string usage;  // options the dialog cannot take
    WirelessRefusal refusal = WirelessRefusal::None;
};

// The wireless or host-AP dialog's part of OK on image, which holds the
// accepted common entries. Without wireless options a wireless camera keeps
// its wireless settings as they are, and its "with AP".
WirelessOutcome ApplyDialogOptions(const SetNetworkOptions& options, const KdspPacket& row,
                                   ServerInfo& image) {
    // The plain network dialog adds nothing; host-AP applies its entries at once; wireless goes on
    // below.
    switch (ChooseSetupDialog(row)) {
        case SetupDialog::Network:
            return {};
        case SetupDialog::HostAp:
            return {{},
                    ApplyHostApEntries(HostApFromOptions(options.hostAp, row.info, image.ipType),
                                       image)};
        case SetupDialog::Wireless:
            break;
    }
    WirelessDialogState state = OpenWirelessDialog(row.info);
    state.ipType = image.ipType;
    if (options.wireless.empty()) {
        // Without wireless options the chosen IP type is recombined with the camera's own "with
        // AP" flag.
        image.ipType = WirelessIpType(state.ipType, state.withAp);
        return {};
    }
    // The camera's own ESSID, not the "None" shown for a missing one.
    state.essid = FieldText(row.info.essid);
    if (std::string usage = TypeWirelessOptions(options.wireless, state); !usage.empty()) {
        return {std::move(usage), WirelessRefusal::None};
    }
    return {{}, ApplyWirelessEntries(state, image)};
}

std::string WirelessRefusalText(WirelessRefusal refusal, const CLangIni& lang) {
    const TextKey key = WirelessRefusalKey(refusal);
    const std::string text = lang.GetText(std::string(key.section), std::string(key.key));
    // When the language file has no text, the key's own name is shown instead.
    return text.empty() ? std::string(key.key) : text;
}

std::optional<size_t> FindCamera(const DeviceList& rows, const std::string& mac) {
    // The index is in the snapshot's order; it is used again with Row() after the refresh search
    // and as the change's tag.
    const auto snapshot = rows.Snapshot();
    for (size_t i = 0; i < snapshot.size(); ++i) {
        if (MacText(snapshot[i].packet.info) == mac) {
            return i;
        }
    }
    return std::nullopt;
}

bool Reappeared(const ServerInfo& now, const ServerInfo& wanted) {
    // Under DHCP the address is not compared, since the camera picks it; the type, HTTP port and
    // name must still match. Example: wanted type 17 with a new name is confirmed at any address
    // once the name shows.
    const bool dhcp = wanted.ipType == 1 || wanted.ipType == 17;
    return GetRowStatus(now) == RowStatus::Found && now.ipType == wanted.ipType &&
           (dhcp || now.ipAddress == wanted.ipAddress) && now.httpPort == wanted.httpPort &&
           FieldText(now.serverName) == FieldText(wanted.serverName);
}

void Fail(const std::string& message) {
    std::fprintf(stderr, "vistrel-cli set-network: %s\n", message.c_str());
}

std::string RefusalReason(const CgiRun& cgi) {
    // Status 0 means the web server gave no HTTP answer, so the access failure is named.
    if (cgi.status == 0) {
        return AccessFailureText(cgi.failure);
    }
    const std::string status = "HTTP status " + std::to_string(cgi.status);
    return cgi.status == 401 ? status + ": wrong admin ID or password" : status;
}

// The exit status of a send that did not end in a change to confirm; none
// when the camera took the change.
std::optional<int> ReportSend(const SetupReport& report, NetworkSetupSequence& sequence) {
    const std::string address = ShownIpText(sequence.Change().row.info);
    switch (report.outcome) {
        case ChangeOutcome::ChangedByCgi:
            return std::nullopt;
        case ChangeOutcome::SentByKdsp:
            // A KDSP send is only confirmed by the camera's reply; a web-server change needs no
            // further wait.
            switch (sequence.AwaitSetReply()) {
                case SetReply::kAccepted:
                    return std::nullopt;
                case SetReply::kRefused:
                    Fail("the camera refused the password");
                    return kRefused;
                case SetReply::kNone:
                    Fail("the camera did not answer the set request");
                    return kNotConfirmed;
            }
            // Reached only for a reply value outside the three listed.
            return kNotConfirmed;
        case ChangeOutcome::PasswordRefused:
            Fail("the camera's web server refused the change (" + RefusalReason(report.cgi) + ")");
            return kRefused;
        case ChangeOutcome::WebServerUnreachable:
            Fail("the web server of the camera at " + address + " could not be reached (" +
                 AccessFailureText(report.cgi.failure) + "); nothing was changed");
            return kUnreachable;
        case ChangeOutcome::AddressInUse:
            // No message here: CheckAddress ran before the send and ReportAddressCheck already
            // named the address.
            return kAddressInUse;
        case ChangeOutcome::SendFailed:
        case ChangeOutcome::Cancelled:
            break;
    }
    Fail("Failed to set server information");
    return kFailed;
}

int ReportAddressCheck(AddressCheck check, const ServerInfo& image) {
    const std::string address = Ipv4ToText(image.ipAddress);
    // InUse stops the command. Unavailable only warns and lets the send go on, since no ICMP check
    // could be made.
    if (check == AddressCheck::InUse) {
        Fail(address + " is already in use on the network");
        return kAddressInUse;
    }
    if (check == AddressCheck::Unavailable) {
        std::fprintf(stderr,
                     "warning: cannot send ICMP echo requests here, so %s was not "
                     "checked for another host using it\n",
                     address.c_str());
    }
    return kChanged;
}

int Confirm(KdspSession& session, NetworkSetupSequence& sequence, const SearchProgress& waiter,
            size_t index) {
    std::fprintf(stderr, "waiting for the camera to come back...\n");
    // The refresh search must start, or nothing can show the camera back.
    if (!sequence.StartConfirmation()) {
        Fail("the refresh search could not start");
        return kNotConfirmed;
    }
    session.Search().Wait();
    const auto now = session.Rows().Row(index);
    // The camera counts as back only when the refresh finished without timing out, the row at the
    // same index exists, and it shows the wanted values.
    if (waiter.outcome.pendingTimedOut || !now ||
        !Reappeared(now->packet.info, sequence.Change().image)) {
        Fail("Some Server Editing is timeout");
        return kNotConfirmed;
    }
    const ServerInfo& info = now->packet.info;
    std::printf("%s now at %s (%s), port %u, name \"%s\"\n", MacText(info).c_str(),
                ShownIpText(info).c_str(), IpTypeText(info).c_str(), info.httpPort,
                FieldText(info.serverName).c_str());
    return kChanged;
}

}  // namespace

int RunSetNetworkCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(
        argv, {"--no-save", "--ipv4", "--help"},
        {"--mac",        "--ip",        "--netmask",    "--gateway",  "--dns1",     "--dns2",
         "--type",       "--name",      "--http-port",  "--password", "--admin",    "--interface",
         "--passes",     "--essid",     "--auth",       "--enc",      "--psk",      "--wep-length",
         "--wep-format", "--wep-index", "--wep-key1",   "--wep-key2", "--wep-key3", "--wep-key4",
         "--ap-essid",   "--ap-auth",   "--ap-password"},
        error);
    const bool help = args && args->Has("--help");
    // Options are checked first and passes only after them, so one !passes test covers help, parse
    // errors and bad options, with error holding the first message.
    const auto options = args && !help ? ParseOptions(*args, error) : std::nullopt;
    const auto passes = options ? ParsePassesOption(*args, error) : std::nullopt;
    if (!passes) {
        return UsageExit("set-network", kSetNetworkUsage, help, error);
    }
    CLangIni lang;
    LoadCliLanguage(lang);
    int status = 0;
    SearchProgress waiter(false);
    auto session = OpenKdspSession(args->Values("--interface"), *passes, waiter, status);
    if (!session) {
        return status;
    }
    DeviceSearch& search = session->Search();
    std::fprintf(stderr, "searching...\n");
    search.StartFullSearch();
    search.Wait();

    const auto index = FindCamera(session->Rows(), options->mac);
    if (!index) {
        Fail("no camera with MAC " + options->mac + " answered");
        return kNotFound;
    }
    // A copy, so later searches that update the list leave the camera as it was found.
    const DeviceRow row = *session->Rows().Row(*index);
    if (const std::string misfit = OptionsMisfit(*options, row.packet); !misfit.empty()) {
        Fail(misfit);
        return kUsageError;
    }
    const SetupDialog dialog = ChooseSetupDialog(row.packet);
    // This note is printed for the plain network dialog only; wireless cameras in web mode 8 go
    // through their web server with the given login.
    if (row.packet.info.webMode == 8 && dialog == SetupDialog::Network) {
        // The rules put the factory login in place of what was given: say so.
        std::fprintf(stderr,
                     "note: camera %s is in web mode 8 and is changed with its factory login "
                     "(admin ID \"%s\" and the factory password), not with --password%s\n",
                     options->mac.c_str(), kFactoryAdminId,
                     args->Value("--admin") ? " and --admin" : "");
    }
    NetworkEntries entries = EntriesFor(*options, row.packet.info);
    entries.dialog = dialog;
    NetworkChange change;
    change.row = row.packet;
    change.dialog = dialog;
    // The image starts as the camera's current info; the network rules write the accepted entries
    // into it or refuse without sending.
    change.image = row.packet.info;
    if (const NetworkRefusal refusal = ApplyNetworkEntries(entries, change.image);
        refusal != NetworkRefusal::None) {
        Fail("refused: " + NetworkRefusalText(refusal, lang));
        return kUsageError;
    }
    // Runs after the network entries because the wireless and host-AP rules start from the image's
    // IP type those entries set.
    if (const auto wireless = ApplyDialogOptions(*options, row.packet, change.image);
        !wireless.usage.empty() || wireless.refusal != WirelessRefusal::None) {
        Fail(wireless.usage.empty() ? "refused: " + WirelessRefusalText(wireless.refusal, lang)
                                    : wireless.usage);
        return kUsageError;
    }
    change.adminId = entries.adminId;
    change.password = entries.password;
    change.save = args->Has("--no-save") ? SaveOption::NotSaving : SaveOption::SaveConfiguration;
    // The row's index in the search list becomes the change's tag.
    change.tag = static_cast<uint16_t>(*index);

    NetworkSetupSequence sequence(change,
                                  {session->Client(), session->Sockets(), session->Rows(), search});
    IcmpAddressProbe probe;
    // The address check runs before the reply handler and the send; any status other than kChanged
    // stops here.
    if (const int checked = ReportAddressCheck(sequence.CheckAddress(probe), change.image);
        checked != kChanged) {
        return checked;
    }
    // Registered only now, so routed KDSP replies reach the sequence during the send and the
    // confirmation; the scope ends with the function.
    const RoutedHandlerScope replies(
        session->Client(),
        [&sequence](const KdspPacket& packet, size_t) { sequence.OnRoutedPacket(packet); });
    std::mutex tlsLock;
    // Same settings as the batch's PlanCgi, except 500 ms where the batch passes 0 to skip its
    // pause after a port change; the sequence's token lets a cancel stop the web requests.
    NetworkCgi cgi(tlsLock, {args->Has("--ipv4"), 5, std::chrono::milliseconds(500),
                             InterfaceNameOf(row.interfaceIndex), &sequence.Cancellation()});
    if (const auto failed = ReportSend(sequence.Send(cgi), sequence)) {
        return *failed;
    }
    // Only a send that needs no other exit status reaches the confirmation.
    return Confirm(*session, sequence, waiter, *index);
}

}  // namespace vistrel::cli
