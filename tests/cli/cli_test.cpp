// vistrel-cli's texts and option checks: refusal messages with their values,
// MAC forms, help and usage errors (none of these runs reach the network),
// and the notice of the factory login for a web mode 8 camera (in the lab).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cli/cli_args.h"
#include "frontend/refusal_text.h"
#include "lab_network.h"
#include "program_run.h"

namespace vistrel {
namespace {

// The arguments are appended unquoted to a shell command line, so each space separates an
// argument.
test::ProgramRun Cli(const std::string& args) {
    return test::RunProgram(std::string(VISTREL_CLI_PATH) + " " + args);
}

// Each refusal must show its language-file text with the values filled in, such as 21 characters
// or the port range 80 to 65535.
TEST(CliTexts, RefusalsShowTheLanguageTextWithItsValues) {
    CLangIni lang;
    lang.SetPath(std::string(VISTREL_SOURCE_DIR) + "/data/Langs/english.ini");
    ASSERT_TRUE(lang.Load());
    const struct {
        NetworkRefusal refusal;
        const char* text;
    } cases[] = {
        {NetworkRefusal::ServerNameTooLong, "Enter no more than 21 characters."},
        {NetworkRefusal::HttpPortRange, "Enter an integer between 80 and 65535."},
        {NetworkRefusal::CheckServerName,
         "The server name must have at most 21 characters and none of these: \" ' ; & % + # ="},
        {NetworkRefusal::AuthKeyInvalid, "Enter the administrator password."},
        {NetworkRefusal::SecurityPwdInvalid,
         "The factory password cannot be used to change this camera.\nChange the camera's "
         "password first."},
        {NetworkRefusal::InvalidGateway, "The default gateway is not valid for this netmask."},
        {NetworkRefusal::CheckNetwork,
         "The IP address and the default gateway are in different networks."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkRefusalText(c.refusal, lang), c.text) << RefusalKey(c.refusal);
    }
    // Without a language file the key still says which check refused.
    EXPECT_EQ(NetworkRefusalText(NetworkRefusal::EmptyAdminId, CLangIni{}), "EmptyAdminId");
}

// A MAC is accepted as 12 bare hex digits in either case, or as six pairs separated all by colons
// or all by dashes. The result is 12 uppercase digits. Mixed separators, five pairs, 11 digits, a
// non-hex digit, dots and the empty string are all refused.
TEST(CliArgs, MacFormsAreNormalised) {
    const struct {
        const char* text;
        const char* mac;  // nullptr: refused
    } cases[] = {
        {"0A1B2C000001", "0A1B2C000001"},
        {"0a1b2c000001", "0A1B2C000001"},
        {"0a:1b:2c:00:00:01", "0A1B2C000001"},
        {"0A-1B-2C-00-00-01", "0A1B2C000001"},
        {"0a:1b-2c:00:00:01", nullptr},
        {"0a:1b:2c:00:00", nullptr},
        {"0A1B2C00000", nullptr},
        {"0A1B2C00000G", nullptr},
        {"0a.1b.2c.00.00.01", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto mac = cli::NormalizeMac(c.text);
        EXPECT_EQ(mac.has_value(), c.mac != nullptr) << c.text;
        if (mac && c.mac) {
            EXPECT_EQ(*mac, c.mac) << c.text;
        }
    }
}

// Each of the three ways of asking for help exits 0, lists every command on stdout and writes
// nothing on stderr.
TEST(CliUsage, HelpGoesToStdoutWithEveryExitCode) {
    for (const char* args : {"--help", "-h", "help"}) {
        const auto run = Cli(args);
        EXPECT_EQ(run.status, 0) << args;
        for (const char* command :
             {"set-network", "change-password", "set-web-ports", "config-extract", "config-apply",
              "config-sets", "send-cgi", "diagnose", "read-info"}) {
            EXPECT_NE(run.out.find(command), std::string::npos) << args;
        }
        EXPECT_TRUE(run.err.empty()) << args << ": " << run.err;
    }
    // Each entry is the end of that command's exit-status table in its help. The "\n" inside the
    // expected texts follows the help's line wrapping, so rewrapping the help breaks these checks.
    const struct {
        const char* command;
        const char* lastExit;
    } commands[] = {{"search", "11 the --info-file cannot be written"},
                    {"diagnose", "1 problems found (see the hints), 2 usage\nerror."},
                    {"read-info", "11 a file was refused or\ncould not be read"},
                    {"set-network", "9 the camera's web server could not be reached"},
                    {"scan-ap", "12 no answer within 6 s"},
                    {"get", "7 no answer"},
                    {"change-password", "8 every camera took the new password but not every"},
                    {"set-web-ports", "7 every failure was a refused\npassword (401)."},
                    {"config-extract", "11 no file can be created in DIR\n(nothing sent)."},
                    {"config-apply", "11 the log FILE cannot be created (nothing sent)."},
                    {"config-sets", "4 DIR holds fewer than two files\n(LoadFail)."},
                    {"send-cgi", "7 every failure was a refused\npassword (401)."}};
    for (const auto& c : commands) {
        for (const char* help : {" --help", " -h"}) {
            const auto run = Cli(std::string(c.command) + help);
            EXPECT_EQ(run.status, 0) << c.command << help;
            EXPECT_NE(run.out.find("usage: vistrel-cli " + std::string(c.command)),
                      std::string::npos)
                << c.command;
            EXPECT_NE(run.out.find(c.lastExit), std::string::npos) << c.command << "\n" << run.out;
        }
    }
}

// Every case must exit 2 with its message on stderr, print nothing on stdout, and never print
// "searching", so each refusal comes before any discovery.
TEST(CliUsage, BadOptionsAreRefusedBeforeAnySearch) {
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"", "a command is required"},
        {"scan", "unknown command 'scan'"},
        {"set-network --mac 0A1B2C000001 --password p --http-port 99999999999",
         "--http-port takes a port number"},
        {"set-network --mac 0A1B2C000001 --password p --http-port 8o", "--http-port"},
        {"set-network --mac 0A:1B:2C:00:00 --password p", "--mac takes 12 hexadecimal digits"},
        {"set-network --mac 0A1B2C000001 --password p --ip 10.20.300.1", "--ip takes an IPv4"},
        {"set-network --mac 0A1B2C000001 --password p --gateway 10.20.0",
         "--gateway takes an IPv4"},
        {"set-network --mac 0A1B2C000001 --password p --netmask 255.0.255.0",
         "--netmask takes 1 bits followed by 0 bits"},
        {"set-network --mac 0A1B2C000001 --password p --type bootp", "--type is static or dhcp"},
        {"set-network --mac 0A1B2C000001", "--mac and --password are required"},
        {"set-network --mac 0A1B2C000001 --password p --colour red", "unknown option: --colour"},
        {"set-network --mac 0A1B2C000001 --password p --passes 6", "--passes"},
        {"set-network --mac 0A1B2C000001 --password p --auth wpa3",
         "--auth takes one of: open shared wpapsk wpa2psk"},
        {"set-network --mac 0A1B2C000001 --password p --enc wep40",
         "--enc takes one of: none wep tkip aes"},
        {"set-network --mac 0A1B2C000001 --password p --wep-index 5",
         "--wep-index takes one of: 1 2 3 4"},
        {"set-network --mac 0A1B2C000001 --password p --wep-length 256", "--wep-length"},
        {"set-network --mac 0A1B2C000001 --password p --ap-auth wpapsk",
         "--ap-auth takes one of: open wpa2psk"},
        {"set-network --mac 0A1B2C000001 --password p --essid Lab --ap-essid Own",
         "wireless and host-AP options do not go together"},
        {"scan-ap", "--mac is required"},
        {"scan-ap --mac 0A1B2C000001 --passes 0", "--passes"},
        {"search --json --csv", "--json and --csv exclude each other"},
        {"search --passes 6", "--passes takes a number from 1 to 5"},
        {"search --ip-from 10.20.0.20 --ip-to 10.20.0.3",
         "--ip-from 10.20.0.20 lies above --ip-to 10.20.0.3"},
        {"search --ip-from 10.20.0.1", "--ip-from and --ip-to take two IPv4 addresses"},
        {"diagnose --passes 0", "--passes takes a number from 1 to 5"},
        {"diagnose --csv", "unknown option: --csv"},
        {"read-info", "a FILE is required"},
        {"read-info --json", "a FILE is required"},
        {"read-info --json --csv list.txt", "--json and --csv exclude each other"},
        {"read-info list.txt --passes 1", "unknown option: --passes"},
        {"get --host h --port 70000", "--port takes a number"},
        {"change-password --all --old oldpass1", "--new is required"},
        {"change-password --all --new newpass1", "--old or --credentials is required"},
        {"change-password --mac 0A1B2C000001 --all --old a --new b",
         "--mac and --all exclude each other"},
        {"change-password --all --credentials /nonexistent.csv --new b",
         "--credentials /nonexistent.csv: cannot be read"},
        {"set-web-ports --all", "--password (or VISTREL_PASSWORD) or --credentials is required"},
        {"set-web-ports --all --password p --https yes", "--https takes on or off"},
        // Port texts refuse with the dialog's messages before the search.
        {"set-web-ports --all --password p --http-port ab",
         "The HTTP port must be a number from 1 to 65535."},
        {"set-web-ports --all --password p --http-port 00", "The HTTP port must be a number"},
        {"set-web-ports --all --password p --https-port 70000", "The HTTPS port must be a number"},
        {"set-web-ports --all --password p --https-port -1", "The HTTPS port must be a number"},
        {"set-web-ports --all --password p --http-port 8", "Enter an HTTP port and an HTTPS port"},
        {"set-web-ports --all --password p --http-port 443", "must differ"},
        {"set-web-ports --all --password p --http off --https off", "cannot both be disabled"},
        {"config-extract --all", "--password (or VISTREL_PASSWORD) or --credentials is required"},
        {"config-extract --all --password p --folder", "option --folder needs a value"},
        {"config-apply --all --password p", "--admin or --credentials is required"},
        {"config-apply --mac 0A1B2C000001 --admin a --password p --ipfilter x",
         "unknown option: x"},
        {"config-sets", "--folder is required"},
        {"config-sets --folder /tmp --json --csv", "--json and --csv exclude each other"},
        {"send-cgi --all --password p", "--path is required"},
    };
    for (const auto& c : cases) {
        // env -u removes VISTREL_PASSWORD, so a password in the test runner's environment cannot
        // satisfy the required-password checks.
        const auto run = test::RunProgram("env -u VISTREL_PASSWORD " +
                                          std::string(VISTREL_CLI_PATH) + " " + c.args);
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_EQ(run.err.find("searching"), std::string::npos) << c.args;
        EXPECT_TRUE(run.out.empty()) << c.args;
    }
}

// Returns the whole file as text; a file that cannot be opened gives an empty string.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The simulator, started in a namespace by its shell; stopped by its id.
class SimulatorRun {
  public:
    // Runs a shell on the lab host that starts vistrel-camsim in the background. The simulator's
    // output goes to camsim.log next to the fleet file, and its process id goes to camsim.pid.
    SimulatorRun(const test::LabNetwork& lab, const std::string& host,
                 const std::filesystem::path& fleet)
        : log_(fleet.parent_path() / "camsim.log") {
        const auto camsim =
            std::filesystem::path(VISTREL_CLI_PATH).parent_path() / "vistrel-camsim";
        const auto pidFile = fleet.parent_path() / "camsim.pid";
        lab.Exec(host, "sh -c '" + camsim.string() + " --config " + fleet.string() + " >" +
                           log_.string() + " 2>&1 & echo $! >" + pidFile.string() + "'");
        // If the pid file is empty, atoi gives 0 and the destructor sends no signal.
        pid_ = std::atoi(FileText(pidFile).c_str());
    }
    // Sends SIGTERM only when a pid was read.
    ~SimulatorRun() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
        }
    }
    // Copying is deleted so that one object alone owns the running simulator and signals it once.
    SimulatorRun(const SimulatorRun&) = delete;
    SimulatorRun& operator=(const SimulatorRun&) = delete;

    // Waits up to 100 × 50 ms, about 5 s, for the simulator to log "answering".
    bool Answering() const {
        for (int i = 0; i < 100; ++i) {
            if (FileText(log_).find("answering") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string Log() const { return FileText(log_); }

  private:
    std::filesystem::path log_;
    int pid_ = 0;
};

TEST(CliSetNetwork, AWebMode8CameraSaysItTakesTheFactoryLogin) {
    if (!test::InLab()) {
        GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
    }
    test::LabNetwork lab;
    const std::string cams = lab.AddHost("clicams");
    const std::string station = lab.AddHost("clistation");
    lab.Link(cams, "10.20.0.1/16", station, "192.168.77.2/24");
    const auto dir = std::filesystem::path(::testing::TempDir()) / "cli-web-mode-8";
    std::filesystem::create_directories(dir);
    // The only camera is in web mode 8, which the CLI must report before it changes anything.
    std::ofstream(dir / "fleet.json") << R"({"cameras": [
        {"mac": "0A1B2C000008", "model": "CAM-K8", "ip": "10.20.0.8", "netmask": "255.255.0.0",
         "gateway": "10.20.0.1", "webMode": 8}]})";
    const SimulatorRun simulator(lab, cams, dir / "fleet.json");
    ASSERT_TRUE(simulator.Answering()) << simulator.Log();

    // A forbidden name is refused right after the notice: nothing is sent.
    const auto run = test::RunProgram("ip netns exec " + station + " " + VISTREL_CLI_PATH +
                                      " set-network --passes 1 --mac 0a:1b:2c:00:00:08 --name 'a;b'"
                                      " --admin installer --password secret");
    EXPECT_EQ(run.status, 2) << run.err;
    const std::string notice =
        "note: camera 0A1B2C000008 is in web mode 8 and is changed with its factory login "
        "(admin ID \"root\" and the factory password), not with --password and --admin\n";
    EXPECT_NE(run.err.find(notice), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("refused: The server name"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
}

}  // namespace
}  // namespace vistrel
