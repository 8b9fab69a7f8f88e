/*
 * Collects the machine's IPv4 adapter addresses and its routing table for the diagnosis.
 * ListInterfaceAddresses walks the getifaddrs list and turns each IPv4 entry into an adapter index
 * with its address, netmask and broadcast. ListInterfaceRoutes reads /proc/net/route as text and
 * hands it to RoutesFromTable, which parses it line by line. Both paths keep addresses as raw
 * 32-bit network-order values, so they can be compared without byte swapping.
 */
#include "diagnose/interface_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vistrel {

namespace {

// Reads the IPv4 address field as it is stored; a null pointer yields 0.
uint32_t AddressOf(const sockaddr* sa) {
    return sa ? reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr : 0;
}

// An alias address carries a label ("eth0:1"); its adapter is the part before ':'.
int AdapterIndex(const std::string& label) {
    // if_nametoindex gives 0 for an unknown name. A label without ':' is used whole, because find
    // then returns npos and substr keeps everything.
    return static_cast<int>(if_nametoindex(label.substr(0, label.find(':')).c_str()));
}

// The table prints an address as the machine holds it in memory, which is
// the network-order value.
std::optional<uint32_t> TableAddress(const std::string& hex) {
    uint32_t value = 0;
    // The whole field must be hex: empty text or trailing characters, as in "12G", give none
    // rather than a partial value.
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    if (error != std::errc() || end != hex.data() + hex.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::vector<InterfaceRoute> RoutesFromTable(const std::string& routeTable) {
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line);  // heading
    std::vector<InterfaceRoute> routes;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        // Lines with fewer than eight columns are skipped, and any columns after the mask are
        // ignored.
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >>
              mask)) {
            continue;
        }
        const auto to = TableAddress(destination);
        const auto netmask = TableAddress(mask);
        // A zero netmask marks the default route, which is left out, as are lines whose fields are
        // not hex.
        if (to && netmask && *netmask != 0) {
            routes.push_back({name, *to, *netmask});
        }
    }
    return routes;
}

std::vector<InterfaceRoute> ListInterfaceRoutes() {
    // A missing or unreadable file gives empty text and so no routes.
    std::ifstream file("/proc/net/route");
    std::ostringstream text;
    text << file.rdbuf();
    return RoutesFromTable(text.str());
}

std::vector<InterfaceAddress> ListInterfaceAddresses() {
    ifaddrs* list = nullptr;
    // If the list cannot be obtained, no addresses are returned.
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_name == nullptr ||
            it->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        InterfaceAddress entry;
        entry.index = AdapterIndex(it->ifa_name);
        entry.address.address = AddressOf(it->ifa_addr);
        entry.address.netmask = AddressOf(it->ifa_netmask);
        // The broadcast field shares storage with the point-to-point peer address, so it is read
        // only when the adapter has broadcast; otherwise it stays 0.
        if ((it->ifa_flags & IFF_BROADCAST) != 0) {
            entry.address.broadcast = AddressOf(it->ifa_broadaddr);
        }
        addresses.push_back(entry);
    }
    freeifaddrs(list);
    return addresses;
}

}  // namespace vistrel
