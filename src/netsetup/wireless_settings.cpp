/*
 * Maps a camera's wireless record to the state of the wireless and host-AP dialogs, and back. The
 * record packs authentication, encryption and WEP key choices into four-bit fields of one word.
 * Opening a dialog decodes those fields, then ApplyAuthenticationRule and ApplyEncryptionRule
 * settle which encryptions and key controls are enabled; choosing a scanned access point reruns
 * them. Applying the entries writes them into the image and returns the first refusal, whose text
 * key WirelessRefusalKey gives.
 */
#include "netsetup/wireless_settings.h"

#include <algorithm>

namespace vistrel {

namespace {

// Each field is four bits wide, and the WirelessField value is its shift.
constexpr uint32_t kNibble = 0xF;

size_t Utf8Characters(std::string_view text) {
    // Continuation bytes do not start a character.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Example: "é" is bytes C3 A9; only C3 counts, so two bytes make one character.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool WepChosen(const WirelessDialogState& state) {
    return state.enc == WirelessEnc::Wep;
}

void OpenIpType(uint16_t ipType, uint16_t& choice, bool& withAp) {
    withAp = ipType == kStaticWithAp || ipType == kDhcpWithAp;
    // Example: 17 opens as DHCP with AP and 16 as static with AP; any type other than 1 and 17
    // reads as static.
    choice = ipType == 1 || ipType == kDhcpWithAp ? 1 : 0;
}

template <typename E>
void WriteChoice(uint32_t& config, WirelessField field, const std::optional<E>& choice) {
    // An unset choice leaves the camera's own bits in place.
    if (choice) {
        config = WithWirelessField(config, field, static_cast<uint32_t>(*choice));
    }
}

}  // namespace

uint32_t ReadWirelessField(uint32_t config, WirelessField field) {
    return (config >> static_cast<int>(field)) & kNibble;
}

uint32_t WithWirelessField(uint32_t config, WirelessField field, uint32_t value) {
    const int shift = static_cast<int>(field);
    // The old nibble is cleared before the value, cut to four bits, goes in. Example: shift 8,
    // config 0x1234 and value 7 give 0x1734, which reads back as 7.
    return (config & ~(kNibble << shift)) | ((value & kNibble) << shift);
}

WirelessDialogState OpenWirelessDialog(const ServerInfo& camera) {
    WirelessDialogState state;
    OpenIpType(camera.ipType, state.ipType, state.withAp);
    const uint32_t config = camera.wirelessConfig;
    // 0 and values above 4 select the first entry, 4 leaves the list without
    // a selection.
    const uint32_t auth = ReadWirelessField(config, WirelessField::Auth);
    if (auth >= 1 && auth <= 3) {
        state.auth = static_cast<WirelessAuth>(auth);
    } else if (auth != 4) {
        state.auth = WirelessAuth::Open;
    }
    // The rule runs before the radio takes the bits: it only fills in a
    // choice the bits do not make.
    ApplyAuthenticationRule(state);
    if (const uint32_t enc = ReadWirelessField(config, WirelessField::Enc); enc <= 3) {
        state.enc = static_cast<WirelessEnc>(enc);
    }
    ApplyEncryptionRule(state);
    // Out-of-range length, format and index bits leave the state's defaults.
    if (const uint32_t length = ReadWirelessField(config, WirelessField::KeyLength); length <= 1) {
        state.keyLength = static_cast<WepKeyLength>(length);
    }
    if (const uint32_t format = ReadWirelessField(config, WirelessField::KeyFormat); format <= 1) {
        state.keyFormat = static_cast<WepKeyFormat>(format);
    }
    if (const uint32_t index = ReadWirelessField(config, WirelessField::KeyIndex);
        index >= 1 && index <= kWepKeyCount) {
        state.keyIndex = static_cast<int>(index);
    }
    for (size_t i = 0; i < kWepKeyCount; ++i) {
        state.keys[i] = FieldText(camera.wepKey[i]);
    }
    const std::string essid = FieldText(camera.essid);
    state.essid = essid.empty() ? std::string(kNoEssidText) : essid;
    state.psk = FieldText(camera.wpaKey);
    return state;
}

void ApplyAuthenticationRule(WirelessDialogState& state) {
    if (!state.auth) {
        // Nothing chosen: every encryption stays open to choice.
        state.enabled = {true, true, true, true, false, false};
        ApplyEncryptionRule(state);
        return;
    }
    const bool wpa = state.auth == WirelessAuth::WpaPsk || state.auth == WirelessAuth::Wpa2Psk;
    state.enabled.encNone = !wpa;
    state.enabled.encWep = !wpa;
    state.enabled.encTkip = wpa;
    state.enabled.encAes = wpa;
    // The encryption is pulled into the pair the authentication allows. Example: WPA-PSK with WEP
    // becomes TKIP, and a non-WPA choice with AES becomes None.
    if (wpa && state.enc != WirelessEnc::Tkip && state.enc != WirelessEnc::Aes) {
        state.enc = WirelessEnc::Tkip;
    } else if (!wpa && state.enc != WirelessEnc::None && state.enc != WirelessEnc::Wep) {
        state.enc = WirelessEnc::None;
    }
    ApplyEncryptionRule(state);
}

void ApplyEncryptionRule(WirelessDialogState& state) {
    state.enabled.wepControls = WepChosen(state);
    state.enabled.psk = state.enc == WirelessEnc::Tkip || state.enc == WirelessEnc::Aes;
}

void SelectScanRow(WirelessDialogState& state, const ApScanRow& row) {
    state.essid = row.essid;
    // Codes above 3 fall back to open and no encryption. A row without a record changes only the
    // ESSID, and then the rule reconciles the current choices.
    if (row.record) {
        state.auth = row.record->authCode <= 3 ? static_cast<WirelessAuth>(row.record->authCode)
                                               : WirelessAuth::Open;
        state.enc = row.record->encCode <= 3 ? static_cast<WirelessEnc>(row.record->encCode)
                                             : WirelessEnc::None;
    }
    ApplyAuthenticationRule(state);
}

TextKey WirelessRefusalKey(WirelessRefusal refusal) {
    constexpr std::string_view kWireless = "WireLessDlg";
    constexpr std::string_view kHostAp = "HostApNetworkDlg";
    switch (refusal) {
        case WirelessRefusal::None:
            // None has no message. EssidIncorrect exists in both sections, so the host-AP form is
            // a separate refusal.
            return {};
        case WirelessRefusal::WrongKey:
            return {kWireless, "WrongKey"};
        case WirelessRefusal::EssidIncorrect:
            return {kWireless, "EssidIncorrect"};
        case WirelessRefusal::WpapskKeyIncorrect:
            return {kWireless, "WpapskKeyIncorrect"};
        case WirelessRefusal::ApEssidIncorrect:
            return {kHostAp, "EssidIncorrect"};
        case WirelessRefusal::ToLongEssid:
            return {kHostAp, "ToLongEssid"};
        case WirelessRefusal::HostAPKeyIncorrect:
            return {kHostAp, "HostAPKeyIncorrect"};
        case WirelessRefusal::HostAPConfirmKeyIncorrect:
            return {kHostAp, "HostAPConfirmKeyIncorrect"};
        case WirelessRefusal::HostAPConfirmKeyNotMatch:
            return {kHostAp, "HostAPConfirmKeyNotMatch"};
        case WirelessRefusal::UnusablePassword:
            return {kHostAp, "UnusablePassword"};
    }
    return {};
}

size_t MaxWepKeyBytes(WepKeyLength length, WepKeyFormat format) {
    const bool hex = format == WepKeyFormat::Hex;
    // ASCII allows half the hex count: 5 or 10 for 64 bits, 13 or 26 for 128.
    return length == WepKeyLength::Bits64 ? (hex ? 10 : 5) : (hex ? 26 : 13);
}

uint16_t WirelessIpType(uint16_t choice, bool withAp) {
    if (!withAp) {
        return choice;
    }
    // This reverses OpenIpType: with AP, DHCP gives 17 and static gives 16; without AP the choice
    // itself is the type.
    return choice == 1 ? kDhcpWithAp : kStaticWithAp;
}

WirelessRefusal ApplyWirelessEntries(const WirelessDialogState& state, ServerInfo& image) {
    image.ipType = WirelessIpType(state.ipType, state.withAp);
    // The IP type is already written, so a camera without wireless leaves with only that change.
    if (!HasWireless(image)) {
        return WirelessRefusal::None;
    }
    uint32_t config = image.wirelessConfig;
    WriteChoice(config, WirelessField::Auth, state.auth);
    WriteChoice(config, WirelessField::Enc, state.enc);
    WriteChoice(config, WirelessField::KeyLength, state.keyLength);
    WriteChoice(config, WirelessField::KeyIndex, state.keyIndex);
    WriteChoice(config, WirelessField::KeyFormat, state.keyFormat);
    image.wirelessConfig = config;
    // Bits and keys are in the image before any check, so a refusal returns an image that is
    // already partly written.
    for (size_t i = 0; i < kWepKeyCount; ++i) {
        SetFieldText(image.wepKey[i], state.keys[i]);
    }
    // The limit follows the bits as written, so a list without a selection
    // counts with the camera's own length and format.
    const auto length = ReadWirelessField(config, WirelessField::KeyLength) == 1
                            ? WepKeyLength::Bits128
                            : WepKeyLength::Bits64;
    const auto format = ReadWirelessField(config, WirelessField::KeyFormat) == 1
                            ? WepKeyFormat::Ascii
                            : WepKeyFormat::Hex;
    // Example: length bits 0 and format bits 1 give 64-bit ASCII and a limit of 5, so a six-byte
    // key in any slot returns WrongKey.
    const size_t maxKey = MaxWepKeyBytes(length, format);
    if (std::any_of(state.keys.begin(), state.keys.end(),
                    [maxKey](const std::string& key) { return key.size() > maxKey; })) {
        return WirelessRefusal::WrongKey;
    }
    if (state.essid.empty() || state.essid.size() > kMaxEssidBytes) {
        return WirelessRefusal::EssidIncorrect;
    }
    SetFieldText(image.essid, state.essid);
    // The PSK is checked and written only when TKIP or AES enables it; otherwise the camera's key
    // stays. The ESSID and PSK limits count bytes.
    if (state.enabled.psk) {
        if (state.psk.empty() || state.psk.size() > kMaxPskBytes) {
            return WirelessRefusal::WpapskKeyIncorrect;
        }
        SetFieldText(image.wpaKey, state.psk);
    }
    return WirelessRefusal::None;
}

HostApDialogState OpenHostApDialog(const ServerInfo& camera) {
    HostApDialogState state;
    bool withAp = false;  // the host-AP dialog has no "with AP"
    // The with-AP flag is read and dropped, so type 17 opens as plain DHCP.
    OpenIpType(camera.ipType, state.ipType, withAp);
    return state;
}

WirelessRefusal ApplyHostApEntries(const HostApDialogState& state, ServerInfo& image) {
    // The ESSID is cleared first, so with the host-AP setting off the image goes out with an empty
    // ESSID and its wireless bits unchanged.
    SetFieldText(image.essid, "");
    if (!state.hostApSetting) {
        return WirelessRefusal::None;
    }
    // WPA2-PSK writes 3 into both the Auth and Enc fields; any other choice writes 0.
    const uint32_t code = state.auth == HostApAuth::Wpa2Psk ? 3 : 0;
    image.wirelessConfig =
        WithWirelessField(WithWirelessField(image.wirelessConfig, WirelessField::Auth, code),
                          WirelessField::Enc, code);
    // The ESSID is measured twice: in characters against kMaxEssidBytes, then in bytes against
    // kMaxHostApEssidBytes. Multibyte text can pass the first check and fail the second.
    const size_t characters = Utf8Characters(state.essid);
    if (characters < 1 || characters > kMaxEssidBytes) {
        return WirelessRefusal::ApEssidIncorrect;
    }
    if (state.essid.size() > kMaxHostApEssidBytes) {
        return WirelessRefusal::ToLongEssid;
    }
    SetFieldText(image.essid, state.essid);
    const auto lengthOk = [](const std::string& text) {
        return text.size() >= kMinHostApPassword && text.size() <= kMaxHostApPassword;
    };
    // The first failure is the answer, in this order: password length, confirmation length, match,
    // then alphabet.
    if (!lengthOk(state.password)) {
        return WirelessRefusal::HostAPKeyIncorrect;
    }
    if (!lengthOk(state.confirmation)) {
        return WirelessRefusal::HostAPConfirmKeyIncorrect;
    }
    if (state.password != state.confirmation) {
        return WirelessRefusal::HostAPConfirmKeyNotMatch;
    }
    if (state.password.find_first_not_of(kHostApPasswordAlphabet) != std::string::npos) {
        return WirelessRefusal::UnusablePassword;
    }
    SetFieldText(image.wpaKey, state.password);
    return WirelessRefusal::None;
}

bool WirelessSettingsEditable(const KdspPacket& row, SetupDialog dialog) {
    // The network dialog never edits wireless settings, and neither does a camera that takes its
    // change by CGI. Host-AP cameras always can, because ChangesByCgi is false for them.
    return dialog != SetupDialog::Network && !ChangesByCgi(row, dialog);
}

}  // namespace vistrel
