/*
 * Turns a network refusal into the text the user sees, with its limits filled into the message.
 */
#include "frontend/refusal_text.h"

#include <initializer_list>

#include "frontend/app_texts.h"

namespace vistrel {

namespace {

// Puts args in place of %1, %2, ... of a fixed prompt.
std::string FillNumbered(std::string text, std::initializer_list<std::string> args) {
    // Each argument replaces only the first occurrence of its marker, and a marker the text lacks
    // is skipped: {a, b} puts a at the first %1 and b at the first %2.
    int number = 1;
    for (const std::string& arg : args) {
        const std::string marker = "%" + std::to_string(number++);
        if (const size_t at = text.find(marker); at != std::string::npos) {
            text.replace(at, marker.size(), arg);
        }
    }
    return text;
}

}  // namespace

std::string NetworkRefusalText(NetworkRefusal refusal, const CLangIni& lang) {
    const char* key = RefusalKey(refusal);
    switch (refusal) {
        case NetworkRefusal::None:
            return {};
        case NetworkRefusal::ServerNameTooLong:
            // These two refusals use the key itself as the prompt, with the limits filled in; the
            // language file is never read for them.
            return FillNumbered(key, {std::to_string(kMaxServerName)});
        case NetworkRefusal::HttpPortRange:
            return FillNumbered(key, {std::to_string(kMinHttpPort), std::to_string(kMaxHttpPort)});
        default:
            break;
    }
    const std::string text = lang.GetText("Message", key);
    // A key missing from the language file is shown as the key itself.
    if (text.empty()) {
        return key;
    }
    return refusal == NetworkRefusal::CheckServerName
               ? FormatText(text, std::to_string(kMaxServerName))
               : ExpandLineBreaks(text);
}

}  // namespace vistrel
