#pragma once

// What the network dialogs share on OK: their refusals shown with the error
// caption, and the change confirmed.

#include "app/core/lang_ini.h"
#include "app/prompter.h"
#include "netsetup/network_rules.h"
#include "netsetup/wireless_settings.h"

namespace vistrel {

// A refusal of the common entries.
void ShowNetworkRefusal(NetworkRefusal refusal, const CLangIni& lang, IPrompter& prompter);
// A refusal of the wireless or host-AP part.
void ShowWirelessRefusal(WirelessRefusal refusal, const CLangIni& lang, IPrompter& prompter);
// The last question before a dialog closes with its change; true for Yes.
bool ConfirmNetworkChange(const CLangIni& lang, IPrompter& prompter);

}  // namespace vistrel
