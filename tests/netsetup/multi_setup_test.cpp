// The multi-camera grid's rules: the rows at opening, "Apply to all" and the
// checks of "Save && Close", with the faults of loose parsing closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "netsetup/multi_setup.h"
#include "netsetup/multi_setup_send.h"
#include "platform/network_adapters.h"

namespace vistrel {
namespace {

uint32_t Address(const char* dotted) {
    return *ParseDottedQuad(dotted);
}

// The key bytes 0A 1B 2C 00 00 id show as the twelve hex digits "0A1B2C0000" followed by the id,
// as in "0A1B2C000001". replyMark '3' is the default; the refusal cases set '1' for a camera that
// enforces a password length.
KdspPacket Camera(uint8_t id, const char* name, const char* ip, uint16_t ipType = 0) {
    KdspPacket packet{};
    packet.hdr.kind = 'K';
    packet.hdr.flags = 1;
    const uint8_t key[8] = {0, 0, 0x0A, 0x1B, 0x2C, 0, 0, id};
    std::memcpy(packet.info.deviceKey, key, sizeof key);
    SetFieldText(packet.info.serverName, name);
    SetFieldText(packet.info.model, "KD-200");
    packet.info.ipAddress = Address(ip);
    packet.info.netmask = Address("255.255.255.0");
    packet.info.gateway = Address("192.168.1.1");
    packet.info.dns1 = Address("192.168.1.2");
    packet.info.dns2 = Address("192.168.1.3");
    packet.info.httpPort = 80;
    packet.info.ipType = ipType;
    packet.info.replyMark = '3';
    return packet;
}

// Rows get ids from 1, the same name "Cam", and addresses counting from 192.168.1.100.
std::vector<MultiSetupRow> Grid(size_t count, uint16_t ipType = 0) {
    std::vector<KdspPacket> cameras;
    for (size_t i = 0; i < count; ++i) {
        const std::string ip = "192.168.1." + std::to_string(100 + i);
        cameras.push_back(Camera(static_cast<uint8_t>(i + 1), "Cam", ip.c_str(), ipType));
    }
    return MakeMultiSetupRows(cameras);
}

std::vector<std::string> Column(const std::vector<MultiSetupRow>& rows, MultiColumn column) {
    std::vector<std::string> cells;
    for (const auto& row : rows) {
        cells.push_back(row.cells[column]);
    }
    return cells;
}

// Both language files hold the text: a missing one would show as its key.
bool LanguagesHold(TextKey key) {
    // Both files are read once into (section, key) sets. A file that cannot be opened gives an
    // empty set, and then every lookup fails.
    static const auto files = [] {
        std::vector<std::set<std::pair<std::string, std::string>>> keys;
        const auto langs = std::filesystem::path(VISTREL_SOURCE_DIR) / "data/Langs";
        for (const char* name : {"english.ini", "german.ini"}) {
            std::ifstream file(langs / name);
            std::set<std::pair<std::string, std::string>> held;
            std::string section;
            for (std::string line; std::getline(file, line);) {
                // A line holds a section header only if it starts with '[' and contains ']'. The
                // section name is the text up to the first ']'.
                if (line.starts_with('[') && line.find(']') != std::string::npos) {
                    section = line.substr(1, line.find(']') - 1);
                } else if (const size_t equals = line.find('='); equals != std::string::npos) {
                    // The key is everything before the first '=', untrimmed, so "Key = x" stores
                    // "Key ".
                    held.emplace(section, line.substr(0, equals));
                }
            }
            keys.push_back(std::move(held));
        }
        return keys;
    }();
    // A key holds only if every language file has it in the same section.
    return std::all_of(files.begin(), files.end(), [key](const auto& held) {
        return held.contains({std::string(key.section), std::string(key.key)});
    });
}

TEST(MultiSetupRows, ShowTheCameraAsTheGridDoes) {
    const KdspPacket cameras[] = {
        Camera(1, "Lobby", "192.168.1.10", 0), Camera(2, "Gate", "192.168.1.11", 1),
        Camera(3, "Yard", "192.168.1.12", 16), Camera(4, "Roof", "192.168.1.13", 17),
        Camera(5, "Odd", "192.168.1.14", 5)};
    const auto rows = MakeMultiSetupRows(cameras);
    // A static camera shows its fields as text; the last two cells, admin id and password, are
    // empty until credentials are stored.
    EXPECT_EQ(rows[0].cells,
              (std::array<std::string, kMultiColumnCount>{
                  "KD-200", "0A1B2C000001", "Lobby", "Static", "192.168.1.10", "255.255.255.0",
                  "192.168.1.1", "192.168.1.2", "192.168.1.3", "80", "", ""}));
    // Type 0 and 16 show Static, 1 and 17 show DHCP, and 5 shows nothing. Rows showing DHCP, or no
    // type at all, have their address cells disabled.
    EXPECT_EQ(Column(rows, kColIpType),
              (std::vector<std::string>{"Static", "DHCP", "Static", "DHCP", ""}));
    EXPECT_TRUE(AddressCellsEnabled(rows[0]));
    EXPECT_FALSE(AddressCellsEnabled(rows[1]));
    EXPECT_FALSE(AddressCellsEnabled(rows[4]));
}

TEST(MultiSetupRows, StoredCredentialsShowMaskedAndComeBackAfterACancelledEdit) {
    auto rows = Grid(1);
    StoreAdminId(rows[0], "admin");
    StorePassword(rows[0], "secret");
    EXPECT_EQ(rows[0].cells[kColAdminId], "admin");
    // One '*' per character: six for "secret".
    EXPECT_EQ(rows[0].cells[kColPassword], "******");
    rows[0].cells[kColPassword] = "secret";  // the editor showed the stored text
    // After an edit is cancelled, the stored password's mask is shown again in place of the clear
    // text.
    ShowStoredCredentials(rows[0]);
    EXPECT_EQ(rows[0].cells[kColPassword], "******");
}

TEST(ApplyToAll, NumbersTheNamesInRowOrderAndTheSourceLast) {
    auto rows = Grid(4);
    // Source row 1 gets suffix 1 and the other rows get 2, 3 and 4 in row order, so row 0 becomes
    // "Cam2".
    EXPECT_FALSE(ApplyToAll(rows, 1, {}).refusal);
    EXPECT_EQ(Column(rows, kColServerName),
              (std::vector<std::string>{"Cam2", "Cam1", "Cam3", "Cam4"}));

    auto single = Grid(1);
    ApplyToAll(single, 0, {});
    // Even a lone source row gets the suffix 1.
    EXPECT_EQ(single[0].cells[kColServerName], "Cam1");
}

TEST(ApplyToAll, WithoutASourceRowChangesNothing) {
    auto rows = Grid(2);
    const auto before = Column(rows, kColServerName);
    // With no source row there is a refusal and nothing changes.
    EXPECT_EQ(ApplyToAll(rows, std::nullopt, {}).refusal, MessageKey("SelectAnItem"));
    EXPECT_EQ(Column(rows, kColServerName), before);
}

struct HandoutCase {
    const char* name;
    const char* source;
    const char* netmask;
    size_t sourceRow;
    std::vector<std::string> addresses;
    size_t rowsWithoutAddress;  // AllocIp shown once when not 0
};

void PrintTo(const HandoutCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressHandoutTest : public testing::TestWithParam<HandoutCase> {};

TEST_P(AddressHandoutTest, GivesConsecutiveAddressesInsideTheSubnet) {
    const HandoutCase& c = GetParam();
    // Rows start at .100 to .103. A row left without an address keeps its own, and the netmask is
    // copied to every row.
    auto rows = Grid(4);
    rows[c.sourceRow].cells[kColIpAddress] = c.source;
    rows[c.sourceRow].cells[kColNetmask] = c.netmask;
    const ApplyToAllResult result = ApplyToAll(rows, c.sourceRow, {});
    EXPECT_EQ(Column(rows, kColIpAddress), c.addresses);
    EXPECT_EQ(result.rowsWithoutAddress, c.rowsWithoutAddress);
    const TextKey expected =
        c.rowsWithoutAddress == 0 ? TextKey{} : TextKey{"NetworkMultiDlg", "AllocIp"};
    EXPECT_EQ(result.refusal, expected);
    EXPECT_EQ(Column(rows, kColNetmask), std::vector<std::string>(4, c.netmask));
}

// Traced cases: from .253 in a /24, only .254 is left, since .255 is the broadcast, so two rows
// keep .102 and .103. The lower /25 ends at .126, before the broadcast .127. In a /23, .0.255 and
// .1.0 are hosts, so the sequence crosses an octet. An unreadable netmask, or one with holes,
// hands out nothing, and the three other rows keep their addresses.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressHandoutTest,
    testing::Values(
        HandoutCase{"SourceFirst",
                    "192.168.1.10",
                    "255.255.255.0",
                    0,
                    {"192.168.1.10", "192.168.1.11", "192.168.1.12", "192.168.1.13"},
                    0},
        HandoutCase{"RowsAboveTheSourceToo",
                    "192.168.1.10",
                    "255.255.255.0",
                    2,
                    {"192.168.1.11", "192.168.1.12", "192.168.1.10", "192.168.1.13"},
                    0},
        HandoutCase{"RunsOutBeforeTheBroadcast",
                    "192.168.1.253",
                    "255.255.255.0",
                    0,
                    {"192.168.1.253", "192.168.1.254", "192.168.1.102", "192.168.1.103"},
                    2},
        // The upper half of a /25 has room above .130; the last host is .254.
        HandoutCase{"UpperHalfOfA25",
                    "192.168.1.130",
                    "255.255.255.128",
                    0,
                    {"192.168.1.130", "192.168.1.131", "192.168.1.132", "192.168.1.133"},
                    0},
        HandoutCase{"LowerHalfOfA25EndsAt126",
                    "192.168.1.125",
                    "255.255.255.128",
                    0,
                    {"192.168.1.125", "192.168.1.126", "192.168.1.102", "192.168.1.103"},
                    2},
        HandoutCase{"CrossesAnOctetInsideA23",
                    "192.168.0.254",
                    "255.255.254.0",
                    0,
                    {"192.168.0.254", "192.168.0.255", "192.168.1.0", "192.168.1.1"},
                    0},
        // A netmask that is not a dotted quad, or has holes, bounds no subnet.
        HandoutCase{"UnreadableNetmask",
                    "192.168.1.10",
                    "255.255.255",
                    0,
                    {"192.168.1.10", "192.168.1.101", "192.168.1.102", "192.168.1.103"},
                    3},
        HandoutCase{"NetmaskWithHoles",
                    "192.168.1.10",
                    "255.0.255.0",
                    0,
                    {"192.168.1.10", "192.168.1.101", "192.168.1.102", "192.168.1.103"},
                    3}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ApplyToAll, ADhcpSourceMakesEveryRowDhcpAndStillCopiesThePort) {
    auto rows = Grid(3);
    // kIpTypeDhcpText is the text that sets the source row to DHCP.
    rows[0].cells[kColIpType] = kIpTypeDhcpText;
    rows[0].cells[kColHttpPort] = "8080";
    const auto addresses = Column(rows, kColIpAddress);
    EXPECT_FALSE(ApplyToAll(rows, 0, {}).refusal);
    for (const auto& row : rows) {
        EXPECT_FALSE(AddressCellsEnabled(row));
        EXPECT_EQ(row.cells[kColHttpPort], "8080");
    }
    // The addresses stay as they were: a DHCP source hands out none.
    EXPECT_EQ(Column(rows, kColIpAddress), addresses);
}

TEST(ApplyToAll, CopiesTheAdminIdAlwaysAndTheOtherCellsOnlyByTheirOptions) {
    auto rows = Grid(2);
    StoreAdminId(rows[0], "admin");
    StorePassword(rows[0], "Secret-12345");
    rows[0].cells[kColHttpPort] = "8080";
    // With all three options false, the admin id is still copied, but the password, port and name
    // numbering are not.
    EXPECT_FALSE(ApplyToAll(rows, 0, {false, false, false}).refusal);
    EXPECT_EQ(rows[1].adminId, "admin");
    EXPECT_EQ(rows[1].cells[kColAdminId], "admin");
    EXPECT_EQ(rows[1].password, "");
    EXPECT_EQ(rows[1].cells[kColIpAddress], "192.168.1.101");
    EXPECT_EQ(rows[1].cells[kColHttpPort], "80");
    EXPECT_EQ(Column(rows, kColServerName), (std::vector<std::string>{"Cam", "Cam"}));

    // The third option copies the password: the hidden value and a twelve-star mask for twelve
    // characters.
    EXPECT_FALSE(ApplyToAll(rows, 0, {false, false, true}).refusal);
    EXPECT_EQ(rows[1].password, "Secret-12345");
    EXPECT_EQ(rows[1].cells[kColPassword], "************");
}

// Two static rows that pass every check.
std::vector<MultiSetupRow> SavableGrid() {
    // Password "abcd" passes on these cameras, whose reply mark is '3'. On a '1' camera it is
    // refused for length.
    auto rows = Grid(2);
    for (auto& row : rows) {
        StoreAdminId(row, "admin");
        StorePassword(row, "abcd");
    }
    return rows;
}

// The argument is the text shown with the message, and followUp is a second message or none. The
// reply mark defaults to the ordinary '3'.
struct RefusalCase {
    const char* name;
    MultiColumn column;  // the cell of row 1 set to text; kColPassword stores it
    std::string text;
    TextKey key;
    std::string argument;
    TextKey followUp;
    char replyMark = '3';
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(SaveRefusalTest, NamesTheRowAndTheMessage) {
    const RefusalCase& c = GetParam();
    // Credentials go through the store functions, so the hidden values change as well as the
    // cells; every other column is set as cell text.
    auto rows = SavableGrid();
    rows[1].camera.info.replyMark = c.replyMark;
    if (c.column == kColPassword) {
        StorePassword(rows[1], c.text);
    } else if (c.column == kColAdminId) {
        StoreAdminId(rows[1], c.text);
    } else {
        rows[1].cells[c.column] = c.text;
    }
    const auto refusal = SaveMultiSetup(rows);
    ASSERT_TRUE(refusal);
    // Row 0 is left valid, so the refusal must name row 1.
    EXPECT_EQ(refusal->row, 1u);
    EXPECT_EQ(refusal->key, c.key);
    EXPECT_EQ(refusal->argument, c.argument);
    EXPECT_EQ(refusal->followUp, c.followUp);
    // The refusal's keys must exist in both language files, or the user would see a raw key.
    EXPECT_TRUE(LanguagesHold(refusal->key));
    EXPECT_TRUE(!refusal->followUp || LanguagesHold(refusal->followUp));
}

constexpr TextKey kIncorrect{"NetworkMultiDlg", "IncorrectString"};

// Limits traced: names of up to 21 characters, ports from 1 to 65535 with digits only, passwords
// of up to 27 characters, admin ids of up to 24. A quote or semicolon gives IncorrectString with
// no argument, while '&' or a tab gives CheckServerName with "21". A duplicate address names the
// later row. The gateway must be a non-zero host in the camera's own subnet.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRefusalTest,
    testing::Values(
        RefusalCase{"NameWithQuote", kColServerName, "Cam\"1", kIncorrect, "", {}},
        RefusalCase{"NameWithSemicolon", kColServerName, "Cam;1", kIncorrect, "", {}},
        RefusalCase{
            "NameWithAmpersand", kColServerName, "A&B", MessageKey("CheckServerName"), "21", {}},
        RefusalCase{"NameWithControlCharacter",
                    kColServerName,
                    "A\tB",
                    MessageKey("CheckServerName"),
                    "21",
                    {}},
        RefusalCase{"Name22Characters",
                    kColServerName,
                    std::string(22, 'n'),
                    {"Nodaris", "ServerNameToLong"},
                    "21",
                    {}},
        RefusalCase{
            "ShortDottedQuad", kColIpAddress, "1.2.3", {"Nodaris", "AddressError"}, "1.2.3", {}},
        RefusalCase{"MaskAsHostName",
                    kColNetmask,
                    "localhost",
                    {"Nodaris", "AddressError"},
                    "localhost",
                    {}},
        RefusalCase{"OctetOver255",
                    kColDns2,
                    "10.20.0.300",
                    {"Nodaris", "AddressError"},
                    "10.20.0.300",
                    {}},
        RefusalCase{"PortOver65535", kColHttpPort, "70000", {"Nodaris", "PortError"}, "70000", {}},
        RefusalCase{"PortZero", kColHttpPort, "0", {"Nodaris", "PortError"}, "0", {}},
        RefusalCase{"PortWithText", kColHttpPort, "80a", {"Nodaris", "PortError"}, "80a", {}},
        RefusalCase{"EmptyPassword", kColPassword, "", MessageKey("EmptyPassword"), "Cam", {}},
        RefusalCase{"PasswordWithQuote", kColPassword, "ab'cd", kIncorrect, "", {}},
        RefusalCase{"PasswordWithSpace", kColPassword, "ab cd",
                    MessageKey("WrongPasswordCharacter"), "", kIncorrect},
        RefusalCase{"Password28Characters",
                    kColPassword,
                    std::string(28, 'p'),
                    {"NetworkMultiDlg", "PasswordTooLong"},
                    "27",
                    {}},
        RefusalCase{"ShortPasswordOnAPolicyCamera", kColPassword, "abcd",
                    MessageKey("SecurityPwdLengthInvalid"), "", kIncorrect, '1'},
        RefusalCase{"AdminId25Characters",
                    kColAdminId,
                    std::string(25, 'a'),
                    {"NetworkMultiDlg", "AdminIdTooLong"},
                    "24",
                    {}},
        RefusalCase{"HostPartZero", kColIpAddress, "192.168.1.0", kIncorrect, "", {}},
        RefusalCase{
            "NetmaskWithHoles", kColNetmask, "255.0.255.0", MessageKey("InvalidNetmask"), "", {}},
        RefusalCase{"GatewayHostPartZero",
                    kColGateway,
                    "192.168.1.0",
                    {"NetworkMultiDlg", "InvalidGateway"},
                    "",
                    {}},
        RefusalCase{"GatewayInAnotherNetwork",
                    kColGateway,
                    "192.168.2.1",
                    MessageKey("CheckNetwork"),
                    "",
                    {}},
        RefusalCase{"SameAddressAsAnEarlierRow",
                    kColIpAddress,
                    "192.168.1.100",
                    {"Nodaris", "ErrorSameIp"},
                    "192.168.1.100",
                    {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SaveMultiSetup, WritesTheNewValuesAndKeepsWhatZeroAndUnchangedChoicesKeep) {
    const KdspPacket cameras[] = {
        Camera(1, "Lobby", "192.168.1.10", 16), Camera(2, "Gate", "192.168.1.11", 17),
        Camera(3, "Odd", "192.168.1.12", 5), Camera(4, "Roof", "192.168.1.13", 17)};
    auto rows = MakeMultiSetupRows(cameras);
    for (auto& row : rows) {
        StorePassword(row, "abcd");
    }
    StoreAdminId(rows[0], "admin");
    // 21 characters and port 65535 sit exactly at their limits and are accepted.
    rows[0].cells[kColServerName] = std::string(21, 'n');
    rows[0].cells[kColIpAddress] = "192.168.1.50";
    rows[0].cells[kColGateway] = "0.0.0.0";  // no router
    rows[0].cells[kColDns1] = "0.0.0.0";     // keep the camera's server
    rows[0].cells[kColHttpPort] = "65535";
    rows[3].cells[kColIpType] = kIpTypeStaticText;
    rows[3].cells[kColIpAddress] = "192.168.1.51";

    ASSERT_FALSE(SaveMultiSetup(rows));
    const ServerInfo& first = rows[0].image;
    EXPECT_EQ(FieldText(first.serverName), std::string(21, 'n'));
    // The static choice for type 16 is unchanged, so the bit beside it stays. Types 17 and 5 also
    // stay, while row 3's switch from DHCP gives plain 0.
    EXPECT_EQ(first.ipType, 16);  // the "with AP" bit stays
    EXPECT_EQ(first.ipAddress, Address("192.168.1.50"));
    EXPECT_EQ(first.gateway, 0u);
    EXPECT_EQ(first.dns1, Address("192.168.1.2"));
    EXPECT_EQ(first.httpPort, 65535);
    EXPECT_EQ(rows[1].image.ipType, 17);
    EXPECT_EQ(rows[2].image.ipType, 5);
    EXPECT_EQ(rows[3].image.ipType, 0);  // a changed choice is plain static

    const auto changes = MultiSetupChanges(rows);
    // Every row becomes a change; the tag is the row index.
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].adminId, "admin");
    EXPECT_EQ(changes[0].password, "abcd");
    EXPECT_EQ(changes[0].save, SaveOption::SaveConfiguration);
    EXPECT_EQ(changes[3].tag, 3);
    EXPECT_EQ(changes[3].image.ipAddress, Address("192.168.1.51"));
    // The change keeps the camera's old address in its row and the new one in its image.
    EXPECT_EQ(changes[3].row.info.ipAddress, Address("192.168.1.13"));
}

TEST(SaveMultiSetup, DhcpRowsMayShareAnAddress) {
    auto rows = SavableGrid();
    for (auto& row : rows) {
        row.cells[kColIpType] = kIpTypeDhcpText;
        row.cells[kColIpAddress] = "192.168.1.100";
    }
    // The same address on two rows is refused only between static rows; DHCP rows are not checked.
    EXPECT_FALSE(SaveMultiSetup(rows));
}

TEST(MultiSetupTexts, EveryMessageOfApplyToAllAndOfTheSendSummaryIsInBothLanguages) {
    EXPECT_TRUE(LanguagesHold(MessageKey("SelectAnItem")));
    EXPECT_TRUE(LanguagesHold({"NetworkMultiDlg", "AllocIp"}));
    EXPECT_TRUE(LanguagesHold(kSaveConfirmationKey));
    EXPECT_TRUE(LanguagesHold(MessageKey("TooMuchSelected")));
    MultiSendSummary summary;
    // Eight results, one of each kind, with the failure index and both flags set, yield nine
    // lines, each of whose keys must be in both files.
    summary.results = {MultiCameraResult::kChanged,         MultiCameraResult::kAddressInUse,
                       MultiCameraResult::kSendFailed,      MultiCameraResult::kCgiFailed,
                       MultiCameraResult::kPasswordRefused, MultiCameraResult::kSkipped,
                       MultiCameraResult::kNotSent,         MultiCameraResult::kNotBack};
    summary.cgiFailure = 3;
    summary.addressesUnchecked = true;
    summary.cancelled = true;
    // The grid supplies one change per result, for the names the lines use.
    const auto rows = Grid(summary.results.size());
    const auto lines = MultiSendSummaryLines(summary, MultiSetupChanges(rows));
    EXPECT_EQ(lines.size(), 9u);
    for (const SummaryLine& line : lines) {
        EXPECT_TRUE(LanguagesHold(line.key)) << line.key.key;
    }
}

}  // namespace
}  // namespace vistrel
