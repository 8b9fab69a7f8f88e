// vistrel-cli history and report: the history read back with its filters and
// forms, the refusals before any search, and (in the lab) a site report of a
// simulated fleet read back by Python's HTML parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "camera_fleet.h"
#include "history/history_file.h"
#include "history/history_time.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "program_run.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A state folder of its own per test, with a history in it.
class HistoryCli : public ::testing::Test {
  protected:
    // Each test gets its own folder, named from the process id and the test. files.path is where
    // the program reads its history once Cli points XDG_STATE_HOME at root, as the error text
    // checked further down shows.
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("vistrel-history-cli-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        files.path = root / "vistrel" / "history.jsonl";
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes one set-network entry at a fixed day's 08:00 plus minute, with the same model, name
    // and addresses each time; "detail N" lets the checks tell the entries apart.
    void Append(const char* mac, int minute, std::vector<ValueChange> changes, const char* result) {
        const HistoryEntry entry{HistoryTimeText(sys_days{2025y / 3 / 4} + 8h + minutes(minute)),
                                 "set-network",
                                 mac,
                                 "CAM-K",
                                 "cam",
                                 "10.20.0.5",
                                 "10.20.0.6",
                                 std::move(changes),
                                 result,
                                 "detail " + std::to_string(minute)};
        std::string error;
        ASSERT_TRUE(AppendHistory(files, entry, error)) << error;
    }

    // The program with this test's state folder, in namespace host when given.
    test::ProgramRun Cli(const std::string& args, const std::string& host = "") {
        // ip netns exec runs the program inside the named network namespace; with no host it runs
        // in the test's own namespace.
        const std::string inHost = host.empty() ? "" : "ip netns exec " + host + " ";
        return test::RunProgram(inHost + "env XDG_STATE_HOME=" + root.string() + " " +
                                VISTREL_CLI_PATH + " " + args);
    }

    fs::path root;
    HistoryFiles files;
};

TEST_F(HistoryCli, ListsTheHistoryFilteredInEachForm) {
    // With no history file yet, the command still succeeds and reports zero changes.
    const auto empty = Cli("history");
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_NE(empty.out.find("0 changes"), std::string::npos) << empty.out;

    Append("0A1B2C000001", 0, {{"ip", "10.20.0.5", "10.20.0.6"}}, "ok");
    std::ofstream(files.path, std::ios::app) << "not an entry\n";
    // A password change is stored with empty values and a changed flag; the JSON form shows only
    // its name and that flag.
    Append("0A1B2C000002", 10, {{"password", "", "", true}}, "passwordRefused");
    Append("0A1B2C000001", 20, {}, "failed");

    const auto json = Cli("history --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const auto entries = nlohmann::json::parse(json.out);
    // Three entries come back from four lines, because the junk line is dropped.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1]["camera"]["mac"], "0A1B2C000002");
    EXPECT_EQ(entries[1]["changes"],
              nlohmann::json::parse(R"([{"name":"password","changed":true}])"));
    EXPECT_EQ(entries[1]["result"], "passwordRefused");
    EXPECT_EQ(json.err, "vistrel-cli history: note: " + files.path.string() +
                            " line 2: not a JSON object, skipped\n");

    // --mac accepts colons and lowercase and still matches the uppercase MAC stored in the file. A
    // --since at minute 0 keeps that camera's minute-0 and minute-20 entries.
    const auto csv = Cli("history --csv --mac 0a:1b:2c:00:00:01 --since 2025-03-04T08:00:00Z");
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string header, first, second, extra;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, extra)) << csv.out;
    // Rows end in CRLF; getline strips only the '\n', so each line keeps its '\r'.
    EXPECT_EQ(header,
              "time,command,mac,model,name,addressBefore,addressAfter,changes,result,detail\r");
    EXPECT_NE(first.find(",set-network,0A1B2C000001,CAM-K,cam,10.20.0.5,10.20.0.6,"
                         "ip: 10.20.0.5 -> 10.20.0.6,ok,detail 0\r"),
              std::string::npos)
        << first;
    EXPECT_NE(second.find(",failed,detail 20\r"), std::string::npos) << second;

