// Readers of the camera pages the firmware upgrade asks: the values they take,
// and that broken or truncated pages give nothing rather than a wrong slice.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "upgrade/upgrade_pages.h"

namespace vistrel {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kRecoveryInfoPage =
    "HTTP/1.1 200 OK\r\n\r\n"
    "SYF_STR1='PN2010-0aXY1234567890ABCDEFGHIJKLMNOP0QR';\r\n"
    "SYF_STR2='rf_abrf_adrf_zz';\r\n"
    "SYS_VER='V2.10(RC)';\r\n"
    "REVG_TYPE=2;\r\n";

// With the recovery flag set all four keys are read; without it the product code and component
// text stay unset, while the version and revision are still read. The version loses its leading
// 'V': "V2.10(RC)" reads as "2.10(RC)".
TEST(ServerInfoPage, RecoveryFormReadsAllFourKeys) {
    const auto fields = ReadServerInfoPage(kRecoveryInfoPage, true);
    EXPECT_EQ(fields.productCode, "PN2010-0aXY1234567890ABCDEFGHIJKLMNOP0QR");
    EXPECT_EQ(fields.componentText, "rf_abrf_adrf_zz");
    EXPECT_EQ(fields.firmwareVersion, "2.10(RC)");
    EXPECT_EQ(fields.revisionType, 2);

    const auto normal = ReadServerInfoPage(kRecoveryInfoPage, false);
    EXPECT_FALSE(normal.productCode);
    EXPECT_FALSE(normal.componentText);
    EXPECT_EQ(normal.firmwareVersion, "2.10(RC)");
    EXPECT_EQ(normal.revisionType, 2);
}

// Each answer is read with the recovery flag set. An unreadable revision reads as 0, and an
// unreadable version stays unset. A SYS_VER key at the very start of the answer is not found,
// while a REVG_TYPE key there is read.
TEST(ServerInfoPage, VersionAndRevisionEdges) {
    struct Case {
        const char* what;
        std::string answer;
        std::optional<std::string> version;
        int revision;
    };
    // The cases "empty value" and "one character" show that the first character after the quote is
    // dropped. That means "''" and "'V'" both give an empty version rather than none.
    const Case cases[] = {
        {"leading V dropped", "x SYS_VER='V2.10';", "2.10", 0},
        {"empty value", "x SYS_VER='';", "", 0},
        {"one character", "x SYS_VER='V';", "", 0},
        {"key opening the page", "SYS_VER='V2.10';", std::nullopt, 0},
        {"no '='", "x SYS_VER 'V2.10';", std::nullopt, 0},
        {"no ';'", "x SYS_VER='V2.10'", std::nullopt, 0},
        {"key at the very end", "x SYS_VER", std::nullopt, 0},
        {"'=' at the very end", "x SYS_VER=", std::nullopt, 0},
        {"';' before '='", "x SYS_VER;'V2.10'=", std::nullopt, 0},
        {"revision at the start", "REVG_TYPE=1;", std::nullopt, 1},
        {"revision not a digit", "REVG_TYPE=x;", std::nullopt, 0},
        {"revision '=' last", "REVG_TYPE=", std::nullopt, 0},
        {"revision without '='", "REVG_TYPE 3", std::nullopt, 0},
        {"nothing", "", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto fields = ReadServerInfoPage(c.answer, true);
        EXPECT_EQ(fields.firmwareVersion, c.version) << c.what;
        EXPECT_EQ(fields.revisionType, c.revision) << c.what;
    }
    // The product code keeps both characters after the quote; an empty one is empty.
    EXPECT_EQ(ReadServerInfoPage("x SYF_STR1='';", true).productCode, "");
    // A single quote before the ';' still reads as an empty code, not a missing one.
    EXPECT_EQ(ReadServerInfoPage("x SYF_STR1=';", true).productCode, "");
}

// A script-style update page with double-quoted values. The blanks inside the quotes belong to the
// values.
constexpr const char* kUpdatePage =
    "<script>var SYS_VER = \" V 2.20 \";\n"
    "var SYS_MODEL = \"KD 2010\";\n"
    "var SYF_STR1 = \"PN2010-0bXY\";\n"
    "var SYF_STR2 = \"rf_abrf_ad\";\n"
    "var SYS_DATE = \"2021 05 04\";</script>";

TEST(UpdatePage, QuotedValues) {
    // The text between the quotes comes back untouched, with its leading and trailing blanks kept.
    EXPECT_EQ(ReadQuotedValue(kUpdatePage, "SYS_VER"), " V 2.20 ");
    EXPECT_EQ(ReadQuotedValue(kUpdatePage, "SYS_MODEL"), "KD 2010");
    EXPECT_EQ(ReadQuotedValue(kUpdatePage, "SYF_STR1"), "PN2010-0bXY");
    EXPECT_EQ(ReadQuotedValue(kUpdatePage, "SYF_STR2"), "rf_abrf_ad");
    EXPECT_EQ(ReadQuotedValue(kUpdatePage, "SYS_DATE"), "2021 05 04");
    // WithoutBlanks drops every space: "2021 05 04" becomes "20210504".
    EXPECT_EQ(WithoutBlanks(*ReadQuotedValue(kUpdatePage, "SYS_DATE")), "20210504");

    // The quote search starts past the key, so a quote right behind it is skipped.
    EXPECT_EQ(ReadQuotedValue("SYS_VER\"a\"b\"", "SYS_VER"), "b");
    // Empty quotes give an empty value. An unclosed quote, a key with nothing after it, or a key
    // that is absent gives no value.
    EXPECT_EQ(ReadQuotedValue("SYS_MODEL=\"\"", "SYS_MODEL"), "");
    EXPECT_FALSE(ReadQuotedValue("SYS_MODEL=\"KD", "SYS_MODEL"));
    EXPECT_FALSE(ReadQuotedValue("SYS_MODEL", "SYS_MODEL"));
    EXPECT_FALSE(ReadQuotedValue("SYS_DATE", "SYS_DATE"));
    EXPECT_FALSE(ReadQuotedValue("SYS_DATE=\"1\"", "SYS_VER"));
}

TEST(ProductCode, FamilyLetterAndDigestCharacter) {
    // The family letter is the character at index 8. "PN2010-0b" has nine characters and gives
    // 'b'; the eight-character "PN2010-0" gives none.
    EXPECT_EQ(FamilyLetter("PN2010-0b"), 'b');
    EXPECT_FALSE(FamilyLetter("PN2010-0"));
    EXPECT_FALSE(FamilyLetter(""));

    // The digest mark is the character at index 38 of the code: '1' asks for Digest and '0' does
    // not.
    const std::string digestCode = std::string(38, 'x') + '1';
    const std::string basicCode = std::string(38, 'x') + '0';
    EXPECT_TRUE(ProductCodeTakesDigest(digestCode));
    EXPECT_FALSE(ProductCodeTakesDigest(basicCode));
    // Characters after index 38 do not change the answer.
    EXPECT_FALSE(ProductCodeTakesDigest(basicCode + "tail"));
    // A code too short to have index 38, such as 38 characters or an empty code, counts as taking
    // Digest.
    EXPECT_TRUE(ProductCodeTakesDigest(std::string(38, '0')));
    EXPECT_TRUE(ProductCodeTakesDigest(""));
}

// The text is cut into 5-character pieces from offset 0, and each family keeps only the pieces it
// accepts. Duplicates are kept, and a partial last piece is dropped. In these cases family 'g'
// appends the revision to its piece, 'c' gives "rf_b" whatever the text holds, and 'b' splits at
// each "a_" instead of on the grid. 'T' and 't' keep different pieces.
TEST(ComponentList, ByFamily) {
    struct Case {
        char family;
        std::string text;
        int revision;
        Strings components;
    };
    const Case cases[] = {
        {'p', "rf_afrf_zzrf_af", 0, {"rf_af", "rf_af"}},
        {'P', "rf_af", 0, {"rf_af"}},
        // Only pieces on the 5-character grid count.
        {'p', "xrf_af", 0, {}},
        {'p', "rf_afrf_a", 0, {"rf_af"}},
        {'a', "rf_abrf_adrf_ae", 0, {"rf_ab", "rf_ad"}},
        {'u', "rf_ea", 0, {"rf_ea"}},
        {'T', "rf_nbrf_na", 0, {"rf_nb"}},
        {'t', "rf_nbrf_na", 0, {"rf_na"}},
        {'g', "rf_tg", 2, {"rf_tg2"}},
        {'g', "rf_zzrf_tg", 1, {"rf_tg1"}},
        {'c', "", 0, {"rf_b"}},
        {'c', "rf_b rf_b ", 0, {"rf_b"}},
        {'b', "a_ker001a_rfs001a_web", 0, {"a_ker001", "a_rfs001", "a_web"}},
        {'b', "", 0, {}},
        {'p', "", 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComponentList(c.family, c.text, c.revision), c.components)
            << c.family << " " << c.text;
    }
}

// The value is the text inside the first '(' ... ')' pair, with its first and last characters and
// all blanks dropped. Fewer than two characters inside gives none, and an empty pair "()" gives
// none as well.
TEST(VersionJs, BracketedVersion) {
    struct Case {
        const char* what;
        std::string answer;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"quoted version", "var webVersion = getVer( \"1.0.7\" );", "1.0.7"},
        {"blanks inside", "v(\"1. 0 .7\")", "1.0.7"},
        {"first bracket pair only", "a(\"1\")b(\"2\")", "1"},
        {"two characters", "(\"\")", ""},
        {"one character", "(x)", std::nullopt},
        {"empty brackets", "()", std::nullopt},
        {"no closing bracket", "(\"1.0.7\"", std::nullopt},
        {"closing before opening", ")\"1.0\"(", std::nullopt},
        {"no brackets", "1.0.7", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebVersionFromVersionJs(c.answer), c.version) << c.what;
    }
}

// Each key has its own offsets for the '=' and the value. For RECOVER_STATE, the search for ';'
// starts one past the value's start, so an empty value runs on to the next ';' and reads ";x".
TEST(StatePages, EachKeysOwnOffsets) {
    struct Case {
        const char* what;
        std::string answer;
        StateKey key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"recover state", "RECOVER_STATE=3;", StateKey::kRecoverState, "3"},
        {"recover state empty", "RECOVER_STATE=;x;", StateKey::kRecoverState, ";x"},
        {"recover state no ';'", "RECOVER_STATE=3", StateKey::kRecoverState, std::nullopt},
        {"progress", "\r\nPROGRESS=75;\r\n", StateKey::kProgress, "75"},
        {"progress empty", "PROGRESS=;", StateKey::kProgress, ""},
        {"progress at the end", "PROGRESS=", StateKey::kProgress, std::nullopt},
        // The status page writes blanks around its '='; the value starts two after it.
        {"update status", "UPDATE_STATUS = 4;", StateKey::kUpdateStatus, "4"},
        {"update status two digits", "UPDATE_STATUS = 12;", StateKey::kUpdateStatus, "12"},
        // Without the blanks the '=' is not found where it is looked for: either
        // nothing is read, or a later item's '=' gives the wrong text.
        {"update status tight", "UPDATE_STATUS=4;", StateKey::kUpdateStatus, std::nullopt},
        {"update status tight then item", "UPDATE_STATUS=4;X=5;", StateKey::kUpdateStatus, ""},
        {"update status blank after", "UPDATE_STATUS= 4;", StateKey::kUpdateStatus, std::nullopt},
        {"update status key last", "UPDATE_STATUS", StateKey::kUpdateStatus, std::nullopt},
        {"missing key", "PROGRESS=1;", StateKey::kRecoverState, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadStateValue(c.answer, c.key), c.value) << c.what;
    }
}

