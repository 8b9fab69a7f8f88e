#include "frontend/selection_rule.h"

#include <string>

#include "frontend/app_texts.h"

namespace vistrel {

bool RefuseSelection(const CLangIni& lang, IPrompter& prompter, bool clientStarted, size_t selected,
                     std::string_view tooManyKey) {
    const std::string key(SelectionRefusalKey(clientStarted, selected, tooManyKey));
    if (key.empty()) {
        return false;
    }
    // A client that did not start is an error; a selection is only to be changed.
    const auto icon = key == "NotReady" ? IPrompter::Icon::Error : IPrompter::Icon::Exclamation;
    prompter.Show(lang.GetText("Message", key), lang.GetText("Message", "Error"), icon);
    return true;
}

}  // namespace vistrel
