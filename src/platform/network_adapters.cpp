/*
 * Builds one NetworkAdapter per kernel interface from a single getifaddrs walk and adds selection
 * and text helpers on top. Each interface's link-layer and IPv4 entries are merged by interface
 * index. The entries are kept in a map keyed by that index, so the list comes out sorted by index.
 * SelectKdspAdapters and KdspHostIdentifier take that list, which makes the adapter
 * KdspHostIdentifier finds the lowest-indexed match.
 */
#include "platform/network_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

namespace vistrel {

namespace {

LinkKind KindOf(const std::string& name, unsigned short hardwareType) {
    if (hardwareType == ARPHRD_LOOPBACK) {
        return LinkKind::Loopback;
    }
    if (hardwareType != ARPHRD_ETHER) {
        return LinkKind::Other;
    }
    // 802.11 adapters present themselves as Ethernet; sysfs tells them apart.
    std::error_code ec;
    // A failed sysfs check sets ec and reads as "does not exist", so the adapter counts as
    // Ethernet.
    return std::filesystem::exists("/sys/class/net/" + name + "/wireless", ec) ? LinkKind::Wireless
                                                                               : LinkKind::Ethernet;
}

NetworkAdapter& AdapterFor(std::map<int, NetworkAdapter>& byIndex, const char* name) {
    const int index = static_cast<int>(if_nametoindex(name));
    // operator[] creates the entry for the first record of a name and returns the same entry for
    // later records; if if_nametoindex fails, the index is 0 and every such name shares entry 0.
    NetworkAdapter& adapter = byIndex[index];
    adapter.name = name;
    adapter.index = index;
    return adapter;
}

uint32_t AddressOf(const sockaddr* sa) {
    // s_addr is read as stored, so the value stays in network order; a null netmask gives 0.
    return sa ? reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr : 0;
}

}  // namespace

std::vector<NetworkAdapter> ListNetworkAdapters() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::map<int, NetworkAdapter> byIndex;
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // Records without an address contribute nothing, not even the adapter's name.
        if (it->ifa_addr == nullptr || it->ifa_name == nullptr) {
            continue;
        }
        NetworkAdapter& adapter = AdapterFor(byIndex, it->ifa_name);
        // Overwritten by each record of the interface, so the last record's flags win.
        adapter.up = (it->ifa_flags & IFF_UP) != 0;
        if (it->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
            adapter.kind = KindOf(adapter.name, link->sll_hatype);
            // The MAC is copied only when the hardware address is exactly six bytes; otherwise mac
            // stays all zero.
            if (link->sll_halen == adapter.mac.size()) {
                std::memcpy(adapter.mac.data(), link->sll_addr, adapter.mac.size());
            }
        } else if (it->ifa_addr->sa_family == AF_INET) {
            adapter.ipv4Addresses.push_back({AddressOf(it->ifa_addr), AddressOf(it->ifa_netmask)});
            if (adapter.ipv4 == 0) {
                adapter.ipv4 = adapter.ipv4Addresses.back().address;
                adapter.netmask = adapter.ipv4Addresses.back().netmask;
                adapter.broadcast = (it->ifa_flags & IFF_BROADCAST) != 0;
            }
        }
    }
    freeifaddrs(list);

    std::vector<NetworkAdapter> adapters;
    for (auto& [index, adapter] : byIndex) {
        // Index 0 gathers names if_nametoindex could not resolve, and those are left out.
        if (index > 0) {
            adapters.push_back(std::move(adapter));
        }
    }
    return adapters;
}

std::vector<NetworkAdapter> SelectKdspAdapters(const std::vector<NetworkAdapter>& adapters) {
    std::vector<NetworkAdapter> kept;
    std::copy_if(adapters.begin(), adapters.end(), std::back_inserter(kept), [](const auto& a) {
        // Only the first address is tested: an adapter whose ipv4 is 0 is dropped whatever else
        // ipv4Addresses holds.
        return (a.kind == LinkKind::Ethernet || a.kind == LinkKind::Wireless) && a.ipv4 != 0;
    });
    return kept;
}

std::array<uint8_t, 8> KdspHostIdentifier(const std::vector<NetworkAdapter>& adapters) {
    std::array<uint8_t, 8> id{};
    const auto first = std::find_if(adapters.begin(), adapters.end(), [](const auto& a) {
        // Loopback adapters and all-zero MACs are passed over; the six MAC bytes fill id[0..5],
        // and id[6] and id[7] stay zero.
        return a.kind != LinkKind::Loopback && a.mac != MacAddress{};
    });
    if (first != adapters.end()) {
        std::copy(first->mac.begin(), first->mac.end(), id.begin());
    }
    return id;
}

std::string Ipv4ToText(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr addr{};
    addr.s_addr = networkOrder;
    // The buffer starts zeroed, so a failing inet_ntop yields empty text.
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

std::optional<uint32_t> ParseIpv4(std::string_view text) {
    const std::string copy(text);
    in_addr addr{};
    if (copy.find('\0') != std::string::npos || inet_pton(AF_INET, copy.c_str(), &addr) != 1) {
        return std::nullopt;
    }
    return addr.s_addr;
}

std::string InterfaceNameOf(int index) {
    char name[IF_NAMESIZE] = {};
    // Non-positive indexes are refused before the unsigned cast, which would turn -1 into a huge
    // index.
    return index > 0 && if_indextoname(static_cast<unsigned>(index), name) != nullptr ? name : "";
}

}  // namespace vistrel
