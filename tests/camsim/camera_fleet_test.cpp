// The fleet file's web keys: defaults, what each may be, and the page faults
// a camera carries; how a wrong fleet file is explained; and fleets whose
// cameras can be changed by typing only a new address and the login.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "camera_fleet.h"
#include "discovery/device_row_format.h"
#include "netsetup/network_rules.h"

namespace vistrel::camsim {
namespace {

// Builds a one-camera fleet with a fixed MAC. The fields are appended after the mac value, so
// non-empty fields must start with a comma. Returns a copy of the camera, or nullopt with error
// filled in.
std::optional<SimCamera> ParseOne(const std::string& fields, std::string& error) {
    const auto fleet =
        ParseFleetJson(R"({"cameras": [{"mac": "0A1B2C000001")" + fields + "}]}", error);
    if (!fleet) {
        return std::nullopt;
    }
    return fleet->cameras.at(0);
}

// Without web keys, the camera has HTTP on 80, HTTPS on 443 and SHA-256 off. The saved record
// matches the live one, and there are no switches or page faults. In case two no httpsPort is
// given, so with HTTP off httpsPort takes the 8443 of httpPort.
TEST(FleetFile, WebKeysAndTheirDefaults) {
    const struct {
        const char* fields;
        uint16_t httpPort;
        uint16_t httpsPort;
        uint16_t sha256;
    } cases[] = {
        {"", 80, 443, 0},
        // With plain HTTP off, the camera is reached on its HTTPS port.
        {R"(, "httpPort": 8443, "webHttpFlag": 0, "webHttpsFlag": 1)", 8443, 8443, 0},
        {R"(, "httpPort": 8080, "webHttpFlag": 1, "webHttpsFlag": 1, "httpsPort": 9443,
             "webSha256Flag": 1)",
         8080, 9443, 1},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto camera = ParseOne(c.fields, error);
        ASSERT_TRUE(camera) << c.fields << error;
        EXPECT_EQ(camera->info.httpPort, c.httpPort) << c.fields;
        EXPECT_EQ(camera->httpsPort, c.httpsPort) << c.fields;
        EXPECT_EQ(camera->info.webSha256Flag, c.sha256) << c.fields;
        // The saved copy starts equal to the live record, so a later change to either can be
        // detected.
        EXPECT_EQ(camera->saved.webSha256Flag, c.sha256) << c.fields;
        EXPECT_FALSE(camera->web.down || camera->web.passwordRedirect ||
                     camera->web.passwordAnswer204 || !camera->web.pageFaults.empty())
            << c.fields;
    }
}

// Each page path gets its own fault. Fields not given keep their zero or false values: the ports
// page sets no drop flag, and the index page has status 0 because it sends raw bytes instead.
TEST(FleetFile, SwitchesAndPageFaults) {
    std::string error;
    const auto camera = ParseOne(R"(, "webDown": true, "passwordRedirect": true,
        "passwordAnswer204": true, "pageFaults": {
            "/cgi-bin/admin/nsssetappports.cgi": {"status": 500, "delayMs": 20},
            "/goform/admin/NssChangeRootPassword": {"dropAfterRequest": true},
            "/admin/aindex.asp": {"raw": "HTTP/1.1 404 Not Found\r\n\r\n", "chunked": true,
                                  "noLengthKeepOpen": true, "tlsRecordBytes": 7}})",
                                 error);
    ASSERT_TRUE(camera) << error;
    EXPECT_TRUE(camera->web.down);
    EXPECT_TRUE(camera->web.passwordRedirect);
    EXPECT_TRUE(camera->web.passwordAnswer204);
    const auto& faults = camera->web.pageFaults;
    ASSERT_EQ(faults.size(), 3u);
    // at() fails the test with an exception when the path was not stored exactly as written.
    const CamWebFault& ports = faults.at("/cgi-bin/admin/nsssetappports.cgi");
    EXPECT_EQ(ports.status, 500);
    EXPECT_EQ(ports.delayMs, 20);
    EXPECT_FALSE(ports.dropAfterRequest);
    EXPECT_TRUE(faults.at("/goform/admin/NssChangeRootPassword").dropAfterRequest);
    const CamWebFault& index = faults.at("/admin/aindex.asp");
    EXPECT_EQ(index.raw, "HTTP/1.1 404 Not Found\r\n\r\n");
    EXPECT_TRUE(index.chunked);
    EXPECT_TRUE(index.noLengthKeepOpen);
    EXPECT_EQ(index.tlsRecordBytes, 7u);
    EXPECT_EQ(index.status, 0);
}

