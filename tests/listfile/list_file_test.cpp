// The server information file: the export byte for byte, its read-back, and
// the reader's rules for files written by other means.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "discovery/device_row_format.h"
#include "listfile/list_file.h"
#include "platform/network_adapters.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;

KdspPacket Camera(char kind, const char* ip, const char* model, const char* name, const char* ipv6,
                  uint8_t lastMacByte) {
    KdspPacket packet{};
    packet.hdr.magic[0] = 'S';
    packet.hdr.magic[1] = 'F';
    packet.hdr.kind = kind;
    ServerInfo& info = packet.info;
    const uint8_t mac[6] = {0x00, 0x13, 0x23, 0x0A, 0xBC, lastMacByte};
    // The MAC fills deviceKey bytes 2 to 7; the export prints those six bytes as upper-case hex,
    // 0013230ABC01 when lastMacByte is 0x01.
    std::copy(mac, mac + 6, info.deviceKey + 2);
    // The address literals here are well formed, so the parsed values are dereferenced without a
    // check.
    info.ipAddress = *ParseIpv4(ip);
    info.netmask = *ParseIpv4("255.255.255.0");
    info.gateway = *ParseIpv4("10.20.0.1");
    info.dns1 = *ParseIpv4("10.20.0.2");
    info.dns2 = *ParseIpv4("10.20.0.3");
    info.httpPort = kind == 'I' ? 80 : 8080;
    info.ipType = kind == 'J' ? 1 : 0;
    info.webMode = kind == 'K' ? 4 : 0;
    SetFieldText(info.model, model);
    SetFieldText(info.serverName, name);
    SetFieldText(info.version, kind == 'I' ? "3.10" : "4.30.2");
    SetFieldText(info.ipv6Address, ipv6);
    return packet;
}

// One camera of each generation; only the K camera has an IPv6 text, so only its row fills that
// column.
std::vector<KdspPacket> ThreeCameras() {
    return {Camera('I', "10.20.0.11", "KD-100", "Gate", "", 0x01),
            Camera('J', "10.20.0.12", "KD-2010", "hall 2", "", 0x02),
            Camera('K', "10.20.0.13", "KD-4410", "Yard", "fe80::213:23ff:fe0a:bc03/64", 0x03)};
}

// Written by hand from the file format's column table.
constexpr const char* kGolden =
    "VERSION = 1\r\n\r\n#IP Address\t\tHTTP port\tIP Type\t\tModel\t\tMAC Address\t\tServer "
    "Name\t\tNetmask\t\t\tGateway\t\t\tDNS1\t\t\tDNS2\t\t\tVersion\t\tKDSP Version\t\tIPv6 "
    "Address\t\tWEB Mode\r\n"
    "10.20.0.11\t\t80\t\tstatic\t\tKD-100\t\t0013230ABC01\t\tGate\t\t255.255.255.0\t\t10.20.0.1"
    "\t\t10.20.0.2\t10.20.0.3\t\t3.10\t\tSFI\t\t\t\t0\r\n"
    "10.20.0.12\t\t8080\t\tdhcp\t\tKD-2010\t\t0013230ABC02\t\thall 2\t\t255.255.255.0\t\t"
    "10.20.0.1\t\t10.20.0.2\t10.20.0.3\t\t4.30.2\t\tSFJ\t\t\t\t0\r\n"
    "10.20.0.13\t\t8080\t\tstatic\t\tKD-4410\t\t0013230ABC03\t\tYard\t\t255.255.255.0\t\t"
    "10.20.0.1\t\t10.20.0.2\t10.20.0.3\t\t4.30.2\t\tSFK\t\tfe80::213:23ff:fe0a:bc03/64\t\t4\r\n";

class ListFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // One folder per process and test name, so different tests or processes never share files;
        // anything left from an earlier run is removed before the folder is created again.
        folder = fs::temp_directory_path() /
                 ("vistrel-list-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Binary mode keeps CR LF and NUL bytes exactly as given; the path is returned so a call can
    // feed ReadListFile directly.
    fs::path Write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    // Reads the whole file unchanged, for a byte-for-byte comparison with the golden text.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder;
};

