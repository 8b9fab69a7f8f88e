// What search and read-info print for scripts: every key in table, CSV and
// JSON, web modes as words, rows by address, a table that splits at runs of
// blanks; read-info on good, skipped and refused files; and in the lab a
// search that writes its rows as a server information file and reads it back.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "camera_fleet.h"
#include "cli/device_table_output.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "listfile/list_file.h"
#include "platform/network_adapters.h"
#include "program_run.h"

namespace vistrel::cli {
namespace {

namespace fs = std::filesystem;

// Builds a row with the magic "SF" and the generation letter as the header kind. The 12-digit MAC
// is read two hex digits at a time into deviceKey[2..7], so "0A1B2C000002" becomes the bytes 0A 1B
// 2C 00 00 02. Every other field is a fixed value shared by all test rows, apart from the IP
// address and the server name.
DeviceRow Row(char generation, const char* mac, const char* ip, const char* name) {
    DeviceRow row;
    row.packet.hdr.magic[0] = 'S';
    row.packet.hdr.magic[1] = 'F';
    row.packet.hdr.kind = generation;
    ServerInfo& info = row.packet.info;
    for (size_t i = 0; i < 6; ++i) {
        info.deviceKey[2 + i] =
            static_cast<uint8_t>(std::stoi(std::string(mac + 2 * i, 2), nullptr, 16));
    }
    // ParseIpv4's result is dereferenced without a check, so every address passed to Row must be a
    // valid dotted quad.
    info.ipAddress = *ParseIpv4(ip);
    info.netmask = *ParseIpv4("255.255.0.0");
    info.gateway = *ParseIpv4("10.20.0.1");
    info.dns1 = *ParseIpv4("10.20.0.2");
    info.httpPort = 80;
    SetFieldText(info.model, "CAM-K");
    SetFieldText(info.serverName, name);
    SetFieldText(info.version, "V4.52.1");
    return row;
}

// Cells of a table line, split where two or more blanks stand.
std::vector<std::string> SplitTableLine(const std::string& line) {
    // The regex is compiled once and reused. Submatch -1 yields the text between separators, so a
    // single blank stays inside a cell ("hall 2" is one cell) and only runs of two or more blanks
    // split cells.
    static const std::regex separator(" {2,}");
    return {std::sregex_token_iterator(line.begin(), line.end(), separator, -1),
            std::sregex_token_iterator()};
}

// std::getline drops each '\n' but keeps a '\r'. That is why the CSV lines compared below still
// end in "\r".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Three rows with generations I, K and J. Between them they cover a named row, an empty name with
// a known interface and TLS web mode, and a name holding blanks and a tab.
class DeviceRowsOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        // The version text is V4.52.1, yet the tests expect this I-generation row to print
        // "Version under 4.09". So the shown version cell depends on the generation, not on the
        // text.
        rows.push_back(Row('I', "0A1B2C000001", "10.20.0.11", "hall 2"));
        rows.push_back(Row('K', "0A1B2C000002", "10.20.0.12", ""));
        rows.back().interfaceIndex = 1;  // loopback, in every namespace
        // Mode 4 with the HTTPS and SHA-256 flags set, and the HTTP flag left at 0, is the case
        // the tests expect to print as "TLS". dns2 is given a value only on this row.
        ServerInfo& secure = rows.back().packet.info;
        secure.webMode = 4;
        secure.webHttpsFlag = 1;
        secure.webSha256Flag = 1;
        secure.dns2 = *ParseIpv4("10.20.0.3");
        // The name has a leading blank, a double blank, a tab and a trailing blank. The expected
        // cell "two blanks?here" shows that outer blanks are trimmed, inner runs shrink to one
        // blank and the tab becomes '?'. That keeps the name from splitting its own cell.
        rows.push_back(Row('J', "0A1B2C000003", "10.20.0.13", " two  blanks\there "));
    }
    std::vector<DeviceRow> rows;
};

