/*
 * Chooses the status-cell text of an upgrade row from a status key and its detail, falling back to
 * the key when the language file lacks it.
 */
#include "frontend/upgrade_texts.h"

#include "frontend/app_texts.h"
#include "upgrade/upgrade_job.h"

namespace vistrel {

namespace {

std::string TextOrKey(const CLangIni& lang, const std::string& section, const std::string& key) {
    std::string text = lang.GetText(section, key);
    return text.empty() ? key : text;
}

}  // namespace

std::string UpgradeStatusText(std::string_view key, std::string_view detail, const CLangIni& lang) {
    if (key == kVersionResultKey) {
        // detail holds the web and firmware versions, split at the first newline: "1.2\n3.4" gives
        // 1.2 and 3.4, and with no newline the firmware part is empty.
        const size_t split = detail.find('\n');
        const std::string_view web = detail.substr(0, split);
        const std::string_view firmware =
            split == std::string_view::npos ? std::string_view() : detail.substr(split + 1);
        return FormatText(TextOrKey(lang, "Nodaris", kVersionResultKey), {web, firmware});
    }
    if (key == kRawVersionKey) {
        return std::string(detail);
    }
    if (key == kProductCodeFailText) {
        return kProductCodeFailText;
    }
    const std::string text = TextOrKey(lang, "UpgradeDlg", std::string(key));
    // Only the file-check success text takes detail as its argument; other keys show their text as
    // it stands.
    return key == kFileCheckOkKey ? FormatText(text, detail) : text;
}

}  // namespace vistrel