    // --since without seconds at minute 5 drops the minute-0 entry and keeps minutes 10 and 20,
    // hence two changes.
    const auto since = Cli("history --since 2025-03-04T08:05Z");
    ASSERT_EQ(since.status, 0) << since.err;
    EXPECT_NE(since.out.find("password: changed"), std::string::npos) << since.out;
    EXPECT_EQ(since.out.find("detail 0"), std::string::npos) << since.out;
    EXPECT_NE(since.out.find("\n2 changes\n"), std::string::npos) << since.out;
}

TEST_F(HistoryCli, BadOptionsAreRefusedBeforeAnySearch) {
    // Each case is a bad command line: exit status 2, the quoted words on stderr and nothing on
    // stdout.
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"history --since 2025-13-01", "--since takes a date, YYYY-MM-DD"},
        {"history --since yesterday", "(not \"yesterday\")"},
        {"history --mac 0A1B2C00000", "--mac takes 12 hexadecimal digits"},
        {"history --json --csv", "--json and --csv exclude each other"},
        {"history --all", "unknown option: --all"},
        {"report --all", "--html FILE or --csv FILE is required"},
        {"report --html site.html", "--mac MAC or --all is required"},
        {"report --html site.html --all --passes 0", "--passes takes a number from 1 to 5"},
        {"report --html site.html --all --since 2025-02-30", "--since takes a date"},
        {"report --html site.html --all --password p", "unknown option: --password"},
    };
    for (const auto& c : cases) {
        const auto run = Cli(c.args);
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_TRUE(run.out.empty()) << c.args;
    }
}

TEST_F(HistoryCli, UnwritableReportsAndUnreadableHistoriesStopBeforeTheSearch) {
    // Were they not refused, the search would run: only where nothing leaves.
    if (!test::InLab()) {
        GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
    }
    // A report path under a folder that does not exist, and a CSV path that is a directory: each
    // exits with 11 before the "selected" text a search would print.
    for (const std::string& option :
         {"--html " + (root / "missing" / "site.html").string(), "--csv " + root.string()}) {
        const auto run = Cli("report --all --passes 1 " + option);
        EXPECT_EQ(run.status, 11) << option << "\n" << run.err;
        EXPECT_EQ(run.err.find("selected"), std::string::npos) << run.err;
    }
    fs::create_directories(files.path);  // where the file belongs: reading it fails
    const fs::path html = root / "site.html";
    // Both the history listing and a report that reads the history stop with exit 11 and name the
    // history path. The report's HTML file must not be created.
    for (const std::string& command :
         {std::string("history"), "report --all --passes 1 --html " + html.string()}) {
        const auto run = Cli(command);
        EXPECT_EQ(run.status, 11) << command << "\n" << run.err;
        EXPECT_NE(run.err.find(files.path.string() + " cannot be read"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("selected"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_FALSE(fs::exists(html));
}

// Three simulated cameras: the first name holds markup and the second an ampersand, to test
// escaping, and the second takes its address by DHCP.
constexpr const char* kFleet = R"({"cameras": [
  {"mac": "0A1B2C000051", "generation": "K", "model": "CAM-K", "name": "<script>alert(1)</script>",
   "ip": "10.20.0.51", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "httpPort": 443,
   "webMode": 4, "webHttpFlag": 0, "webHttpsFlag": 1, "version": "V5.01.0",
   "ipv6": "fe80::51/64"},
  {"mac": "0A1B2C000052", "generation": "J", "model": "CAM-J", "name": "hall & gate",
   "ip": "10.20.0.12", "ipType": "dhcp", "netmask": "255.255.0.0", "gateway": "10.20.0.1",
   "httpPort": 80, "version": "V4.10.2"},
  {"mac": "0A1B2C000053", "generation": "K", "model": "CAM-K", "name": "yard",
   "ip": "10.20.0.30", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "httpPort": 8080,
   "version": "V5.02.1"}
]})";

// Runs the Python HTML check on the file. The parse does not throw, so output that is not JSON
// comes back as a discarded value, which the caller tests.
nlohmann::json CheckHtml(const fs::path& file) {
    const auto run = test::RunProgram("python3 " + std::string(VISTREL_SOURCE_DIR) +
                                      "/tests/support/html_check.py " + file.string());
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out, nullptr, false);
}

