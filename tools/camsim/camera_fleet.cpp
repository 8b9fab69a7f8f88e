#include "camera_fleet.h"

#include <arpa/inet.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "platform/number_text.h"

namespace vistrel::camsim {

namespace {

using nlohmann::json;

bool ParseMac(const std::string& text, uint8_t (&key)[8]) {
    unsigned b[6];
    char tail = 0;
    if (text.size() != 12 || std::sscanf(text.c_str(), "%2x%2x%2x%2x%2x%2x%c", &b[0], &b[1], &b[2],
                                         &b[3], &b[4], &b[5], &tail) != 6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        key[2 + i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

bool ParseIpv4(const json& object, const char* key, uint32_t& out, std::string& error) {
    if (!object.contains(key)) {
        return true;
    }
    in_addr addr{};
    if (!object[key].is_string() ||
        inet_pton(AF_INET, object[key].get<std::string>().c_str(), &addr) != 1) {
        error = std::string("\"") + key + "\" is not an IPv4 address";
        return false;
    }
    out = addr.s_addr;
    return true;
}

bool ParsePort(const json& object, const char* key, uint16_t& port, std::string& error) {
    if (!object.contains(key)) {
        return true;
    }
    const json& value = object[key];
    if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 65535) {
        error = std::string("\"") + key + "\" is a port from 0 to 65535";
        return false;
    }
    port = value.get<uint16_t>();
    return true;
}

// The fault's complaint, or empty when it is good.
std::string PageFaultProblem(const std::string& path, const json& f) {
    static const std::set<std::string> kKeys = {"status",  "delayMs",          "dropAfterRequest",
                                                "chunked", "noLengthKeepOpen", "tlsRecordBytes",
                                                "raw"};
    if (path.empty() || path[0] != '/' || !f.is_object()) {
        return "needs a path from \"/\" and an object";
    }
    for (const auto& item : f.items()) {
        if (kKeys.count(item.key()) == 0) {
            return "unknown key \"" + item.key() + "\"";
        }
    }
    const int status = f.value("status", 0);
    if (status != 0 && (status < 100 || status > 999)) {
        return "\"status\" is 0 or a status from 100 to 999";
    }
    const int delayMs = f.value("delayMs", 0);
    if (delayMs < 0 || delayMs > 60000) {
        return "\"delayMs\" is from 0 to 60000";
    }
    return {};
}

std::optional<CamWebFault> ParsePageFault(const std::string& path, const json& f,
                                          std::string& error) {
    const std::string problem = PageFaultProblem(path, f);
    if (!problem.empty()) {
        error = "page fault for \"" + path + "\": " + problem;
        return std::nullopt;
    }
    CamWebFault fault;
    fault.status = f.value("status", 0);
    fault.delayMs = f.value("delayMs", 0);
    fault.dropAfterRequest = f.value("dropAfterRequest", false);
    fault.chunked = f.value("chunked", false);
    fault.noLengthKeepOpen = f.value("noLengthKeepOpen", false);
    fault.tlsRecordBytes = f.value<size_t>("tlsRecordBytes", 0);
    fault.raw = f.value("raw", "");
    return fault;
}

bool ParseWebSwitches(const json& c, WebSwitches& web, std::string& error) {
    web.down = c.value("webDown", false);
    web.passwordRedirect = c.value("passwordRedirect", false);
    web.passwordAnswer204 = c.value("passwordAnswer204", false);
    if (!c.contains("pageFaults")) {
        return true;
    }
    if (!c["pageFaults"].is_object()) {
        error = "\"pageFaults\" maps page paths to faults";
        return false;
    }
    for (const auto& [path, f] : c["pageFaults"].items()) {
        const auto fault = ParsePageFault(path, f, error);
        if (!fault) {
            return false;
        }
        web.pageFaults[path] = *fault;
    }
    return true;
}

std::optional<SimCamera> ParseCamera(const json& c, std::string& error) {
    SimCamera camera;
    ServerInfo& info = camera.info;
    if (!c.is_object() || !c.contains("mac") ||
        !ParseMac(c["mac"].get<std::string>(), info.deviceKey)) {
        error = "every camera needs \"mac\" as 12 hexadecimal digits";
        return std::nullopt;
    }
    const std::string generation = c.value("generation", "K");
    if (generation != "I" && generation != "J" && generation != "K") {
        error = "\"generation\" is I, J or K";
        return std::nullopt;
    }
    camera.generation = generation[0];
    camera.kindJWithFlags = c.value("kindJWithFlags", false);
    camera.adminId = c.value("adminId", camera.adminId);
    camera.adminPassword = c.value("password", "admin");
    camera.isAuth = c.value("isAuth", "1")[0];
    camera.isLimit = c.value("isLimit", "0")[0];
    SetFieldText(info.model, c.value("model", ""));
    SetFieldText(info.legacyModel, c.value("legacyModel", ""));
    SetFieldText(info.serverName, c.value("name", ""));
    SetFieldText(info.version, c.value("version", "V4.20.1"));
    SetFieldText(info.ipv6Address, c.value("ipv6", ""));
    info.httpPort = 80;
    if (!ParsePort(c, "httpPort", info.httpPort, error)) {
        return std::nullopt;
    }
    // "static", "dhcp", or the raw number (wireless cameras use 16 and 17).
    const json ipType = c.value("ipType", json("static"));
    info.ipType = ipType.is_number() ? ipType.get<uint16_t>()
                                     : static_cast<uint16_t>(ipType.get<std::string>() == "dhcp");
    info.webMode = c.value<uint32_t>("webMode", 0);
    info.webHttpFlag = c.value<uint16_t>("webHttpFlag", 1);
    info.webHttpsFlag = c.value<uint16_t>("webHttpsFlag", 0);
    info.webSha256Flag = c.value<uint16_t>("webSha256Flag", 0);
    // With plain HTTP off, the port the camera is reached on is its HTTPS port.
    camera.httpsPort = info.webHttpFlag != 1 && info.webHttpsFlag == 1 ? info.httpPort : 443;
    if (!ParsePort(c, "httpsPort", camera.httpsPort, error) ||
        !ParseWebSwitches(c, camera.web, error)) {
        return std::nullopt;
    }
    info.modelType = c.value("modelType", "A")[0];
    info.replyMark = c.value("replyMark", "3")[0];
    info.hostApMark = c.value("hostAp", false) ? 'A' : 0;
    info.wirelessConfig = c.value("wireless", false) ? 0x01 : 0;
    constexpr std::pair<const char*, size_t> kAddressFields[] = {
        {"ip", offsetof(ServerInfo, ipAddress)},    {"netmask", offsetof(ServerInfo, netmask)},
        {"gateway", offsetof(ServerInfo, gateway)}, {"dns1", offsetof(ServerInfo, dns1)},
        {"dns2", offsetof(ServerInfo, dns2)},       {"altIp", offsetof(ServerInfo, altIpAddress)},
    };
    for (const auto& [key, offset] : kAddressFields) {
        uint32_t value = 0;
        if (!ParseIpv4(c, key, value, error)) {
            return std::nullopt;
        }
        std::memcpy(reinterpret_cast<uint8_t*>(&info) + offset, &value, sizeof value);
    }
    camera.saved = info;
    return camera;
}

FaultSwitches ParseFaults(const json& f) {
    FaultSwitches faults;
    faults.dropShare = f.value("dropShare", 0.0);
    faults.delayMs = f.value("delayMs", 0);
    faults.duplicate = f.value("duplicate", false);
    faults.malformed = f.value("malformed", false);
    faults.foreign = f.value("foreign", false);
    faults.textReplyOnSet = f.value("textReplyOnSet", false);
    faults.scanList = f.value("scanList", faults.scanList);
    return faults;
}

}  // namespace

std::optional<Fleet> ParseFleetJson(const std::string& text, std::string& error) {
    try {
        const json doc = json::parse(text);
        Fleet fleet;
        for (const json& c : doc.at("cameras")) {
            auto camera = ParseCamera(c, error);
            if (!camera) {
                return std::nullopt;
            }
            fleet.cameras.push_back(*camera);
        }
        if (doc.contains("faults")) {
            fleet.faults = ParseFaults(doc["faults"]);
        }
        return fleet;
    } catch (const json::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

std::optional<Fleet> MakeQuickFleet(int count, const std::string& subnet, std::string& error) {
    const auto slash = subnet.find('/');
    in_addr base{};
    const auto bits =
        slash == std::string::npos
            ? std::nullopt
            : vistrel::ParseInteger(std::string_view(subnet).substr(slash + 1), 8, 30);
    const int prefix = bits ? static_cast<int>(*bits) : 0;
    if (!bits || inet_pton(AF_INET, subnet.substr(0, slash).c_str(), &base) != 1 || count < 1 ||
        count > (1 << (32 - prefix)) - 12) {
        error = "--subnet takes A.B.C.D/PREFIX (8..30) with room for --count cameras";
        return std::nullopt;
    }
    const uint32_t mask = ~uint32_t{0} << (32 - prefix);
    const uint32_t network = ntohl(base.s_addr) & mask;
    static const char* kModels[] = {"SIM-I100", "SIM-J200", "SIM-K300"};
    static const uint32_t kWebModes[] = {0, 2, 4, 8};
    Fleet fleet;
    for (int i = 0; i < count; ++i) {
        SimCamera camera;
        ServerInfo& info = camera.info;
        const char generation = "IJK"[i % 3];
        camera.generation = generation;
        info.deviceKey[2] = 0x0A;
        info.deviceKey[3] = 0x1B;
        info.deviceKey[4] = 0x2C;
        info.deviceKey[5] = static_cast<uint8_t>(i >> 16);
        info.deviceKey[6] = static_cast<uint8_t>(i >> 8);
        info.deviceKey[7] = static_cast<uint8_t>(i);
        // Every seventh camera has only the legacy model, as old firmware does.
        SetFieldText(info.legacyModel, kModels[i % 3]);
        if (i % 7 != 6) {
            SetFieldText(info.model, kModels[i % 3]);
        }
        SetFieldText(info.serverName, "cam-" + std::to_string(i + 1));
        SetFieldText(info.version, "V4.20." + std::to_string(i % 10));
        info.ipAddress = htonl(network + 10 + static_cast<uint32_t>(i));
        info.netmask = htonl(mask);
        info.gateway = htonl(network + 1);
        info.dns1 = htonl(network + 1);
        info.httpPort = 80;
        info.ipType = static_cast<uint16_t>(i % 4 == 3 ? 1 : 0);
        info.modelType = 'A';
        info.replyMark = kListedReplyMark;
        info.webMode = generation == 'K' ? kWebModes[(i / 3) % 4] : 0;
        info.webHttpFlag = info.webMode == 0 ? 1 : 0;
        info.webHttpsFlag = info.webMode == 0 ? 0 : 1;
        info.wirelessConfig = generation != 'I' && i % 5 == 4 ? 0x01 : 0;
        camera.saved = info;
        fleet.cameras.push_back(camera);
    }
    return fleet;
}

}  // namespace vistrel::camsim
