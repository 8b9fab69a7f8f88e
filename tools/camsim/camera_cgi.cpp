/*
 * Parses URL query strings into key-value maps and applies four kinds of setting query to a
 * simulated camera's records: network, server name, ports and admin password. NetworkCgiPath and
 * NetworkKeysOf pick the CGI path and the key names from the model type letter. Each Apply
 * function checks every key before it writes anything, so a rejected query leaves the records
 * untouched and sets error to "bad or missing" plus the key, or to a message of its own.
 */
#include "camera_cgi.h"

#include <arpa/inet.h>

#include <bit>
#include <charconv>

namespace vistrel::camsim {

namespace {

// Turns '+' into a space and %XX into one byte; a '%' without two hex digits after it fails the
// whole text. "a%2Fb+c" gives "a/b c".
std::optional<std::string> Decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else {
            unsigned byte = 0;
            const char* first = text.data() + i + 1;
            if (i + 2 >= text.size() ||
                std::from_chars(first, first + 2, byte, 16).ptr != first + 2) {
                return std::nullopt;
            }
            out += static_cast<char>(byte);
            i += 2;
        }
    }
    return out;
}

const std::string* Find(const CgiQuery& query, const std::string& key) {
    const auto it = query.find(key);
    return it == query.end() ? nullptr : &it->second;
}

// Always returns false, so callers can return it directly.
bool Fail(std::string& error, const std::string& key) {
    error = "bad or missing " + key;
    return false;
}

bool ParseAddress(const std::string& text, uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        return false;
    }
    // Kept in network byte order, as inet_pton writes it.
    address = parsed.s_addr;
    return true;
}

// Gateway and DNS servers may be left out or empty: none.
bool ParseOptionalAddress(const CgiQuery& query, const std::string& key, uint32_t& address) {
    const std::string* text = Find(query, key);
    if (text == nullptr || text->empty()) {
        address = 0;
        return true;
    }
    return ParseAddress(*text, address);
}

bool IsNetmask(uint32_t networkOrder) {
    const uint32_t mask = ntohl(networkOrder);
    return mask != 0 && std::countl_one(mask) + std::countr_zero(mask) == 32;
}

// The whole text must be decimal digits within low..high; a missing key or a value too large for
// unsigned fails.
bool ParseNumber(const std::string* text, unsigned low, unsigned high, unsigned& value) {
    if (text == nullptr) {
        return false;
    }
    const char* end = text->data() + text->size();
    const auto [last, ec] = std::from_chars(text->data(), end, value);
    return ec == std::errc() && last == end && value >= low && value <= high;
}

struct NetworkKeys {
    const char* mode;
    const char* ip;
    const char* netmask;
};

// Model types j, o and m, the ones sent to the v3 CGI, use the Wan key names; all others use the
// Lan and Eth0 names.
NetworkKeys NetworkKeysOf(char modelType) {
    if (modelType == 'j' || modelType == 'o' || modelType == 'm') {
        return {"WanEthMode", "WanIp", "WanNetMask"};
    }
    return {"LanEthMode", "Eth0Ip", "Eth0NetMask"};
}

}  // namespace

// Empty pairs are skipped, a key without '=' gets an empty value, a repeated key keeps its last
// value, and one bad escape fails the whole query: "a=1&&b&a=2" gives a = "2" and b = "".
std::optional<CgiQuery> ParseCgiQuery(std::string_view query) {
    CgiQuery pairs;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        const size_t eq = pair.find('=');
        const auto key = Decode(pair.substr(0, eq));
        const auto value =
            Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!key || !value) {
            return std::nullopt;
        }
        pairs[*key] = *value;
    }
    return pairs;
}

const char* NetworkCgiPath(char modelType) {
    switch (modelType) {
        case 'a':
        case 'p':
        case 'P':
            return "/cgi-bin/admin/net_setnetworkv4.cgi";
        case 'j':
        case 'o':
        case 'm':
            return "/cgi-bin/admin/net_setnetworkv3.cgi";
        default:
            return "/cgi-bin/admin/net_setnetworkv2.cgi";
    }
}

