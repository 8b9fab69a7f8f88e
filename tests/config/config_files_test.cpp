// Saved sets on disk: written whole or not at all, and found again only
// when they are what a save writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_files.h"
#include "config/config_folders.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as bytes. A missing file gives an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parent folders are created first, so a test can place a file at any depth.
void WriteAll(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Two modules. controlFileSize equals the control text's length, which the loader checks.
ConfigSet SetOf(const std::string& model, const std::string& control) {
    ConfigSet set;
    set.header.model = model;
    set.header.modelCode = "Q7";
    set.header.modules = {CamModuleInfo{0, 0, "Gate"}, CamModuleInfo{0, 1, ""}};
    set.header.controlFileSize = static_cast<int32_t>(control.size());
    set.controlFile = control;
    return set;
}

class ConfigFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named after the process and the test, so concurrent runs and separate
        // tests never share it.
        root = fs::temp_directory_path() /
               ("vistrel-config-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    void Save(const fs::path& folder, const ConfigSet& set) {
        std::string error;
        ASSERT_TRUE(WriteConfigSet(folder, set, error)) << error;
    }

    fs::path root;
};

TEST_F(ConfigFiles, SavedSetIsFoundAgainWithItsFolder) {
    ConfigSet set = SetOf("KD-2010", std::string("\x01\0ctl", 5));
    set.ipFilter = "allow 10.0.0.0/8\n";
    std::string error;
    const auto written = WriteConfigSet(root, set, error);
    ASSERT_TRUE(written) << error;
    // Three files are written: the control file, the filter and the 444-byte header.
    EXPECT_EQ(written->size(), 3u);
    EXPECT_EQ(ReadAll(root / "KD-2010" / "KD-2010_cfg.bin"), set.controlFile);
    EXPECT_EQ(ReadAll(root / "KD-2010" / "syipfilter.conf"), *set.ipFilter);
    EXPECT_EQ(fs::file_size(root / "KD-2010" / "KD-2010.bin"), 444u);
    // The count of 3 also shows that no ".part" file is left behind after the renames.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "KD-2010"), fs::directory_iterator()), 3)
        << "no temporary file is left";

    const ConfigLoad load = LoadConfigSets(root);
    ASSERT_TRUE(load.loaded);
    ASSERT_EQ(load.sets.size(), 1u);
    EXPECT_EQ(load.sets[0].header, set.header);
    EXPECT_EQ(load.sets[0].controlFile, set.controlFile);
    EXPECT_EQ(load.sets[0].folder, root / "KD-2010");
    // FindConfigSet returns a pointer into the vector, or nullptr when no set has that model.
    EXPECT_EQ(FindConfigSet(load.sets, "KD-2010"), &load.sets[0]);
    EXPECT_EQ(FindConfigSet(load.sets, "KD-2011"), nullptr);

    // Saved again without the filter: the older filter file is not left
    // beside a set it does not belong to.
    set.ipFilter.reset();
    ASSERT_TRUE(WriteConfigSet(root, set, error)) << error;
    EXPECT_FALSE(fs::exists(root / "KD-2010" / "syipfilter.conf"));
}