TEST_F(ListFile, ExportIsByteExactAndReadsBackTheSameRows) {
    const auto cameras = ThreeCameras();
    std::string error;
    ASSERT_TRUE(WriteListFile(folder / kListExportName, cameras, error)) << error;
    EXPECT_EQ(Read(folder / kListExportName), kGolden);
    // A successful export leaves no temporary .part file beside the result.
    EXPECT_FALSE(fs::exists(folder / "List_Export.txt.part"));

    const ListFileRows read = ReadListFile(folder / kListExportName);
    ASSERT_EQ(read.status, ListFileRows::Status::kRead);
    // The message reads skipped[0], but it is streamed only when the check fails, which is only
    // when the vector is not empty.
    EXPECT_TRUE(read.skipped.empty()) << read.skipped[0].reason;
    ASSERT_EQ(read.rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Rows are compared by serialising them again, so a field the reader fills differently
        // from the packet shows up as a different line.
        EXPECT_EQ(ListFileLine(read.rows[i]), ListFileLine(cameras[i])) << i;
        EXPECT_EQ(GenerationText(read.rows[i]), GenerationText(cameras[i]));
        EXPECT_EQ(GetRowStatus(read.rows[i].info), RowStatus::Found);
    }
    // Generation depends on kind and flags together: a J packet with flag 1 is exported and read
    // back as generation K.
    KdspPacket flaggedJ = cameras[2];
    flaggedJ.hdr.kind = 'J';
    flaggedJ.hdr.flags = 1;
    const auto readBack = ParseListLine(ListFileLine(flaggedJ));
    ASSERT_TRUE(readBack.packet);
    EXPECT_EQ(GenerationText(*readBack.packet), "K");
}

TEST_F(ListFile, CameraTextsCannotAddLinesOrColumns) {
    // A 45-byte name that would otherwise write a second row of its own.
    KdspPacket forged =
        Camera('K', "10.20.0.14", "KD\t4410", "x\r\n10.9.9.9\t\t80\t\tstatic", "fe80::1\x7f", 0x04);
    const std::string line = ListFileLine(forged);
    // Only the row's own CR LF ends a line, and 25 tabs is what the separators of a clean row add
    // up to, so every CR, LF and tab inside the texts was replaced; the model's tab becomes a
    // space.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 25);
    EXPECT_NE(line.find("KD 4410\t\t"), std::string::npos);
}

