#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/kdsp_session.h"
#include "discovery/device_row_format.h"
#include "discovery/device_search.h"
#include "netsetup/network_cgi.h"
#include "netsetup/network_setup.h"
#include "platform/network_adapters.h"

namespace vistrel::cli {

namespace {

const char* kSetNetworkUsage =
    "usage: vistrel-cli set-network --mac MAC --password P [--admin ID]\n"
    "         [--ip A --netmask M --gateway G --dns1 D --dns2 D] [--type static|dhcp]\n"
    "         [--name NAME] [--http-port N] [--no-save] [--ipv4] [--interface NAME]...\n";

enum Exit {
    kChanged = 0,
    kFailed = 1,
    kUsageError = 2,
    kNotFound = 5,
    kAddressInUse = 6,
    kWrongPassword = 7,
    kTimedOut = 8,
};

bool ParseAddress(const CliArgs& args, const char* name, uint32_t& out, std::string& error) {
    const auto text = args.Value(name);
    if (!text) {
        return true;
    }
    in_addr addr{};
    if (inet_pton(AF_INET, text->c_str(), &addr) != 1) {
        error = std::string(name) + " takes an IPv4 address";
        return false;
    }
    out = addr.s_addr;
    return true;
}

// The dialog's entries: the camera's current values, changed by the options.
std::optional<NetworkEntries> EntriesFrom(const CliArgs& args, const ServerInfo& camera,
                                          std::string& error) {
    NetworkEntries entries;
    entries.serverName = args.Value("--name").value_or(FieldText(camera.serverName));
    entries.httpPort = camera.httpPort;
    if (const auto port = args.Value("--http-port")) {
        entries.httpPort = std::atoi(port->c_str());
    }
    entries.ipType = camera.ipType == 1 ? 1 : 0;
    if (const auto type = args.Value("--type")) {
        if (*type != "static" && *type != "dhcp") {
            error = "--type is static or dhcp";
            return std::nullopt;
        }
        entries.ipType = *type == "dhcp" ? 1 : 0;
    }
    entries.ipAddress = camera.ipAddress;
    entries.netmask = camera.netmask;
    entries.gateway = camera.gateway;
    entries.dns1 = camera.dns1;
    entries.dns2 = camera.dns2;
    for (const auto& [name, field] :
         {std::pair{"--ip", &entries.ipAddress}, std::pair{"--netmask", &entries.netmask},
          std::pair{"--gateway", &entries.gateway}, std::pair{"--dns1", &entries.dns1},
          std::pair{"--dns2", &entries.dns2}}) {
        if (!ParseAddress(args, name, *field, error)) {
            return std::nullopt;
        }
    }
    entries.adminId = args.Value("--admin").value_or("");
    entries.password = args.Value("--password").value_or("");
    return entries;
}

std::optional<size_t> FindCamera(const DeviceList& rows, const std::string& mac) {
    const auto snapshot = rows.Snapshot();
    for (size_t i = 0; i < snapshot.size(); ++i) {
        if (MacText(snapshot[i].packet.info) == mac) {
            return i;
        }
    }
    return std::nullopt;
}

bool Reappeared(const ServerInfo& now, const ServerInfo& wanted) {
    return GetRowStatus(now) == RowStatus::Found && now.ipType == wanted.ipType &&
           (wanted.ipType == 1 || now.ipAddress == wanted.ipAddress) &&
           now.httpPort == wanted.httpPort &&
           FieldText(now.serverName) == FieldText(wanted.serverName);
}

}  // namespace

int RunSetNetworkCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args =
        CliArgs::Parse(argv, {"--no-save", "--ipv4", "--help"},
                       {"--mac", "--ip", "--netmask", "--gateway", "--dns1", "--dns2", "--type",
                        "--name", "--http-port", "--password", "--admin", "--interface"},
                       error);
    if (!args || args->Has("--help") || !args->Value("--mac") || !args->Value("--password")) {
        std::fprintf(stderr, "%s%s",
                     error.empty() ? "" : ("vistrel-cli set-network: " + error + "\n").c_str(),
                     kSetNetworkUsage);
        return args && args->Has("--help") ? 0 : kUsageError;
    }
    int status = 0;
    SearchProgress waiter(false);
    auto session = OpenKdspSession(args->Values("--interface"), waiter, status);
    if (!session) {
        return status;
    }
    DeviceSearch& search = session->Search();
    std::fprintf(stderr, "searching...\n");
    search.StartFullSearch();
    search.Wait();

