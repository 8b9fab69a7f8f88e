#include "platform/local_network.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/network_adapters.h"

namespace vistrel {

std::string DefaultGatewayFromRoutes(const std::string& routeTable) {
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line);  // heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway;
        if (!(fields >> name >> destination >> gateway) || destination != "00000000") {
            continue;
        }
        // The table prints the address as the machine holds it in memory,
        // which is the network-order value Ipv4ToText takes.
        uint32_t value = 0;
        const auto [end, error] =
            std::from_chars(gateway.data(), gateway.data() + gateway.size(), value, 16);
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
        if (fields >> keyword >> address && keyword == "nameserver" &&
            address.find(':') == std::string::npos) {
            servers.push_back(address);
        }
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
        local.wiredAdapter = true;
        if (adapter.ipv4 != 0) {
            local.addresses.push_back(adapter.ipv4);
            local.netmasks.push_back(adapter.netmask);
        }
    }
    local.defaultGateway = DefaultGatewayFromRoutes(FileText("/proc/net/route"));
    const auto servers = NameServersFromResolvConf(FileText("/etc/resolv.conf"));
    local.dns1 = servers.size() > 0 ? servers[0] : "";
    local.dns2 = servers.size() > 1 ? servers[1] : "";
    return local;
}

}  // namespace vistrel