TEST_F(ListFile, ExportFailureKeepsThePreviousFile) {
    Write(kListExportName, "previous");
    // The temporary path points at /dev/full, where every write fails for lack of space, so the
    // export fails before it could replace the existing file.
    fs::create_symlink("/dev/full", folder / "List_Export.txt.part");
    std::string error;
    EXPECT_FALSE(WriteListFile(folder / kListExportName, ThreeCameras(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Read(folder / kListExportName), "previous");
}

TEST_F(ListFile, ReaderRulesForOtherFiles) {
    // Each case is a one-row file after a valid version line; tail starts with a tab and then uses
    // single blanks, so the reader must take either kind of separator.
    const std::string head = "VERSION = 1\r\n\r\n#heading\r\n";
    const std::string tail = "\t255.255.255.0 10.20.0.1 10.20.0.2 10.20.0.3 4.30 SFK fe80::1 2";
    const struct {
        const char* what;
        std::string line;
        bool read;
    } cases[] = {
        {"blank-separated", "10.20.0.21 80 static KD-4410 0013230ABC21 Gate" + tail, true},
        {"port 79", "10.20.0.21 79 static KD-4410 0013230ABC21 Gate" + tail, false},
        {"port 65535", "10.20.0.21 65535 dhcp KD-4410 0013230ABC21 Gate" + tail, true},
        {"lower-case MAC", "10.20.0.21 80 static KD-4410 0013230abc21 Gate" + tail, false},
        {"two-word name", "10.20.0.21 80 static KD-4410 0013230ABC21 hall  2" + tail, true},
        {"mask 0.0.0.0",
         "10.20.0.21 80 static KD-4410 0013230ABC21 Gate 0.0.0.0 10.20.0.1 10.20.0.2 10.20.0.3 "
         "4.30 SFK fe80::1 2",
         false},
        {"KDSP XYZ",
         "10.20.0.21 80 static KD-4410 0013230ABC21 Gate\t255.255.255.0 10.20.0.1 "
         "10.20.0.2 10.20.0.3 4.30 XYZ fe80::1 2",
         false},
        {"broadcast address", "255.255.255.255 80 static KD-4410 0013230ABC21 Gate" + tail, false},
        {"NUL inside the model",
         std::string("10.20.0.21 80 static [D") + '\0' + "4410 0013230ABC21 Gate" + tail, false},
        {"name with a quote", "10.20.0.21 80 static KD-4410 0013230ABC21 Ga'te" + tail, false},
        {"three-digit web mode", "10.20.0.21 80 static KD-4410 0013230ABC21 Gate" + tail + "00",
         false},
    };
    for (const auto& c : cases) {
        // The same case.txt is rewritten for every case; a bad line is counted as skipped rather
        // than refusing the whole file, so each case ends in exactly one row or one skip.
        const ListFileRows read = ReadListFile(Write("case.txt", head + c.line + "\r\n"));
        EXPECT_EQ(read.rows.size(), c.read ? 1u : 0u) << c.what;
        EXPECT_EQ(read.skipped.size(), c.read ? 0u : 1u) << c.what;
    }
    // The run of two blanks inside the name collapses to a single blank.
    const auto twoWords = ParseListLine("10.20.0.21 80 static KD-4410 0013230ABC21 hall  2" + tail);
    ASSERT_TRUE(twoWords.packet);
    EXPECT_EQ(FieldText(twoWords.packet->info.serverName), "hall 2");
}

TEST_F(ListFile, WholeFileRefusals) {
    const std::string row = ListFileLine(ThreeCameras()[2]);
    // A version other than 1 gets the same status as a file with no version line at all.
    EXPECT_EQ(ReadListFile(Write("v2.txt", "VERSION = 2\r\n" + row)).status,
              ListFileRows::Status::kNoVersion);
    EXPECT_EQ(ReadListFile(Write("none.txt", row)).status, ListFileRows::Status::kNoVersion);
    EXPECT_EQ(ReadListFile(folder / "missing.txt").status, ListFileRows::Status::kCannotOpen);
    // One byte over kMaxListFileSize is refused on size alone; the content is only blanks.
    std::ofstream(folder / "big.txt") << std::string(kMaxListFileSize + 1, ' ');
    EXPECT_EQ(ReadListFile(folder / "big.txt").status, ListFileRows::Status::kTooLarge);

    std::string many = ListFileHeader();
    for (int i = 0; i < 1025; ++i) {
        KdspPacket camera = ThreeCameras()[2];
        camera.info.ipAddress = htonl(0x0A140000u + static_cast<uint32_t>(i) + 1);
        many += ListFileLine(camera);
    }
    const ListFileRows read = ReadListFile(Write("many.txt", many));
    EXPECT_EQ(read.rows.size(), 1025u) << "the limit per command is the caller's";
    // Rows that differ only in address are separate entries, while a changed server name alone
    // still counts as the same entry.
    EXPECT_FALSE(SameListEntry(read.rows[0].info, read.rows[1].info));
    KdspPacket renamed = read.rows[0];
    SetFieldText(renamed.info.serverName, "other name");
    EXPECT_TRUE(SameListEntry(read.rows[0].info, renamed.info));
}

}  // namespace
}  // namespace vistrel