TEST_F(DeviceRowsOutput, TableLinesSplitIntoTheirCellsAtRunsOfBlanks) {
    // Five lines are expected: the heading line, three device lines and a closing count line.
    const auto lines = Lines(RenderDeviceRows(rows, OutputFormat::Table));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.back(), "3 cameras");
    const auto headings = SplitTableLine(lines[0]);
    // Twenty headings, the same number as the CSV keys below.
    ASSERT_EQ(headings.size(), 20u) << lines[0];
    EXPECT_EQ(headings[6], "IP type");
    EXPECT_EQ(headings[16], "Web mode");
    std::vector<std::vector<std::string>> cells;
    // Each device line must split into exactly as many cells as there are headings. An empty cell
    // or a double blank inside a value would shift every column after it.
    for (size_t i = 1; i <= 3; ++i) {
        cells.push_back(SplitTableLine(lines[i]));
        ASSERT_EQ(cells.back().size(), headings.size()) << lines[i];
    }
    EXPECT_EQ(cells[0][3], "hall 2");
    EXPECT_EQ(cells[0][5], "Version under 4.09");
    EXPECT_EQ(cells[1][3], "-");  // an empty name still holds its column
    EXPECT_EQ(cells[2][3], "two blanks?here");
    // interfaceIndex 1 prints as "lo". The first row keeps its default index and shows "-".
    EXPECT_EQ(cells[1][15], "lo");
    EXPECT_EQ(cells[0][15], "-");
    EXPECT_EQ(cells[1][16], "TLS");
    // Column 19 is the SHA-256 flag, going by the CSV key order.
    EXPECT_EQ(cells[1][19], "1");
}

TEST_F(DeviceRowsOutput, CsvAndJsonCarryEveryKey) {
    // CSV has a header and three rows, with no closing count line. Every line ends in CRLF.
    const auto csv = Lines(RenderDeviceRows(rows, OutputFormat::Csv));
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(csv[0],
              "mac,ip,model,name,httpPort,version,ipType,generation,status,webMode,wireless,"
              "netmask,gateway,dns1,dns2,interface,webModeName,webHttpFlag,webHttpsFlag,"
              "webSha256Flag\r");
    // In CSV the empty name stays an empty field rather than "-". The HTTP flag that was never set
    // prints 0, and wireless prints as false.
    EXPECT_EQ(csv[2],
              "0A1B2C000002,10.20.0.12,CAM-K,,80,V4.52.1,static,K,Found,4,false,255.255.0.0,"
              "10.20.0.1,10.20.0.2,10.20.0.3,lo,TLS,0,1,1\r");

    // JSON keeps the same twenty keys with their types: the port and web mode are numbers, the web
    // flags are integers and wireless is a boolean.
    const auto json = nlohmann::json::parse(RenderDeviceRows(rows, OutputFormat::Json));
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[1], (nlohmann::json{{"mac", "0A1B2C000002"},  {"ip", "10.20.0.12"},
                                       {"model", "CAM-K"},       {"name", ""},
                                       {"httpPort", 80},         {"version", "V4.52.1"},
                                       {"ipType", "static"},     {"generation", "K"},
                                       {"status", "Found"},      {"webMode", 4},
                                       {"wireless", false},      {"netmask", "255.255.0.0"},
                                       {"gateway", "10.20.0.1"}, {"dns1", "10.20.0.2"},
                                       {"dns2", "10.20.0.3"},    {"interface", "lo"},
                                       {"webModeName", "TLS"},   {"webHttpFlag", 0},
                                       {"webHttpsFlag", 1},      {"webSha256Flag", 1}}));
    EXPECT_EQ(json[0]["version"], "Version under 4.09");
    // Where the table shows "-" for a row with no interface, JSON gives an empty string.
    EXPECT_EQ(json[0]["interface"], "");
}

