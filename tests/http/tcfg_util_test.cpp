/*
 * These tests cover the Tcfg helpers: loading a text file into lines, finding KEY=value entries,
 * cutting a line into columns, and splitting a string into pieces. Each fixture test writes its
 * content to a temp file named after the process id and the test name, then opens it with
 * TcfgOpenExisting and loads it. It keeps the returned line count in lines_ for the assertions.
 * TearDown removes the file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "http/tcfg_util.h"

namespace vistrel {
namespace {

class TcfgTest : public ::testing::Test {
  protected:
    // The file is written in binary mode so that \r\n endings reach the parser unchanged. Calling
    // Load a second time in a test reuses path_ and overwrites the file.
    TcfgFilePtr Load(const std::string& content) {
        path_ = std::filesystem::temp_directory_path() /
                ("tcfg_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::ofstream(path_, std::ios::binary) << content;
        TcfgFilePtr file = TcfgOpenExisting(path_.string());
        EXPECT_NE(file, nullptr);
        if (file) {
            lines_ = TcfgLoad(file.get());
        }
        return file;
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::filesystem::path path_;
    // This stays -2 when the open fails, so a test can tell that TcfgLoad never ran, since
    // TcfgLoad itself returns -1 on null.
    int lines_ = -2;
};

TEST_F(TcfgTest, EmptyFileHasNoLines) {
    const TcfgFilePtr file = Load("");
    EXPECT_EQ(lines_, 0);
    char value[16] = "keep";
    EXPECT_EQ(TcfgGetValue(file.get(), "KEY", value, sizeof value), -1);
    EXPECT_EQ(TcfgColumn(file.get(), 0, 0, " ", value, sizeof value), -1);
}

TEST_F(TcfgTest, KeyValueForms) {
    const TcfgFilePtr file = Load(
        "KEYS=1\r\nKEY\r\n# comment\r\nKEY=value\r\n\r\nKEY = 'value' # "
        "note\nKEY=a;b\nKEY\t\"q\"\n");
    EXPECT_EQ(lines_, 7);
    char value[16];
    // KEYS=1 and a line holding only KEY do not match.
    EXPECT_EQ(TcfgGetValue(file.get(), "KEY", value, sizeof value), 3);
    EXPECT_STREQ(value, "value");
    int offset = 0, size = 0;
    const struct {
        int skip;
        int line;
        const char* value;
        int offset;
    } cases[] = {{1, 4, "value", 7}, {2, 5, "a", 4}, {3, 6, "q", 5}, {4, -1, "", 0}};
    for (const auto& c : cases) {
        offset = 0;
        EXPECT_EQ(TcfgFindKey(file.get(), 0, "KEY", value, sizeof value, &offset, &size, c.skip),
                  c.line);
        EXPECT_STREQ(value, c.value);
        if (c.line >= 0) {
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(size, static_cast<int>(std::strlen(c.value)));
        }
    }
    EXPECT_EQ(TcfgFindKey(file.get(), 7, "KEY", value, sizeof value, nullptr, nullptr, 0), -1);
}

TEST_F(TcfgTest, ValueMustLeaveRoomForTheTerminator) {
    const TcfgFilePtr file = Load("K=12345\n");
    char value[6];
    EXPECT_EQ(TcfgGetValue(file.get(), "K", value, 5), -1);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(TcfgGetValue(file.get(), "K", value, 6), 0);
    EXPECT_STREQ(value, "12345");
}

TEST_F(TcfgTest, WindowsAndUnixLineEndsGiveTheSameLines) {
    const TcfgFilePtr unixFile = Load("a\nb\n\nc");
    // The empty line is dropped, so lines[2] is "c" in both files. The \r must be stripped for the
    // two strings to compare equal.
    ASSERT_EQ(lines_, 3);
    const std::string a = unixFile->lines[2];
    const TcfgFilePtr windowsFile = Load("a\r\nb\r\n\r\nc\r\n");
    ASSERT_EQ(lines_, 3);
    EXPECT_EQ(std::string(windowsFile->lines[2]), a);
}

TEST_F(TcfgTest, Columns) {
    const TcfgFilePtr file = Load("  a, b\nx \"quoted col\" 'z'\n");
    char value[32];
    int offset = -1, size = -1;
    // The two leading spaces are skipped, so a starts at offset 2. The ", " between a and b acts
    // as a single separator, which makes b column 1.
    EXPECT_EQ(TcfgGetColumn(file.get(), 0, 0, " ,", value, sizeof value, &offset, &size), 0);
    EXPECT_STREQ(value, "a");
    EXPECT_EQ(offset, 2);
    EXPECT_EQ(TcfgColumn(file.get(), 0, 1, " ,", value, sizeof value), 0);
    EXPECT_STREQ(value, "b");
    EXPECT_EQ(TcfgColumn(file.get(), 0, 2, " ,", value, sizeof value), -1);
    EXPECT_STREQ(value, "");
    // A quoted column keeps its delimiters only when they are not in the set.
    EXPECT_EQ(TcfgColumn(file.get(), 1, 1, ",", value, sizeof value), -1);
    EXPECT_EQ(TcfgColumn(file.get(), 1, 0, ",", value, sizeof value), 1);
    EXPECT_STREQ(value, "x ");
    // With only space as a delimiter, the double quotes do not hold "quoted col" together, and its
    // second word comes back as column 2. The single quotes around z are stripped.
    EXPECT_EQ(TcfgColumn(file.get(), 1, 2, " ", value, sizeof value), 1);
    EXPECT_STREQ(value, "col");
    EXPECT_EQ(TcfgColumn(file.get(), 1, 3, " ", value, sizeof value), 1);
    EXPECT_STREQ(value, "z");
    // A column or line beyond the file's content, and a buffer of size 1 that cannot hold "a" plus
    // a terminator, all return -1.
    EXPECT_EQ(TcfgColumn(file.get(), 0, 128, " ", value, sizeof value), -1);
    EXPECT_EQ(TcfgColumn(file.get(), 0, 129, " ", value, sizeof value), -1);
    EXPECT_EQ(TcfgColumn(file.get(), 5, 0, " ", value, sizeof value), -1);
    EXPECT_EQ(TcfgColumn(file.get(), 0, 0, " ,", value, 1), -1);
}

TEST(Tcfg, OpenFailuresAndCreate) {
    EXPECT_EQ(TcfgOpenExisting("/nonexistent/dir/file"), nullptr);
    EXPECT_EQ(TcfgLoad(nullptr), -1);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tcfg_new_" + std::to_string(::getpid())))
            .string();
    TcfgFilePtr made = TcfgOpen(path, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TcfgLoad(made.get()), 0);
    TcfgClose(std::move(made));
    std::filesystem::remove(path);
    // The path here is 265 characters long, and TcfgOpen refuses it.
    EXPECT_EQ(TcfgOpen("/tmp/" + std::string(260, 'x'), true), nullptr);
}

// The repeated commas yield no empty pieces, and splitting stops once two pieces are stored, so c
// is never reached. The text is a mutable array because TcfgSplit takes a char*.
TEST(Tcfg, SplitStopsAtCapacity) {
    char text[] = ",,a,,b,c,";
    char* pieces[2];
    EXPECT_EQ(TcfgSplit(text, ",", pieces, 2), 2);
    EXPECT_STREQ(pieces[0], "a");
    EXPECT_STREQ(pieces[1], "b");
}

}  // namespace
}  // namespace vistrel
