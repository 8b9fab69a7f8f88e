/*
 * Turns a fleet description into simulated cameras. ReadFleetFile reads a JSON file of bounded
 * size, ParseFleetJson checks its top level, and each entry of "cameras" passes through
 * ParseCamera and ParseCameraFields. These set a camera's defaults, read its keys through Fields
 * and leave the rest to ParseConfigKeys and ParseFirmwareKey. Each level puts its place in front
 * of the inner complaint, so one message names the camera, the key and the cause, and the first
 * failure stops the whole fleet. MakeQuickFleet builds a varied fleet from a count and a subnet
 * without any file.
 */
#include "camera_fleet.h"

#include <arpa/inet.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "camera_config.h"
#include "firmware_model.h"
#include "fleet_fields.h"
#include "netsetup/network_rules.h"
#include "platform/number_text.h"

namespace vistrel::camsim {

namespace {

using nlohmann::json;

// A fleet of 65535 cameras takes about 20 MB; anything far larger is not a fleet.
constexpr long kMaxFleetFileBytes = 64L << 20;

// What a port key takes, passed to Fields::Integer for its complaint.
constexpr const char* kPort = "a port from 0 to 65535";

// The keys a fleet file may hold; any other is a typo that would go unnoticed.
// clang-format off
const std::set<std::string, std::less<>> kCameraKeys = {
    "mac", "generation", "kindJWithFlags", "model", "legacyModel", "name", "version",
    "ip", "netmask", "gateway", "dns1", "dns2", "altIp", "ipv6", "ipType",
    "modelType", "replyMark", "hostAp", "wireless", "adminId", "password", "isAuth", "isLimit",
    "httpPort", "httpsPort", "webMode", "webHttpFlag", "webHttpsFlag", "webSha256Flag",
    "webDown", "passwordRedirect", "passwordAnswer204", "pageFaults",
    "modelCode", "ports", "files", "uploadFault", "ipFilterRestartFails", "firmware",
    "wirelessConfig", "essid", "wepKey1", "wepKey2", "wepKey3", "wepKey4", "wpaKey", "scanList",
    "scanFault"};
// Keys of the top-level "faults" object, read by ParseFaults.
const std::set<std::string, std::less<>> kFaultKeys = {
    "dropShare", "delayMs", "duplicate", "malformed", "foreign", "textReplyOnSet", "scanList"};
// Keys of one entry of a camera's "pageFaults" object, read by ParsePageFault.
const std::set<std::string, std::less<>> kPageFaultKeys = {
    "status", "delayMs", "dropAfterRequest", "chunked", "noLengthKeepOpen", "tlsRecordBytes",
    "raw", "missing"};
// clang-format on

bool ParseMac(const std::string& text, uint8_t (&key)[8]) {
    // Exactly twelve hex digits are required before sscanf runs, since %x alone would accept a
    // sign, a 0x prefix or spaces; tail is filled only if text ran past twelve digits, which would
    // make the count 7.
    unsigned b[6];
    char tail = 0;
    if (text.size() != 12 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
        std::sscanf(text.c_str(), "%2x%2x%2x%2x%2x%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                    &tail) != 6) {
        return false;
    }
    // The bytes go to key[2] through key[7]; key[0] and key[1] are not touched.
    for (int i = 0; i < 6; ++i) {
        key[2 + i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

std::optional<CamWebFault> ParsePageFault(const std::string& path, const json& f,
                                          std::string& error) {
    if (path.empty() || path[0] != '/') {
        error = "page fault " + Quoted(path) + ": the path starts with \"/\"";
        return std::nullopt;
    }
    if (!f.is_object()) {
        error = "page fault " + Quoted(path) + " takes an object such as {\"status\": 500}, not " +
                Shown(f);
        return std::nullopt;
    }
    CamWebFault fault;
    Fields fields(f, error);
    // Fields::Integer allows 0 to 999, and the next condition then refuses 1 to 99, e.g. 50,
    // leaving 0 or a three-digit status.
    const char* kStatus = "0 or a status from 100 to 999";
    // The readers run in order and the && chain stops at the first failure, whose message stays in
    // error.
    const bool read = fields.Unknown(kPageFaultKeys) &&
                      fields.Integer("status", fault.status, 0, 999, kStatus) &&
                      (fault.status == 0 || fault.status >= 100 ||
                       fields.Fail("status", kStatus, f.at("status"))) &&
                      fields.Integer("delayMs", fault.delayMs, 0, 60000) &&
                      fields.Bool("dropAfterRequest", fault.dropAfterRequest) &&
                      fields.Bool("chunked", fault.chunked) &&
                      fields.Bool("noLengthKeepOpen", fault.noLengthKeepOpen) &&
                      fields.Integer("tlsRecordBytes", fault.tlsRecordBytes, 0, 16384) &&
                      fields.Text("raw", fault.raw) && fields.Bool("missing", fault.missing);
    if (!read) {
        // The inner message gains the page path in front.
        error = "page fault " + Quoted(path) + ": " + error;
        return std::nullopt;
    }
    return fault;
}

bool ParseWebSwitches(const json& c, Fields& fields, WebSwitches& web, std::string& error) {
    if (!fields.Bool("webDown", web.down) ||
        !fields.Bool("passwordRedirect", web.passwordRedirect) ||
        !fields.Bool("passwordAnswer204", web.passwordAnswer204)) {
        return false;
    }
    // Without "pageFaults" no per-page fault is added.
    if (!c.contains("pageFaults")) {
        return true;
    }
    // c["pageFaults"] is reached only after contains, since operator[] on a const json needs the
    // key to exist.
    if (!c["pageFaults"].is_object()) {
        return fields.Fail("pageFaults",
                           "an object that maps page paths to faults, such as "
                           "{\"/cgi-bin/admin/x.cgi\": {\"status\": 500}}",
                           c["pageFaults"]);
    }
    for (const auto& [path, f] : c["pageFaults"].items()) {
        const auto fault = ParsePageFault(path, f, error);
        if (!fault) {
            return false;
        }
        // A later entry for a path already in the map replaces the fault stored for it.
        web.pageFaults[path] = *fault;
    }
    return true;
}

// The wireless record and scan behaviour; "wirelessConfig" wins over "wireless".
bool ParseWirelessKeys(const json& c, Fields& fields, SimCamera& camera) {
    ServerInfo& info = camera.info;
    std::string scanFault = "none";
    // Runs after the "wireless" switch has set wirelessConfig, so a number given here replaces
    // that value.
    if (!fields.Integer("wirelessConfig", info.wirelessConfig, 0, UINT32_MAX) ||
        !fields.Field("essid", info.essid) || !fields.Field("wpaKey", info.wpaKey)) {
        return false;
    }
    // Key "wepKey" plus (i + 1) fills wepKey[i], one key per array element.
    for (size_t i = 0; i < std::size(info.wepKey); ++i) {
        const std::string key = "wepKey" + std::to_string(i + 1);
        if (!fields.Field(key.c_str(), info.wepKey[i])) {
            return false;
        }
    }
    // scanList is assigned only when the key is present, so otherwise the camera keeps its own
    // value.
    if (c.contains("scanList")) {
        std::string list;
        if (!fields.Text("scanList", list)) {
            return false;
        }
        camera.scanList = list;
    }
    // scanFault starts as "none", so without the key the loop below picks kNone.
    if (!fields.Text("scanFault", scanFault)) {
        return false;
    }
    static const std::pair<const char*, ScanFault> kScanFaults[] = {
        {"none", ScanFault::kNone},
        {"silent", ScanFault::kSilent},
        {"late", ScanFault::kLate},
        {"foreignKey", ScanFault::kForeignKey},
        {"unterminated", ScanFault::kUnterminated}};
    for (const auto& [name, fault] : kScanFaults) {
        if (scanFault == name) {
            camera.scanFault = fault;
            return true;
        }
    }
    // Reached only with a name outside the table, which can come only from the key, so
    // c["scanFault"] exists.
    return fields.Fail("scanFault",
                       "\"none\", \"silent\", \"late\", \"foreignKey\" or \"unterminated\"",
                       c["scanFault"]);
}

bool ParseIpType(const json& c, Fields& fields, uint16_t& ipType) {
    // "static", "dhcp", or the raw number (wireless cameras use 16 and 17).
    if (c.contains("ipType") && c["ipType"].is_string()) {
        const auto& text = c["ipType"].get_ref<const std::string&>();
        if (text != "static" && text != "dhcp") {
            return fields.Fail("ipType", "\"static\", \"dhcp\" or a number from 0 to 65535",
                               c["ipType"]);
        }
        // "dhcp" maps to 1 and "static" to 0.
        ipType = text == "dhcp" ? 1 : 0;
        return true;
    }
    return fields.Integer("ipType", ipType, 0, 65535,
                          "\"static\", \"dhcp\" or a number from 0 to 65535");
}

bool ParseAddresses(Fields& fields, ServerInfo& info) {
    // Each address key paired with the byte offset of its ServerInfo member, so one loop fills all
    // six.
    constexpr std::pair<const char*, size_t> kAddressFields[] = {
        {"ip", offsetof(ServerInfo, ipAddress)},    {"netmask", offsetof(ServerInfo, netmask)},
        {"gateway", offsetof(ServerInfo, gateway)}, {"dns1", offsetof(ServerInfo, dns1)},
        {"dns2", offsetof(ServerInfo, dns2)},       {"altIp", offsetof(ServerInfo, altIpAddress)},
    };
    for (const auto& [key, offset] : kAddressFields) {
        // value starts at 0 and is copied over the member whatever Fields::Ipv4 leaves in it, so
        // the member's earlier content is not kept.
        uint32_t value = 0;
        if (!fields.Ipv4(key, value)) {
            return false;
        }
        // Four bytes are written at the offset, one uint32_t per listed member.
        std::memcpy(reinterpret_cast<uint8_t*>(&info) + offset, &value, sizeof value);
    }
    return true;
}

// The camera's own keys; the caller puts which camera in front of a complaint.
bool ParseCameraFields(const json& c, SimCamera& camera, std::string& error) {
    ServerInfo& info = camera.info;
    Fields fields(c, error);
    // Unknown keys are refused before anything is read, so a typo stops the camera.
    if (!fields.Unknown(kCameraKeys)) {
        return false;
    }
    // The generation defaults to "K"; only its first letter is stored.
    std::string generation = "K";
    if (!fields.Text("generation", generation)) {
        return false;
    }
    if (generation != "I" && generation != "J" && generation != "K") {
        return fields.Fail("generation", "\"I\", \"J\" or \"K\"", c["generation"]);
    }
    camera.generation = generation[0];
    // Defaults for the record, set before the keys below are read.
    info.httpPort = 80;
    info.ipType = 0;
    info.webHttpFlag = 1;
    info.modelType = 'A';
    info.replyMark = kListedReplyMark;
    // hostAp and wireless are read as switches and turned into the record's marks after the reads.
    bool hostAp = false;
    bool wireless = false;
    if (!fields.Bool("kindJWithFlags", camera.kindJWithFlags) ||
        !fields.Text("adminId", camera.adminId) || !fields.Letter("isAuth", camera.isAuth) ||
        !fields.Letter("isLimit", camera.isLimit) || !fields.Field("model", info.model) ||
        !fields.Field("legacyModel", info.legacyModel) || !fields.Field("name", info.serverName) ||
        !fields.Field("version", info.version, "V4.20.1") ||
        !fields.Field("ipv6", info.ipv6Address) ||
        !fields.Integer("httpPort", info.httpPort, 0, 65535, kPort) ||
        !ParseIpType(c, fields, info.ipType) ||
        !fields.Integer("webMode", info.webMode, 0, UINT32_MAX) ||
        !fields.Integer("webHttpFlag", info.webHttpFlag, 0, 65535) ||
        !fields.Integer("webHttpsFlag", info.webHttpsFlag, 0, 65535) ||
        !fields.Integer("webSha256Flag", info.webSha256Flag, 0, 65535) ||
        !fields.Letter("modelType", info.modelType) ||
        !fields.Letter("replyMark", info.replyMark) || !fields.Bool("hostAp", hostAp) ||
        !fields.Bool("wireless", wireless) || !ParseAddresses(fields, info)) {
        return false;
    }
    // Web mode 8 cameras are changed with the factory login, so they keep it.
    camera.adminPassword = info.webMode == 8 ? kFactoryPassword : "admin";
    // The password's default depends on webMode, so this read has to follow the one above.
    if (!fields.Text("password", camera.adminPassword)) {
        return false;
    }
    // A host AP camera is marked 'A'; a wireless one gets wirelessConfig 1, which the
    // "wirelessConfig" key may then override.
    info.hostApMark = hostAp ? 'A' : 0;
    info.wirelessConfig = wireless ? 0x01 : 0;
    if (!ParseWirelessKeys(c, fields, camera)) {
        return false;
    }
    // With plain HTTP off, the port the camera is reached on is its HTTPS port.
    camera.httpsPort = info.webHttpFlag != 1 && info.webHttpsFlag == 1 ? info.httpPort : 443;
    // E.g. webHttpFlag 0, webHttpsFlag 1 and httpPort 8443 give a default httpsPort of 8443, and
    // any other flags give 443. The config keys come after the record is complete, since their
    // defaults derive from its model, name and MAC.
    if (!fields.Integer("httpsPort", camera.httpsPort, 0, 65535, kPort) ||
        !ParseWebSwitches(c, fields, camera.web, error) || !ParseConfigKeys(c, camera, error) ||
        !ParseFirmwareKey(c, camera, error)) {
        return false;
    }
    // saved is a copy of the finished record, taken after every other key.
    camera.saved = info;
    return true;
}

std::optional<SimCamera> ParseCamera(const json& c, size_t index, std::string& error) {
    std::string where = "cameras[" + std::to_string(index) + "]";
    SimCamera camera;
    if (!c.is_object()) {
        error = where + " takes an object such as {\"mac\": \"0A1B2C000001\"}, not " + Shown(c);
        return std::nullopt;
    }
    // The MAC is checked before any other key, since every later complaint names the camera by it.
    const auto mac = c.find("mac");
    if (mac == c.end()) {
        error = where + ": \"mac\" is missing; every camera needs one";
        return std::nullopt;
    }
    if (!mac->is_string() || !ParseMac(mac->get<std::string>(), camera.info.deviceKey)) {
        error = where + ": \"mac\" takes 12 hexadecimal digits such as \"0A1B2C000001\", not " +
                Shown(*mac);
        return std::nullopt;
    }
    if (!ParseCameraFields(c, camera, error)) {
        // E.g. "cameras[2] (0A1B2C000003): " goes in front of the inner message.
        error = where + " (" + mac->get<std::string>() + "): " + error;
        return std::nullopt;
    }
    return camera;
}

std::optional<FaultSwitches> ParseFaults(const json& f, std::string& error) {
    FaultSwitches faults;
    if (!f.is_object()) {
        error = "\"faults\" takes an object such as {\"dropShare\": 0.3}, not " + Shown(f);
        return std::nullopt;
    }
    Fields fields(f, error);
    if (!fields.Unknown(kFaultKeys) || !fields.Share("dropShare", faults.dropShare) ||
        !fields.Integer("delayMs", faults.delayMs, 0, 60000) ||
        !fields.Bool("duplicate", faults.duplicate) ||
        !fields.Bool("malformed", faults.malformed) || !fields.Bool("foreign", faults.foreign) ||
        !fields.Bool("textReplyOnSet", faults.textReplyOnSet) ||
        !fields.Text("scanList", faults.scanList)) {
        // The inner message gains "faults" in front.
        error = "\"faults\": " + error;
        return std::nullopt;
    }
    return faults;
}

// nlohmann's syntax message without its code, which says nothing to a reader.
std::string SyntaxError(const json::parse_error& e) {
    std::string text = e.what();
    const std::string_view marker = "parse error at ";
    if (const size_t at = text.find(marker); at != std::string::npos) {
        text.erase(0, at + marker.size());
    }
    return text;
}

}  // namespace

std::optional<Fleet> ParseFleetJson(const std::string& text, std::string& error) {
    // Cleared first, so on success error holds nothing from an earlier call.
    error.clear();
    json doc;
    try {
        // Only syntax errors are caught; they become the message shown to the reader.
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        error = SyntaxError(e);
        return std::nullopt;
    }
    if (!doc.is_object() || !doc.contains("cameras")) {
        error = "the file holds an object {\"cameras\": [...]} with an optional \"faults\"";
        return std::nullopt;
    }
    // Top-level keys are limited to "cameras", "faults" and "occupied".
    for (const auto& item : doc.items()) {
        if (item.key() != "cameras" && item.key() != "faults" && item.key() != "occupied") {
            error = "unknown key " + Quoted(item.key()) + " beside \"cameras\" and \"faults\"";
            return std::nullopt;
        }
    }
    const json& cameras = doc["cameras"];
    if (!cameras.is_array()) {
        error = "\"cameras\" takes a list of cameras [{...}, ...], not " + Shown(cameras);
        return std::nullopt;
    }
    // An empty list is refused, so a parsed fleet always has at least one camera.
    if (cameras.empty()) {
        error = "\"cameras\" is empty: the fleet needs one camera or more";
        return std::nullopt;
    }
    Fleet fleet;
    // Cameras are parsed in order; the first bad one ends the parse with its message.
    for (size_t i = 0; i < cameras.size(); ++i) {
        auto camera = ParseCamera(cameras[i], i, error);
        if (!camera) {
            return std::nullopt;
        }
        fleet.cameras.push_back(*camera);
    }
    // Without "faults" the fleet keeps the defaults of FaultSwitches.
    if (doc.contains("faults")) {
        auto faults = ParseFaults(doc["faults"], error);
        if (!faults) {
            return std::nullopt;
        }
        fleet.faults = *faults;
    }
    return fleet;
}

std::optional<Fleet> ReadFleetFile(const std::string& path, std::string& error) {
    // fclose closes the file on every return; a null handle means fopen failed and errno tells
    // why.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    size_t n = 0;
    // Read in 64 KiB chunks with the size checked after each, so reading stops within one chunk
    // past 64 MiB.
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, n);
        if (text.size() > static_cast<size_t>(kMaxFleetFileBytes)) {
            error = path + ": larger than 64 MiB; no fleet is that large";
            return std::nullopt;
        }
    }
    // fread returns 0 both at end of file and on an error; ferror tells them apart.
    if (std::ferror(file.get())) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    auto fleet = ParseFleetJson(text, error);
    if (!fleet) {
        // The path goes in front of a parse complaint.
        error = path + ": " + error;
    }
    return fleet;
}

std::optional<Fleet> MakeQuickFleet(int count, const std::string& subnet, std::string& error) {
    const auto slash = subnet.find('/');
    in_addr base{};
    // Without "/" there is no prefix and the subnet is refused; otherwise the prefix must be 8 to
    // 30.
    const auto bits =
        slash == std::string::npos
            ? std::nullopt
            : vistrel::ParseInteger(std::string_view(subnet).substr(slash + 1), 8, 30);
    const int prefix = bits ? static_cast<int>(*bits) : 0;
    // count must be at least 1 and leave 12 addresses of the subnet unused: a /24 allows 256 - 12
    // = 244 cameras.
    if (!bits || inet_pton(AF_INET, subnet.substr(0, slash).c_str(), &base) != 1 || count < 1 ||
        count > (1 << (32 - prefix)) - 12) {
        error = "--subnet takes A.B.C.D/PREFIX (8..30) with room for --count cameras";
        return std::nullopt;
    }
    // E.g. prefix 24 gives mask 0xFFFFFF00; host bits of the given address are dropped.
    const uint32_t mask = ~uint32_t{0} << (32 - prefix);
    const uint32_t network = ntohl(base.s_addr) & mask;
    static const char* kModels[] = {"SIM-I100", "SIM-J200", "SIM-K300"};
    static const uint32_t kWebModes[] = {0, 2, 4, 8};
    Fleet fleet;
    for (int i = 0; i < count; ++i) {
        SimCamera camera;
        ServerInfo& info = camera.info;
        // Generations cycle I, J, K by index.
        const char generation = "IJK"[i % 3];
        camera.generation = generation;
        // The MAC is 0A1B2C followed by the index as three bytes, so camera 0 is 0A1B2C000000, and
        // every index the subnet check allows stays distinct.
        info.deviceKey[2] = 0x0A;
        info.deviceKey[3] = 0x1B;
        info.deviceKey[4] = 0x2C;
        info.deviceKey[5] = static_cast<uint8_t>(i >> 16);
        info.deviceKey[6] = static_cast<uint8_t>(i >> 8);
        info.deviceKey[7] = static_cast<uint8_t>(i);
        // Every seventh camera has only the legacy model, as old firmware does.
        SetFieldText(info.legacyModel, kModels[i % 3]);
        // i % 7 == 6 selects the 7th, 14th, and so on, camera.
        if (i % 7 != 6) {
            SetFieldText(info.model, kModels[i % 3]);
        }
        SetFieldText(info.serverName, "cam-" + std::to_string(i + 1));
        SetFieldText(info.version, "V4.20." + std::to_string(i % 10));
        // The subnet's first addresses are its router and name servers, so a
        // change needs only a new address and the login.
        info.ipAddress = htonl(network + 10 + static_cast<uint32_t>(i));
        info.netmask = htonl(mask);
        info.gateway = htonl(network + 1);
        info.dns1 = htonl(network + 1);
        info.dns2 = htonl(network + 2);
        info.httpPort = 80;
        // Every fourth camera (i % 4 == 3) uses DHCP.
        info.ipType = static_cast<uint16_t>(i % 4 == 3 ? 1 : 0);
        info.modelType = 'A';
        info.replyMark = kListedReplyMark;
        // Only K cameras get a nonzero web mode, cycling 0, 2, 4, 8: i = 2, 5, 8 and 11 give 0, 2,
        // 4 and 8.
        info.webMode = generation == 'K' ? kWebModes[(i / 3) % 4] : 0;
        // Web mode 0 keeps plain HTTP; any other turns HTTP off and HTTPS on.
        info.webHttpFlag = info.webMode == 0 ? 1 : 0;
        info.webHttpsFlag = info.webMode == 0 ? 0 : 1;
        // Only J and K cameras with i % 5 == 4 are wireless.
        info.wirelessConfig = generation != 'I' && i % 5 == 4 ? 0x01 : 0;
        if (info.webMode == 8) {
            camera.adminId = kFactoryAdminId;
            camera.adminPassword = kFactoryPassword;
        }
        // saved and config are taken after the record is complete, since the config derives from
        // its model, name and MAC.
        camera.saved = info;
        camera.config = DefaultConfig(info);
        fleet.cameras.push_back(camera);
    }
    return fleet;
}

}  // namespace vistrel::camsim
