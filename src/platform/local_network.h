#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

// The workstation's IPv4 settings the network setup checks and offers as defaults.
struct LocalNetwork {
    bool wiredAdapter = false;        // any Ethernet adapter, with or without an address
    std::vector<uint32_t> addresses;  // network order, wired adapters
    std::vector<uint32_t> netmasks;
    std::string defaultGateway;  // dotted text, empty when none
    std::string dns1;
    std::string dns2;
};

// Reads the adapters, /proc/net/route and /etc/resolv.conf.
LocalNetwork ReadLocalNetwork();

// Default gateway from /proc/net/route (routeTable), DNS servers from
// resolv.conf text.
std::string DefaultGatewayFromRoutes(const std::string& routeTable);
std::vector<std::string> NameServersFromResolvConf(const std::string& resolvConf);

}  // namespace vistrel
