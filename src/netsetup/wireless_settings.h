#pragma once

// The wireless part of a camera record and the rules of the wireless and
// host-AP dialogs, as plain data and functions so that the dialogs and the
// command line share them.
//
// A dialog keeps a WirelessDialogState (or HostApDialogState), made by
// OpenWirelessDialog from the camera's record. Controls show the state's
// fields and enable themselves by state.enabled; a change of the
// authentication list calls ApplyAuthenticationRule, a change of the
// encryption radio buttons ApplyEncryptionRule, a click on a scan row
// SelectScanRow. OK first runs the common checks of the network entries
// (ApplyNetworkEntries), then ApplyWirelessEntries / ApplyHostApEntries, each
// of which writes the new record or names the first refusal; WirelessRefusalKey
// gives its language section and key. The change is then sent by KDSP or by
// CGI as ChangesByCgi(row, dialog) says; NetworkSetPayload gives saveConfig from the
// save option.
//
// Texts are UTF-8; every length rule counts bytes of the UTF-8 text, which is
// what reaches the camera's fixed fields, unless it says characters.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/kdsp_packet.h"
#include "netsetup/network_rules.h"
#include "netsetup/network_setup.h"
#include "security/text_key.h"

namespace vistrel {

// The fields packed into wirelessConfig; every other bit is carried unchanged.
enum class WirelessField { Auth = 8, Enc = 12, KeyLength = 16, KeyIndex = 20, KeyFormat = 24 };

uint32_t ReadWirelessField(uint32_t config, WirelessField field);
uint32_t WithWirelessField(uint32_t config, WirelessField field, uint32_t value);

// List and radio positions, equal to the values of their bits.
enum class WirelessAuth { Open = 0, Shared = 1, WpaPsk = 2, Wpa2Psk = 3 };
enum class WirelessEnc { None = 0, Wep = 1, Tkip = 2, Aes = 3 };
enum class WepKeyLength { Bits64 = 0, Bits128 = 1 };
enum class WepKeyFormat { Hex = 0, Ascii = 1 };

inline constexpr size_t kWepKeyCount = 4;
inline constexpr size_t kMaxEssidBytes = 31;
inline constexpr size_t kMaxPskBytes = 62;
inline constexpr size_t kMaxHostApEssidBytes = 32;
inline constexpr size_t kMinHostApPassword = 7;
inline constexpr size_t kMaxHostApPassword = 62;
inline constexpr std::string_view kHostApPasswordAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^*()-_+={}[],.<>";
// What the ESSID edit shows for a camera that has none.
inline constexpr std::string_view kNoEssidText = "None";

// Which of the wireless dialog's controls take input.
struct WirelessEnabled {
    bool encNone = true;
    bool encWep = true;
    bool encTkip = false;
    bool encAes = false;
    bool wepControls = false;  // key length, format, key in use and the four keys
    bool psk = false;
};

// The wireless dialog's controls. A list or radio group without a selection
// is empty here; OK then keeps the camera's bits for it.
struct WirelessDialogState {
    uint16_t ipType = 0;  // 0 Static, 1 DHCP
    bool withAp = false;
    std::optional<WirelessAuth> auth;
    std::optional<WirelessEnc> enc;
    std::optional<WepKeyLength> keyLength;
    std::optional<WepKeyFormat> keyFormat;
    std::optional<int> keyIndex;  // 1 to 4
    std::array<std::string, kWepKeyCount> keys;
    std::string essid;
    std::string psk;
    WirelessEnabled enabled;
};

// The opening: IP type and "with AP" from ipType (16 and 17), the lists and
// radios from the bits, then both rules. The ESSID is shown whenever the
// camera has one ("None" only when it has none), so a change of the address
// alone keeps an open or WEP camera on its network.
WirelessDialogState OpenWirelessDialog(const ServerInfo& camera);

// After a change of the authentication list: open and shared take None or
// WEP, the WPA modes TKIP or AES; then the encryption rule.
void ApplyAuthenticationRule(WirelessDialogState& state);
// After a change of the encryption: which key controls take input. A typed
// key stays as it is.
void ApplyEncryptionRule(WirelessDialogState& state);

// One row of a camera's access-point scan. A row without a record (fewer
// than three fields) shows "unknown" for both and has no codes.
struct ApScanRecord {
    uint8_t authCode = 255;  // 0 to 3 as WirelessAuth, 255 unknown
    uint8_t encCode = 255;   // 0 to 3 as WirelessEnc, 255 unknown
};
struct ApScanRow {
    std::string essid;
    int signalImage = 0;  // 0, 1, 2 for levels "1", "2", "3"
    std::string authText = "unknown";
    std::string encText = "unknown";
    std::optional<ApScanRecord> record;
};

// A click on a scan row: its ESSID, and with a record its authentication
// (unknown: the first entry) and encryption (unknown: None); then the
// authentication rule. The typed keys stay.
void SelectScanRow(WirelessDialogState& state, const ApScanRow& row);

// The refusals of the wireless part of OK; None when the record was written.
enum class WirelessRefusal {
    None,
    WrongKey,            // a WEP key longer than its length and format allow
    EssidIncorrect,      // wireless dialog: ESSID empty or over 31 bytes
    WpapskKeyIncorrect,  // PSK empty or over 62 bytes
    ApEssidIncorrect,    // host-AP dialog: ESSID empty or over 31 characters
    ToLongEssid,         // host-AP ESSID over 32 bytes
    HostAPKeyIncorrect,
    HostAPConfirmKeyIncorrect,
    HostAPConfirmKeyNotMatch,
    UnusablePassword,
};

TextKey WirelessRefusalKey(WirelessRefusal refusal);

// The longest WEP key for a length and format: 64 bit 10 HEX or 5 ASCII,
// 128 bit 26 HEX or 13 ASCII.
size_t MaxWepKeyBytes(WepKeyLength length, WepKeyFormat format);

// The ipType a wireless dialog sends: 16 and 17 with "with AP", else 0 and 1.
uint16_t WirelessIpType(uint16_t choice, bool withAp);

// The wireless part of OK, after ApplyNetworkEntries accepted the common
// entries into image: ipType from the state's choice and "with AP", then
// for a wireless camera the bits of every control that has a selection, the
// four keys (all checked whatever the encryption), the ESSID and, while its
// edit is enabled, the PSK.
WirelessRefusal ApplyWirelessEntries(const WirelessDialogState& state, ServerInfo& image);

enum class HostApAuth { Open, Wpa2Psk };

// The host-AP dialog's own access point; "HOST AP SETTING" unchecked leaves
// it alone.
struct HostApDialogState {
    uint16_t ipType = 0;  // 0 Static, 1 DHCP
    bool hostApSetting = false;
    HostApAuth auth = HostApAuth::Wpa2Psk;
    std::string essid;
    std::string password;
    std::string confirmation;
};

HostApDialogState OpenHostApDialog(const ServerInfo& camera);

// The host-AP part of OK, after ApplyNetworkEntries: the ESSID is cleared;
// with "HOST AP SETTING" the authentication bits (WPA2PSK: 3 and AES, open:
// 0 and 0), the ESSID and the password are checked and written.
WirelessRefusal ApplyHostApEntries(const HostApDialogState& state, ServerInfo& image);

// Wireless settings travel only in a KDSP set request. A camera that
// ChangesByCgi from its dialog is changed through its web server, which takes
// no wireless settings: the dialog keeps the wireless frame disabled for it
// and the command line refuses wireless options.
bool WirelessSettingsEditable(const KdspPacket& row, SetupDialog dialog);

}  // namespace vistrel
