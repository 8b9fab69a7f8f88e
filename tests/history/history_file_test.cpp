// The history file: appends from two processes at once, a writer killed
// while it appends, rotation, the default place, filters and lines that are
// no entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "history/history_file.h"
#include "history/history_reader.h"
#include "history/history_time.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Entry n is stamped n minutes after this instant, so each entry's time tells its number.
const HistoryClock::time_point kStart = sys_days{2025y / 3 / 4} + 8h;

// Entry number n of a writer; its detail says who wrote it, and how long it
// is varies so lines cross the file's pages at every offset.
HistoryEntry Entry(const std::string& writer, int n, const std::string& mac = "0A1B2C000001") {
    HistoryEntry entry;
    entry.time = HistoryTimeText(kStart + minutes(n));
    entry.command = "set-network";
    entry.mac = mac;
    entry.model = "CAM-K";
    entry.name = "cam";
    entry.addressBefore = "10.20.0.5";
    entry.addressAfter = "10.20.0.6";
    entry.changes = {{"ip", "10.20.0.5", "10.20.0.6"}};
    entry.result = "ok";
    entry.detail = writer + " " + std::to_string(n) + " " + std::string(n % 300, '.');
    return entry;
}

// The writer and number of an entry made by Entry().
std::pair<std::string, int> Origin(const HistoryEntry& entry) {
    std::istringstream detail(entry.detail);
    std::pair<std::string, int> origin;
    // Reads the first two words of the detail: the writer's name and the entry number.
    detail >> origin.first >> origin.second;
    return origin;
}

class HistoryFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Naming the folder after the process and the test keeps runs and tests apart, and
        // removing it first clears leftovers. The vistrel folder is not made here; appends must
        // create it.
        root = fs::temp_directory_path() /
               ("vistrel-history-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        files.path = root / "vistrel" / "history.jsonl";
    }
    void TearDown() override { fs::remove_all(root); }

    // An ASSERT inside a helper returns only from the helper; the test goes on, marked failed.
    void Append(const HistoryEntry& entry) {
        std::string error;
        ASSERT_TRUE(AppendHistory(files, entry, error)) << error;
    }

    // Forks a process that appends count entries (forever when count < 0).
    pid_t StartWriter(const std::string& writer, int count) {
        // The child leaves with _exit, so it runs neither static destructors nor gtest's end of
        // run, and only the parent reports results. Exit status 1 marks a failed append.
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int n = 0; count < 0 || n < count; ++n) {
                std::string error;
                if (!AppendHistory(files, Entry(writer, n), error)) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        return pid;
    }

    fs::path root;
    HistoryFiles files;
};

