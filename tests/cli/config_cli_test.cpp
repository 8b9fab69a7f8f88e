// The configuration commands without the network: the folder they work in,
// how their rows' statuses read, config-sets on folders of saved sets, and
// the refusals that come before any search.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_texts.h"
#include "cli/work_folder.h"
#include "config/config_files.h"
#include "config/config_folders.h"
#include "program_run.h"

namespace vistrel::cli {
namespace {

namespace fs = std::filesystem;

// The English text of a key, or the key while the file lacks it: what the
// program prints either way.
std::string EnglishText(const char* section, const char* key) {
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed load is only
    // recorded here and the lookups then fall back to printing the bare key.
    CLangIni lang;
    lang.SetPath(std::string(VISTREL_SOURCE_DIR) + "/data/Langs/english.ini");
    EXPECT_TRUE(lang.Load());
    return LanguageText({section, key}, lang);
}

// The password variable is removed from the program's environment, so only what the command line
// carries reaches it and one exported in the test shell cannot change a result.
test::ProgramRun Cli(const std::string& args) {
    return test::RunProgram("env -u VISTREL_PASSWORD " + std::string(VISTREL_CLI_PATH) + " " +
                            args);
}

class ConfigCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep concurrent runs and separate tests out of each
        // other's folders; remove_all first clears anything left by an earlier run that had the
        // same id.
        root = fs::temp_directory_path() /
               ("vistrel-config-cli-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }

    // Writes one set through WriteConfigSet with the given model and code, one module per port
    // from 0 to modules-1, and a control file of controlSize 'c' bytes. For example, Save(..., 2,
    // 300) gives ports 0 and 1 and a 300-byte file. ASSERT ends the test when the write fails.
    void Save(const fs::path& folder, const std::string& model, const std::string& code,
              size_t modules, size_t controlSize) {
        ConfigSet set;
        set.header.model = model;
        set.header.modelCode = code;
        for (size_t port = 0; port < modules; ++port) {
            set.header.modules.push_back(CamModuleInfo{0, static_cast<int32_t>(port), "cam"});
        }
        // The header's size is kept equal to the control file's real length; the listing reports
        // it as "size".
        set.header.controlFileSize = static_cast<int32_t>(controlSize);
        set.controlFile = std::string(controlSize, 'c');
        std::string error;
        ASSERT_TRUE(WriteConfigSet(folder, set, error)) << error;
    }

    fs::path root;
};

TEST_F(ConfigCli, WorkFolderIsTheGivenOneOrTodaysUnderTheDataFolder) {
    std::string error;
    // A relative --folder is taken from the current directory, not from the data folder.
    auto args = CliArgs::Parse({"--folder", "backup"}, {}, {"--folder"}, error);
    ASSERT_TRUE(args) << error;
    EXPECT_EQ(ChosenWorkFolder(*args), fs::current_path() / "backup");

    // The old value is kept so it can be restored afterwards; a null pointer means the variable
    // was unset, and restoring it unsets it again rather than leaving it empty.
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string previous = saved ? saved : "";
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    args = CliArgs::Parse({}, {}, {"--folder"}, error);
    const auto today = LocalDate();
    const fs::path chosen = ChosenWorkFolder(*args);
    // Restored before any EXPECT, so a failed check cannot leave the variable pointing into root,
    // which TearDown deletes.
    saved ? setenv("XDG_DATA_HOME", previous.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    // The folder name is year*10000 + month*100 + day, so month and day always take two digits
    // each; month 3 and day 4 add 304. The year goes through int because chrono's year is signed.
    const unsigned dated = static_cast<unsigned>(static_cast<int>(today.year())) * 10000 +
                           static_cast<unsigned>(today.month()) * 100 +
                           static_cast<unsigned>(today.day());
    EXPECT_EQ(chosen, root / "Nodaris" / std::to_string(dated));
}

TEST_F(ConfigCli, FolderChecksSayWhatStandsInTheWay) {
    std::string error;
    // The second call shows that a folder that already exists is not an error. The emptiness check
    // after FolderTakesFiles shows that it leaves nothing behind in the folder.
    EXPECT_TRUE(MakeFolder(root / "a" / "b", error)) << error;
    EXPECT_TRUE(MakeFolder(root / "a" / "b", error)) << error;
    EXPECT_TRUE(FolderTakesFiles(root / "a" / "b", error)) << error;
    EXPECT_TRUE(fs::is_empty(root / "a" / "b"));

    // A regular file standing at the path blocks both the folder itself and any folder below it,
    // and the error names the path.
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(MakeFolder(root / "file", error));
    EXPECT_NE(error.find((root / "file").string()), std::string::npos) << error;
    EXPECT_FALSE(MakeFolder(root / "file" / "below", error));
    // A folder that does not exist is refused here, not created.
    EXPECT_FALSE(FolderTakesFiles(root / "missing", error));
    // Root ignores permission bits, so the read-only case only runs for other users; "Permission
    // denied" is the system's text for the refused write.
    if (geteuid() != 0) {
        fs::permissions(root / "a", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(FolderTakesFiles(root / "a", error));
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    }
}

TEST(ConfigStatus, RowsReadAsTheirDialogWordsThem) {
    // Only two keys are written. The file is deleted right after Load, so the lookups below must
    // come from what Load kept in memory.
    const fs::path ini =
        fs::temp_directory_path() / ("vistrel-status-" + std::to_string(::getpid()) + ".ini");
    std::ofstream(ini) << "[ExtractionDlg]\nExtractionEnd=Saved\n"
                          "[ChangePasswordDlg]\nError=Broken\n";
    CLangIni lang;
    lang.SetPath(ini.string());
    ASSERT_TRUE(lang.Load());
    fs::remove(ini);
    // Each case gives the status key, the text shown with the file loaded, and the text shown with
    // a language that was never loaded.
    const struct {
        const char* key;
        const char* shown;
        const char* withoutFile;
    } cases[] = {
        {"ExtractionEnd", "Saved", "ExtractionEnd"},
        {"NotSupportTo", "NotSupportTo", "NotSupportTo"},
        // A row that ended without a status: its job could not run.
        {"", "Broken", "Error"},
    };
    for (const auto& c : cases) {
        RowResult result;
        result.statusKey = c.key;
        // A key missing from the file prints as itself ("NotSupportTo"). An empty key takes the
        // ChangePasswordDlg Error text, "Broken", rather than anything from the dialog's own
        // section.
        EXPECT_EQ(DialogStatusText("ExtractionDlg", result, lang), c.shown) << c.key;
        // An empty CLangIni has no texts, so each lookup falls back to its key, and the empty case
        // falls back to "Error".
        EXPECT_EQ(DialogStatusText("ExtractionDlg", result, CLangIni{}), c.withoutFile) << c.key;
    }
}

TEST_F(ConfigCli, SetsListsWhatTheRestoreWouldLoad) {
    // Both sets go into the same folder, and each lands in a subfolder named after its model, as
    // the expected "folder" value shows.
    Save(root / "20240101", "CAM-A", "A1", 2, 300);
    Save(root / "20240101", "CAM-B", "B7", 4, 2048);
    // Neither a header nor a set: left out.
    std::ofstream(root / "20240101" / "notes.txt") << "not a set";

    // Given the folder above the sets, the listing searches below it, skips notes.txt and lists
    // CAM-A before CAM-B.
    auto run = Cli("config-sets --json --folder " + root.string());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto sets = nlohmann::json::parse(run.out);
    ASSERT_EQ(sets.size(), 2u) << run.out;
    EXPECT_EQ(sets[0], (nlohmann::json{{"model", "CAM-A"},
                                       {"code", "A1"},
                                       {"modules", 2},
                                       {"size", 300},
                                       {"folder", (root / "20240101" / "CAM-A").string()}}));
    EXPECT_EQ(sets[1]["model"], "CAM-B");
    EXPECT_EQ(sets[1]["modules"], 4);
    EXPECT_EQ(sets[1]["size"], 2048);

    // Pointed straight at one set's folder, the listing holds just that set: a header row, then
    // one row, each ending in CRLF.
    run = Cli("config-sets --csv --folder " + (root / "20240101" / "CAM-B").string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "model,code,modules,size,folder\r\nCAM-B,B7,4,2048," +
                           (root / "20240101" / "CAM-B").string() + "\r\n");

    // The plain form ends with a count line.
    run = Cli("config-sets --folder " + root.string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2 sets\n"), std::string::npos) << run.out;
}

TEST_F(ConfigCli, AFolderWithoutSetsIsRefusedBeforeAnySearch) {
    // The folder holds one file but no complete set, so it is treated like a folder that does not
    // exist.
    std::ofstream(root / "CAM-A_cfg.bin") << "only one file";
    const std::string loadFail = EnglishText("ApplyDlg", "LoadFail");
    // Both commands must stop with kFolderUnusable, give "<folder>: " and the LoadFail text on
    // stderr, print nothing on stdout, and show no "searching" progress line, which proves the
    // refusal came before the network search.
    for (const std::string& folder : {root.string(), (root / "missing").string()}) {
        for (const std::string& command :
             {"config-sets --folder " + folder,
              "config-apply --all --admin admin --password pw --folder " + folder}) {
            const auto run = Cli(command);
            EXPECT_EQ(run.status, kFolderUnusable) << command;
            EXPECT_NE(run.err.find(folder + ": " + loadFail), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("searching"), std::string::npos) << run.err;
            EXPECT_TRUE(run.out.empty()) << run.out;
        }
    }
}

TEST_F(ConfigCli, AnUnusableBackupFolderIsRefusedBeforeAnySearch) {
    // A file given as the backup folder is kFolderUnusable, while an existing folder that cannot
    // be written to is the separate kFileRefused, each with its own message.
    std::ofstream(root / "file") << "x";
    auto run = Cli("config-extract --all --password pw --folder " + (root / "file").string());
    EXPECT_EQ(run.status, kFolderUnusable) << run.err;
    EXPECT_NE(run.err.find("cannot use the folder " + (root / "file").string()), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("searching"), std::string::npos) << run.err;
    if (geteuid() != 0) {
        fs::create_directory(root / "readonly");
        fs::permissions(root / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
        run = Cli("config-extract --all --password pw --folder " + (root / "readonly").string());
        EXPECT_EQ(run.status, kFileRefused) << run.err;
        EXPECT_NE(run.err.find("cannot write in " + (root / "readonly").string()),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("searching"), std::string::npos) << run.err;
    }
}

// The single quotes pass an empty argument for the first case and carry the CR LF and tab
// characters to the program unchanged. The second case is 1024 characters long and needs no
// quoting.
TEST(SendCgiCli, RequestTextsNoCameraCouldTakeAreRefusedBeforeAnySearch) {
    const struct {
        std::string path;
        const char* key;
    } cases[] = {
        {"''", "EmptyCgi"},
        {std::string(1024, 'a'), "LongCgi"},
        {"'/cgi-bin/a.cgi?x=1\r\nX-Injected: 1'", "WrongCgiCharacter"},
        {"'/cgi-bin/a.cgi?x=1\t'", "WrongCgiCharacter"},
    };
    for (const auto& c : cases) {
        const auto run = Cli("send-cgi --all --password pw --path " + c.path);
        // Each bad path is an option error with exit status 2, reported against --path with the
        // dialog's text for that key.
        EXPECT_EQ(run.status, 2) << c.key;
        EXPECT_NE(run.err.find("--path: " + EnglishText("SendCgiDlg", c.key)), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("searching"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace vistrel::cli
