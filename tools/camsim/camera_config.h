#pragma once

// A camera's configuration as the configuration pages serve it: its model
// code, ports and files, their defaults, and the fleet keys that set them.

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <string_view>

#include "sim_camera.h"
#include "web/cam_web_types.h"

namespace vistrel::camsim {

inline constexpr const char* kIpFilterFilePath = "/etc/sysconfig/syipfilter.conf";

// Where the camera keeps its control file, named by its model code.
std::string ControlFilePath(std::string_view modelCode);
// Exactly two letters or digits.
bool IsModelCode(std::string_view text);

// Two letters or digits from the model text, so cameras of one model share it.
std::string DefaultModelCode(const ServerInfo& info);
// The port a camera has when the fleet names none: named after the camera.
SimPort DefaultPort(std::string_view name);
// A control file of a few hundred bytes that differ from camera to camera,
// and a short IP filter file.
std::map<std::string, std::string> DefaultFiles(const ServerInfo& info, std::string_view modelCode);
// Every default together, for cameras made without a fleet file.
ConfigState DefaultConfig(const ServerInfo& info);

// The keys "modelCode", "ports", "files", "uploadFault" and
// "ipFilterRestartFails" of one camera object, each with its default; info
// must already hold the camera's record. Complaints name the key (and the
// port or file) and say what it takes.
bool ParseConfigKeys(const nlohmann::json& camera, SimCamera& sim, std::string& error);

// A text/plain answer, "OK\r\n" by default; 400 for a refused request.
CamWebAnswer TextAnswer(std::string body = "OK\r\n", int status = 200);

// A configuration page: answers a request from, and may change, the camera,
// whose record is locked meanwhile.
using ConfigPage = CamWebAnswer (*)(const CamWebRequest&, SimCamera&);
struct ConfigPageEntry {
    const char* path;
    ConfigPage page;
};

}  // namespace vistrel::camsim
