#pragma once

// What an upgrade row's status cell shows, for the window and the command line.

#include <string>
#include <string_view>

#include "frontend/lang_ini.h"

namespace vistrel {

// The text of a status key of section "UpgradeDlg" (the key itself when the
// language file lacks it), or of the row texts that are not keys there: the
// version result ("Web:%s  Firmware:%s" with the two values of detail), the
// camera's own version text, and the literal product-code failure. Camera
// texts are placed in one pass, never read as a format.
std::string UpgradeStatusText(std::string_view key, std::string_view detail, const CLangIni& lang);

}  // namespace vistrel