// Each case puts one bad key on the second camera and expects the exact message. The limits read
// from the cases are: ports 0 to 65535, page statuses 0 or 100 to 999, delays 0 to 60000 ms, names
// of at most 64 characters, and ipType "static", "dhcp" or 0 to 65535.
TEST(FleetFile, ErrorsNameTheCameraTheKeyAndWhy) {
    // The second camera is the wrong one, so its place and MAC must be named.
    const struct {
        const char* fields;
        const char* why;
    } cameraCases[] = {
        {R"("gatway": "10.20.0.1")",
         R"(unknown key "gatway" (vistrel-camsim --help lists the keys))"},
        {R"("gateway": "10.20.0")",
         R"("gateway" takes an IPv4 address such as "10.20.0.1", not "10.20.0")"},
        {R"("generation": "L")", R"("generation" takes "I", "J" or "K", not "L")"},
        {R"("ipType": "bootp")",
         R"("ipType" takes "static", "dhcp" or a number from 0 to 65535, not "bootp")"},
        {R"("ipType": -1)",
         R"("ipType" takes "static", "dhcp" or a number from 0 to 65535, not -1)"},
        {R"("name": "0123456789012345678901234567890123456789012345678901234567890123X")",
         R"("name" has at most 64 characters, not 65)"},
        {R"("modelType": "ab")", R"("modelType" takes one character, not "ab")"},
        {R"("webMode": 2.5)", R"("webMode" takes a whole number from 0 to 4294967295, not 2.5)"},
        {R"("password": {"old": "admin"})", R"("password" takes a text in quotes, not an object)"},
        {R"("httpsPort": 70000)", R"("httpsPort" takes a port from 0 to 65535, not 70000)"},
        {R"("httpPort": -1)", R"("httpPort" takes a port from 0 to 65535, not -1)"},
        {R"("httpsPort": "443")", R"("httpsPort" takes a port from 0 to 65535, not "443")"},
        {R"("webDown": "yes")", R"("webDown" takes true or false, not "yes")"},
        {R"("pageFaults": ["/qvaccget.asp"])",
         R"("pageFaults" takes an object that maps page paths to faults, such as )"
         R"({"/cgi-bin/admin/x.cgi": {"status": 500}}, not an array)"},
        {R"("pageFaults": {"qvaccget.asp": {"status": 500}})",
         R"(page fault "qvaccget.asp": the path starts with "/")"},
        {R"("pageFaults": {"/qvaccget.asp": 500})",
         R"(page fault "/qvaccget.asp" takes an object such as {"status": 500}, not 500)"},
        {R"("pageFaults": {"/qvaccget.asp": {"stauts": 500}})",
         R"(page fault "/qvaccget.asp": unknown key "stauts" (vistrel-camsim --help lists the keys))"},
        {R"("pageFaults": {"/qvaccget.asp": {"status": 42}})",
         R"(page fault "/qvaccget.asp": "status" takes 0 or a status from 100 to 999, not 42)"},
        {R"("pageFaults": {"/qvaccget.asp": {"status": "500"}})",
         R"(page fault "/qvaccget.asp": "status" takes 0 or a status from 100 to 999, not "500")"},
        {R"("pageFaults": {"/qvaccget.asp": {"delayMs": -1}})",
         R"(page fault "/qvaccget.asp": "delayMs" takes a whole number from 0 to 60000, not -1)"},
    };
    // The first camera is valid, so the prefix "cameras[1] (0A1B2C000002)" proves the index and
    // MAC of the failing camera are named.
    for (const auto& c : cameraCases) {
        std::string error;
        EXPECT_FALSE(
            ParseFleetJson(R"({"cameras": [{"mac": "0A1B2C000001"}, {"mac": "0A1B2C000002", )" +
                               std::string(c.fields) + "}]}",
                           error))
            << c.fields;
        EXPECT_EQ(error, "cameras[1] (0A1B2C000002): " + std::string(c.why)) << c.fields;
    }

    // One message covers both a top-level array and an object without "cameras".
    const std::string shape =
        R"(the file holds an object {"cameras": [...]} with an optional "faults")";
    // These errors belong to the file, not to a parsed camera. A camera with a missing or
    // malformed mac, or one that is not an object, is named by its index alone. A camera list that
    // is empty or not a list is refused, as are unknown top-level keys, a dropShare outside 0 to
    // 1, and unknown fault keys.
    const struct {
        const char* json;
        std::string error;
    } fileCases[] = {
        {"[1, 2]", shape},
        {R"({"camera": []})", shape},
        {R"({"cameras": []})", R"("cameras" is empty: the fleet needs one camera or more)"},
        {R"({"cameras": {"mac": "0A1B2C000001"}})",
         R"("cameras" takes a list of cameras [{...}, ...], not an object)"},
        {R"({"cameras": [{"mac": "0A1B2C000001"}], "fault": {}})",
         R"(unknown key "fault" beside "cameras" and "faults")"},
        {R"({"cameras": [{"mac": "0A1B2C000001"}, {"name": "x"}]})",
         R"(cameras[1]: "mac" is missing; every camera needs one)"},
        {R"({"cameras": [{"mac": "0A:1B:2C:00:00:01"}]})",
         R"(cameras[0]: "mac" takes 12 hexadecimal digits such as "0A1B2C000001", )"
         R"(not "0A:1B:2C:00:00:01")"},
        {R"({"cameras": [{"mac": "0x1B2C000001"}]})",
         R"(cameras[0]: "mac" takes 12 hexadecimal digits such as "0A1B2C000001", )"
         R"(not "0x1B2C000001")"},
        {R"({"cameras": ["0A1B2C000001"]})",
         R"(cameras[0] takes an object such as {"mac": "0A1B2C000001"}, not "0A1B2C000001")"},
        {R"({"cameras": [{"mac": "0A1B2C000001"}], "faults": {"dropShare": 2}})",
         R"("faults": "dropShare" takes a share from 0 to 1, not 2)"},
        {R"({"cameras": [{"mac": "0A1B2C000001"}], "faults": {"dealyMs": 5}})",
         R"("faults": unknown key "dealyMs" (vistrel-camsim --help lists the keys))"},
    };
    for (const auto& c : fileCases) {
        std::string error;
        EXPECT_FALSE(ParseFleetJson(c.json, error)) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }

    // Syntax errors say where, counted from 1 as editors do.
    std::string error;
    EXPECT_FALSE(ParseFleetJson("{\"cameras\": [\n  {\"mac\": \"0A1B2C000001\",}\n]}", error));
    // rfind from position 0 checks that the message starts with this text and allows any detail
    // after it.
    EXPECT_EQ(error.rfind("line 2, column 26: syntax error", 0), 0u) << error;
}

