#pragma once

#include <string>

#include "frontend/lang_ini.h"
#include "netsetup/network_rules.h"

namespace vistrel {

// The message of a refused network entry with its values filled in, as the
// dialog and the command line show it. A key the language file lacks shows
// as the key.
std::string NetworkRefusalText(NetworkRefusal refusal, const CLangIni& lang);

}  // namespace vistrel
