#pragma once

// The pages that tell what firmware a camera runs: the server information
// page, the update page in its two forms and the web version script. A
// camera in recovery mode serves only the few pages its recovery firmware
// has.

#include <span>
#include <string_view>

#include "camera_config.h"

namespace vistrel::camsim {

inline constexpr const char* kServerInfoPath = "/asp-get/qvsvrinf.asp";
inline constexpr const char* kUpdatePagePath = "/admin/update.asp";
inline constexpr const char* kVersionScriptPath = "/version.js";

// Items KEY="value"; and KEY='value';: the model, the record's version, the
// product code (model code at characters 19 and 20 of SYF_STR1), the
// components, SYS_VER (a 'V', the firmware version and "(RC)" in recovery
// mode) and REVG_TYPE.
CamWebAnswer ServerInfoPage(const CamWebRequest& request, SimCamera& camera);
// var KEY = "value"; lines: product code, model (with a blank), components
// and SYS_VER, or in the older form SYS_DATE and the word "Build".
CamWebAnswer UpdatePage(const CamWebRequest& request, SimCamera& camera);
// var version = ( "web version" );
CamWebAnswer VersionScript(const CamWebRequest& request, SimCamera& camera);

std::span<const ConfigPageEntry> FirmwarePages();

// Whether the camera's firmware in this mode has the page at all.
bool ServedInMode(FirmwareMode mode, std::string_view path);

}  // namespace vistrel::camsim
