#pragma once

// The pages that report and change a camera's port settings. Port ids 0 to 3
// are answered whatever the camera has: a port it lacks reads as empty.

#include <span>

#include "camera_config.h"

namespace vistrel::camsim {

inline constexpr const char* kPortSettingsPath = "/asp-get/qvcamget.asp";
inline constexpr const char* kVideoFormatPath = "/asp-get/qvvmdget.asp";
inline constexpr const char* kVideoSettingsCgiPath = "/cgi-bin/admin/qvvmdset.cgi";
inline constexpr const char* kPortSettingsCgiPath = "/cgi-bin/admin/qvcamset.cgi";

// "KEY=value;" lines of port PortId; another port id is an unknown page.
CamWebAnswer PortSettingsPage(const CamWebRequest& request, SimCamera& camera);
// "VIDEO_FORMAT_CFG=n;" of port PortId.
CamWebAnswer VideoFormatPage(const CamWebRequest& request, SimCamera& camera);
// OsdTimeStamp, CodecType<port> and VideoFormat of the port CodecType names
// (port 0 without it); 400 for a value that is no number.
CamWebAnswer VideoSettingsCgi(const CamWebRequest& request, SimCamera& camera);
// The given settings of port PortId, which is added when the camera lacks it.
CamWebAnswer PortSettingsCgi(const CamWebRequest& request, SimCamera& camera);

std::span<const ConfigPageEntry> PortPages();

}  // namespace vistrel::camsim
