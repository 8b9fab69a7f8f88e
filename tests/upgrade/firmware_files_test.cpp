// Choosing the firmware file of each component from the installer's folder,
// and the paths the camera's upload can take.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "upgrade/firmware_files.h"

namespace vistrel {
namespace {

using Listing = std::vector<std::string>;

// Builds a real folder with four files and one directory whose name looks like a firmware file.
// The expected listing holds the files only, so the directory must be left out. A folder that does
// not exist yields an empty listing rather than an error.
TEST(FirmwareFolder, PlainFilesInDescendingByteOrder) {
    const auto folder = std::filesystem::path(testing::TempDir()) / "vistrel_firmware_folder";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "rf_zz_sub.bin");
    for (const char* name : {"rf_af_2.10.bin", "rf_af_2.20.bin", "Rf_af_9.bin", "\xc3\xa9.bin"}) {
        std::ofstream(folder / name) << "x";
    }
    // Bytes compare unsigned: the UTF-8 name sorts above ASCII, capitals below lower case.
    EXPECT_EQ(ListFirmwareFolder(folder),
              (Listing{"\xc3\xa9.bin", "rf_af_2.20.bin", "rf_af_2.10.bin", "Rf_af_9.bin"}));
    EXPECT_TRUE(ListFirmwareFolder(folder / "missing").empty());
    std::filesystem::remove_all(folder);
}

// Each listing is already in the descending order ListFirmwareFolder gives, so the first entry is
// the newest. Only the first name containing the search text is judged: when it fails the suffix
// rule the answer is empty even if a later name would pass, as with the txt file ahead of
// rf_af_0.bin. A name with rpp likewise ends the search with no file.
TEST(FirmwareFolder, FirstNameWithTheTextDecides) {
    struct Case {
        const char* what;
        Listing listing;
        const char* search;
        std::string file;
    };
    const Case cases[] = {
        {"newest first", {"rf_af_2.20.bin", "rf_af_2.10.bin"}, "rf_af", "rf_af_2.20.bin"},
        {"gz", {"rf_af_1.tar.gz"}, "rf_af", "rf_af_1.tar.gz"},
        {"gz in the last four", {"rf_af_1.gz1"}, "rf_af", "rf_af_1.gz1"},
        {"kernel image", {"a_ker001"}, "a_ker", "a_ker001"},
        {"rpp ends the search", {"rf_af_rpp.bin", "rf_af_1.bin"}, "rf_af", ""},
        {"neither gz, bin nor ker", {"rf_af_1.txt", "rf_af_0.bin"}, "rf_af", ""},
        {"bin not at the end", {"rf_af.bin.txt"}, "rf_af", ""},
        {"short name", {"rf"}, "rf", ""},
        {"nothing contains it", {"rf_ab_1.bin"}, "rf_af", ""},
        {"empty listing", {}, "rf_af", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindFirmwareFile(c.search, c.listing), c.file) << c.what;
    }
}

// For family 'p' the match must carry target RepoFile and display name firmware besides the newest
// rf_af file. The listing mixes names sharing the rf_ prefix, so each case must pick only its own
// component.
TEST(ComponentMatch, FamiliesWithOneKey) {
    const Listing listing = {"rf_nb_1.bin", "rf_na_1.bin", "rf_b_3.bin", "rf_af_2.20.bin",
                             "rf_ad_1.gz"};
    const auto found = MatchComponentFile('p', "rf_af", listing);
    EXPECT_TRUE(found.supported);
    EXPECT_EQ(found.fileName, "rf_af_2.20.bin");
    EXPECT_EQ(found.target, "RepoFile");
    EXPECT_EQ(found.displayName, "firmware");

    struct Case {
        char family;
        const char* entry;
        std::string file;
    };
    // Upper-case 'P' behaves like 'p'. 't' finds rf_na, but 'T' finds a file only for rf_nb. 'U'
    // with rf_eb stays supported with no file, so a letter's case can change which entries match.
    const Case cases[] = {
        {'P', "rf_af", "rf_af_2.20.bin"},
        {'a', "rf_ad", "rf_ad_1.gz"},
        {'c', "rf_b", "rf_b_3.bin"},
        {'t', "rf_na", "rf_na_1.bin"},
        {'T', "rf_nb", "rf_nb_1.bin"},
        {'T', "rf_na", ""},
        {'p', "rf_ab", ""},
        {'U', "rf_eb", ""},
    };
    for (const auto& c : cases) {
        const auto match = MatchComponentFile(c.family, c.entry, listing);
        EXPECT_TRUE(match.supported) << c.family << c.entry;
        EXPECT_EQ(match.fileName, c.file) << c.family << c.entry;
    }
}

// Family 'g': entry rf_tg1 is unsupported outright. rf_tg2 takes its own file when listed and
// otherwise falls back to the rf_tg1 file. Any other entry stays supported but gets no file.
TEST(ComponentMatch, FamilyGRevisions) {
    const Listing onlyRevision1 = {"rf_tg1_3.bin"};
    EXPECT_FALSE(MatchComponentFile('g', "rf_tg1", onlyRevision1).supported);
    EXPECT_EQ(MatchComponentFile('g', "rf_tg2", onlyRevision1).fileName, "rf_tg1_3.bin");
    EXPECT_EQ(MatchComponentFile('g', "rf_tg2", {"rf_tg2_1.bin", "rf_tg1_3.bin"}).fileName,
              "rf_tg2_1.bin");
    EXPECT_EQ(MatchComponentFile('g', "rf_tg2", {"rf_af.bin"}).fileName, "");
    const auto other = MatchComponentFile('g', "rf_tg3", onlyRevision1);
    EXPECT_TRUE(other.supported);
    EXPECT_EQ(other.fileName, "");
}

TEST(ComponentMatch, FamilyUVersionGateReadsTheChosenFile) {
    struct Case {
        Listing listing;
        bool supported;
        std::string file;
    };
    const Case cases[] = {
        {{"rf_ea_4.51_150.bin"}, false, "rf_ea_4.51_150.bin"},
        {{"rf_ea_4.51_200.bin"}, true, "rf_ea_4.51_200.bin"},
        {{"rf_ea_4.60_100.bin"}, true, "rf_ea_4.60_100.bin"},
        {{"rf_ea_4.50_199.bin"}, false, "rf_ea_4.50_199.bin"},
        // Another family's file listed first does not decide the gate.
        {{"rf_hd_1.00_000.bin", "rf_ea_4.60_100.bin"}, true, "rf_ea_4.60_100.bin"},
        {{"rf_zz_9.99_999.bin", "rf_ea_4.51_150.bin"}, false, "rf_ea_4.51_150.bin"},
        // Names too short to hold the version or build fail it.
        {{"rf_ea.bin"}, false, "rf_ea.bin"},
        {{"rf_ea_4.51_2.gz"}, false, "rf_ea_4.51_2.gz"},
        {{}, false, ""},
    };
    for (const auto& c : cases) {
        const auto match = MatchComponentFile('u', "rf_ea", c.listing);
        // Only labels failure messages; an empty listing gets an empty label.
        const std::string first = c.listing.empty() ? "" : c.listing.front();
        EXPECT_EQ(match.supported, c.supported) << first;
        EXPECT_EQ(match.fileName, c.file) << first;
    }
}

// Under family 'b' the four a_ entries are refused even when a matching file is listed, while
// another entry is accepted but finds no file.
TEST(ComponentMatch, LettersWithoutARow) {
    const Listing listing = {"a_ker001.bin", "x_1.bin"};
    for (const char* entry : {"a_ker001", "a_rfs001", "a_sys001", "a_web001"}) {
        EXPECT_FALSE(MatchComponentFile('b', entry, listing).supported) << entry;
    }
    const auto other = MatchComponentFile('b', "x_1", listing);
    EXPECT_TRUE(other.supported);
    EXPECT_EQ(other.fileName, "");
}

TEST(FirmwarePathCheck, CharactersAndLength) {
    struct Case {
        std::string folder;
        std::string name;
        FirmwarePathCheck check;
    };
    // Spaces, hyphens, dots and a colon pass, while parentheses, semicolon, comma, tilde, quotes,
    // backslash, line breaks and the DEL byte are flagged. The length cases hinge on the join:
    // /opt/fw/ is 8 characters, so a 92-character name gives exactly 100 and passes, and 93 gives
    // 101 and fails. A path both too long and holding # reports the character.
    const Case cases[] = {
        {"/home/anna/Firmware 2.20/new-set_1.0", "rf_af_2.20.bin", FirmwarePathCheck::kGood},
        {"/opt/fw:old", "rf_af.bin", FirmwarePathCheck::kGood},
        {"/opt/Program Files (x86)", "rf_af.bin", FirmwarePathCheck::kSpecialCharacter},
        {"/opt/fw", "rf_af;.bin", FirmwarePathCheck::kSpecialCharacter},
        {"/opt/fw,1", "rf_af.bin", FirmwarePathCheck::kSpecialCharacter},
        {"/opt/fw~", "rf_af.bin", FirmwarePathCheck::kSpecialCharacter},
        {"/opt/fw", "rf_af'.bin", FirmwarePathCheck::kSpecialCharacter},
        {"/opt/fw", "rf_af\".bin", FirmwarePathCheck::kSpecialCharacter},
        {"/opt/fw", "rf\\af.bin", FirmwarePathCheck::kSpecialCharacter},
        {"/opt/fw", "rf_af\r\n.bin", FirmwarePathCheck::kSpecialCharacter},
        {"/opt/fw", "rf_af\x7f.bin", FirmwarePathCheck::kSpecialCharacter},
        {"/opt/fw", std::string(92, 'a'), FirmwarePathCheck::kGood},
        {"/opt/fw", std::string(93, 'a'), FirmwarePathCheck::kTooLong},
        {"/opt/fw", std::string(93, 'a') + "#", FirmwarePathCheck::kSpecialCharacter},
    };
    for (const auto& c : cases) {
        const auto path = FirmwarePath(c.folder, c.name);
        EXPECT_EQ(CheckFirmwarePath(path), c.check) << path;
    }
    // FirmwarePath joins folder and name with a single slash.
    EXPECT_EQ(FirmwarePath("/opt/fw", "rf_af.bin").string(), "/opt/fw/rf_af.bin");
    EXPECT_EQ(FirmwarePath("/opt/fw", std::string(92, 'a')).string().size(), 100u);
    // PathCheckKey maps each result to its message key, with an empty string for kGood.
    EXPECT_STREQ(PathCheckKey(FirmwarePathCheck::kSpecialCharacter), "PathSpecalCharErr");
    EXPECT_STREQ(PathCheckKey(FirmwarePathCheck::kTooLong), "PathLengthOver");
    EXPECT_STREQ(PathCheckKey(FirmwarePathCheck::kGood), "");
}

}  // namespace
}  // namespace vistrel
