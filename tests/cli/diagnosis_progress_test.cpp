// The diagnosis's progress on stderr: a line per pass for a log, one line
// rewritten in place on a terminal.

#include "cli/diagnosis_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vistrel::cli {
namespace {

// A search of at most three passes whose second finds nothing new.
std::string Shown(bool terminal) {
    std::FILE* out = std::tmpfile();
    DiagnosisProgressLine line(out, terminal);
    line.Show({1, 3, 26, 0});
    line.Show({1, 3, 26, 1});
    line.Show({1, 3, 26, 2});
    line.Show({2, 3, 52, 2});
    line.Show({2, 3, 100, 2});
    line.End();
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        text += static_cast<char>(c);
    }
    std::fclose(out);
    return text;
}

TEST(DiagnosisProgressLine, ALogGetsALinePerPass) {
    EXPECT_EQ(Shown(false),
              "searching: pass 1 of 3, 0 cameras so far\n"
              "searching: pass 2 of 3, 2 cameras so far\n");
}

TEST(DiagnosisProgressLine, ATerminalRewritesOneLineAndClearsItAtTheEnd) {
    const std::string erase = "\r\x1b[2K";
    EXPECT_EQ(Shown(true), erase + "searching: pass 1 of 3, 0 cameras so far" + erase +
                               "searching: pass 1 of 3, 1 camera so far" + erase +
                               "searching: pass 1 of 3, 2 cameras so far" + erase +
                               "searching: pass 2 of 3, 2 cameras so far" + erase +
                               "searching: pass 2 of 3, 2 cameras so far" + erase);
}

}  // namespace
}  // namespace vistrel::cli