// Modes 0, 1 and 3 are "plain" whatever the flag. Modes 2 and 4 are "TLS", and an HTTP flag of
// exactly 1 adds "+plain" (flag 2 does not). Mode 8 is "factory-TLS", and flag 1 adds "+plain" to
// it as well.
TEST(WebModeName, FollowsHowTheProgramReachesTheCamera) {
    const struct {
        uint32_t mode;
        uint16_t httpFlag;
        const char* name;
    } cases[] = {
        {0, 1, "plain"},     {1, 0, "plain"},       {3, 0, "plain"},
        {2, 0, "TLS"},       {4, 2, "TLS"},         {2, 1, "TLS+plain"},
        {4, 1, "TLS+plain"}, {8, 0, "factory-TLS"}, {8, 1, "factory-TLS+plain"},
    };
    for (const auto& c : cases) {
        // Value-initialised, so every field other than the two under test is zero.
        ServerInfo info{};
        info.webMode = c.mode;
        info.webHttpFlag = c.httpFlag;
        EXPECT_EQ(WebModeName(info), c.name) << c.mode << "/" << c.httpFlag;
    }
}

TEST(SortRowsByAddress, ComparesAddressesAsNumbersThenMacs) {
    std::vector<DeviceRow> rows = {
        Row('K', "0A1B2C000004", "10.20.0.100", "a"), Row('K', "0A1B2C000003", "10.20.0.9", "b"),
        Row('K', "0A1B2C000002", "9.255.255.255", "c"), Row('K', "0A1B2C000001", "10.20.0.9", "d")};
    SortRowsByAddress(rows);
    std::vector<std::string> names;
    for (const DeviceRow& row : rows) {
        names.push_back(FieldText(row.packet.info.serverName));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"c", "d", "b", "a"}));
}

// Runs the built program at VISTREL_CLI_PATH, with the arguments appended after a blank, and
// returns its exit status and captured output.
test::ProgramRun Cli(const std::string& args) {
    return test::RunProgram(std::string(VISTREL_CLI_PATH) + " " + args);
}

class ReadInfo : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a fresh folder. Removing it first stops files from an earlier run being
        // read.
        dir = fs::path(::testing::TempDir()) / "read-info";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string Write(const char* name, const std::string& text) {
        // Binary mode writes "\r\n" exactly as given.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    fs::path dir;
};

TEST_F(ReadInfo, PrintsTheRowsAndNamesTheSkippedLines) {
    std::vector<KdspPacket> exported = {Row('K', "0A1B2C000002", "10.20.0.12", "hall 2").packet,
                                        Row('I', "0A1B2C000001", "10.20.0.11", "").packet};
    std::string error;
    ASSERT_TRUE(WriteListFile(dir / "export.txt", exported, error)) << error;
    const std::string loose = Write("loose.txt",
                                    "VERSION = 1\r\n"
                                    "# written by hand\r\n"
                                    "10.20.0.13 79 static CAM-J 0A1B2C000003 x 255.255.0.0 "
                                    "10.20.0.1 10.20.0.2 0.0.0.0 V4 SFJ fe80::3 0\r\n"
                                    "\r\n"
                                    "10.20.0.14 80 dhcp CAM-J 0A1B2C000004 yard gate 255.255.0.0 "
                                    "10.20.0.1 10.20.0.2 0.0.0.0 V4 SFJ fe80::4 0\r\n");

    const auto run = Cli("read-info --json " + (dir / "export.txt").string() + " " + loose);
    // A skipped line is reported on stderr but does not change the exit status 0.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, loose + ":3: HTTP port not 80 to 65535\n");
    const auto rows = nlohmann::json::parse(run.out);
    ASSERT_EQ(rows.size(), 3u) << run.out;
    // File after file, each in its own order: nothing is searched or sorted.
    EXPECT_EQ(rows[0]["name"], "hall 2");
    EXPECT_EQ(rows[0]["generation"], "K");
    EXPECT_EQ(rows[0]["status"], "Found");
    // Rows read from a file have no adapter, so their interface is empty.
    EXPECT_EQ(rows[0]["interface"], "");
    EXPECT_EQ(rows[1]["version"], "Version under 4.09");
    EXPECT_EQ(rows[2]["name"], "yard gate");
    EXPECT_EQ(rows[2]["ipType"], "DHCP");
    EXPECT_EQ(rows[2]["dns2"], "0.0.0.0");
}

