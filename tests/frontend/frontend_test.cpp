/*
 * Tests the front end's text and layout helpers without any window. A CLangIni is filled by
 * LoadText, or by SetPath and then Load, and answers GetText by section and key; when a load or
 * lookup fails, it leaves the reason in LastError. Refusal and upgrade texts are looked up in such
 * a loaded file and then filled through FormatText, which does not read argument text as a format.
 * The remaining tests check choices made from plain values: URLs, menus, selection limits, row
 * order, colours, bitmap key colours and where settings are stored.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "frontend/app_texts.h"
#include "frontend/lang_ini.h"
#include "frontend/refusal_text.h"
#include "frontend/settings_file.h"
#include "frontend/upgrade_texts.h"

namespace vistrel {
namespace {

// One text checks several parsing rules: a leading UTF-8 byte-order mark and CRLF endings are
// dropped, a value runs from the first '=' to the end, keys are not trimmed, and a repeated key
// keeps its last value.
TEST(LangIni, ReadsKeysAsTheyStand) {
    CLangIni ini;
    ini.LoadText(
        "\xEF\xBB\xBF; comment\r\n"
        "before=no section\r\n"
        "[Message]\r\n"
        "Eq=a=b\r\n"
        "Blank =x\r\n"
        "\r\n"
        "Twice=first\n"
        "Twice=second\n"
        "[[Nested]]\n"
        "Key=v\n"
        "Percent=100% sure %s %n\n");
    // A key above any section header is filed under the empty section name.
    EXPECT_EQ(ini.GetText("", "before"), "no section");
    EXPECT_EQ(ini.GetText("Message", "Eq"), "a=b");
    EXPECT_EQ(ini.GetText("Message", "Blank "), "x");
    EXPECT_EQ(ini.GetText("Message", "Blank"), "");
    // A failed lookup returns an empty text and leaves the reason, naming the key, in LastError.
    EXPECT_EQ(ini.LastError(), "Unable to locate specified value: Blank.");
    EXPECT_EQ(ini.GetText("Message", "Twice"), "second");
    // A doubled bracket header is still read as the section Nested.
    EXPECT_EQ(ini.GetText("Nested", "Key"), "v");
    // Section names match case-sensitively, and this error names the section in brackets.
    EXPECT_EQ(ini.GetText("message", "Eq"), "");
    EXPECT_EQ(ini.LastError(), "Unable to locate specified key: [message]");
    // A comment line does not become a section of its own.
    EXPECT_EQ(ini.GetText("; comment", ""), "");
}

// A 5000-byte value comes back whole and the next line still parses, so the reader does not cut
// long lines into pieces.
TEST(LangIni, ReadsLongLinesWhole) {
    CLangIni ini;
    const std::string value(5000, 'v');
    ini.LoadText("[S]\nLong=" + value + "\nNext=1\n");
    EXPECT_EQ(ini.GetText("S", "Long"), value);
    EXPECT_EQ(ini.GetText("S", "Next"), "1");
    // No part of the long value may be filed as a key of its own.
    EXPECT_EQ(ini.GetText("S", std::string(2040, 'v')), "");
}

TEST(LangIni, ReadsLegacyFilesInTheirCodePage) {
    CLangIni german;
    german.SetLegacyCodePage(LegacyCodePageFor("german.ini"));
    // The literal is split before "e" because a hex escape takes every hex digit that follows it,
    // so \xDFe would be a single escape.
    german.LoadText(
        "[S]\nK=Gr\xFC\xDF"
        "e\n");  // Windows-1252 bytes
    // Each of the two high bytes becomes a two-byte UTF-8 sequence, so the 5-byte value reads back
    // as 7 bytes.
    EXPECT_EQ(german.GetText("S", "K"),
              "Gr\xC3\xBC\xC3\x9F"
              "e");

    // With no legacy code page set, UTF-8 text passes through unchanged.
    CLangIni utf8;
    utf8.LoadText(
        "[S]\nK=Gr\xC3\xBC\xC3\x9F"
        "e\n");
    EXPECT_EQ(utf8.GetText("S", "K"),
              "Gr\xC3\xBC\xC3\x9F"
              "e");
}

TEST(LangIni, LoadReportsAMissingFile) {
    CLangIni ini;
    ini.SetPath("/nonexistent/english.ini");
    // Load returns false for a missing file, and LastError quotes the path it tried.
    EXPECT_FALSE(ini.Load());
    EXPECT_EQ(ini.LastError(), "Unable to open file: \"/nonexistent/english.ini\"!!");
}

TEST(RefusalText, EveryNetworkRefusalHasATextOfItsOwnInEachLanguage) {
    // The real language files under data/Langs are read here, not text made inside the test.
    const auto langs = std::filesystem::path(VISTREL_SOURCE_DIR) / "data/Langs";
    const NetworkRefusal refusals[] = {
        NetworkRefusal::ServerNameTooLong,   NetworkRefusal::HttpPortRange,
        NetworkRefusal::CheckServerName,     NetworkRefusal::AuthKeyInvalid,
        NetworkRefusal::SecurityPwdInvalid,  NetworkRefusal::EmptyAdminId,
        NetworkRefusal::InvalidIpAddr,       NetworkRefusal::EmptyGateway,
        NetworkRefusal::GatewayNotInNetwork, NetworkRefusal::GatewayIsNetworkAddr,
        NetworkRefusal::InvalidGateway,      NetworkRefusal::GatewayIsBroadcastAddr,
        NetworkRefusal::CheckNetwork,        NetworkRefusal::IpAddrFormat,
        NetworkRefusal::NetmaskFormat,       NetworkRefusal::GatewayFormat,
        NetworkRefusal::Dns1Format,          NetworkRefusal::Dns2Format,
        NetworkRefusal::InvalidNetmask,
    };
    for (const char* file : {"english.ini", "german.ini"}) {
        CLangIni lang;
        lang.SetPath((langs / file).string());
        lang.SetLegacyCodePage(LegacyCodePageFor(file));
        ASSERT_TRUE(lang.Load()) << lang.LastError();
        std::set<std::string> texts;
        for (const NetworkRefusal refusal : refusals) {
            const std::string text = NetworkRefusalText(refusal, lang);
            // A missing key shows as the key itself.
            EXPECT_NE(text, RefusalKey(refusal)) << file << " lacks " << RefusalKey(refusal);
            texts.insert(text);
        }
        // All 19 texts go into a set, so a size below 19 means two refusals show the same words.
        EXPECT_EQ(texts.size(), std::size(refusals)) << file << ": two refusals share a text";
    }
}

TEST(FormatText, SubstitutesOnlyTheExpectedArgument) {
    EXPECT_EQ(FormatText("Total: %d", "7"), "Total: 7");
    // A single argument fills only the first conversion; later ones stay as written.
    EXPECT_EQ(FormatText("%d of %d", "1"), "1 of %d");
    // %% becomes one %, while %n, %x and a trailing lone % are copied unchanged rather than read
    // as conversions.
    EXPECT_EQ(FormatText("100%% done, %n %x %", "1"), "100% done, %n %x %");
    EXPECT_EQ(FormatText("Another %s is already working.", "Vistrel"),
              "Another Vistrel is already working.");
    // A backslash followed by n becomes a line break; a backslash at the very end stays as it is.
    EXPECT_EQ(ExpandLineBreaks("one\\ntwo\\"), "one\ntwo\\");
    // A summary line's arguments go in one pass: a camera's "%s" is not filled by the next one.
    const std::vector<std::string> cameras{"0A1B2C000001 (fe80::1%s0)", "3"};
    EXPECT_EQ(FormatText("Not back: %s; %d not sent", cameras),
              "Not back: 0A1B2C000001 (fe80::1%s0); 3 not sent");
}

// Keys are found in both the Nodaris and UpgradeDlg sections. A two-line detail fills the two %s
// of UpdateConfirm, one line each. RawVersion shows its detail as given, and unknown keys with no
// detail show the key itself. In each case, % signs in the detail come through untouched.
TEST(UpgradeStatusText, CameraTextsAreNeverReadAsFormats) {
    CLangIni lang;
    lang.LoadText(
        "[Nodaris]\nUpdateConfirm=Web:%s  Firmware:%s\n[UpgradeDlg]\nAuthFail=Authentication "
        "failed\nFileCheckOK=Firmware files found: %s\n");
    const struct {
        const char* key;
        const char* detail;
        const char* shown;
    } cases[] = {
        {"UpdateConfirm", "1.0.7\n2.10", "Web:1.0.7  Firmware:2.10"},
        {"UpdateConfirm", "%s%d\n2.10%s", "Web:%s%d  Firmware:2.10%s"},
        {"RawVersion", "2.10(RC)%s", "2.10(RC)%s"},
        {"PnCode Read Fail", "", "PnCode Read Fail"},
        {"AuthFail", "", "Authentication failed"},
        {"FileCheckOK", "rf_af_%s.bin", "Firmware files found: rf_af_%s.bin"},
        {"NoSuchKey", "", "NoSuchKey"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpgradeStatusText(c.key, c.detail, lang), c.shown) << c.key << " " << c.detail;
    }
    // With two arguments for three %s, the second is filled with the literal text %s and the third
    // is left as it stands.
    EXPECT_EQ(FormatText("%s-%s-%s", {"a", "%s"}), "a-%s-%s");
}

// Blanks and letter case are ignored on both sides, and a match with any one argument is enough.
TEST(Switches, IgnoreBlanksAndCase) {
    EXPECT_TRUE(IsSwitchGiven({"x", "ipv 4"}, "IPV4"));
    EXPECT_TRUE(IsSwitchGiven({" I P V 4 "}, "IPV4"));
    EXPECT_FALSE(IsSwitchGiven({"IPV6"}, "IPV4"));
}

// The encoding after the dot plays no part, as ja_JP.eucJP shows. zh_TW maps to the traditional
// Chinese file. fr_FR, C and an empty locale all fall back to english.ini.
TEST(LanguageChoice, FollowsThePrimaryLanguage) {
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "german.ini"},
        {"zh_TW", "chinese_traditional.ini"},
        {"ja_JP.eucJP", "japanese.ini"},
        {"tr", "turkish.ini"},
        {"fr_FR.UTF-8", "english.ini"},
        {"C", "english.ini"},
        {"", "english.ini"},
    };
    for (const auto& [locale, file] : cases) {
        EXPECT_EQ(LanguageFileForLocale(locale), file) << locale;
    }
}

ServerInfo Camera(const char* ip, uint16_t port, uint32_t webMode, uint16_t httpFlag) {
    ServerInfo info{};
    // inet_pton stores the address in network byte order, which is the layout the helpers under
    // test read from ipAddress.
    inet_pton(AF_INET, ip, &info.ipAddress);
    info.httpPort = port;
    info.webMode = webMode;
    info.webHttpFlag = httpFlag;
    return info;
}

// The port is written out in every case, even 80 and 443. Mode 4 gives https unless webHttpFlag is
// 1, mode 0 gives http, and mode 8 with flag 2 gives https. An all-zero address gives no URL.
TEST(HomePage, SchemeFollowsWebModeAndPlainServer) {
    EXPECT_EQ(HomePageUrl(Camera("10.0.0.5", 443, 4, 0)), "https://10.0.0.5:443");
    EXPECT_EQ(HomePageUrl(Camera("10.0.0.5", 80, 4, 1)), "http://10.0.0.5:80");
    EXPECT_EQ(HomePageUrl(Camera("10.0.0.5", 8080, 0, 0)), "http://10.0.0.5:8080");
    EXPECT_EQ(HomePageUrl(Camera("10.0.0.5", 8443, 8, 2)), "https://10.0.0.5:8443");
    EXPECT_FALSE(HomePageUrl(Camera("0.0.0.0", 80, 0, 1)).has_value());
}

TEST(ContextMenu, FollowsSelectionAndWebMode) {
    // A first argument of 0 gives the Empty menu. Otherwise an empty list gives None, and a single
    // web mode of 8 anywhere in the list is enough for the reduced menu.
    EXPECT_EQ(ChooseContextMenu(0, {}), ContextMenu::Empty);
    EXPECT_EQ(ChooseContextMenu(3, {}), ContextMenu::None);
    EXPECT_EQ(ChooseContextMenu(3, {8}), ContextMenu::Reduced);
    EXPECT_EQ(ChooseContextMenu(3, {0}), ContextMenu::Full);
    EXPECT_EQ(ChooseContextMenu(3, {0, 4, 8}), ContextMenu::Reduced);
    EXPECT_EQ(ChooseContextMenu(3, {2, 4}), ContextMenu::Full);
}

// Not started wins over any count. A count of 0 asks for a selection, 1 to 1024 pass with an empty
// key, and 1025 is over the limit.
TEST(SelectionRule, RefusesWithoutClientWithoutSelectionAndOverTheLimit) {
    const struct {
        bool started;
        size_t selected;
        std::string_view key;
    } cases[] = {
        {false, 1, "NotReady"}, {false, 0, "NotReady"}, {true, 0, "SelectAnItem"},
        {true, 1, ""},          {true, 1024, ""},       {true, 1025, "TooMuchSelect"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SelectionRefusalKey(c.started, c.selected), c.key) << c.started << c.selected;
    }
    // Automatic assignment names too many cameras with its own text.
    EXPECT_EQ(SelectionRefusalKey(true, 1025, "TooMuchSelected"), "TooMuchSelected");
    // The caller's key replaces only the over-limit text; an empty selection still asks for an
    // item.
    EXPECT_EQ(SelectionRefusalKey(true, 0, "TooMuchSelected"), "SelectAnItem");
}

// SortRows reorders the index vector in place and leaves the rows untouched; each call here starts
// from the previous call's order.
TEST(Sorting, ComparesEachColumnByItsKey) {
    auto row = [](const char* ip, const char* model, uint16_t port) {
        DeviceRow r;
        inet_pton(AF_INET, ip, &r.packet.info.ipAddress);
        SetFieldText(r.packet.info.model, model);
        r.packet.info.httpPort = port;
        return r;
    };
    const std::vector<DeviceRow> rows = {row("10.0.0.10", "b", 8080), row("10.0.0.2", "B", 80),
                                         row("9.255.0.1", "\xE9", 443)};
    std::vector<size_t> order = {0, 1, 2};
    SortRows(order, rows, 2, true);
    EXPECT_EQ(order, (std::vector<size_t>{2, 1, 0}));
    SortRows(order, rows, 2, false);
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2}));
    SortRows(order, rows, 0, true);  // bytes compare unsigned: 0xE9 after 'b'
    EXPECT_EQ(order, (std::vector<size_t>{1, 0, 2}));
    // Column 5 orders by HTTP port: 80, 443, 8080.
    SortRows(order, rows, 5, true);
    EXPECT_EQ(order, (std::vector<size_t>{1, 2, 0}));

    // A row without an address sorts by the link-local address it shows.
    std::vector<DeviceRow> shown = {row("10.0.0.2", "", 0), row("0.0.0.0", "", 0),
                                    row("172.16.0.1", "", 0)};
    inet_pton(AF_INET, "169.254.3.4", &shown[1].packet.info.altIpAddress);
    order = {0, 1, 2};
    SortRows(order, shown, 2, true);
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2}));
    SortRows(order, shown, 2, false);
    EXPECT_EQ(order, (std::vector<size_t>{2, 1, 0}));
}

// Each result holds 255 bands that move one step per band from the first colour toward the second.
// Band i of red to blue is (255 − i, 0, i), so band 254 is (1, 0, 254) and the end colour itself
// is not reached.
TEST(Gradient, BandsAndPercent) {
    const auto red = GradientBands({255, 0, 0}, {255, 0, 0});
    ASSERT_EQ(red.size(), 255u);
    EXPECT_EQ(red.front(), (Rgb{255, 0, 0}));
    const auto blend = GradientBands({255, 0, 0}, {0, 0, 255});
    ASSERT_EQ(blend.size(), 255u);
    EXPECT_EQ(blend[0], (Rgb{255, 0, 0}));
    EXPECT_EQ(blend[254], (Rgb{1, 0, 254}));
    // The number is right-aligned in three places before " %", so 50 shows as " 50 %".
    EXPECT_EQ(PercentText(50, 0, 100), " 50 %");
    EXPECT_EQ(PercentText(100, 0, 100), "100 %");
}

// The buffer is a minimal BMP. Offset 10 holds where pixel data starts (54, right after the
// headers), and offset 28 holds the bits per pixel. Each pixel is stored blue, green, red.
TEST(ToolbarImages, KeyIsTheFirstStoredPixel) {
    std::vector<uint8_t> bmp(54 + 6, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[10] = 54;
    bmp[28] = 24;
    bmp[54] = 0xFF;  // blue
    bmp[55] = 0x00;  // green
    bmp[56] = 0xFF;  // red: magenta
    EXPECT_EQ(FirstStoredPixelColour(bmp), 0xFF00FFu);
    // At 8 bits per pixel, the function gives no colour.
    bmp[28] = 8;
    EXPECT_FALSE(FirstStoredPixelColour(bmp).has_value());
}

TEST(Settings, ReadsMinusOneUntilWrittenAndKeepsOtherKeys) {
    // The directory name carries the process id, so parallel runs do not share a file.
    const auto dir =
        std::filesystem::temp_directory_path() / ("vistrel-settings-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    SettingsFile settings(dir / kSettingsFileName);
    // A key that was never written reads as -1.
    EXPECT_EQ(settings.ReadSetting("Nodaris", "X_POS"), -1);
    ASSERT_TRUE(settings.WriteSetting("Nodaris", "X_POS", 0));
    ASSERT_TRUE(settings.WriteSetting("Nodaris", "Y_POS", -20));
    // Rewriting X_POS replaces its value without disturbing Y_POS, and the same key in another
    // section stays separate.
    ASSERT_TRUE(settings.WriteSetting("Nodaris", "X_POS", 140));
    ASSERT_TRUE(settings.WriteSetting("Other", "X_POS", 5));
    EXPECT_EQ(settings.ReadSetting("Nodaris", "X_POS"), 140);
    EXPECT_EQ(settings.ReadSetting("Nodaris", "Y_POS"), -20);
    EXPECT_EQ(settings.ReadSetting("Other", "X_POS"), 5);

    // A writable directory is used directly; one that cannot be written or does not exist falls
    // back to the second path.
    EXPECT_EQ(ChooseSettingsPath(dir, "/cfg"), dir / kSettingsFileName);
    if (getuid() != 0) {  // root may write anywhere
        EXPECT_EQ(ChooseSettingsPath("/proc", "/cfg"),
                  std::filesystem::path("/cfg") / kSettingsFileName);
    }
    EXPECT_EQ(ChooseSettingsPath("/nonexistent/dir", "/cfg"),
              std::filesystem::path("/cfg") / kSettingsFileName);
    std::filesystem::remove_all(dir);
}

TEST(Settings, AWrittenValueReadsBackFromAFileWithStrayCarriageReturns) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("vistrel-settings-cr-" + std::to_string(getpid()) + ".ini");
    {
        std::ofstream file(path, std::ios::binary);
        // The header ends in two carriage returns and Y_POS holds a bare bracket, yet the section
        // and its X_POS are still found.
        file << "[Nodaris]\r\r\nX_POS=12\r\nY_POS=[\r\n";
    }
    SettingsFile settings(path);
    EXPECT_EQ(settings.ReadSetting("Nodaris", "X_POS"), 12);
    // Writing over the odd Y_POS line must leave X_POS readable.
    ASSERT_TRUE(settings.WriteSetting("Nodaris", "Y_POS", 42));
    EXPECT_EQ(settings.ReadSetting("Nodaris", "Y_POS"), 42);
    EXPECT_EQ(settings.ReadSetting("Nodaris", "X_POS"), 12);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vistrel
