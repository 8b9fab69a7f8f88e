#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

// The workstation's IPv4 settings the network setup checks and offers as defaults.
struct LocalNetwork {
    bool wiredAdapter = false;        // any Ethernet adapter, with or without an address
    std::vector<uint32_t> addresses;  // network order, every one of every wired adapter
    std::vector<uint32_t> netmasks;
    std::vector<std::string> adapterNames;  // the adapter holding each address
    std::string defaultGateway;             // dotted text, empty when none
    std::string dns1;
    std::string dns2;
};

// Reads the adapters, /proc/net/route and /etc/resolv.conf (and the name
// servers behind a local stub resolver).
LocalNetwork ReadLocalNetwork();

// Default gateway from /proc/net/route (routeTable), DNS servers from
// resolv.conf text.
std::string DefaultGatewayFromRoutes(const std::string& routeTable);
std::vector<std::string> NameServersFromResolvConf(const std::string& resolvConf);

// The name servers a camera can use: those of resolvConf outside 127.0.0.0/8,
// or, when it names only a local stub (systemd-resolved), those of the stub's
// upstream file (/run/systemd/resolve/resolv.conf), again without loopback.
std::vector<std::string> CameraNameServers(const std::string& resolvConf,
                                           const std::string& upstreamResolvConf);

}  // namespace vistrel
