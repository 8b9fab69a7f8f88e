#include "platform/local_network.h"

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
        if (fields >> name >> destination >> gateway && destination == "00000000") {
            // The table prints the address in host byte order of a little-endian machine.
            const uint32_t value = static_cast<uint32_t>(std::stoul(gateway, nullptr, 16));
            if (value != 0) {
                return Ipv4ToText(value);
            }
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

}  // namespace vistrel
