#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

struct AdapterAddress {
    uint32_t address = 0;  // network order
    uint32_t netmask = 0;
    uint32_t broadcast = 0;  // 0 when the adapter has none
};

struct InterfaceAddress {
    int index = 0;
    AdapterAddress address;
};

// Every IPv4 address of every adapter (aliases included), in the order the
// system lists them; NetworkAdapter keeps only the first.
std::vector<InterfaceAddress> ListInterfaceAddresses();

struct InterfaceRoute {
    std::string adapter;       // its name
    uint32_t destination = 0;  // network order
    uint32_t netmask = 0;
};

// The routes of the routing table's text (/proc/net/route) but the default
// route; lines it cannot read are left out.
std::vector<InterfaceRoute> RoutesFromTable(const std::string& routeTable);
// The system's routes, as RoutesFromTable gives them.
std::vector<InterfaceRoute> ListInterfaceRoutes();

}  // namespace vistrel
