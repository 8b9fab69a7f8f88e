#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

using MacAddress = std::array<uint8_t, 6>;

enum class LinkKind { Other, Ethernet, Wireless, Loopback };

struct AdapterIpv4 {
    uint32_t address = 0;  // network order
    uint32_t netmask = 0;
};

struct NetworkAdapter {
    std::string name;
    int index = 0;
    LinkKind kind = LinkKind::Other;
    uint32_t ipv4 = 0;                       // first IPv4 address, network order; 0 when none
    uint32_t netmask = 0;                    // network order
    std::vector<AdapterIpv4> ipv4Addresses;  // every one, the first included, in kernel order
    bool broadcast = false;
    bool up = false;
    MacAddress mac{};
};

// Every adapter of this network namespace, in index order.
std::vector<NetworkAdapter> ListNetworkAdapters();

// The adapters KDSP sends through: wired Ethernet or 802.11 with an IPv4 address.
std::vector<NetworkAdapter> SelectKdspAdapters(const std::vector<NetworkAdapter>& adapters);

// The 8-byte KDSP host identifier: the MAC of the first non-loopback adapter
// (by index) followed by two zero bytes; all zero when there is none.
std::array<uint8_t, 8> KdspHostIdentifier(const std::vector<NetworkAdapter>& adapters);

std::string Ipv4ToText(uint32_t networkOrder);
// A dotted IPv4 address in network order; none for anything else.
std::optional<uint32_t> ParseIpv4(std::string_view text);
// The name of the interface with this index, "" when there is none.
std::string InterfaceNameOf(int index);

}  // namespace vistrel
