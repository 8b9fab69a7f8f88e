/*
 * Collects the workstation's wired IPv4 addresses, default gateway and the name servers a camera
 * can use into one LocalNetwork. The parsers take file text rather than paths. ReadLocalNetwork
 * reads /proc/net/route and both resolv.conf files through FileText and passes the text on. A file
 * that cannot be opened reads as empty text, which yields an empty gateway or no servers.
 */
#include "platform/local_network.h"

#include <netinet/in.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/network_adapters.h"

namespace vistrel {

std::string DefaultGatewayFromRoutes(const std::string& routeTable) {
    std::istringstream lines(routeTable);
    std::string line;
    // The first line holds only the column titles and is dropped unread; an empty table returns
    // empty text.
    std::getline(lines, line);  // heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway;
        // Only default-route rows, whose destination is all zeros, are examined; a row with fewer
        // than three fields is skipped.
        if (!(fields >> name >> destination >> gateway) || destination != "00000000") {
            continue;
        }
        // The table prints the address as the machine holds it in memory,
        // which is the network-order value Ipv4ToText takes.
        uint32_t value = 0;
        const auto [end, error] =
            std::from_chars(gateway.data(), gateway.data() + gateway.size(), value, 16);
        // The whole field must be hex and nonzero; a zero gateway names no router, so later
        // default rows are still tried.
        if (error == std::errc() && end == gateway.data() + gateway.size() && value != 0) {
            return Ipv4ToText(value);
        }
    }
    return {};
}

std::vector<std::string> NameServersFromResolvConf(const std::string& resolvConf) {
    std::vector<std::string> servers;
    std::istringstream lines(resolvConf);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string keyword, address;
        // Addresses containing a colon (IPv6) are skipped; everything else is kept as written,
        // unparsed, in file order, duplicates included.
        if (fields >> keyword >> address && keyword == "nameserver" &&
            address.find(':') == std::string::npos) {
            servers.push_back(address);
        }
    }
    return servers;
}

namespace {

bool IsLoopback(const std::string& server) {
    const auto address = ParseIpv4(server);
    return address && (ntohl(*address) >> 24) == 127;
}

std::vector<std::string> WithoutLoopback(std::vector<std::string> servers) {
    std::erase_if(servers, IsLoopback);
    return servers;
}

}  // namespace

std::vector<std::string> CameraNameServers(const std::string& resolvConf,
                                           const std::string& upstreamResolvConf) {
    auto servers = WithoutLoopback(NameServersFromResolvConf(resolvConf));
    // The upstream file is read only when the first file leaves nothing after loopback removal, as
    // when it names just 127.0.0.53.
    if (servers.empty()) {
        servers = WithoutLoopback(NameServersFromResolvConf(upstreamResolvConf));
    }
    return servers;
}

namespace {

std::string FileText(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

LocalNetwork ReadLocalNetwork() {
    LocalNetwork local;
    for (const NetworkAdapter& adapter : ListNetworkAdapters()) {
        if (adapter.kind != LinkKind::Ethernet) {
            continue;
        }
        // Set even for an adapter with no IPv4 address, so a wired link without an address still
        // counts.
        local.wiredAdapter = true;
        for (const AdapterIpv4& ipv4 : adapter.ipv4Addresses) {
            local.addresses.push_back(ipv4.address);
            local.netmasks.push_back(ipv4.netmask);
            // The three vectors grow together, so index i of each describes the same address.
            local.adapterNames.push_back(adapter.name);
        }
    }
    local.defaultGateway = DefaultGatewayFromRoutes(FileText("/proc/net/route"));
    const auto servers = CameraNameServers(FileText("/etc/resolv.conf"),
                                           FileText("/run/systemd/resolve/resolv.conf"));
    // Servers after the second are dropped; with none, both fields stay empty.
    local.dns1 = servers.size() > 0 ? servers[0] : "";
    local.dns2 = servers.size() > 1 ? servers[1] : "";
    return local;
}

}  // namespace vistrel