TEST_F(ReadInfo, ARefusedFileIsNamedAndTheOthersAreStillRead) {
    const std::string good =
        Write("good.txt", ListFileHeader() +
                              ListFileLine(Row('K', "0A1B2C000002", "10.20.0.12", "hall").packet));
    const std::string version2 = Write("v2.txt", "VERSION = 2\r\n");
    // One byte over kMaxListFileSize, which the message reports as 8 MiB.
    const std::string large = Write("large.txt", std::string(kMaxListFileSize + 1, '#'));
    const std::string missing = (dir / "missing.txt").string();

    const auto run = Cli("read-info --csv " + version2 + " " + good + " " + large + " " + missing);
    // Exit status 11 once any file is refused, even though the good file's rows are still printed.
    EXPECT_EQ(run.status, 11) << run.err;
    // Refusals are reported in command-line order, each with the "vistrel-cli read-info: " prefix.
    EXPECT_EQ(run.err, "vistrel-cli read-info: " + version2 +
                           ": has no \"VERSION = 1\" line\n"
                           "vistrel-cli read-info: " +
                           large + ": larger than 8 MiB\nvistrel-cli read-info: " + missing +
                           ": cannot be opened\n");
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // The first 31 characters cover the MAC, the IP, the model and the first letter of the name
    // "hall".
    EXPECT_EQ(lines[1].substr(0, 31), "0A1B2C000002,10.20.0.12,CAM-K,h");
}

TEST(InfoFile, AnUnwritablePathIsRefusedBeforeTheSearch) {
    // Were it not refused, the search would run: only where nothing leaves.
    if (!test::InLab()) {
        GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
    }
    const std::string folder = ::testing::TempDir();
    // Two paths are tried: one inside a folder that does not exist, and the temporary folder
    // itself.
    for (const std::string& path : {folder + "no-such-folder/list.txt", folder}) {
        const auto run = Cli("search --passes 1 --info-file " + path);
        // Both are refused with status 11 and nothing on stdout. That is the same status read-info
        // uses for refused files.
        EXPECT_EQ(run.status, 11) << path << "\n" << run.err;
        EXPECT_NE(run.err.find("vistrel-cli search: --info-file " + path + ": "), std::string::npos)
            << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

constexpr const char* kFleet = R"({"cameras": [
  {"mac": "0A1B2C000041", "generation": "K", "model": "CAM-K", "name": "hall 2",
   "ip": "10.20.0.100", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "dns1": "10.20.0.2",
   "dns2": "10.20.0.3", "httpPort": 443, "webMode": 4, "webHttpFlag": 0, "webHttpsFlag": 1,
   "version": "V5.01.0", "ipv6": "fe80::41/64"},
  {"mac": "0A1B2C000042", "generation": "I", "model": "", "legacyModel": "OLD-I", "name": "gate",
   "ip": "10.20.0.11", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "dns1": "10.20.0.2",
   "dns2": "10.20.0.3", "httpPort": 80, "version": "V3.99"},
  {"mac": "0A1B2C000043", "generation": "J", "model": "CAM-J", "name": "", "ip": "10.20.0.9",
   "ipType": "dhcp", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "dns1": "10.20.0.2",
   "dns2": "10.20.0.3", "httpPort": 80, "webMode": 8, "webHttpFlag": 1, "version": "V4.10.2"}
]})";

