// vistrel-cli auto-assign refuses before it searches or pings: bad options,
// and a station without a wired IPv4 network (the lab's loopback only).
#include <gtest/gtest.h>

#include <string>

#include "lab_network.h"
#include "program_run.h"

namespace vistrel {
namespace {

test::ProgramRun AutoAssign(const std::string& args) {
    return test::RunProgram("env -u VISTREL_PASSWORD " + std::string(VISTREL_CLI_PATH) +
                            " auto-assign " + args);
}

TEST(CliAutoAssign, HelpNamesItsOwnExitStatuses) {
    const auto run = AutoAssign("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("9 fewer free addresses than cameras (nothing sent), 10 ICMP echo"),
              std::string::npos)
        << run.out;
}

TEST(CliAutoAssign, RefusedBeforeAnySearchOrPing) {
    if (!test::InLab()) {
        // Past the options it would read this machine's real networks.
        GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
    }
    const struct {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"--all", 2, "--password or --credentials is required"},
        {"--mac 0A1B2C000001 --all --password p", 2, "--mac and --all exclude each other"},
        {"--all --password p --network", 2, "option --network needs a value"},
        // Loopback is no network to hand addresses from.
        {"--all --password p", 4, "no wired network interface with an IPv4 address"},
        {"--all --password p --network 127.0.0.0/8", 4, "no wired network interface"},
    };
    for (const auto& c : cases) {
        const auto run = AutoAssign(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_EQ(run.err.find("searching"), std::string::npos) << c.args;
        EXPECT_TRUE(run.out.empty()) << c.args;
    }
}

}  // namespace
}  // namespace vistrel