    const std::string mac = *args->Value("--mac");
    const auto index = FindCamera(session->Rows(), mac);
    if (!index) {
        std::fprintf(stderr, "vistrel-cli set-network: no camera with MAC %s answered\n",
                     mac.c_str());
        return kNotFound;
    }
    const DeviceRow row = *session->Rows().Row(*index);
    auto entries = EntriesFrom(*args, row.packet.info, error);
    if (!entries) {
        std::fprintf(stderr, "vistrel-cli set-network: %s\n", error.c_str());
        return kUsageError;
    }
    NetworkChange change;
    change.row = row.packet;
    change.image = row.packet.info;
    if (const NetworkRefusal refusal = ApplyNetworkEntries(*entries, change.image);
        refusal != NetworkRefusal::None) {
        std::fprintf(stderr, "vistrel-cli set-network: refused: %s\n", RefusalKey(refusal));
        return kUsageError;
    }
    change.adminId = entries->adminId;
    change.password = entries->password;
    change.save = args->Has("--no-save") ? SaveOption::NotSaving : SaveOption::SaveConfiguration;
    change.tag = static_cast<uint16_t>(*index);

    IcmpAddressProbe probe;
    switch (CheckNewAddress(change, probe)) {
        case AddressCheck::InUse:
            std::fprintf(stderr, "vistrel-cli set-network: %s is already in use on the network\n",
                         Ipv4ToText(change.image.ipAddress).c_str());
            return kAddressInUse;
        case AddressCheck::Unavailable:
            std::fprintf(stderr,
                         "warning: cannot send ICMP echo requests here, so %s was not "
                         "checked for another host using it\n",
                         Ipv4ToText(change.image.ipAddress).c_str());
            break;
        case AddressCheck::NotNeeded:
        case AddressCheck::Free:
            break;
    }

    // A refused password comes back as a set reply: stop waiting for the camera then.
    std::atomic<bool> refused{false};
    session->Client().SetRoutedHandler([&](const KdspPacket& packet, size_t) {
        if (session->Rows().ApplySetReply(packet) && SameDeviceKey(packet.info, row.packet.info)) {
            refused = true;
            search.Cancel();
        }
    });
    const uint32_t requestId = DeviceSearch::RequestIdNow();
    std::mutex tlsLock;
    NetworkCgi cgi(tlsLock, {args->Has("--ipv4"), 5, std::chrono::milliseconds(500),
                             InterfaceNameOf(row.interfaceIndex)});
    const ChangeOutcome outcome = SendNetworkChange(change, session->Client(), session->Sockets(),
                                                    &cgi, requestId, search.Pending());
    switch (outcome) {
        case ChangeOutcome::SendFailed:
            std::fprintf(stderr, "vistrel-cli set-network: Failed to set server information\n");
            return kFailed;
        case ChangeOutcome::CgiFailed:
            std::fprintf(stderr,
                         "vistrel-cli set-network: the camera's web server refused the change "
                         "(wrong admin ID or password, or the camera is unreachable)\n");
            return kWrongPassword;
        case ChangeOutcome::ChangedByCgi:
            // Confirm it the same way: the camera must answer with its new values.
            search.Pending().Add(std::span<const uint8_t, kDeviceKeySize>(change.row.info.deviceKey,
                                                                          kDeviceKeySize));
            break;
        case ChangeOutcome::SentByKdsp:
            break;
    }
    std::fprintf(stderr, "waiting for the camera to come back...\n");
    search.StartRefreshSearch(requestId);
    search.Wait();
    session->Client().SetRoutedHandler(nullptr);
    if (refused) {
        std::fprintf(stderr, "vistrel-cli set-network: the camera refused the password\n");
        return kWrongPassword;
    }
    const auto now = session->Rows().Row(*index);
    if (waiter.outcome.pendingTimedOut || !now || !Reappeared(now->packet.info, change.image)) {
        std::fprintf(stderr, "vistrel-cli set-network: Some Server Editing is timeout\n");
        return kTimedOut;
    }
    std::printf("%s now at %s (%s), port %u, name \"%s\"\n", mac.c_str(),
                ShownIpText(now->packet.info).c_str(), IpTypeText(now->packet.info).c_str(),
                now->packet.info.httpPort, FieldText(now->packet.info.serverName).c_str());
    return kChanged;
}

}  // namespace vistrel::cli
