// The wireless part of the camera record and the rules of the wireless and
// host-AP dialogs.
#include "netsetup/wireless_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace vistrel {
namespace {

// Bits that no control owns: wireless flags, bits 4-7 and 28-31.
constexpr uint32_t kOtherBits = 0xA00000F1;

// Packs five 4-bit fields over kOtherBits: auth at bits 8-11, enc 12-15, key length 16-19, key
// index 20-23 and key format 24-27. Config(3, 2, 1, 4, 1) gives 0xA14123F1. Each argument must
// stay below 16, or it spills into the next field.
uint32_t Config(uint32_t auth, uint32_t enc, uint32_t length, uint32_t index, uint32_t format) {
    return kOtherBits | auth << 8 | enc << 12 | length << 16 | index << 20 | format << 24;
}

// The zero-initialised record gets only the given wireless bits, plus a non-zero fill of
// cameraData220 so that a whole-record memcmp also covers that region; the test of a camera
// without wireless uses a plain zeroed record instead.
ServerInfo WirelessCamera(uint32_t config) {
    ServerInfo info{};
    info.wirelessConfig = config;
    std::memset(info.cameraData220, 0x5C, sizeof info.cameraData220);
    return info;
}

TEST(WirelessFields, EachControlOwnsItsNibbleAndTheOtherBitsAreCarried) {
    const uint32_t config = Config(3, 2, 1, 4, 1);
    EXPECT_EQ(ReadWirelessField(config, WirelessField::Auth), 3u);
    EXPECT_EQ(ReadWirelessField(config, WirelessField::Enc), 2u);
    EXPECT_EQ(ReadWirelessField(config, WirelessField::KeyLength), 1u);
    EXPECT_EQ(ReadWirelessField(config, WirelessField::KeyIndex), 4u);
    EXPECT_EQ(ReadWirelessField(config, WirelessField::KeyFormat), 1u);
    // Starting from all ones, only the Enc nibble (bits 12-15) is replaced with 1, which shows
    // that the write masks its own field and leaves every other bit set.
    EXPECT_EQ(WithWirelessField(0xFFFFFFFF, WirelessField::Enc, 1), 0xFFFF1FFF);
}

TEST(WirelessDialog, OpensFromTheBits) {
    struct Case {
        uint32_t auth, enc;
        std::optional<WirelessAuth> wantAuth;
        WirelessEnc wantEnc;
        bool psk, wep;
    };
    // Raw auth and enc codes and what the dialog opens with. The psk and wep flags say which
    // controls are enabled: psk for the two WPA choices, WEP controls whenever enc code 1 is
    // stored, even with no auth selected.
    const Case cases[] = {
        {0, 0, WirelessAuth::Open, WirelessEnc::None, false, false},
        {1, 1, WirelessAuth::Shared, WirelessEnc::Wep, false, true},
        {3, 3, WirelessAuth::Wpa2Psk, WirelessEnc::Aes, true, false},
        {2, 2, WirelessAuth::WpaPsk, WirelessEnc::Tkip, true, false},
        {7, 0, WirelessAuth::Open, WirelessEnc::None, false, false},    // above 4: the first entry
        {4, 1, std::nullopt, WirelessEnc::Wep, false, true},            // 4: no selection
        {3, 9, WirelessAuth::Wpa2Psk, WirelessEnc::Tkip, true, false},  // no radio: the rule's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "auth " << c.auth << " enc " << c.enc);
        // Every case uses key length 0, key index 1 and format 0, so only the auth and enc nibbles
        // vary.
        const auto state = OpenWirelessDialog(WirelessCamera(Config(c.auth, c.enc, 0, 1, 0)));
        EXPECT_EQ(state.auth, c.wantAuth);
        EXPECT_EQ(state.enc, c.wantEnc);
        EXPECT_EQ(state.enabled.psk, c.psk);
        EXPECT_EQ(state.enabled.wepControls, c.wep);
    }
}

TEST(WirelessDialog, IpTypeWithApAndTheTexts) {
    // Key length 1, index 2 and format 1 open as 128-bit, key 2 and ASCII, as checked below.
    ServerInfo camera = WirelessCamera(Config(1, 1, 1, 2, 1));
    camera.ipType = 17;
    SetFieldText(camera.essid, "Office");
    SetFieldText(camera.wepKey[1], "abcdefghijklm");
    auto state = OpenWirelessDialog(camera);
    // ipType 17 opens as ipType 1 with the AP box checked; the ipType 16 case below opens as 0
    // with the box checked.
    EXPECT_EQ(state.ipType, 1);
    EXPECT_TRUE(state.withAp);
    // An open or WEP camera has no PSK: its ESSID is still shown.
    EXPECT_EQ(state.essid, "Office");
    EXPECT_EQ(state.keys[1], "abcdefghijklm");
    EXPECT_EQ(state.keyLength, WepKeyLength::Bits128);
    EXPECT_EQ(state.keyFormat, WepKeyFormat::Ascii);
    EXPECT_EQ(state.keyIndex, 2);

    camera.ipType = 16;
    SetFieldText(camera.essid, "");
    state = OpenWirelessDialog(camera);
    EXPECT_EQ(state.ipType, 0);
    EXPECT_TRUE(state.withAp);
    // An empty stored ESSID opens as the text "None".
    EXPECT_EQ(state.essid, "None");
}

// Opening and applying without edits must write back the same bytes, including the other config
// bits and the filled cameraData220.
TEST(WirelessDialog, SavedUnchangedTheRecordStaysByteExact) {
    ServerInfo camera = WirelessCamera(Config(1, 1, 1, 3, 1));
    camera.ipType = 17;
    SetFieldText(camera.essid, "Office");
    for (int i = 0; i < 4; ++i) {
        SetFieldText(camera.wepKey[i], "key" + std::to_string(i));
    }
    ServerInfo image = camera;
    // The common entries have already written ipType 1; applying with the AP box checked restores
    // the camera's 17, which the memcmp checks.
    image.ipType = 1;  // as the common entries write it
    ASSERT_EQ(ApplyWirelessEntries(OpenWirelessDialog(camera), image), WirelessRefusal::None);
    EXPECT_EQ(std::memcmp(&image, &camera, sizeof image), 0);
}

TEST(WirelessDialog, AControlWithoutSelectionKeepsTheCamerasBits) {
    // Auth 4, key index 0, length 5 and format 7 select nothing.
    const ServerInfo camera = WirelessCamera(Config(4, 1, 5, 0, 7));
    auto state = OpenWirelessDialog(camera);
    state.enc = WirelessEnc::None;
    state.essid = "Net";
    ServerInfo image = camera;
    // Only the encryption changed, to None (0); the auth, length, index and format codes that map
    // to no choice are written back as they were. "Net" is set only so the ESSID check passes.
    ASSERT_EQ(ApplyWirelessEntries(state, image), WirelessRefusal::None);
    EXPECT_EQ(image.wirelessConfig, Config(4, 0, 5, 0, 7));
}

TEST(WirelessDialog, ChoosingWpaSwitchesWepToTkipAndKeepsATypedKey) {
    auto state = OpenWirelessDialog(WirelessCamera(Config(1, 1, 0, 1, 0)));
    state.psk = "typed secret";
    state.auth = WirelessAuth::Wpa2Psk;
    // Moving from WEP to a WPA choice forces TKIP, disables the WEP controls and the WEP choice,
    // and enables the PSK entry.
    ApplyAuthenticationRule(state);
    EXPECT_EQ(state.enc, WirelessEnc::Tkip);
    EXPECT_FALSE(state.enabled.wepControls);
    EXPECT_FALSE(state.enabled.encWep);
    EXPECT_TRUE(state.enabled.psk);
    state.enc = WirelessEnc::Aes;
    ApplyEncryptionRule(state);
    // Neither rule clears a typed PSK, even when the control that holds it is switched off and on.
    EXPECT_EQ(state.psk, "typed secret");

    state.auth = WirelessAuth::Open;
    // Going back to Open sets encryption to None and disables both the PSK entry and the AES
    // choice.
    ApplyAuthenticationRule(state);
    EXPECT_EQ(state.enc, WirelessEnc::None);
    EXPECT_FALSE(state.enabled.psk);
    EXPECT_FALSE(state.enabled.encAes);
}

TEST(WirelessDialog, AScanRowSetsEssidAuthAndEncryptionAndKeepsTheKey) {
    auto state = OpenWirelessDialog(WirelessCamera(Config(0, 0, 0, 1, 0)));
    state.psk = "typed secret";
    ApScanRow row{"Lab", 1, "WPA2PSK", "AES", ApScanRecord{3, 3}};
    // The record's codes 3/3 decide auth and encryption; the row's text columns are only what a
    // list would show.
    SelectScanRow(state, row);
    EXPECT_EQ(state.essid, "Lab");
    EXPECT_EQ(state.auth, WirelessAuth::Wpa2Psk);
    EXPECT_EQ(state.enc, WirelessEnc::Aes);
    EXPECT_EQ(state.psk, "typed secret");
    // Unknown codes: the first entry and None. No record: only the ESSID.
    SelectScanRow(state, ApScanRow{"Odd", 0, "x", "y", ApScanRecord{255, 255}});
    EXPECT_EQ(state.auth, WirelessAuth::Open);
    EXPECT_EQ(state.enc, WirelessEnc::None);
    SelectScanRow(state, ApScanRow{"Bare", 2, "unknown", "unknown", std::nullopt});
    EXPECT_EQ(state.essid, "Bare");
    // Auth was already Open from the row before, so this check shows only that a row without a
    // record leaves auth as it was.
    EXPECT_EQ(state.auth, WirelessAuth::Open);
}

TEST(WirelessDialog, WepKeyLimitsByLengthAndFormat) {
    struct Case {
        WepKeyLength length;
        WepKeyFormat format;
        size_t limit;
    };
    // Limits in characters for each WEP length and format: 64-bit takes 10 hex or 5 ASCII, 128-bit
    // takes 26 hex or 13 ASCII.
    const Case cases[] = {{WepKeyLength::Bits64, WepKeyFormat::Hex, 10},
                          {WepKeyLength::Bits64, WepKeyFormat::Ascii, 5},
                          {WepKeyLength::Bits128, WepKeyFormat::Hex, 26},
                          {WepKeyLength::Bits128, WepKeyFormat::Ascii, 13}};
    for (const Case& c : cases) {
        // Each of the four keys is tried at exactly its limit, which passes, and one character
        // over, which is refused; key index and encryption do not exempt any key.
        for (size_t key = 0; key < kWepKeyCount; ++key) {
            SCOPED_TRACE(testing::Message() << "limit " << c.limit << " key " << key + 1);
            auto state = OpenWirelessDialog(WirelessCamera(Config(0, 0, 0, 1, 0)));
            state.keyLength = c.length;
            state.keyFormat = c.format;
            state.essid = "Net";
            // Every key counts, whatever the encryption (None here).
            state.keys[key] = std::string(c.limit, 'A');
            ServerInfo image = WirelessCamera(Config(0, 0, 0, 1, 0));
            EXPECT_EQ(ApplyWirelessEntries(state, image), WirelessRefusal::None);
            state.keys[key] += "A";
            EXPECT_EQ(ApplyWirelessEntries(state, image), WirelessRefusal::WrongKey);
        }
    }
    // Bytes after encoding: five "é" are ten bytes, over the 64-bit ASCII limit.
    auto state = OpenWirelessDialog(WirelessCamera(Config(0, 0, 0, 1, 1)));
    state.essid = "Net";
    state.keys[0] = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    ServerInfo image = WirelessCamera(Config(0, 0, 0, 1, 1));
    EXPECT_EQ(ApplyWirelessEntries(state, image), WirelessRefusal::WrongKey);
}

// The ESSID must be 1 to 31 bytes. When encryption is used, the PSK must be 1 to 62 bytes. Lengths
// count encoded bytes, so 31 characters with one two-byte character is refused.
TEST(WirelessDialog, EssidAndPskLimitsInBytes) {
    struct Case {
        std::string essid, psk;
        WirelessEnc enc;
        WirelessRefusal want;
    };
    const std::string e31(31, 'e');
    const std::string wide = std::string(30, 'e') + "\xC3\xA9";  // 31 characters, 32 bytes
    const Case cases[] = {
        {e31, "", WirelessEnc::None, WirelessRefusal::None},
        {"", "", WirelessEnc::None, WirelessRefusal::EssidIncorrect},
        {e31 + "e", "", WirelessEnc::None, WirelessRefusal::EssidIncorrect},
        {wide, "", WirelessEnc::None, WirelessRefusal::EssidIncorrect},
        {"Net", std::string(62, 'p'), WirelessEnc::Tkip, WirelessRefusal::None},
        {"Net", std::string(63, 'p'), WirelessEnc::Aes, WirelessRefusal::WpapskKeyIncorrect},
        {"Net", "", WirelessEnc::Tkip, WirelessRefusal::WpapskKeyIncorrect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.essid + " / " + c.psk);
        auto state = OpenWirelessDialog(WirelessCamera(Config(2, 2, 0, 1, 0)));
        // Open goes with no encryption and WPA-PSK with TKIP or AES, so the authentication rule
        // enables the PSK entry exactly when the case has a PSK to check.
        state.auth = c.enc == WirelessEnc::None ? WirelessAuth::Open : WirelessAuth::WpaPsk;
        state.enc = c.enc;
        ApplyAuthenticationRule(state);
        state.essid = c.essid;
        state.psk = c.psk;
        ServerInfo image = WirelessCamera(Config(2, 2, 0, 1, 0));
        EXPECT_EQ(ApplyWirelessEntries(state, image), c.want);
        if (c.want == WirelessRefusal::None) {
            EXPECT_EQ(FieldText(image.essid), c.essid);
            // The Enc nibble is written as the WirelessEnc enum's numeric value, so those values
            // must match the codes the camera stores.
            EXPECT_EQ(ReadWirelessField(image.wirelessConfig, WirelessField::Enc),
                      static_cast<uint32_t>(c.enc));
        }
        // The PSK is checked only when encryption is used; with None it is not looked at.
        if (c.want == WirelessRefusal::None && c.enc != WirelessEnc::None) {
            EXPECT_EQ(FieldText(image.wpaKey), c.psk);
        }
    }
}

// With the record zeroed apart from config code 0x3300, an empty ESSID is accepted and
// wirelessConfig is written back untouched. The AP box still adds 16 to ipType, turning 0 into 16.
TEST(WirelessDialog, ACameraWithoutWirelessKeepsItsWirelessFields) {
    ServerInfo camera{};
    camera.wirelessConfig = 0x00003300;
    auto state = OpenWirelessDialog(camera);
    state.essid = "";  // would be refused on a wireless camera
    state.withAp = true;
    ServerInfo image = camera;
    EXPECT_EQ(ApplyWirelessEntries(state, image), WirelessRefusal::None);
    EXPECT_EQ(image.wirelessConfig, camera.wirelessConfig);
    EXPECT_EQ(image.ipType, 16);
}

// Even though the stored auth code is Open, the host-AP dialog opens unchecked on WPA2-PSK with an
// empty ESSID, and ipType 17 still opens as 1.
TEST(HostApDialog, OpensEmptyOnWpa2) {
    ServerInfo camera = WirelessCamera(Config(0, 0, 0, 1, 0));
    camera.ipType = 17;
    SetFieldText(camera.essid, "OwnAp");
    const auto state = OpenHostApDialog(camera);
    EXPECT_EQ(state.ipType, 1);
    EXPECT_FALSE(state.hostApSetting);
    EXPECT_EQ(state.auth, HostApAuth::Wpa2Psk);
    EXPECT_TRUE(state.essid.empty());
}

// Applying the dialog unchecked writes an empty ESSID but leaves wirelessConfig and the stored WPA
// key exactly as the camera had them.
TEST(HostApDialog, UncheckedSendsAnEmptyEssidAndKeepsTheAuthenticationBits) {
    ServerInfo camera = WirelessCamera(Config(2, 2, 0, 1, 0));
    SetFieldText(camera.essid, "OwnAp");
    SetFieldText(camera.wpaKey, "oldpassword");
    ServerInfo image = camera;
    EXPECT_EQ(ApplyHostApEntries(OpenHostApDialog(camera), image), WirelessRefusal::None);
    EXPECT_EQ(FieldText(image.essid), "");
    EXPECT_EQ(image.wirelessConfig, camera.wirelessConfig);
    EXPECT_EQ(FieldText(image.wpaKey), "oldpassword");
}

TEST(HostApDialog, AuthenticationBits) {
    ServerInfo camera = WirelessCamera(Config(1, 1, 1, 2, 1));
    // The fields in order are ipType, the host-AP checkbox, auth, ESSID, password and
    // confirmation.
    HostApDialogState state{0, true, HostApAuth::Wpa2Psk, "OwnAp", "secret7", "secret7"};
    ServerInfo image = camera;
    ASSERT_EQ(ApplyHostApEntries(state, image), WirelessRefusal::None);
    // WPA2-PSK sets both the auth and the enc nibbles to 3, and Open sets both to 0; length,
    // index, format and the other bits (1, 2, 1) are kept.
    EXPECT_EQ(image.wirelessConfig, Config(3, 3, 1, 2, 1));
    EXPECT_EQ(FieldText(image.essid), "OwnAp");
    EXPECT_EQ(FieldText(image.wpaKey), "secret7");
    state.auth = HostApAuth::Open;
    image = camera;
    ASSERT_EQ(ApplyHostApEntries(state, image), WirelessRefusal::None);
    EXPECT_EQ(image.wirelessConfig, Config(0, 0, 1, 2, 1));
}

// The order of checks decides which refusal wins. The ESSID must be 1 to 31 bytes, but 11
// three-byte characters (33 bytes) give ToLongEssid rather than ApEssidIncorrect. The password
// must be 7 to 62 characters. A shorter confirmation and a mismatched one give different refusals,
// and '~', '|' and space are refused while the listed punctuation passes.
TEST(HostApDialog, EssidAndPasswordRulesInOrder) {
    struct Case {
        std::string essid, password, confirmation;
        WirelessRefusal want;
    };
    const std::string ok = "abc1234";
    // Eleven three-byte characters: 11 characters, 33 bytes.
    std::string wide;
    for (int i = 0; i < 11; ++i) {
        wide += "\xE6\x97\xA5";
    }
    const Case cases[] = {
        {"", ok, ok, WirelessRefusal::ApEssidIncorrect},
        {std::string(32, 'e'), ok, ok, WirelessRefusal::ApEssidIncorrect},
        {std::string(31, 'e'), ok, ok, WirelessRefusal::None},
        {wide, ok, ok, WirelessRefusal::ToLongEssid},
        {wide.substr(3), ok, ok, WirelessRefusal::None},  // 30 bytes
        {"Ap", "abc123", "abc123", WirelessRefusal::HostAPKeyIncorrect},
        {"Ap", std::string(63, 'p'), std::string(63, 'p'), WirelessRefusal::HostAPKeyIncorrect},
        {"Ap", std::string(62, 'p'), std::string(62, 'p'), WirelessRefusal::None},
        {"Ap", ok, "abc123", WirelessRefusal::HostAPConfirmKeyIncorrect},
        {"Ap", ok, "abc12345", WirelessRefusal::HostAPConfirmKeyNotMatch},
        {"Ap", "abc~1234", "abc~1234", WirelessRefusal::UnusablePassword},
        {"Ap", "abc|1234", "abc|1234", WirelessRefusal::UnusablePassword},
        {"Ap", "abc 1234", "abc 1234", WirelessRefusal::UnusablePassword},
        {"Ap", "!@#$%^*()-_+={}[],.<>", "!@#$%^*()-_+={}[],.<>", WirelessRefusal::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.essid + " / " + c.password + " / " + c.confirmation);
        HostApDialogState state{0, true, HostApAuth::Wpa2Psk, c.essid, c.password, c.confirmation};
        ServerInfo image = WirelessCamera(Config(0, 0, 0, 1, 0));
        EXPECT_EQ(ApplyHostApEntries(state, image), c.want);
    }
}

// The (section, key) pairs a language file holds.
std::set<std::pair<std::string, std::string>> LanguageKeys(const char* name) {
    // Reads data/Langs/<name> under the source tree. A file that cannot be opened gives an empty
    // set, so the test below then reports every key as absent.
    std::ifstream file(std::filesystem::path(VISTREL_SOURCE_DIR) / "data/Langs" / name);
    std::set<std::pair<std::string, std::string>> held;
    std::string section;
    for (std::string line; std::getline(file, line);) {
        // A header needs '[' first and a ']' somewhere on the line; the section name is the text
        // between them.
        if (line.starts_with('[') && line.find(']') != std::string::npos) {
            section = line.substr(1, line.find(']') - 1);
        } else if (const size_t equals = line.find('='); equals != std::string::npos) {
            // The key is everything before the first '=', untrimmed. Lines before any header are
            // recorded under an empty section name.
            held.emplace(section, line.substr(0, equals));
        }
    }
    return held;
}

TEST(WirelessRefusalKeys, NameTheirDialogsSectionAndBothLanguagesHoldThem) {
    EXPECT_EQ(WirelessRefusalKey(WirelessRefusal::EssidIncorrect),
              (TextKey{"WireLessDlg", "EssidIncorrect"}));
    EXPECT_EQ(WirelessRefusalKey(WirelessRefusal::ApEssidIncorrect),
              (TextKey{"HostApNetworkDlg", "EssidIncorrect"}));
    // WirelessRefusal::None has no text key, so the result converts to false.
    EXPECT_FALSE(WirelessRefusalKey(WirelessRefusal::None));
    for (const char* file : {"english.ini", "german.ini"}) {
        const auto held = LanguageKeys(file);
        // Walks every refusal from WrongKey to UnusablePassword by numeric value, which assumes
        // they are contiguous in the enum and that each one has a key.
        for (int r = static_cast<int>(WirelessRefusal::WrongKey);
             r <= static_cast<int>(WirelessRefusal::UnusablePassword); ++r) {
            const TextKey key = WirelessRefusalKey(static_cast<WirelessRefusal>(r));
            EXPECT_TRUE(held.contains({std::string(key.section), std::string(key.key)}))
                << file << " lacks " << key.section << "/" << key.key;
        }
    }
}

// Going by CGI depends on the row's kind, flags and web mode as well as on the dialog. The
// wireless fields are editable only when the change does not go by CGI and the dialog is not the
// plain network one.
TEST(WirelessSend, WhichCamerasGoByCgi) {
    struct Case {
        char kind;
        uint8_t flags;
        uint32_t webMode;
        SetupDialog dialog;
        bool cgi;
    };
    const Case cases[] = {
        {'K', 0, 8, SetupDialog::Wireless, true},  {'K', 0, 8, SetupDialog::Network, false},
        {'K', 0, 4, SetupDialog::Wireless, true},  {'K', 0, 2, SetupDialog::HostAp, false},
        {'J', 1, 2, SetupDialog::Wireless, true},  {'J', 0, 2, SetupDialog::Wireless, false},
        {'K', 0, 0, SetupDialog::Wireless, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " mode " << c.webMode);
        KdspPacket row{};
        row.hdr.kind = c.kind;
        row.hdr.flags = c.flags;
        row.info.webMode = c.webMode;
        // Every row carries a non-zero wireless config.
        row.info.wirelessConfig = 1;
        EXPECT_EQ(ChangesByCgi(row, c.dialog), c.cgi);
        EXPECT_EQ(WirelessSettingsEditable(row, c.dialog),
                  !c.cgi && c.dialog != SetupDialog::Network);
    }
}

}  // namespace
}  // namespace vistrel