// A numeric wirelessConfig overrides the boolean "wireless". wepKey2 is stored in the second slot,
// wepKey[1]. After parsing, saved equals info byte for byte, and the scan list and scan fault are
// kept outside the record.
TEST(FleetFile, WirelessKeys) {
    std::string error;
    const auto camera = ParseOne(R"(, "wireless": true, "wirelessConfig": 2701132545,
        "essid": "Office", "wepKey2": "abcde", "wpaKey": "secret-psk",
        "scanList": "Office,3,WPA2PSK,AES\n", "scanFault": "foreignKey")",
                                 error);
    ASSERT_TRUE(camera) << error;
    EXPECT_EQ(camera->info.wirelessConfig, 2701132545u);  // the word wins over "wireless"
    EXPECT_EQ(FieldText(camera->info.essid), "Office");
    EXPECT_EQ(FieldText(camera->info.wepKey[1]), "abcde");
    EXPECT_EQ(FieldText(camera->info.wpaKey), "secret-psk");
    EXPECT_EQ(camera->scanList, "Office,3,WPA2PSK,AES\n");
    EXPECT_EQ(camera->scanFault, ScanFault::kForeignKey);
    EXPECT_EQ(std::memcmp(&camera->saved, &camera->info, sizeof camera->info), 0);

    const auto plain = ParseOne("", error);
    ASSERT_TRUE(plain) << error;
    // Without a scanList key the optional stays empty, which is distinct from an empty list.
    EXPECT_FALSE(plain->scanList);
    EXPECT_EQ(plain->scanFault, ScanFault::kNone);

    EXPECT_FALSE(ParseOne(R"(, "scanFault": "slow")", error));
    EXPECT_NE(error.find("\"scanFault\" takes \"none\", \"silent\", \"late\""), std::string::npos)
        << error;
    // This ESSID is 34 characters, over the 32 the field takes.
    EXPECT_FALSE(ParseOne(R"(, "essid": "0123456789012345678901234567890123")", error));
    EXPECT_NE(error.find("\"essid\" has at most 32 characters"), std::string::npos) << error;
}

