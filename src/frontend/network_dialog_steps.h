#pragma once

// What the network dialogs share on OK: their refusals shown with the error
// caption, and the change confirmed.

#include <functional>
#include <optional>

#include "frontend/lang_ini.h"
#include "frontend/prompter.h"
#include "netsetup/network_rules.h"
#include "netsetup/wireless_settings.h"

namespace vistrel {

// A refusal of the common entries.
void ShowNetworkRefusal(NetworkRefusal refusal, const CLangIni& lang, IPrompter& prompter);
// A refusal of the wireless or host-AP part.
void ShowWirelessRefusal(WirelessRefusal refusal, const CLangIni& lang, IPrompter& prompter);
// The last question before a dialog closes with its change; true for Yes.
bool ConfirmNetworkChange(const CLangIni& lang, IPrompter& prompter);

// The dialog's own part of OK, applied to the record after the common entries.
using DialogPartRule = std::function<WirelessRefusal(ServerInfo& edited)>;

// OK after the entries were read: the common entries applied to a copy of the
// camera's record (so a refused OK leaves nothing behind), then the dialog's
// own part if it has one, each refusal shown; the record once confirmed.
std::optional<ServerInfo> ConfirmedNetworkChange(const ServerInfo& camera, NetworkEntries& entries,
                                                 const DialogPartRule& ownPart,
                                                 const CLangIni& lang, IPrompter& prompter);

}  // namespace vistrel