// Gives the exit code of a process that ended normally, and -1 for one ended by a signal.
int ExitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HistoryFileTest, AppendsReadBackInTheirOrderFromAPrivateFolder) {
    // Pointing XDG_STATE_HOME at the test folder makes the default path
    // root/vistrel/history.jsonl. Reading before any append finds no file and reports no error.
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string previous = saved ? saved : "";
    setenv("XDG_STATE_HOME", root.c_str(), 1);
    EXPECT_EQ(DefaultHistoryPath(), root / "vistrel" / "history.jsonl");
    const HistoryRead none = ReadHistory(DefaultHistoryFiles());
    EXPECT_TRUE(none.entries.empty() && none.notes.empty() && none.error.empty()) << none.error;

    std::string error;
    for (int n = 0; n < 3; ++n) {
        // These appends go to the default files, not the fixture's.
        ASSERT_TRUE(AppendHistory(Entry("w", n), error)) << error;
    }
    const HistoryRead read = ReadHistory(DefaultHistoryFiles());
    // The variable is restored before the checks run.
    saved ? setenv("XDG_STATE_HOME", previous.c_str(), 1) : unsetenv("XDG_STATE_HOME");
    EXPECT_TRUE(read.notes.empty() && read.error.empty()) << read.error;
    EXPECT_EQ(read.entries,
              (std::vector<HistoryEntry>{Entry("w", 0), Entry("w", 1), Entry("w", 2)}));

    // The folder must be 0700 and the file 0600, readable by the owner alone.
    struct stat status {};
    ASSERT_EQ(::stat((root / "vistrel").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(files.path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(HistoryFileTest, WithoutAnyHomeNothingIsWrittenAnywhere) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedState = state ? state : "", savedHome = home ? home : "";
    setenv("XDG_STATE_HOME", "relative/state", 1);  // ignored: not absolute
    unsetenv("HOME");
    // With XDG_STATE_HOME relative and HOME unset, there is no place for history. The path is
    // empty, the append fails naming XDG_STATE_HOME, the read reports an error, and no relative
    // folder appears in the working directory.
    const fs::path path = DefaultHistoryPath();
    std::string error;
    const bool appended = AppendHistory(Entry("w", 0), error);
    const HistoryRead read = ReadHistory(DefaultHistoryFiles());
    state ? setenv("XDG_STATE_HOME", savedState.c_str(), 1) : unsetenv("XDG_STATE_HOME");
    // HOME is put back only if it was set before.
    if (home) {
        setenv("HOME", savedHome.c_str(), 1);
    }
    EXPECT_TRUE(path.empty()) << path;
    EXPECT_FALSE(appended);
    EXPECT_NE(error.find("XDG_STATE_HOME"), std::string::npos) << error;
    EXPECT_FALSE(read.error.empty());
    EXPECT_FALSE(fs::exists("relative"));
}

// Two processes at once, each 1000 lines, rotating every dozen lines or so
// (a rotation racing an append would lose lines): every line whole, every
// entry of each writer there once and in its order.
TEST_F(HistoryFileTest, TwoProcessesAppendingAtOnceInterleaveWholeLines) {
    // Files of 8 KiB rotate every dozen or so lines. 200 old files keep up to 1.6 MB (200 × 8192
    // bytes), so none of the 2000 entries may be rotated away.
    files.rotateBytes = 8 * 1024;
    files.oldFiles = 200;
    constexpr int kEach = 1000;
    const pid_t first = StartWriter("first", kEach);
    const pid_t second = StartWriter("second", kEach);
    ASSERT_EQ(ExitStatus(first), 0);
    ASSERT_EQ(ExitStatus(second), 0);

    // A second old file shows at least two rotations happened while the writers raced.
    EXPECT_TRUE(fs::exists(files.OldFile(2))) << "the lines should have rotated";
    const HistoryRead read = ReadHistory(files);
    EXPECT_TRUE(read.notes.empty()) << read.notes.front();
    ASSERT_EQ(read.entries.size(), 2u * kEach);
    // For each writer, next holds the number its next entry must carry, so a lost, repeated or
    // swapped entry stops the loop.
    std::map<std::string, int> next;
    bool interleaved = false;
    for (size_t i = 0; i < read.entries.size(); ++i) {
        const auto [writer, n] = Origin(read.entries[i]);
        ASSERT_EQ(n, next[writer]) << writer << " at entry " << i;
        ASSERT_EQ(read.entries[i], Entry(writer, n));
        ++next[writer];
        // Two neighbouring entries from different writers show that the appends really overlapped.
        interleaved |= i > 0 && Origin(read.entries[i - 1]).first != writer;
    }
    EXPECT_TRUE(interleaved) << "the writers never overlapped; the test proved nothing";
}

TEST_F(HistoryFileTest, AWriterKilledMidRunLeavesOnlyWholeLines) {
    Append(Entry("before", 0));
    const pid_t writer = StartWriter("killed", -1);
    // Let it write a good part, then kill it wherever it is.
    for (int i = 0; i < 2000 && (!fs::exists(files.path) || fs::file_size(files.path) < 64 * 1024);
         ++i) {
        // The loop waits at most 2000 × 5 ms, about 10 seconds, for the file to reach 64 KiB.
        std::this_thread::sleep_for(milliseconds(5));
    }
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    // SIGKILL cannot be caught, so the writer stopped wherever it was, possibly inside an append.
    ASSERT_TRUE(WIFSIGNALED(status));

    Append(Entry("after", 0));
    const HistoryRead read = ReadHistory(files);
    // The test expects no notes: nothing the killed writer left is skipped, and the later append
    // reads back whole.
    EXPECT_TRUE(read.notes.empty()) << read.notes.front();
    ASSERT_GT(read.entries.size(), 100u);
    EXPECT_EQ(read.entries.front(), Entry("before", 0));
    EXPECT_EQ(read.entries.back(), Entry("after", 0));
    // Every entry between the first and the last is the killed writer's, numbered 0, 1, 2 and on
    // in order.
    for (size_t i = 1; i + 1 < read.entries.size(); ++i) {
        ASSERT_EQ(read.entries[i], Entry("killed", static_cast<int>(i - 1)));
    }
}

TEST_F(HistoryFileTest, ATornLineIsSkippedWithANoteAndTheNextStartsAfreshLine) {
    Append(Entry("w", 0));
    // A writer that stopped inside its line (a power cut), then one that went on.
    std::ofstream(files.path, std::ios::app) << R"({"time":"2025-03-04T08:01:00.000+00:00","comm)";
    Append(Entry("w", 2));
    // One byte past kMaxHistoryLine makes a line the reader must refuse as too long.
    std::ofstream(files.path, std::ios::app)
        << "not a history line\n\n"
        << std::string(kMaxHistoryLine + 1, 'x') << "\n"
        << HistoryLine(Entry("w", 3)) << R"({"time":"2025-03-04T08:09)";

    const HistoryRead read = ReadHistory(files);
    EXPECT_EQ(read.entries,
              (std::vector<HistoryEntry>{Entry("w", 0), Entry("w", 2), Entry("w", 3)}));
    const std::string file = files.path.string();
    EXPECT_EQ(read.notes,
              (std::vector<std::string>{
                  file + " line 2: not a JSON object, skipped",
                  file + " line 4: not a JSON object, skipped",
                  file + " line 6: longer than 1048576 bytes, skipped",
                  file + " line 8: cut short (its writer stopped while writing it), skipped"}));
}

TEST_F(HistoryFileTest, RotationKeepsTheNewestEntriesReadableInOrder) {
    // The current file plus three old ones, each at most 4096 bytes, hold fewer than the 120
    // entries, so the oldest are dropped.
    files.rotateBytes = 4096;
    files.oldFiles = 3;
    constexpr int kCount = 120;  // far more than four files hold
    for (int n = 0; n < kCount; ++n) {
        Append(Entry("w", n));
    }
    for (int old = 1; old <= 3; ++old) {
        ASSERT_TRUE(fs::exists(files.OldFile(old))) << old;
        EXPECT_LE(fs::file_size(files.OldFile(old)), files.rotateBytes);
    }
    // No fourth old file is kept.
    EXPECT_FALSE(fs::exists(files.OldFile(4)));
    EXPECT_LE(fs::file_size(files.path), files.rotateBytes);

    const HistoryRead read = ReadHistory(files);
    EXPECT_TRUE(read.notes.empty());
    ASSERT_GT(read.entries.size(), 10u);
    ASSERT_LT(read.entries.size(), static_cast<size_t>(kCount));
    // The oldest went with the oldest file; the rest are contiguous up to the last.
    const int first = kCount - static_cast<int>(read.entries.size());
    // For example, with 40 entries read, they must be entries 80 to 119 in order.
    for (size_t i = 0; i < read.entries.size(); ++i) {
        ASSERT_EQ(read.entries[i], Entry("w", first + static_cast<int>(i)));
    }
}

TEST_F(HistoryFileTest, FiltersBySinceAndByMac) {
    // The four entries are stamped at kStart plus 0, 10, 20 and 30 minutes, alternating between
    // two MACs.
    Append(Entry("w", 0, "0A1B2C000001"));
    Append(Entry("w", 10, "0A1B2C000002"));
    Append(Entry("w", 20, "0A1B2C000001"));
    Append(Entry("w", 30, "0A1B2C000002"));
    const struct {
        std::optional<HistoryClock::time_point> since;
        std::vector<std::string> macs;
        std::vector<int> expected;
    } cases[] = {
        {std::nullopt, {}, {0, 10, 20, 30}},
        {kStart + 10min, {}, {10, 20, 30}},
        {kStart + 10min + 1s, {}, {20, 30}},
        {std::nullopt, {"0A1B2C000001"}, {0, 20}},
        {kStart + 5min, {"0A1B2C000002"}, {10, 30}},
        {std::nullopt, {"0A1B2C000002", "0A1B2C000001"}, {0, 10, 20, 30}},
        {kStart + 31min, {}, {}},
        {std::nullopt, {"0A1B2C000009"}, {}},
    };
    // since keeps an entry stamped exactly then: 10 minutes keeps entry 10, and one second later
    // drops it. A list of MACs keeps entries matching any of them, in file order whatever the
    // list's order.
    for (const auto& c : cases) {
        std::vector<int> got;
        for (const HistoryEntry& entry : ReadHistory(files, {c.since, c.macs}).entries) {
            got.push_back(Origin(entry).second);
        }
        EXPECT_EQ(got, c.expected) << c.macs.size();
    }
}

}  // namespace
}  // namespace vistrel