// The byte key is searched first and the KiB key only when the byte key is missing. The answer is
// good when the reported number equals the local size, or, for the KiB key only, equals the local
// size divided whole by 1024: 3000 / 1024 = 2. The reported value is -1 when no positive number
// can be read.
TEST(UploadSize, ExactBytesOrWholeKiB) {
    struct Case {
        const char* what;
        std::string answer;
        bool good;
        int64_t reported;
    };
    const Case cases[] = {
        {"size in KiB", "UPLD_FILESIZE=2;", true, 2},
        {"size in bytes", "UPLD_FILEBYTESIZE=3000;", true, 3000},
        {"KiB key with bytes", "UPLD_FILESIZE=3000;", true, 3000},
        {"blanks removed", "UPLD_FILEBYTESIZE = 3 000 ;", true, 3000},
        {"byte key searched first", "UPLD_FILESIZE=2;UPLD_FILEBYTESIZE=3000;", true, 3000},
        // Only the KiB key may count in KiB.
        {"byte key with KiB", "UPLD_FILEBYTESIZE=2;", false, 2},
        {"byte key wins over KiB", "UPLD_FILEBYTESIZE=2;UPLD_FILESIZE=2;", false, 2},
        {"wrong size", "UPLD_FILESIZE=3;", false, 3},
        {"neither key", "OK", false, -1},
        {"zero", "UPLD_FILESIZE=0;", false, -1},
        {"negative", "UPLD_FILEBYTESIZE=-3000;", false, -1},
        {"letters", "UPLD_FILEBYTESIZE=3000x;", false, -1},
        {"empty", "UPLD_FILEBYTESIZE=;", false, -1},
        {"no ';'", "UPLD_FILEBYTESIZE=3000", false, -1},
        {"no '='", "UPLD_FILEBYTESIZE3000;", false, -1},
        {"beyond 64 bits", "UPLD_FILEBYTESIZE=99999999999999999999;", false, -1},
        {"wraps in 32 bits", "UPLD_FILEBYTESIZE=4294970296;", false, 4294970296},
    };
    for (const auto& c : cases) {
        // Every case is checked against a local size of 3000 bytes.
        const auto check = CheckUploadedSize(c.answer, 3000);
        EXPECT_EQ(check.good, c.good) << c.what;
        EXPECT_EQ(check.reported, c.reported) << c.what;
    }
    // Files of 4 GiB and more are compared whole.
    EXPECT_TRUE(CheckUploadedSize("UPLD_FILEBYTESIZE=4294970296;", 4294970296).good);
    // Under 1 KiB the whole division gives 0, which never counts.
    EXPECT_FALSE(CheckUploadedSize("UPLD_FILESIZE=0;", 1000).good);
}

}  // namespace
}  // namespace vistrel
