/*
 * Serves the pages that print a port's settings and the CGIs that change them, all listed by
 * PortPages. Each handler parses the request query with ParseCgiQuery. PortOf reads a port, giving
 * a zeroed SimPort for an id past config.ports, and StorePort writes it back whole, growing the
 * vector. The CGIs start from the port's current values and overwrite only the keys present. They
 * refuse with 400 at the first bad key, before anything is stored.
 */
#include "port_pages.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "camera_cgi.h"

namespace vistrel::camsim {

namespace {

// VideoSettingsCgi puts the port into the key itself, so "CodecType2" addresses port 2 and keys
// are matched by this prefix.
constexpr std::string_view kCodecTypeKey = "CodecType";

// The settings the port settings CGI takes, by query key.
// clang-format off
constexpr std::pair<const char*, int SimPort::*> kPortSettingKeys[] = {
    {"QvModId", &SimPort::moduleId},
    {"AudioInstalled", &SimPort::audioInstalled},
    {"CbrValue", &SimPort::cbrValue},
    {"FrameRate", &SimPort::frameRate},
    {"GopValue", &SimPort::gopValue},
    {"ImgSize", &SimPort::imgSize},
    {"MdEnable", &SimPort::mdEnable},
    {"MdSens", &SimPort::mdSens},
    {"Quality", &SimPort::quality},
};
// clang-format on

std::optional<int> Number(std::string_view text) {
    // from_chars reads base 10 and accepts a leading minus but no plus or blanks; last != end
    // refuses trailing text such as "12a", and too large a value fails through ec.
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [last, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || last != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<size_t> PortId(std::string_view text) {
    const auto id = Number(text);
    // Only ids 0 to 3 pass, since kMaxPorts is 4: "4" and "-1" are both refused.
    if (!id || *id < 0 || static_cast<size_t>(*id) >= kMaxPorts) {
        return std::nullopt;
    }
    return static_cast<size_t>(*id);
}

std::optional<size_t> PortIdOf(const CgiQuery& query) {
    const auto it = query.find("PortId");
    return it == query.end() ? std::nullopt : PortId(it->second);
}

// Sets out when the query holds key; false when its value is no number.
bool Take(const CgiQuery& query, const std::string& key, int& out) {
    const auto it = query.find(key);
    if (it == query.end()) {
        return true;
    }
    // A present value that is no number leaves out unchanged and returns false, which callers turn
    // into a 400 naming the key.
    const auto value = Number(it->second);
    if (value) {
        out = *value;
    }
    return value.has_value();
}

CamWebAnswer Refuse(std::string_view key) {
    // For example Refuse("PortId") answers 400 with the body "bad or missing PortId\r\n".
    return TextAnswer("bad or missing " + std::string(key) + "\r\n", 400);
}

SimPort PortOf(const ConfigState& config, size_t id) {
    return id < config.ports.size() ? config.ports[id] : SimPort{};
}

void StorePort(ConfigState& config, size_t id, SimPort port) {
    // Growing fills skipped ids with zeroed ports: storing id 3 into an empty list leaves ports 0
    // to 2 zeroed, just as PortOf reported them.
    if (config.ports.size() <= id) {
        config.ports.resize(id + 1);
    }
    config.ports[id] = std::move(port);
}

// Tabs before some keys and a blank inside a value, as firmware lays it out.
std::string PortSettingsText(size_t id, const SimPort& port) {
    const auto n = [](int value) { return std::to_string(value); };
    // For a port the camera lacks, every number prints as 0 and CAMNAME as an empty quoted name.
    return "QVMODID=" + n(port.moduleId) + ";\r\nPORTID=" + std::to_string(id) + ";\r\nCAMNAME=\"" +
           port.name + "\";\r\n\t\tAUDIOINSTALLED=" + n(port.audioInstalled) +
           ";\r\nQUALITY=" + n(port.quality) + ";\r\n\tIMGSIZE=" + n(port.imgSize) +
           ";\r\nFRAMERATE=" + n(port.frameRate) + ";\r\nOSDTIMESTAMP=" + n(port.osdTimeStamp) +
           ";\r\nMDENABLE=" + n(port.mdEnable) + ";\r\n\t\tMDSENS= " + n(port.mdSens) +
           ";\r\nCODECTYPE=" + n(port.codecType) + ";\r\nGOPVALUE=" + n(port.gopValue) +
           ";\r\nCBRVALUE= " + n(port.cbrValue) + ";\r\n";
}

// The port a request addresses, or none for a query that names no port 0..3.
std::optional<size_t> AddressedPort(const CamWebRequest& request) {
    const auto query = ParseCgiQuery(request.query);
    // A query that does not parse and one without a valid PortId are both treated as no port.
    return query ? PortIdOf(*query) : std::nullopt;
}

}  // namespace

CamWebAnswer PortSettingsPage(const CamWebRequest& request, SimCamera& camera) {
    const auto id = AddressedPort(request);
    if (!id) {
        return UnknownPageAnswer();
    }
    return TextAnswer(PortSettingsText(*id, PortOf(camera.config, *id)));
}

CamWebAnswer VideoFormatPage(const CamWebRequest& request, SimCamera& camera) {
    const auto id = AddressedPort(request);
    if (!id) {
        return UnknownPageAnswer();
    }
    return TextAnswer("VIDEO_FORMAT_CFG=" + std::to_string(PortOf(camera.config, *id).videoFormat) +
                      ";\r\n");
}

CamWebAnswer VideoSettingsCgi(const CamWebRequest& request, SimCamera& camera) {
    const auto query = ParseCgiQuery(request.query);
    // Only the presence of QvCgiVer is checked, not its value.
    if (!query || query->count("QvCgiVer") == 0) {
        return Refuse("QvCgiVer");
    }
    size_t id = 0;
    std::optional<int> codecType;
    // Any key starting with CodecType names a port by its remainder: "CodecType1=3" sets port 1's
    // codec to 3, while a bare "CodecType" leaves empty text that PortId refuses.
    for (const auto& [key, value] : *query) {
        if (key.rfind(kCodecTypeKey, 0) != 0) {
            continue;
        }
        const auto port = PortId(std::string_view(key).substr(kCodecTypeKey.size()));
        // One port per request: a second CodecType would leave it unclear.
        if (!port || codecType) {
            return Refuse(key);
        }
        codecType = Number(value);
        if (!codecType) {
            return Refuse(key);
        }
        id = *port;
    }
    // With no CodecType key id stays 0, so OsdTimeStamp and VideoFormat go to port 0.
    SimPort port = PortOf(camera.config, id);
    if (!Take(*query, "OsdTimeStamp", port.osdTimeStamp)) {
        return Refuse("OsdTimeStamp");
    }
    if (!Take(*query, "VideoFormat", port.videoFormat)) {
        return Refuse("VideoFormat");
    }
    // A request without CodecType keeps the port's current codec.
    port.codecType = codecType.value_or(port.codecType);
    StorePort(camera.config, id, std::move(port));
    return TextAnswer();
}

CamWebAnswer PortSettingsCgi(const CamWebRequest& request, SimCamera& camera) {
    const auto query = ParseCgiQuery(request.query);
    if (!query || query->count("QvCgiVer") == 0) {
        return Refuse("QvCgiVer");
    }
    const auto id = PortIdOf(*query);
    if (!id) {
        return Refuse("PortId");
    }
    SimPort port = PortOf(camera.config, *id);
    // Keys are taken in table order. The name, OSD timestamp, codec and video format are not in
    // the table, so this CGI never changes them.
    for (const auto& [key, member] : kPortSettingKeys) {
        if (!Take(*query, key, port.*member)) {
            return Refuse(key);
        }
    }
    StorePort(camera.config, *id, std::move(port));
    return TextAnswer();
}

std::span<const ConfigPageEntry> PortPages() {
    // Static storage keeps the array alive for the span returned to callers.
    static constexpr ConfigPageEntry kPages[] = {
        {kPortSettingsPath, PortSettingsPage},
        {kVideoFormatPath, VideoFormatPage},
        {kVideoSettingsCgiPath, VideoSettingsCgi},
        {kPortSettingsCgiPath, PortSettingsCgi},
    };
    return kPages;
}

}  // namespace vistrel::camsim