// The export's layout, written out from its column table.
constexpr const char* kExpectedInfoFile =
    "VERSION = 1\r\n\r\n#IP Address\t\tHTTP port\tIP Type\t\tModel\t\tMAC Address\t\tServer "
    "Name\t\tNetmask\t\t\tGateway\t\t\tDNS1\t\t\tDNS2\t\t\tVersion\t\tKDSP Version\t\tIPv6 "
    "Address\t\tWEB Mode\r\n"
    "10.20.0.9\t\t80\t\tdhcp\t\tCAM-J\t\t0A1B2C000043\t\t\t\t255.255.0.0\t\t10.20.0.1\t\t"
    "10.20.0.2\t10.20.0.3\t\tV4.10.2\t\tSFJ\t\t\t\t8\r\n"
    "10.20.0.11\t\t80\t\tstatic\t\tOLD-I\t\t0A1B2C000042\t\tgate\t\t255.255.0.0\t\t10.20.0.1\t\t"
    "10.20.0.2\t10.20.0.3\t\tV3.99\t\tSFI\t\t\t\t0\r\n"
    "10.20.0.100\t\t443\t\tstatic\t\tCAM-K\t\t0A1B2C000041\t\thall 2\t\t255.255.0.0\t\t"
    "10.20.0.1\t\t10.20.0.2\t10.20.0.3\t\tV5.01.0\t\tSFK\t\tfe80::41/64\t\t4\r\n";

TEST(SearchLab, RowsComeByAddressAndTheInfoFileReadsBack) {
    if (!test::InLab()) {
        GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
    }
    test::LabNetwork lab;
    const std::string cams = lab.AddHost("srchcams");
    const std::string station = lab.AddHost("srchstation");
    lab.Link(cams, "10.20.0.1/16", station, "192.168.77.2/24");
    std::string error;
    auto fleet = camsim::ParseFleetJson(kFleet, error);
    ASSERT_TRUE(fleet) << error;
    camsim::KdspResponder responder(*fleet);
    // The responder is started inside the cameras' namespace.
    lab.RunIn(cams, [&] { ASSERT_TRUE(responder.Start(error)) << error; });
    const auto file = fs::path(::testing::TempDir()) / "search-lab-list.txt";
    // The file is filled beforehand; the exact comparison below shows that the search replaces
    // this content entirely.
    std::ofstream(file) << "an older list";

    // The search runs in the station's namespace through ip netns exec, with a single pass.
    const auto run = test::RunProgram("ip netns exec " + station + " " + VISTREL_CLI_PATH +
                                      " search --json --passes 1 --info-file " + file.string());
    // The responder is stopped straight after the run, before any ASSERT can return early.
    responder.Stop();
    ASSERT_EQ(run.status, 0) << run.err;
    const auto found = nlohmann::json::parse(run.out);
    ASSERT_EQ(found.size(), 3u) << run.out;
    // The rows come back in numeric address order (.9, .11, .100), not in fleet order.
    EXPECT_EQ(found[0]["ip"], "10.20.0.9");
    EXPECT_EQ(found[1]["ip"], "10.20.0.11");
    EXPECT_EQ(found[2]["ip"], "10.20.0.100");
    // Mode 8 with flag 1 and mode 4 with flag 0 give the same names as the WebModeName table.
    EXPECT_EQ(found[0]["webModeName"], "factory-TLS+plain");
    EXPECT_EQ(found[2]["webModeName"], "TLS");
    EXPECT_EQ(found[2]["netmask"], "255.255.0.0");
    EXPECT_EQ(found[2]["dns2"], "10.20.0.3");
    EXPECT_EQ(found[2]["interface"], "vb0");

    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, kExpectedInfoFile);

    const auto back = Cli("read-info --json " + file.string());
    ASSERT_EQ(back.status, 0) << back.err;
    // An empty stderr means read-info skipped no line of what the search wrote.
    EXPECT_TRUE(back.err.empty()) << back.err;
    const auto read = nlohmann::json::parse(back.out);
    ASSERT_EQ(read.size(), found.size());
    for (size_t i = 0; i < read.size(); ++i) {
        // The interface, wireless, web-mode name and web flags are left out of the comparison.
        // Rows read from a file carry an empty interface, as ReadInfo shows.
        for (const char* key :
             {"mac", "ip", "model", "name", "httpPort", "version", "ipType", "generation", "status",
              "webMode", "netmask", "gateway", "dns1", "dns2"}) {
            EXPECT_EQ(read[i][key], found[i][key]) << i << " " << key;
        }
    }
}

}  // namespace
}  // namespace vistrel::cli
