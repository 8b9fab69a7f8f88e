// vistrel-cli get against a simulated camera: the answer, the judged code
// and the exit status.
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"
#include "web/cam_web_server.h"

namespace vistrel {
namespace {

using camsim::CamWebAnswer;
using camsim::CamWebAuth;
using camsim::CamWebConfig;
using camsim::CamWebRequest;
using camsim::CamWebServer;

using CliRun = test::ProgramRun;

// Runs the built vistrel-cli binary with its get command against a simulated camera web server. It
// checks three outputs: the exit status, the judged code printed on standard error and the answer
// text on standard output. Cli puts the binary path and the get command before the given
// arguments. For each test the fixture starts a Digest-protected server with password pw and a
// single status page. The suite runs once plain and once over TLS. The server is started before
// base_ is built, because base_ carries the port the server was given.
CliRun Cli(const std::string& args) {
    return test::RunProgram(std::string(VISTREL_CLI_PATH) + " get " + args);
}

class CliGet : public ::testing::TestWithParam<bool> {
  protected:
    // Start must return 0 before Port is read; the ASSERT ends the setup, and fails the test,
    // otherwise.
    void SetUp() override {
        CamWebConfig config;
        config.tls = GetParam();
        config.auth = CamWebAuth::kDigest;
        config.password = "pw";
        config.isAuth = '2';
        config.isLimit = '0';
        server_ = std::make_unique<CamWebServer>(config);
        server_->SetPage("/cgi-bin/status.cgi", [](const CamWebRequest&) {
            return CamWebAnswer{200, "OK", "text/plain", "status=ok"};
        });
        ASSERT_EQ(server_->Start(), 0);
        // The --tls flag is added only for the TLS instance; --timeout 3 bounds each run that
        // waits on the server.
        base_ = "--host 127.0.0.1 --port " + std::to_string(server_->Port()) +
                (GetParam() ? " --tls" : "") + " --user admin --timeout 3";
    }
    std::unique_ptr<CamWebServer> server_;
    std::string base_;
};

// Exit status 0 goes with code 0, and status 1 with a negative judged code: -1 for Unauthorized,
// -3 for a missing page. The answer text reaches standard output even when the code is a failure.
TEST_P(CliGet, CodesAndExitStatus) {
    const struct {
        const char* args;
        int status;
        const char* code;
        const char* out;
    } cases[] = {
        {" --password pw --path /cgi-bin/status.cgi --auth probe", 0, "code 0", "status=ok"},
        {" --password pw --path /cgi-bin/status.cgi --auth digest", 0, "code 0", "status=ok"},
        {" --password pw --path /cgi-bin/status.cgi --auth basic", 1, "code -1", "Unauthorized"},
        {" --password no --path /cgi-bin/status.cgi --auth digest", 1, "code -1", "Unauthorized"},
        {" --password pw --path /missing.cgi --auth digest", 1, "code -3", "Not Found"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(base_ + c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.code), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << c.args;
    }
    // Without --path the probe still runs and reports on standard error that it chose Digest.
    EXPECT_NE(Cli(base_ + " --password pw --auth probe").err.find("using Digest"),
              std::string::npos);
}

// The name generator gives the two instances readable names, Plain and Tls.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, CliGet, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Tls" : "Plain"; });

// Exit status 4 means no answer at all, here a refused connect to port 1. Status 2 is a usage
// error: a missing host, a port above 65535 or an unknown auth scheme. --help exits 0.
TEST(CliGetArgs, NoAnswerAndUsageErrors) {
    const CliRun none = Cli("--host 127.0.0.1 --port 1 --timeout 1");
    EXPECT_EQ(none.status, 4);
    EXPECT_NE(none.err.find("code -2 (connection refused)"), std::string::npos);
    EXPECT_EQ(Cli("--port 80").status, 2);
    EXPECT_EQ(Cli("--host h --port 70000").status, 2);
    EXPECT_EQ(Cli("--host h --auth ntlm").status, 2);
    EXPECT_EQ(Cli("--help").status, 0);
}

}  // namespace
}  // namespace vistrel