TEST_F(HistoryCli, AReportOfTheFoundCamerasWithTheirChanges) {
    if (!test::InLab()) {
        GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
    }
    // Two namespaces linked with addresses on different subnets: the cameras' side and the station
    // that runs the program.
    test::LabNetwork lab;
    const std::string cams = lab.AddHost("rptcams");
    const std::string station = lab.AddHost("rptstation");
    lab.Link(cams, "10.20.0.1/16", station, "192.168.77.2/24");
    std::string error;
    auto fleet = camsim::ParseFleetJson(kFleet, error);
    ASSERT_TRUE(fleet) << error;
    // The responder answers from the fleet above, started inside the cameras' namespace.
    camsim::KdspResponder responder(*fleet);
    lab.RunIn(cams, [&] { ASSERT_TRUE(responder.Start(error)) << error; });
    Append("0A1B2C000051", 0, {{"ip", "10.20.0.50", "10.20.0.51"}}, "ok");
    Append("0A1B2C000053", 5, {{"password", "", "", true}}, "passwordRefused");
    // This entry's camera is not in the fleet, so its change must not appear, which leaves two
    // cameras with changes.
    Append("0A1B2C000099", 6, {}, "ok");  // a camera the report does not list

    const fs::path html = root / "site.html";
    const fs::path csv = root / "site.csv";
    // Both runs happen before Stop, so the responder answers each search.
    const auto run =
        Cli("report --all --passes 1 --html " + html.string() + " --csv " + csv.string(), station);
    const auto one = Cli("report --mac 0A1B2C000053 --passes 1 --since 2025-03-04T08:05Z --html " +
                             (root / "one.html").string(),
                         station);
    // Stopped before the first ASSERT, since a failed ASSERT returns at once and would skip this
    // call.
    responder.Stop();
    ASSERT_EQ(run.status, 0) << run.err;

    const auto page = CheckHtml(html);
    ASSERT_FALSE(page.is_discarded());
    EXPECT_EQ(page["errors"], nlohmann::json::array()) << page["errors"];
    // By address, every camera; the name shows as the text it is.
    EXPECT_EQ(page["cameraMacs"], nlohmann::json({"0A1B2C000052", "0A1B2C000053", "0A1B2C000051"}));
    EXPECT_EQ(page["cameras"][2],
              nlohmann::json({"CAM-K", "0A1B2C000051", "<script>alert(1)</script>", "10.20.0.51",
                              "fe80::51/64", "static", "HTTPS 443", "V5.01.0", "Found"}));
    EXPECT_EQ(page["cameras"][0][2], "hall & gate");
    EXPECT_EQ(page["cameras"][0][5], "DHCP");
    EXPECT_EQ(page["changes"].size(), 2u) << page["changes"];
    EXPECT_EQ(page["changes"]["0A1B2C000051"][0][3], "ip: 10.20.0.50 → 10.20.0.51");
    EXPECT_EQ(page["changes"]["0A1B2C000053"][0][4], "passwordRefused");
    // The buffer starts zeroed and gethostname is given one byte less than its size, so the name
    // stays terminated even if it is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(page["station"], host);

    std::ifstream csvFile(csv);
    std::string line;
    int lines = 0;
    while (std::getline(csvFile, line)) {
        ++lines;
    }
    // A header line plus one row for each of the three cameras.
    EXPECT_EQ(lines, 4);

    // --mac keeps only the 0053 camera, and --since at minute 5 still keeps its minute-5 entry.
    ASSERT_EQ(one.status, 0) << one.err;
    const auto onePage = CheckHtml(root / "one.html");
    EXPECT_EQ(onePage["cameraMacs"], nlohmann::json({"0A1B2C000053"}));
    EXPECT_EQ(onePage["changes"]["0A1B2C000053"].size(), 1u);
}

}  // namespace
}  // namespace vistrel
