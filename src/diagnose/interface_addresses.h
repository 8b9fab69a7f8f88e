#pragma once

#include <cstdint>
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

}  // namespace vistrel
