#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

// The workstation's IPv4 settings the network setup offers as defaults.
struct LocalNetwork {
    std::vector<uint32_t> addresses;  // network order, wired adapters
    std::vector<uint32_t> netmasks;
    std::string defaultGateway;  // dotted text, empty when none
    std::string dns1;
    std::string dns2;
};

// Default gateway from /proc/net/route (routeTable), DNS servers from
// resolv.conf text.
std::string DefaultGatewayFromRoutes(const std::string& routeTable);
std::vector<std::string> NameServersFromResolvConf(const std::string& resolvConf);

}  // namespace vistrel