bool ApplyNetworkQuery(const CgiQuery& query, ServerInfo& info, std::string& error) {
    const NetworkKeys keys = NetworkKeysOf(info.modelType);
    const std::string* mode = Find(query, keys.mode);
    if (mode == nullptr || (*mode != "static" && *mode != "dhcp")) {
        return Fail(error, keys.mode);
    }
    const bool dhcp = *mode == "dhcp";
    // Under DHCP the address and mask may be left out: the lease sets them.
    uint32_t ip = info.ipAddress;
    const std::string* ipText = Find(query, keys.ip);
    // The address is checked when it is given or when the mode is static; under DHCP a missing one
    // keeps the current address. Zero is rejected.
    if ((ipText != nullptr || !dhcp) &&
        (ipText == nullptr || !ParseAddress(*ipText, ip) || ip == 0)) {
        return Fail(error, keys.ip);
    }
    uint32_t netmask = info.netmask;
    const std::string* netmaskText = Find(query, keys.netmask);
    if ((netmaskText != nullptr || !dhcp) &&
        (netmaskText == nullptr || !ParseAddress(*netmaskText, netmask) || !IsNetmask(netmask))) {
        return Fail(error, keys.netmask);
    }
    // A gateway or DNS server left out is cleared to 0, not kept, in either mode.
    uint32_t gateway = 0, dns1 = 0, dns2 = 0;
    if (!ParseOptionalAddress(query, "Gateway", gateway)) {
        return Fail(error, "Gateway");
    }
    if (!ParseOptionalAddress(query, "Dns1", dns1)) {
        return Fail(error, "Dns1");
    }
    if (!ParseOptionalAddress(query, "Dns2", dns2)) {
        return Fail(error, "Dns2");
    }
    info.ipType = dhcp ? 1 : 0;
    info.ipAddress = ip;
    info.netmask = netmask;
    info.gateway = gateway;
    info.dns1 = dns1;
    info.dns2 = dns2;
    return true;
}

bool ApplyServerNameQuery(const CgiQuery& query, ServerInfo& info, std::string& error) {
    const std::string* name = Find(query, "ServerName");
    // An empty name or one longer than the serverName field is rejected; a name that fills the
    // field exactly is accepted.
    if (name == nullptr || name->empty() || name->size() > sizeof info.serverName) {
        return Fail(error, "ServerName");
    }
    SetFieldText(info.serverName, *name);
    return true;
}

bool ApplyPortsQuery(const CgiQuery& query, SimCamera& camera, std::string& error) {
    // httpsPort starts at the camera's current port, so with HTTPS off it stays unchanged;
    // httpPort stays 0 when plain HTTP is off and is then not stored.
    unsigned httpOn = 0, httpsOn = 0, httpPort = 0, httpsPort = camera.httpsPort, sha256 = 0;
    if (!ParseNumber(Find(query, "HttpEnable"), 0, 1, httpOn)) {
        return Fail(error, "HttpEnable");
    }
    if (!ParseNumber(Find(query, "HttpsEnable"), 0, 1, httpsOn) || (httpOn == 0 && httpsOn == 0)) {
        return Fail(error, "HttpsEnable");
    }
    if (httpOn == 1 && !ParseNumber(Find(query, "HttpPort"), 1, 65535, httpPort)) {
        return Fail(error, "HttpPort");
    }
    if (httpsOn == 1 && !ParseNumber(Find(query, "HttpsPort"), 1, 65535, httpsPort)) {
        return Fail(error, "HttpsPort");
    }
    // Equal ports are refused only when both are on.
    if (httpOn == 1 && httpsOn == 1 && httpPort == httpsPort) {
        error = "HttpPort and HttpsPort are the same";
        return false;
    }
    // Older firmware knows no such switch and leaves the flag as it is.
    const std::string* sha256Text = Find(query, "Sha256Enable");
    if (sha256Text != nullptr && !ParseNumber(sha256Text, 0, 1, sha256)) {
        return Fail(error, "Sha256Enable");
    }
    ServerInfo& info = camera.info;
    // The record keeps one port, the one the camera is reached on: the plain
    // port while plain HTTP is on, else the HTTPS port.
    info.httpPort = static_cast<uint16_t>(httpOn == 1 ? httpPort : httpsPort);
    info.webHttpFlag = static_cast<uint16_t>(httpOn);
    info.webHttpsFlag = static_cast<uint16_t>(httpsOn);
    if (sha256Text != nullptr) {
        info.webSha256Flag = static_cast<uint16_t>(sha256);
    }
    camera.httpsPort = static_cast<uint16_t>(httpsPort);
    return true;
}

bool ApplyPasswordQuery(const CgiQuery& query, SimCamera& camera, std::string& error) {
    const std::string* old = Find(query, "OldPassword");
    // The old password must match exactly, and the new one must be non-empty and repeated
    // identically in Password2.
    if (old == nullptr || *old != camera.adminPassword) {
        return Fail(error, "OldPassword");
    }
    const std::string* first = Find(query, "Password1");
    if (first == nullptr || first->empty()) {
        return Fail(error, "Password1");
    }
    const std::string* second = Find(query, "Password2");
    if (second == nullptr || *second != *first) {
        return Fail(error, "Password2");
    }
    camera.adminPassword = *first;
    return true;
}

}  // namespace vistrel::camsim
