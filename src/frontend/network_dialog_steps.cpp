/*
 * Runs the OK step that the network dialogs share. The entries are applied to a copy of the camera
 * record, and each refusal is shown with the language file's Error caption. Only a change the user
 * confirms is returned.
 */
#include "frontend/network_dialog_steps.h"

#include "frontend/refusal_text.h"

namespace vistrel {

void ShowNetworkRefusal(NetworkRefusal refusal, const CLangIni& lang, IPrompter& prompter) {
    prompter.Show(NetworkRefusalText(refusal, lang), lang.GetText("Message", "Error"),
                  IPrompter::Icon::Exclamation);
}

void ShowWirelessRefusal(WirelessRefusal refusal, const CLangIni& lang, IPrompter& prompter) {
    const TextKey key = WirelessRefusalKey(refusal);
    prompter.Show(lang.GetText(std::string(key.section), std::string(key.key)),
                  lang.GetText("Message", "Error"), IPrompter::Icon::Exclamation);
}

bool ConfirmNetworkChange(const CLangIni& lang, IPrompter& prompter) {
    return prompter.Show(lang.GetText("Message", "NetworkChgConfirm"),
                         lang.GetText("Message", "Confirm"), IPrompter::Icon::Question,
                         IPrompter::Buttons::YesNo);
}

std::optional<ServerInfo> ConfirmedNetworkChange(const ServerInfo& camera, NetworkEntries& entries,
                                                 const DialogPartRule& ownPart,
                                                 const CLangIni& lang, IPrompter& prompter) {
    // Because the work is done on a copy, a refusal or a No leaves the caller's record untouched.
    ServerInfo edited = camera;
    if (const NetworkRefusal refusal = ApplyNetworkEntries(entries, edited);
        refusal != NetworkRefusal::None) {
        ShowNetworkRefusal(refusal, lang, prompter);
        return std::nullopt;
    }
    // An empty DialogPartRule skips the dialog's own check; otherwise that check runs only after
    // the common entries have passed.
    if (ownPart) {
        if (const WirelessRefusal refusal = ownPart(edited); refusal != WirelessRefusal::None) {
            ShowWirelessRefusal(refusal, lang, prompter);
            return std::nullopt;
        }
    }
    // The question comes last, so the user is asked only about a change that both checks accepted.
    if (!ConfirmNetworkChange(lang, prompter)) {
        return std::nullopt;
    }
    return edited;
}

}  // namespace vistrel