// Every message from reading a file starts with its path. Read failures add the system's error
// text, and content errors add the camera message. The bad file uses webDown 1, which is refused
// because booleans must be true or false.
TEST(FleetFile, TheFileIsNamedInEveryComplaint) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "fleet-files";
    std::filesystem::create_directories(dir);
    const std::string bad = (dir / "bad.json").string();
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // read.
    std::ofstream(bad) << R"({"cameras": [{"mac": "0A1B2C000001", "webDown": 1}]})";
    const std::string missing = (dir / "missing.json").string();
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {missing, missing + ": cannot be read: No such file or directory"},
        {dir.string(), dir.string() + ": cannot be read: Is a directory"},
        {bad, bad + R"(: cameras[0] (0A1B2C000001): "webDown" takes true or false, not 1)"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ReadFleetFile(c.path, error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
}

// What "Setup Product IP" checks and sends when the installer types only a new
// address, the admin ID and the password: every other entry is the camera's.
// True when the entries pass and the camera takes the login that is sent.
::testing::AssertionResult TakesANewAddressOnly(const SimCamera& camera) {
    // Every entry except the address is copied from the camera, so a refusal can only come from
    // the new address or from the camera's own values.
    const ServerInfo& info = camera.info;
    // The network's last host address: free in every fleet here.
    const uint32_t newAddress =
        htonl((ntohl(info.gateway & info.netmask) | ~ntohl(info.netmask)) - 1);
    NetworkEntries entries;
    entries.serverName = FieldText(info.serverName);
    entries.httpPort = info.httpPort;
    entries.ipAddress = newAddress;
    entries.netmask = info.netmask;
    entries.gateway = info.gateway;
    entries.dns1 = info.dns1;
    entries.dns2 = info.dns2;
    entries.adminId = camera.adminId;
    entries.password = camera.adminPassword;
    // The record is changed on a copy, so the const camera passed in stays as it was.
    ServerInfo image = info;
    const NetworkRefusal refusal = ApplyNetworkEntries(entries, image);
    const std::string mac = MacText(info);
    if (refusal != NetworkRefusal::None) {
        return ::testing::AssertionFailure() << mac << " refused: " << RefusalKey(refusal);
    }
    // Web mode 8 cameras get the factory login in place of what was typed.
    if (entries.adminId != camera.adminId || entries.password != camera.adminPassword) {
        return ::testing::AssertionFailure()
               << mac << " (web mode " << info.webMode << ") is sent " << entries.adminId << "/"
               << entries.password << " but holds " << camera.adminId << "/"
               << camera.adminPassword;
    }
    for (const uint32_t server : {info.dns1, info.dns2}) {
        if ((server & info.netmask) != (info.gateway & info.netmask)) {
            return ::testing::AssertionFailure() << mac << " has a name server off its network";
        }
    }
    return ::testing::AssertionSuccess();
}

// Every demo camera must pass the new-address check, and at least one must be web mode 8 so that
// the substituted login is exercised.
TEST(FleetFile, EveryDemoCameraTakesANewAddressWithOnlyTheLogin) {
    std::string error;
    const auto fleet = ReadFleetFile(VISTREL_SOURCE_DIR "/data/demo-cameras.json", error);
    ASSERT_TRUE(fleet) << error;
    bool webMode8 = false;
    for (const SimCamera& camera : fleet->cameras) {
        EXPECT_TRUE(TakesANewAddressOnly(camera));
        webMode8 |= camera.info.webMode == 8;
    }
    EXPECT_TRUE(webMode8) << "the demo shows a web mode 8 camera";
}

// Checks 24 cameras on a /16 and 4 on a /28. In the /28, the last host address must still be free
// after four cameras.
TEST(QuickFleet, EveryCameraTakesANewAddressWithOnlyTheLogin) {
    for (const auto& [count, subnet] :
         {std::pair{24, "10.40.0.0/16"}, std::pair{4, "10.41.0.16/28"}}) {
        std::string error;
        const auto fleet = MakeQuickFleet(count, subnet, error);
        ASSERT_TRUE(fleet) << error;
        int webMode8 = 0;
        for (const SimCamera& camera : fleet->cameras) {
            EXPECT_TRUE(TakesANewAddressOnly(camera)) << subnet;
            // Only web mode 8 cameras ship with the factory password.
            EXPECT_EQ(camera.adminPassword == kFactoryPassword, camera.info.webMode == 8)
                << MacText(camera.info);
            webMode8 += camera.info.webMode == 8;
        }
        // Exactly two of the 24 cameras are web mode 8 and none of the 4 are, so how many cameras
        // are generated decides whether the factory login appears.
        EXPECT_EQ(webMode8, count == 24 ? 2 : 0) << subnet;
    }
}

}  // namespace
}  // namespace vistrel::camsim
