/*
 * Converts camera-change history entries to one JSON line each and back. HistoryEntryJson caps how
 * many changes and how much text are written, and writes a "changed" flag in place of secret
 * values. ParseHistoryLine checks the required members and the member types, and drops secret
 * values again while reading. ChangeText and ChangesText format the changes for display.
 */
#include "history/history_entry.h"

#include <algorithm>
#include <cctype>

#include "history/history_time.h"

namespace vistrel {

namespace {

using Json = nlohmann::ordered_json;

std::string Cut(const std::string& text) {
    return text.size() <= kMaxHistoryText ? text : text.substr(0, kMaxHistoryText);
}

// A text member, "" when absent; false when present but not a text.
bool ReadText(const nlohmann::json& object, const char* key, std::string& value) {
    const auto found = object.find(key);
    if (found == object.end()) {
        value.clear();
        return true;
    }
    if (!found->is_string()) {
        return false;
    }
    value = found->get<std::string>();
    return true;
}

bool ReadChanges(const nlohmann::json& object, std::vector<ValueChange>& changes) {
    const auto found = object.find("changes");
    if (found == object.end()) {
        return true;
    }
    if (!found->is_array()) {
        return false;
    }
    for (const auto& item : *found) {
        ValueChange change;
        if (!item.is_object() || !ReadText(item, "name", change.name) ||
            !ReadText(item, "old", change.oldValue) || !ReadText(item, "new", change.newValue)) {
            return false;
        }
        // A change is secret when the line says "changed": true or its name looks secret; its
        // values are then cleared even if the line carried them.
        const auto secret = item.find("changed");
        change.secret = (secret != item.end() && secret->is_boolean() && secret->get<bool>()) ||
                        IsSecretName(change.name);
        if (change.secret) {
            change.oldValue.clear();
            change.newValue.clear();
        }
        changes.push_back(std::move(change));
    }
    return true;
}

}  // namespace

// A case-insensitive substring test: "WifiKey" lowers to "wifikey", which contains "key", so it
// counts as secret.
bool IsSecretName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"password", "passwd", "pwd", "key", "secret", "psk", "passphrase"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

Json HistoryEntryJson(const HistoryEntry& entry) {
    Json changes = Json::array();
    // At most kMaxHistoryChanges changes are written; any beyond that are dropped.
    const size_t count = std::min(entry.changes.size(), kMaxHistoryChanges);
    for (size_t i = 0; i < count; ++i) {
        const ValueChange& change = entry.changes[i];
        Json item = {{"name", Cut(change.name)}};
        // The name is checked again here, so a secret value is not written even when the secret
        // flag was not set.
        if (change.secret || IsSecretName(change.name)) {
            item["changed"] = true;
        } else {
            item["old"] = Cut(change.oldValue);
            item["new"] = Cut(change.newValue);
        }
        changes.push_back(std::move(item));
    }
    return Json{{"time", entry.time},
                {"command", Cut(entry.command)},
                {"camera",
                 {{"mac", Cut(entry.mac)},
                  {"model", Cut(entry.model)},
                  {"name", Cut(entry.name)},
                  {"addressBefore", Cut(entry.addressBefore)},
                  {"addressAfter", Cut(entry.addressAfter)}}},
                {"changes", std::move(changes)},
                {"result", Cut(entry.result)},
                {"detail", Cut(entry.detail)}};
}

std::string HistoryLine(const HistoryEntry& entry) {
    // Compact output (indent -1) keeps each entry on one line. The replace handler turns invalid
    // UTF-8, such as text that Cut split mid-character, into replacement characters instead of
    // throwing.
    return HistoryEntryJson(entry).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<HistoryEntry> ParseHistoryLine(std::string_view line, std::string& error) {
    // Parsing without exceptions marks bad input as discarded instead of throwing.
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    HistoryEntry entry;
    const auto camera = json.find("camera");
    if (!ReadText(json, "time", entry.time) || !ParseHistoryTime(entry.time)) {
        error = "no valid time";
        return std::nullopt;
    }
    // command and camera.mac must be present and non-empty. The other members may be absent but
    // must be text when present.
    if (!ReadText(json, "command", entry.command) || entry.command.empty() ||
        camera == json.end() || !camera->is_object() || !ReadText(*camera, "mac", entry.mac) ||
        entry.mac.empty()) {
        error = "no command or camera MAC";
        return std::nullopt;
    }
    if (!ReadText(*camera, "model", entry.model) || !ReadText(*camera, "name", entry.name) ||
        !ReadText(*camera, "addressBefore", entry.addressBefore) ||
        !ReadText(*camera, "addressAfter", entry.addressAfter) ||
        !ReadText(json, "result", entry.result) || !ReadText(json, "detail", entry.detail) ||
        !ReadChanges(json, entry.changes)) {
        error = "a member of the wrong type";
        return std::nullopt;
    }
    return entry;
}

std::string ChangeText(const ValueChange& change, std::string_view arrow) {
    // A secret change shows only its name.
    if (change.secret) {
        return change.name + ": changed";
    }
    return change.name + ": " + change.oldValue + std::string(arrow) + change.newValue;
}

std::string ChangesText(const HistoryEntry& entry, std::string_view arrow) {
    std::string text;
    for (const ValueChange& change : entry.changes) {
        // Changes are joined with "; ": a change named IP from a to b, with arrow " -> ", gives
        // "IP: a -> b".
        text += (text.empty() ? "" : "; ") + ChangeText(change, arrow);
    }
    return text;
}

}  // namespace vistrel
