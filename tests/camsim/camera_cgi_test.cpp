// The pages' rules on a bare record: query decoding, what each value may
// be, and that a refused query leaves the record as it was.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <optional>
#include <string>

#include "camera_cgi.h"

namespace vistrel::camsim {
namespace {

// Parses dotted text with inet_pton, so the result is in network byte order, as the record's
// address fields are compared. Text that does not parse fails the test, names the text, and yields
// 0 from the zeroed in_addr.
uint32_t Ip(const char* text) {
    in_addr addr{};
    EXPECT_EQ(inet_pton(AF_INET, text, &addr), 1) << text;
    return addr.s_addr;
}

ServerInfo Record(char modelType) {
    ServerInfo info{};
    info.modelType = modelType;
    info.ipAddress = Ip("10.1.0.5");
    info.netmask = Ip("255.255.0.0");
    info.gateway = Ip("10.1.0.1");
    info.dns1 = Ip("10.1.0.2");
    info.httpPort = 80;
    info.webHttpFlag = 1;
    SetFieldText(info.serverName, "cam");
    return info;
}

// Compares every byte of the two records, so a refused query that writes any field, even one the
// test never names, fails the check.
bool Same(const ServerInfo& a, const ServerInfo& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Checks how queries are decoded. '+' becomes a space and %XX escapes are decoded in keys and
// values alike. A key without '=' gets an empty value, and an empty segment between "&&" adds
// nothing. When a key repeats, the last value wins. An empty query gives no pairs. A short escape,
// or one with a non-hex digit or a sign, makes the whole query fail with nullopt.
TEST(CgiQuery, DecodesPlusAndEscapesInKeysAndValues) {
    const struct {
        const char* query;
        std::optional<CgiQuery> pairs;
    } cases[] = {
        {"ServerName=Front+Door%2FEast%21&CgiVer=0x0001",
         CgiQuery{{"ServerName", "Front Door/East!"}, {"CgiVer", "0x0001"}}},
        {"A%3dB=1%261%2b1", CgiQuery{{"A=B", "1&1+1"}}},
        {"flag&empty=&&=v", CgiQuery{{"flag", ""}, {"empty", ""}, {"", "v"}}},
        {"k=1&k=2", CgiQuery{{"k", "2"}}},
        {"", CgiQuery{}},
        {"k=%4", std::nullopt},
        {"k=%", std::nullopt},
        {"k=%G1", std::nullopt},
        {"k=%-1", std::nullopt},
    };
    // Each failing case is reported with its query text, so a single run can show several decoding
    // faults.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseCgiQuery(c.query), c.pairs) << c.query;
    }
}

// Under static mode the sent address, mask, gateway and DNS are written, and a server left out or
// sent empty becomes 0.0.0.0. For example, case one sends "Dns1=" and case two sends no Gateway,
// although Record set both. Under DHCP, ipType becomes 1, the address and mask stay, and both
// servers are cleared.
TEST(NetworkPage, AppliesModeAddressesAndClearsLeftOutServers) {
    const struct {
        char modelType;
        const char* query;
        uint16_t ipType;
        const char* ip;
        const char* netmask;
        const char* gateway;
        const char* dns1;
    } cases[] = {
        {'a', "LanEthMode=static&Eth0Ip=10.2.0.9&Eth0NetMask=255.255.255.0&Gateway=10.2.0.1&Dns1=",
         0, "10.2.0.9", "255.255.255.0", "10.2.0.1", "0.0.0.0"},
        {'j', "WanEthMode=static&WanIp=10.3.0.9&WanNetMask=255.0.0.0&Dns1=10.3.0.53", 0, "10.3.0.9",
         "255.0.0.0", "0.0.0.0", "10.3.0.53"},
        // Under DHCP the lease decides; the address the camera has stays.
        {'A', "LanEthMode=dhcp", 1, "10.1.0.5", "255.255.0.0", "0.0.0.0", "0.0.0.0"},
    };
    for (const auto& c : cases) {
        // A fresh record for each case keeps one case's writes from reaching the next.
        ServerInfo info = Record(c.modelType);
        std::string error;
        // Dereferencing the parse result relies on every query here decoding. ASSERT stops the
        // test at the first refusal and prints the page's error text.
        ASSERT_TRUE(ApplyNetworkQuery(*ParseCgiQuery(c.query), info, error)) << c.query << error;
        EXPECT_EQ(info.ipType, c.ipType) << c.query;
        EXPECT_EQ(info.ipAddress, Ip(c.ip)) << c.query;
        EXPECT_EQ(info.netmask, Ip(c.netmask)) << c.query;
        EXPECT_EQ(info.gateway, Ip(c.gateway)) << c.query;
        EXPECT_EQ(info.dns1, Ip(c.dns1)) << c.query;
    }
}

TEST(NetworkPage, RefusesBadValuesAndKeepsTheRecord) {
    const struct {
        char modelType;
        const char* query;
        const char* key;
    } cases[] = {
        {'a', "Eth0Ip=10.2.0.9&Eth0NetMask=255.255.255.0", "LanEthMode"},
        {'a', "LanEthMode=auto&Eth0Ip=10.2.0.9&Eth0NetMask=255.255.255.0", "LanEthMode"},
        {'a', "LanEthMode=static&Eth0NetMask=255.255.255.0", "Eth0Ip"},
        {'a', "LanEthMode=static&Eth0Ip=10.2.0&Eth0NetMask=255.255.255.0", "Eth0Ip"},
        {'a', "LanEthMode=static&Eth0Ip=0.0.0.0&Eth0NetMask=255.255.255.0", "Eth0Ip"},
        {'a', "LanEthMode=static&Eth0Ip=10.2.0.9", "Eth0NetMask"},
        {'a', "LanEthMode=static&Eth0Ip=10.2.0.9&Eth0NetMask=255.0.255.0", "Eth0NetMask"},
        {'a', "LanEthMode=static&Eth0Ip=10.2.0.9&Eth0NetMask=0.0.0.0", "Eth0NetMask"},
        {'a', "LanEthMode=dhcp&Eth0Ip=", "Eth0Ip"},
        {'a', "LanEthMode=static&Eth0Ip=10.2.0.9&Eth0NetMask=255.0.0.0&Gateway=10.2.0", "Gateway"},
        {'a', "LanEthMode=static&Eth0Ip=10.2.0.9&Eth0NetMask=255.0.0.0&Dns2=name", "Dns2"},
        // The model's own keys only.
        {'j', "LanEthMode=static&Eth0Ip=10.2.0.9&Eth0NetMask=255.0.0.0", "WanEthMode"},
        {'x', "WanEthMode=static&WanIp=10.2.0.9&WanNetMask=255.0.0.0", "LanEthMode"},
    };
    for (const auto& c : cases) {
        const ServerInfo before = Record(c.modelType);
        // The copy is what the page may touch. "before" stays const so that Same can prove nothing
        // changed.
        ServerInfo info = before;
        std::string error;
        EXPECT_FALSE(ApplyNetworkQuery(*ParseCgiQuery(c.query), info, error)) << c.query;
        // Only the key has to appear in the message. The rest of its wording is free to change.
        EXPECT_NE(error.find(c.key), std::string::npos) << c.query << ": " << error;
        EXPECT_TRUE(Same(info, before)) << c.query;
    }
}

// The name field holds up to 64 bytes once decoded. A 65-byte, empty or absent ServerName is
// refused and leaves "cam" in place, and other keys such as CgiVer are ignored.
TEST(ServerNamePage, TakesANameThatFitsTheField) {
    // Exactly 64 bytes, the longest name the field accepts, as the next two cases show from either
    // side.
    const std::string longest(64, 'n');
    const struct {
        std::string query;
        bool applied;
        std::string name;
    } cases[] = {
        {"ServerName=Front+Door%2FEast&CgiVer=0x0001", true, "Front Door/East"},
        {"ServerName=" + longest, true, longest},
        {"ServerName=" + longest + "n", false, "cam"},
        {"ServerName=&CgiVer=0x0001", false, "cam"},
        {"CgiVer=0x0001", false, "cam"},
    };
    for (const auto& c : cases) {
        ServerInfo info = Record('A');
        std::string error;
        // The return value must match whether the name was applied, not just what the field ends
        // up holding.
        EXPECT_EQ(ApplyServerNameQuery(*ParseCgiQuery(c.query), info, error), c.applied) << c.query;
        EXPECT_EQ(FieldText(info.serverName), c.name) << c.query;
    }
}

// A camera with HTTP on 80 and HTTPS configured on 443 but switched off. Record leaves
// webHttpsFlag zero, and SHA-256 is set on so that a query leaving it out can be seen to keep it.
SimCamera PortsCamera() {
    SimCamera camera;
    camera.info = Record('A');
    camera.info.webSha256Flag = 1;
    camera.httpsPort = 443;
    return camera;
}

// info.httpPort holds the port the camera is reached on. It is the HTTP port while HTTP is on, and
// otherwise the HTTPS port, so case three gives 8443. With HTTPS off, camera.httpsPort keeps 443
// and a junk HttpsPort is never parsed, just as a disabled HTTP's junk port is not. A missing
// Sha256Enable keeps 1, and extra keys such as SaveCfg pass.
TEST(PortsPage, ReachablePortFollowsWhichServerIsOn) {
    const struct {
        const char* query;
        uint16_t httpPort;
        uint16_t httpFlag;
        uint16_t httpsFlag;
        uint16_t httpsPort;
        uint16_t sha256;
    } cases[] = {
        {"HttpEnable=1&HttpPort=8080&HttpsEnable=1&HttpsPort=8443&Sha256Enable=0&SaveCfg=YES&"
         "QvRmChg=YES&ChkWebChg=YES&CgiVer=0x0001",
         8080, 1, 1, 8443, 0},
        // The HTTPS port is kept while HTTPS is off; a port left out is not read.
        {"HttpEnable=1&HttpPort=8081&HttpsEnable=0&HttpsPort=junk", 8081, 1, 0, 443, 1},
        {"HttpEnable=0&HttpPort=junk&HttpsEnable=1&HttpsPort=8443", 8443, 0, 1, 8443, 1},
        {"HttpEnable=1&HttpPort=65535&HttpsEnable=0", 65535, 1, 0, 443, 1},
        // Equal ports only matter when both are served.
        {"HttpEnable=1&HttpPort=443&HttpsEnable=0", 443, 1, 0, 443, 1},
        {"HttpEnable=1&HttpPort=80&HttpsEnable=1&HttpsPort=443&Sha256Enable=1", 80, 1, 1, 443, 1},
    };
    for (const auto& c : cases) {
        // The camera is rebuilt for each case because the page changes it in place.
        SimCamera camera = PortsCamera();
        std::string error;
        ASSERT_TRUE(ApplyPortsQuery(*ParseCgiQuery(c.query), camera, error)) << c.query << error;
        EXPECT_EQ(camera.info.httpPort, c.httpPort) << c.query;
        EXPECT_EQ(camera.info.webHttpFlag, c.httpFlag) << c.query;
        EXPECT_EQ(camera.info.webHttpsFlag, c.httpsFlag) << c.query;
        EXPECT_EQ(camera.httpsPort, c.httpsPort) << c.query;
        EXPECT_EQ(camera.info.webSha256Flag, c.sha256) << c.query;
    }
}

// The camera is refused when both servers are off (the message names HttpsEnable), when a port is
// 0, 65536 or has trailing letters, when HTTPS is on without a port, when an enable flag is
// missing or not 0 or 1, when both enabled servers share one port, or when Sha256Enable is empty
// or not 0 or 1.
TEST(PortsPage, RefusesBadValuesAndKeepsTheCamera) {
    const struct {
        const char* query;
        const char* key;
    } cases[] = {
        {"HttpEnable=0&HttpPort=8081&HttpsEnable=0&HttpsPort=8443", "HttpsEnable"},
        {"HttpEnable=1&HttpPort=0&HttpsEnable=0", "HttpPort"},
        {"HttpEnable=1&HttpPort=65536&HttpsEnable=0", "HttpPort"},
        {"HttpEnable=1&HttpPort=80a&HttpsEnable=0", "HttpPort"},
        {"HttpEnable=1&HttpPort=8081&HttpsEnable=1", "HttpsPort"},
        {"HttpEnable=2&HttpPort=8081&HttpsEnable=0", "HttpEnable"},
        {"HttpPort=8081&HttpsEnable=0", "HttpEnable"},
        {"HttpEnable=1&HttpPort=8443&HttpsEnable=1&HttpsPort=8443", "the same"},
        {"HttpEnable=1&HttpPort=8081&HttpsEnable=0&Sha256Enable=2", "Sha256Enable"},
        {"HttpEnable=1&HttpPort=8081&HttpsEnable=0&Sha256Enable=", "Sha256Enable"},
    };
    for (const auto& c : cases) {
        const SimCamera before = PortsCamera();
        SimCamera camera = before;
        std::string error;
        EXPECT_FALSE(ApplyPortsQuery(*ParseCgiQuery(c.query), camera, error)) << c.query;
        EXPECT_NE(error.find(c.key), std::string::npos) << c.query << ": " << error;
        EXPECT_TRUE(Same(camera.info, before.info)) << c.query;
        // httpsPort lives outside the record, so Same on info cannot see it and it is compared on
        // its own.
        EXPECT_EQ(camera.httpsPort, before.httpsPort) << c.query;
    }
}

// OldPassword must equal the stored password exactly, including case. An empty stored password is
// matched by an empty OldPassword. Password1 must be present and non-empty, and Password2 must be
// present and equal to it. Each refusal keeps the old password.
TEST(PasswordPage, ChecksTheOldPasswordAndTheRepetition) {
    const struct {
        const char* current;
        std::string query;
        const char* result;  // the password afterwards
        const char* refusedKey;
    } cases[] = {
        {"admin", "OldPassword=admin&Password1=n3w&Password2=n3w&CgiVer=0x0001", "n3w", nullptr},
        // Stored byte for byte as decoded, whatever the client had to escape.
        {"admin",
         "OldPassword=admin&Password1=Xy%2B%26%25%23%3D12345&Password2=Xy%2B%26%25%23%3D12345",
         "Xy+&%#=12345", nullptr},
        {"a b+c", "OldPassword=a+b%2Bc&Password1=%20%7F%C3%A9&Password2=%20%7F%C3%A9",
         " \x7f\xc3\xa9", nullptr},
        {"", "OldPassword=&Password1=first&Password2=first", "first", nullptr},
        {"admin", "OldPassword=Admin&Password1=n3w&Password2=n3w", "admin", "OldPassword"},
        {"admin", "Password1=n3w&Password2=n3w", "admin", "OldPassword"},
        {"admin", "OldPassword=admin&Password1=n3w&Password2=n3W", "admin", "Password2"},
        {"admin", "OldPassword=admin&Password1=n3w", "admin", "Password2"},
        {"admin", "OldPassword=admin&Password1=&Password2=", "admin", "Password1"},
        {"admin", "OldPassword=admin&Password2=n3w", "admin", "Password1"},
    };
    for (const auto& c : cases) {
        // Only the password is set. The rest of the camera stays default, since this page reads
        // nothing else here.
        SimCamera camera;
        camera.adminPassword = c.current;
        std::string error;
        // A query is accepted exactly when the case names no refused key.
        EXPECT_EQ(ApplyPasswordQuery(*ParseCgiQuery(c.query), camera, error),
                  c.refusedKey == nullptr)
            << c.query;
        EXPECT_EQ(camera.adminPassword, c.result) << c.query;
        // The message is checked only for refusals. An accepted query may leave error with any
        // content.
        if (c.refusedKey != nullptr) {
            EXPECT_NE(error.find(c.refusedKey), std::string::npos) << c.query << ": " << error;
        }
    }
}

}  // namespace
}  // namespace vistrel::camsim
