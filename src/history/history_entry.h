#pragma once

// One finished change to one camera, as the history keeps it: one JSON object
// on one line of the history file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vistrel {

// A value a command changed. A secret (a password, a wireless key) keeps
// neither value: only that it changed.
struct ValueChange {
    std::string name;  // stable camelCase: "ip", "httpPort", "password", ...
    std::string oldValue;
    std::string newValue;
    bool secret = false;

    bool operator==(const ValueChange&) const = default;
};

struct HistoryEntry {
    std::string time;  // HistoryTimeText
    std::string command;
    std::string mac;  // 12 upper-case hexadecimal digits
    std::string model;
    std::string name;  // the camera's server name before the change
    std::string addressBefore;
    std::string addressAfter;  // the same as before unless the command moved it
    std::vector<ValueChange> changes;
    std::string result;  // stable camelCase code: "ok", "failed", "passwordRefused", ...
    std::string detail;

    bool operator==(const HistoryEntry&) const = default;
};

// Names whose values are never kept, whatever a caller passes: any holding
// "password", "passwd", "pwd", "key", "secret", "psk" or "passphrase", in any
// case. Such a change is written as a secret.
bool IsSecretName(std::string_view name);

// Each text is cut to this many bytes, so one line stays small however long
// a camera's answer was.
inline constexpr size_t kMaxHistoryText = 1024;
inline constexpr size_t kMaxHistoryChanges = 64;

nlohmann::ordered_json HistoryEntryJson(const HistoryEntry& entry);
// The entry as one line of the file, '\n' included. Texts that are not UTF-8
// (camera names are bytes) have their bad bytes replaced.
std::string HistoryLine(const HistoryEntry& entry);
// An entry from one line; none, with why, when it is not one. Keys this
// version does not know are ignored.
std::optional<HistoryEntry> ParseHistoryLine(std::string_view line, std::string& error);

// "ip: 10.20.0.5 -> 10.20.0.6", "password: changed".
std::string ChangeText(const ValueChange& change, std::string_view arrow = " -> ");
// Every change of the entry, joined by "; ".
std::string ChangesText(const HistoryEntry& entry, std::string_view arrow = " -> ");

}  // namespace vistrel
