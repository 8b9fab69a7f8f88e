/*
 * Parses the "occupied" list of a fleet file into IPv4 addresses in network byte order, then holds
 * each one on an interface as a /32. ParseOccupiedHosts walks the JSON array and hands each string
 * to AddRange. AddRange expands it into one shared vector and caps the total at kMaxOccupiedHosts.
 * OccupiedHostsOfFleetFile reads the file and treats one without a usable list as having no hosts.
 * OccupiedHosts::Hold opens an AddressHolder for the interface, holds each address in turn and
 * keeps its CIDR text, so Count tells how many were held.
 */
#include "occupied_hosts.h"

#include <arpa/inet.h>

#include <fstream>

#include "platform/network_adapters.h"

namespace vistrel::camsim {

namespace {

using json = nlohmann::json;

bool AddRange(const std::string& text, std::vector<uint32_t>& addresses, std::string& error) {
    const size_t dash = text.find('-');
    const auto first = ParseIpv4(text.substr(0, dash));
    const auto last = dash == std::string::npos ? first : ParseIpv4(text.substr(dash + 1));
    if (!first || !last || ntohl(*last) < ntohl(*first)) {
        error =
            "\"occupied\" takes addresses \"A.B.C.D\" and ranges \"A.B.C.D-A.B.C.E\" (the "
            "first address not above the last), not \"" +
            text + "\"";
        return false;
    }
    // Written as a difference so nothing overflows: with 65530 held, 65536-65530 is 6, so a range
    // whose ends differ by 5 (six addresses) fits and one differing by 6 does not.
    if (ntohl(*last) - ntohl(*first) >= kMaxOccupiedHosts - addresses.size()) {
        error = "\"occupied\" holds more than " + std::to_string(kMaxOccupiedHosts) + " addresses";
        return false;
    }
    for (uint32_t host = ntohl(*first);; ++host) {
        addresses.push_back(htonl(host));
        if (host == ntohl(*last)) {
            return true;
        }
    }
}

}  // namespace

// Stops at the first bad item, whose text goes into error; repeated addresses are kept as given.
std::optional<std::vector<uint32_t>> ParseOccupiedHosts(const json& list, std::string& error) {
    if (!list.is_array()) {
        error = "\"occupied\" takes a list of addresses and ranges";
        return std::nullopt;
    }
    std::vector<uint32_t> addresses;
    for (const json& item : list) {
        if (!item.is_string()) {
            error =
                "\"occupied\" takes texts \"A.B.C.D\" or \"A.B.C.D-A.B.C.E\", not " + item.dump();
            return std::nullopt;
        }
        if (!AddRange(item.get<std::string>(), addresses, error)) {
            return std::nullopt;
        }
    }
    return addresses;
}

std::optional<std::vector<uint32_t>> OccupiedHostsOfFleetFile(const std::string& path,
                                                              std::string& error) {
    std::ifstream file(path, std::ios::binary);
    // Parsing without exceptions turns a missing or malformed file into a discarded value, which
    // fails is_object and so reads as no occupied hosts, not as an error.
    const json doc = json::parse(file, nullptr, false);
    if (!doc.is_object() || !doc.contains("occupied")) {
        return std::vector<uint32_t>{};
    }
    return ParseOccupiedHosts(doc["occupied"], error);
}

std::unique_ptr<OccupiedHosts> OccupiedHosts::Hold(const std::string& interfaceName,
                                                   const std::vector<uint32_t>& addresses,
                                                   std::string& error) {
    auto holder = AddressHolder::Open(interfaceName, error);
    if (!holder) {
        return nullptr;
    }
    // Built with new because the constructor is private and make_unique could not reach it.
    std::unique_ptr<OccupiedHosts> hosts(new OccupiedHosts(std::move(holder)));
    for (const uint32_t address : addresses) {
        const std::string cidr = Ipv4ToText(address) + "/32";
        // Returning here destroys hosts and with it the holder, so addresses held before the
        // failure are not left on the interface.
        if (!hosts->holder_->Hold(cidr, error)) {
            return nullptr;
        }
        hosts->cidrs_.push_back(cidr);
    }
    return hosts;
}

}  // namespace vistrel::camsim
