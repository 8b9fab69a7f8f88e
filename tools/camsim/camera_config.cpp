/*
 * Builds a camera's configuration: defaults derived from its record, with the fleet file's
 * configuration keys laid over them. DefaultConfig chains DefaultModelCode, DefaultPort and
 * DefaultFiles. The control file's path carries the model code, so the files are derived only
 * after the code is settled. ParseConfigKeys starts from those defaults and checks each key
 * through Fields. It replaces sim.config only when every key passes, so a failure leaves the
 * camera's configuration as it was.
 */
#include "camera_config.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <utility>

#include "fleet_fields.h"

namespace vistrel::camsim {

namespace {

using nlohmann::json;

// Length of the generated control file; DefaultFiles fills exactly this many bytes.
constexpr size_t kDefaultControlFileBytes = 320;
constexpr const char* kDefaultIpFilter =
    "# IP filter: every address may connect\nIPFILTER_ENABLE=0\nALLOW=0.0.0.0/0\n";

// One integer setting of a port: its fleet key, the SimPort member it fills through a pointer to
// member, and the bounds passed to Fields::Integer.
struct PortNumber {
    const char* key;
    int SimPort::*member;
    int low;
    int high;
};

// -1 stands for a setting the port does not have; the client leaves it unsent.
// clang-format off
constexpr PortNumber kPortNumbers[] = {
    {"moduleId", &SimPort::moduleId, 0, 255},
    {"audioInstalled", &SimPort::audioInstalled, -1, 65535},
    {"quality", &SimPort::quality, -1, 65535},
    {"imgSize", &SimPort::imgSize, -1, 65535},
    {"frameRate", &SimPort::frameRate, -1, 65535},
    {"osdTimeStamp", &SimPort::osdTimeStamp, -1, 65535},
    {"mdEnable", &SimPort::mdEnable, -1, 65535},
    {"mdSens", &SimPort::mdSens, -100, 100},
    {"codecType", &SimPort::codecType, -1, 65535},
    {"gopValue", &SimPort::gopValue, -1, 65535},
    {"cbrValue", &SimPort::cbrValue, -1, 65535},
    {"videoFormat", &SimPort::videoFormat, -1, 65535},
};
// clang-format on

const std::pair<const char*, UploadFault> kUploadFaults[] = {
    {"openFailed", UploadFault::kOpenFailed},
    {"writeFailed", UploadFault::kWriteFailed},
    {"wrongSize", UploadFault::kWrongSize},
    {"noSizeKey", UploadFault::kNoSizeKey},
};

// 32-bit FNV-1a: each byte is XORed in and the state is then multiplied, wrapping modulo 2^32, so
// equal input always gives an equal hash.
uint32_t Fnv1a(std::string_view bytes) {
    uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    return hash;
}

// The six MAC bytes, which ParseMac and MakeQuickFleet keep in deviceKey[2] through deviceKey[7].
std::string MacBytes(const ServerInfo& info) {
    return std::string(reinterpret_cast<const char*>(info.deviceKey) + 2, 6);
}

// The keys a port object may hold: "name" plus every key of kPortNumbers. The set is built on the
// first call and kept, and std::less<> allows lookup by string_view or const char* without a
// temporary string.
const std::set<std::string, std::less<>>& PortKeys() {
    static const auto keys = [] {
        std::set<std::string, std::less<>> names = {"name"};
        for (const PortNumber& number : kPortNumbers) {
            names.insert(number.key);
        }
        return names;
    }();
    return keys;
}

// Unknown keys are refused first, then the name (cut to kPortNameBytes) and each number in table
// order; std::all_of stops at the first field that fails, so error names that field.
bool ParsePort(const json& object, SimPort& port, std::string& error) {
    Fields fields(object, error);
    if (!fields.Unknown(PortKeys()) || !fields.Text("name", port.name, kPortNameBytes)) {
        return false;
    }
    return std::all_of(std::begin(kPortNumbers), std::end(kPortNumbers), [&](const auto& number) {
        return fields.Integer(number.key, port.*number.member, number.low, number.high);
    });
}

bool ParsePorts(const json& camera, Fields& fields, std::vector<SimPort>& ports,
                std::string& error) {
    // Without "ports" the default list, one port named after the camera, stays.
    const auto list = camera.find("ports");
    if (list == camera.end()) {
        return true;
    }
    // A list with more than kMaxPorts entries is refused before any port is read.
    if (!list->is_array() || list->size() > kMaxPorts) {
        return fields.Fail("ports", "a list of at most 4 ports such as [{\"name\": \"gate\"}]",
                           *list);
    }
    // A present list replaces the defaults entirely; an empty list leaves the camera with no port.
    ports.clear();
    for (size_t i = 0; i < list->size(); ++i) {
        const json& item = (*list)[i];
        const std::string where = "ports[" + std::to_string(i) + "]";
        if (!item.is_object()) {
            error = where + " takes an object such as {\"name\": \"gate\"}, not " + Shown(item);
            return false;
        }
        // Each entry starts from DefaultPort with an empty name rather than the camera's name.
        SimPort port = DefaultPort("");
        if (!ParsePort(item, port, error)) {
            // The inner message gains the entry's place, e.g. "ports[1]: ...".
            error = where + ": " + error;
            return false;
        }
        ports.push_back(std::move(port));
    }
    return true;
}

bool ParseFiles(const json& camera, Fields& fields, std::map<std::string, std::string>& files,
                std::string& error) {
    const auto map = camera.find("files");
    if (map == camera.end()) {
        return true;
    }
    if (!map->is_object()) {
        return fields.Fail("files",
                           "an object that maps camera paths to their contents, such as "
                           "{\"/etc/sysconfig/syipfilter.conf\": \"ALLOW=0.0.0.0/0\\n\"}",
                           *map);
    }
    // A present "files" object replaces both default files, the control file included; {} leaves
    // none.
    files.clear();
    for (const auto& [path, contents] : map->items()) {
        // Only absolute camera paths are taken; an empty key fails here too.
        if (path.empty() || path[0] != '/') {
            error = "file " + Quoted(path) + ": the path starts with \"/\"";
            return false;
        }
        if (!contents.is_string()) {
            error = "file " + Quoted(path) + " takes its contents as a text in quotes, not " +
                    Shown(contents);
            return false;
        }
        files[path] = contents.get<std::string>();
    }
    return true;
}

// fault is left unchanged when the key is absent. The value is compared with each name as JSON, so
// a non-string matches none and reaches the complaint.
bool ParseUploadFault(const json& camera, Fields& fields, UploadFault& fault) {
    const auto value = camera.find("uploadFault");
    if (value == camera.end()) {
        return true;
    }
    for (const auto& [name, kind] : kUploadFaults) {
        if (*value == name) {
            fault = kind;
            return true;
        }
    }
    return fields.Fail("uploadFault",
                       "\"openFailed\", \"writeFailed\", \"wrongSize\" or \"noSizeKey\"", *value);
}

}  // namespace

// E.g. model code "AB" gives /opt/nss/etc/QvConf/QvCamCtlConfAB.bin.
std::string ControlFilePath(std::string_view modelCode) {
    return "/opt/nss/etc/QvConf/QvCamCtlConf" + std::string(modelCode) + ".bin";
}

// Each byte goes through unsigned char so std::isalnum gets a valid argument even for bytes above
// 127.
bool IsModelCode(std::string_view text) {
    return text.size() == 2 && std::all_of(text.begin(), text.end(),
                                           [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::string DefaultModelCode(const ServerInfo& info) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The legacy model is hashed when the model text is empty, so such a camera shares its code
    // with cameras whose model text matches.
    std::string model = FieldText(info.model);
    if (model.empty()) {
        model = FieldText(info.legacyModel);
    }
    const uint32_t hash = Fnv1a(model);
    // The hash's two lowest base-36 digits pick the characters: a hash of 100 gives 100 % 36 = 28,
    // "2", then 100 / 36 % 36 = 2, "C", so "2C".
    return {kAlphabet[hash % kAlphabet.size()],
            kAlphabet[hash / kAlphabet.size() % kAlphabet.size()]};
}

SimPort DefaultPort(std::string_view name) {
    SimPort port;
    // The settings not set below keep SimPort's own initial values.
    port.name = std::string(name.substr(0, kPortNameBytes));
    port.quality = 3;
    port.imgSize = 2;
    port.frameRate = 30;
    port.osdTimeStamp = 1;
    port.mdSens = 50;
    port.codecType = 1;
    port.gopValue = 30;
    port.cbrValue = 2048;
    return port;
}

std::map<std::string, std::string> DefaultFiles(const ServerInfo& info,
                                                std::string_view modelCode) {
    // Every byte value may turn up, as in a real binary file.
    uint32_t state = Fnv1a(MacBytes(info));
    // The generator is seeded from the MAC's hash, so one camera always gets the same bytes, and
    // cameras with different MACs almost always get different ones.
    std::string control(kDefaultControlFileBytes, '\0');
    for (char& byte : control) {
        // A linear congruential step wrapping modulo 2^32; the top byte is taken since its low
        // bits repeat over short cycles.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return {{ControlFilePath(modelCode), control}, {kIpFilterFilePath, kDefaultIpFilter}};
}

ConfigState DefaultConfig(const ServerInfo& info) {
    ConfigState config;
    config.modelCode = DefaultModelCode(info);
    config.ports = {DefaultPort(FieldText(info.serverName))};
    config.files = DefaultFiles(info, config.modelCode);
    return config;
}

// Any status other than 200 is given the reason "Bad Request".
CamWebAnswer TextAnswer(std::string body, int status) {
    return {status, status == 200 ? "OK" : "Bad Request", "text/plain", std::move(body)};
}

bool ParseConfigKeys(const json& camera, SimCamera& sim, std::string& error) {
    // Changes go to a copy, so sim.config is touched only when every key passes.
    ConfigState config = DefaultConfig(sim.info);
    Fields fields(camera, error);
    if (!fields.Text("modelCode", config.modelCode)) {
        return false;
    }
    // The derived default is always two characters from the base-36 alphabet, so only a value
    // given in the file can be refused here.
    if (!IsModelCode(config.modelCode)) {
        return fields.Fail("modelCode", "two letters or digits such as \"AB\"",
                           camera.at("modelCode"));
    }
    // Derived again because the control file's path follows the model code just read; a "files"
    // key then replaces them.
    config.files = DefaultFiles(sim.info, config.modelCode);
    if (!ParsePorts(camera, fields, config.ports, error) ||
        !ParseFiles(camera, fields, config.files, error) ||
        !ParseUploadFault(camera, fields, config.uploadFault) ||
        !fields.Bool("ipFilterRestartFails", config.ipFilterRestartFails)) {
        return false;
    }
    sim.config = std::move(config);
    return true;
}

}  // namespace vistrel::camsim
