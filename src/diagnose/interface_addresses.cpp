#include "diagnose/interface_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <string>

namespace vistrel {

namespace {

uint32_t AddressOf(const sockaddr* sa) {
    return sa ? reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr : 0;
}

// An alias address carries a label ("eth0:1"); its adapter is the part before ':'.
int AdapterIndex(const std::string& label) {
    return static_cast<int>(if_nametoindex(label.substr(0, label.find(':')).c_str()));
}

}  // namespace

std::vector<InterfaceAddress> ListInterfaceAddresses() {
    ifaddrs* list = nullptr;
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
        if ((it->ifa_flags & IFF_BROADCAST) != 0) {
            entry.address.broadcast = AddressOf(it->ifa_broadaddr);
        }
        addresses.push_back(entry);
    }
    freeifaddrs(list);
    return addresses;
}

}  // namespace vistrel
