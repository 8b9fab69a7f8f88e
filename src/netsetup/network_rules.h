#pragma once

// The checks of the network setup dialog, in their order, as plain functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "discovery/kdsp_packet.h"

namespace vistrel {

inline constexpr size_t kMaxServerName = 21;
inline constexpr int kMinHttpPort = 80;
inline constexpr int kMaxHttpPort = 65535;
inline constexpr const char* kFactoryPassword = "qzkv";
inline constexpr const char* kFactoryAdminId = "root";

enum class SaveOption { SaveConfiguration = 0, NotSaving = 1, SaveNetworkOnly = 2 };

// The dialog a camera's change is made in; each has its own credential rules.
enum class SetupDialog { Network, Wireless, HostAp };

// The IP types of a wireless camera that also reaches an access point.
inline constexpr uint16_t kStaticWithAp = 16;
inline constexpr uint16_t kDhcpWithAp = 17;
// DHCP, with or without the wireless "with AP" form.
bool IsDhcpType(uint16_t ipType);

struct NetworkEntries {
    std::string serverName;
    int httpPort = 80;
    uint16_t ipType = 0;  // 0 static, 1 DHCP
    bool networkOption = true;
    uint32_t ipAddress = 0;  // network order
    uint32_t netmask = 0;
    uint32_t gateway = 0;
    uint32_t dns1 = 0;
    uint32_t dns2 = 0;
    std::string adminId;
    std::string password;
    SetupDialog dialog = SetupDialog::Network;
};

// Why Set was refused; the message key of section "Message" is the name.
enum class NetworkRefusal {
    None,
    ServerNameTooLong,  // "Enter no more than %1 characters."
    HttpPortRange,      // "Enter an integer between %1 and %2."
    CheckServerName,
    AuthKeyInvalid,
    SecurityPwdInvalid,
    EmptyAdminId,
    // A typed field that is not four numbers joined by dots, one per field.
    IpAddrFormat,
    NetmaskFormat,
    GatewayFormat,
    Dns1Format,
    Dns2Format,
    InvalidNetmask,  // not ones then zeros, or no network or no host part
    InvalidIpAddr,
    // The gateway's checks, in their order: none typed, not in the address's
    // network, its network address (or no room for one under a /31 netmask:
    // InvalidGateway), its broadcast address. Gateway 0.0.0.0 is "no gateway".
    EmptyGateway,
    GatewayNotInNetwork,
    GatewayIsNetworkAddr,
    InvalidGateway,
    GatewayIsBroadcastAddr,
    CheckNetwork,  // the camera's current address and gateway, network option off
};

// The language key (section "Message") or fixed text of a refusal.
const char* RefusalKey(NetworkRefusal refusal);

// Four decimal numbers from 0 to 255 joined by dots and nothing else, in
// network order.
std::optional<uint32_t> ParseDottedQuad(std::string_view text);

// A netmask of 1 to 31 network bits followed only by host bits (network order).
bool IsUsableNetmask(uint32_t netmask);

// Reads the typed address, netmask, gateway, DNS 1 and DNS 2 texts, in this
// order, into entries; the refusal names the first field that is not an address.
NetworkRefusal ReadAddressTexts(std::span<const std::string, 5> texts, NetworkEntries& entries);

// A server name the camera would store differently once it travels in a URL.
bool ServerNameHasForbiddenCharacter(const std::string& name);

// Applies Set: checks the entries (web mode 8 cameras get the factory ID and
// password first) and writes the values into image. image holds the camera's
// current record on entry.
NetworkRefusal ApplyNetworkEntries(NetworkEntries& entries, ServerInfo& image);

}  // namespace vistrel
