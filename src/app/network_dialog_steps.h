#pragma once

// What the network dialogs share on OK: their refusals shown with the error
// caption, the change confirmed, and Enter and Escape kept from closing them.

#include "app/core/lang_ini.h"
#include "app/prompter.h"
#include "netsetup/network_rules.h"
#include "netsetup/wireless_settings.h"

class QKeyEvent;

namespace vistrel {

// A refusal of the common entries.
void ShowNetworkRefusal(NetworkRefusal refusal, const CLangIni& lang, IPrompter& prompter);
// A refusal of the wireless or host-AP part.
void ShowWirelessRefusal(WirelessRefusal refusal, const CLangIni& lang, IPrompter& prompter);
// The last question before a dialog closes with its change; true for Yes.
bool ConfirmNetworkChange(const CLangIni& lang, IPrompter& prompter);
// Enter and Escape never close these dialogs: only OK, Cancel and the close box do.
bool SwallowsKey(const QKeyEvent& event);

}  // namespace vistrel
