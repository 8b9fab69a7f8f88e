// vistrel-camsim's command line: help, and values checked before anything starts.
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"

namespace vistrel {
namespace {

test::ProgramRun Camsim(const std::string& args) {
    return test::RunProgram(std::string(VISTREL_CAMSIM_PATH) + " " + args);
}

// Help goes to standard output with status 0, and every usage error tested here exits with status
// 2 and names the problem on standard error.
TEST(CamsimArgs, HelpAndUsageErrors) {
    // All three spellings of help must give the same usage text, including its section on exit
    // status.
    for (const char* help : {"--help", "-h", "help"}) {
        const auto run = Camsim(help);
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_NE(run.out.find("usage: vistrel-camsim"), std::string::npos) << help;
        EXPECT_NE(run.out.find("Exit status"), std::string::npos) << help;
    }
    // Worked limits behind the cases: 99999999999 is above the 1..65535 range, /31 is outside the
    // 8..30 prefix range, 300 cameras cannot fit the 254 host addresses of a /24, and empty
    // arguments give neither a fleet file nor a generated fleet.
    const struct {
        const char* args;
        const char* error;
    } cases[] = {
        {"--count 99999999999 --subnet 10.0.0.0/24", "--count takes a number from 1 to 65535"},
        {"--count 4x --subnet 10.0.0.0/24", "--count takes a number"},
        {"--count 4 --subnet 10.0.0.0/24 --drop 2", "--drop takes a share from 0 to 1"},
        {"--count 4 --subnet 10.0.0.0/24 --delay-ms -5", "--delay-ms takes a number"},
        {"--count 4 --subnet 10.0.0.0/24 --seed", "--seed needs a value"},
        {"--count 4 --subnet 10.0.0.0/24 --bogus", "unknown option --bogus"},
        {"--count 4 --subnet 10.0.0.0/3x", "--subnet takes A.B.C.D/PREFIX (8..30)"},
        {"--count 4 --subnet 10.0.0.0/31", "--subnet takes A.B.C.D/PREFIX (8..30)"},
        {"--count 300 --subnet 10.0.0.0/24", "with room for --count cameras"},
        {"", "give --config or --count and --subnet"},
    };
    // Each expected phrase is matched as a substring of standard error, so any text around it is
    // allowed.
    for (const auto& c : cases) {
        const auto run = Camsim(c.args);
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.args << "\n" << run.err;
    }
    // A wrong fleet file is named with the reason, without the usage after it.
    const auto run = Camsim("--config /nonexistent/fleet.json");
    EXPECT_EQ(run.status, 2);
    // Unlike the substring checks above, this is exact equality: one line with the path, the
    // reason from the system and nothing else.
    EXPECT_EQ(
        run.err,
        "vistrel-camsim: /nonexistent/fleet.json: cannot be read: No such file or directory\n");
}

}  // namespace
}  // namespace vistrel
