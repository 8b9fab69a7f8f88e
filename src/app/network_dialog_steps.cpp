/*
 * Turns setup refusals and the last confirmation into prompter messages. Network refusals get
 * finished text from NetworkRefusalText, and wireless ones a language-file key; both show under
 * the Message/Error caption with an exclamation icon.
 */
#include "app/network_dialog_steps.h"

#include "app/core/refusal_text.h"

namespace vistrel {

void ShowNetworkRefusal(NetworkRefusal refusal, const CLangIni& lang, IPrompter& prompter) {
    prompter.Show(NetworkRefusalText(refusal, lang), lang.GetText("Message", "Error"),
                  IPrompter::Icon::Exclamation);
}

void ShowWirelessRefusal(WirelessRefusal refusal, const CLangIni& lang, IPrompter& prompter) {
    // Wireless refusals map to a section and key rather than to finished text, so the lookup in
    // the language file happens here.
    const TextKey key = WirelessRefusalKey(refusal);
    prompter.Show(lang.GetText(std::string(key.section), std::string(key.key)),
                  lang.GetText("Message", "Error"), IPrompter::Icon::Exclamation);
}

bool ConfirmNetworkChange(const CLangIni& lang, IPrompter& prompter) {
    return prompter.Show(lang.GetText("Message", "NetworkChgConfirm"),
                         lang.GetText("Message", "Confirm"), IPrompter::Icon::Question,
                         IPrompter::Buttons::YesNo);
}

}  // namespace vistrel
