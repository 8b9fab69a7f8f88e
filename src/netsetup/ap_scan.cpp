/*
 * Asks a camera for the access points it sees and turns its reply into rows. ScanAccessPoints
 * sends the request in both J and K form on every interface socket. It then waits in short slices
 * so cancellation is noticed, until the client yields this camera's list text or the deadline
 * passes. ParseScanList splits that text into lines and comma-separated fields, keeping only lines
 * whose second field is a level from 1 to 3. It converts the auth and encryption texts to numeric
 * codes by prefix.
 */
#include "netsetup/ap_scan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vistrel {

namespace {

// Longest single wait, so a cancel is noticed within a tenth of a second.
constexpr auto kCancelSlice = std::chrono::milliseconds(100);

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The first matching prefix wins and its index is the code: "wpa2psk-x" gives 3 among the auth
// prefixes.
uint8_t CodeOf(std::string_view text, const std::array<std::string_view, 4>& prefixes) {
    for (size_t code = 0; code < prefixes.size(); ++code) {
        if (StartsWithNoCase(text, prefixes[code])) {
            return static_cast<uint8_t>(code);
        }
    }
    return 255;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and empty text gives one empty piece.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Levels "1" to "3" give images 0 to 2.
std::optional<int> SignalImage(std::string_view level) {
    if (level.size() == 1 && level[0] >= '1' && level[0] <= '3') {
        return level[0] - '1';
    }
    return std::nullopt;
}

}  // namespace

uint8_t ScanAuthCode(std::string_view text) {
    return CodeOf(text, {"open", "shared", "WPAPSK", "WPA2PSK"});
}

uint8_t ScanEncCode(std::string_view text) {
    return CodeOf(text, {"None", "WEP", "TKIP", "AES"});
}

std::vector<ApScanRow> ParseScanList(std::string_view text) {
    std::vector<ApScanRow> rows;
    for (std::string_view line : Split(text, '\n')) {
        // Removes the CR of a CR LF line end so it does not stick to the last field.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const auto fields = Split(line, ',');
        const auto image = fields.size() >= 2 ? SignalImage(fields[1]) : std::nullopt;
        if (!image) {
            continue;
        }
        ApScanRow row;
        row.essid = std::string(fields[0]);
        row.signalImage = *image;
        // With exactly three fields the encryption text is empty, and ScanEncCode("") gives 255
        // because no prefix fits an empty text.
        if (fields.size() >= 3) {
            row.authText = std::string(fields[2]);
            row.encText = fields.size() >= 4 ? std::string(fields[3]) : std::string();
            row.record = ApScanRecord{ScanAuthCode(row.authText), ScanEncCode(row.encText)};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

ApScanResult ScanAccessPoints(CKdspClient& client, const InterfaceSockets& sockets,
                              const ServerInfo& camera, uint32_t requestId,
                              const CancelToken& cancel, std::chrono::milliseconds deadline) {
    const std::span<const uint8_t, kDeviceKeySize> key(camera.deviceKey, kDeviceKeySize);
    // Taken before the sends and passed to WaitScanText with the camera's key.
    const uint64_t before = client.ScanCount();
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (size_t i = 0; i < sockets.size(); ++i) {
        client.SendScanRequestJ(sockets.socket(i), key, requestId);
        client.SendScanRequestK(sockets.socket(i), key, requestId);
    }
    while (!cancel.Cancelled()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return {ApScanOutcome::kNoAnswer, {}};
        }
        // Each wait ends at the earlier of the overall deadline and one slice, so the loop
        // rechecks cancel and deadline often.
        if (const auto text = client.WaitScanText(before, key, std::min(end, now + kCancelSlice))) {
            return {ApScanOutcome::kListed, ParseScanList(*text)};
        }
    }
    return {ApScanOutcome::kCancelled, {}};
}

}  // namespace vistrel