TEST_F(ConfigFiles, FailedSaveKeepsTheOlderSet) {
    Save(root, SetOf("KD-2010", "old control"));
    const std::string oldHeader = ReadAll(root / "KD-2010" / "KD-2010.bin");
    // The header is written last: block its temporary file, so the other
    // files were already written when the save fails.
    fs::create_directories(root / "KD-2010" / ".KD-2010.bin.part" / "blocker");
    ConfigSet newer = SetOf("KD-2010", "new control!");
    newer.ipFilter = "deny all";
    std::string error;
    EXPECT_FALSE(WriteConfigSet(root, newer, error));
    EXPECT_NE(error.find("KD-2010.bin"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(root / "KD-2010" / "KD-2010.bin"), oldHeader);
    EXPECT_EQ(ReadAll(root / "KD-2010" / "KD-2010_cfg.bin"), "old control");
    // The failed save leaves no new file behind. The old control text remains, no filter file
    // exists, and no control ".part" file remains.
    EXPECT_FALSE(fs::exists(root / "KD-2010" / "syipfilter.conf"));
    EXPECT_FALSE(fs::exists(root / "KD-2010" / ".KD-2010_cfg.bin.part"));
}

TEST_F(ConfigFiles, LoaderTakesOnlyWholeSets) {
    // An empty folder, or a lone 444-byte file in the root, leaves loaded false.
    EXPECT_FALSE(LoadConfigSets(root).loaded) << "empty folder";
    WriteAll(root / "only.bin", std::string(444, '\0'));
    EXPECT_FALSE(LoadConfigSets(root).loaded) << "a single file";

    // Date-named folders hold the same model twice, plus a second model in the newer folder.
    Save(root / "20261201", SetOf("KD-2010", "older set"));
    Save(root / "20261213", SetOf("KD-2010", "newer set"));
    Save(root / "20261213", SetOf("KD-3000", "other model"));
    WriteAll(root / "List_Export.txt", "KDSP\tModel\r\n");
    WriteAll(root / "hundred.bin", std::string(100, 'x'));
    ConfigSet big = SetOf("KD-4096", "x");
    Save(root, big);
    // A header claiming more bytes than its control file holds.
    big.header.controlFileSize = 2000;
    const auto claims = EncodeCamCtlHeader(big.header);
    WriteAll(root / "KD-4096" / "KD-4096.bin", std::string(claims.begin(), claims.end()));
    // This link leads back to the root. The loader still finds exactly three sets, so the loop
    // neither hangs it nor repeats them.
    fs::create_directory_symlink(root, root / "20261213" / "loop");

    const ConfigLoad load = LoadConfigSets(root);
    ASSERT_TRUE(load.loaded);
    ASSERT_EQ(load.sets.size(), 3u);
    EXPECT_EQ(load.sets[0].controlFile, "older set") << "folders are read in name order";
    EXPECT_EQ(load.sets[1].controlFile, "newer set");
    EXPECT_EQ(load.sets[2].header.model, "KD-3000");
    // With two KD-2010 sets, the first one in folder-name order is returned.
    EXPECT_EQ(FindConfigSet(load.sets, "KD-2010")->folder, root / "20261201" / "KD-2010");
}

TEST_F(ConfigFiles, ControlAndFilterFilesAloneLoadNoSet) {
    WriteAll(root / "A_cfg.bin", "control");
    WriteAll(root / "syipfilter.conf", "filter");
    const ConfigLoad load = LoadConfigSets(root);
    // Loose control and filter files set loaded to true but yield no set.
    EXPECT_TRUE(load.loaded);
    EXPECT_TRUE(load.sets.empty());
}

TEST(WorkFolders, DefaultsAndBrowsedFolders) {
    const std::chrono::year_month_day day{std::chrono::year(2026), std::chrono::month(3),
                                          std::chrono::day(7)};
    EXPECT_EQ(DefaultWorkFolder("/home/u/.local/share", &day),
              fs::path("/home/u/.local/share/Nodaris/20260307"));
    // "Nodaris" is appended, followed by a YYYYMMDD folder when a day is given: 2026-03-07 becomes
    // 20260307.
    EXPECT_EQ(DefaultWorkFolder("/data", nullptr), fs::path("/data/Nodaris"));
    const struct {
        const char* chosen;
        const char* used;
    } cases[] = {{"/", "/Nodaris"},
                 {"/media/backup", "/media/backup/Nodaris"},
                 {"/media/backup/Nodaris", "/media/backup/Nodaris"},
                 {"/media//backup/", "/media/backup/Nodaris"},
                 {"/Nodaris", "/Nodaris/Nodaris"}};
    // A chosen folder is cleaned of doubled and trailing slashes and gets "Nodaris" appended. A
    // folder already named Nodaris is kept, except directly under the root.
    for (const auto& c : cases) {
        EXPECT_EQ(BrowsedWorkFolder(c.chosen), fs::path(c.used)) << c.chosen;
    }
}

}  // namespace
}  // namespace vistrel
