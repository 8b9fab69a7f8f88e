// Where a request to a camera goes, and the rows that must send nothing.
#include <gtest/gtest.h>

#include "access/camera_target.h"

namespace vistrel {
namespace {

TEST(CameraTarget, HostByRuleWithFallbackAndRefusal) {
    const struct {
        const char* what;
        const char* ipv4;
        const char* ipv6;
        const char* interfaceName;
        CgiHostRule rule;
        bool ipv4Only;
        const char* host;  // nullptr: refused
    } cases[] = {
        {"IPv6 text with prefix", "192.168.77.20", "2001:db8::20/64", "", CgiHostRule::kC, false,
         "2001:db8::20"},
        {"IPv6 text without prefix", "192.168.77.20", "2001:db8::20", "", CgiHostRule::kC, false,
         "2001:db8::20"},
        {"no IPv6 text: IPv4", "192.168.77.20", "", "", CgiHostRule::kC, false, "192.168.77.20"},
        {"prefix only: IPv4", "192.168.77.20", "/64", "", CgiHostRule::kC, false, "192.168.77.20"},
        {"IPV4 switch", "192.168.77.20", "2001:db8::20/64", "", CgiHostRule::kC, true,
         "192.168.77.20"},
        {"IPV4 switch, no IPv6", "192.168.77.20", "", "", CgiHostRule::kC, true, "192.168.77.20"},
        {"link-local gets its scope", "192.168.77.20", "fe80::213:23ff:fe01:203/64", "veth1",
         CgiHostRule::kC, false, "fe80::213:23ff:fe01:203%veth1"},
        {"rule A keeps IPv4", "192.168.77.20", "2001:db8::20/64", "", CgiHostRule::kA, false,
         "192.168.77.20"},
        {"address 0 refused", "0.0.0.0", "", "", CgiHostRule::kA, false, nullptr},
        {"address 0, no IPv6 text, refused", "0.0.0.0", "", "", CgiHostRule::kC, false, nullptr},
        {"empty host refused", "", "", "", CgiHostRule::kD, false, nullptr},
        {"unspecified IPv6 refused", "0.0.0.0", "::/64", "", CgiHostRule::kC, false, nullptr},
    };
    for (const auto& c : cases) {
        CgiCamera camera;
        camera.ipAddress = c.ipv4;
        camera.ipv6Address = c.ipv6;
        camera.interfaceName = c.interfaceName;
        camera.httpPort = 8080;
        // The third argument is the TLS choice, which is why every accepted row checks useTls. The
        // fourth is the IPv4-only switch.
        const auto target = MakeCameraTarget(camera, c.rule, true, c.ipv4Only);
        // A refused row must give an empty result, and must not reach the host checks below.
        if (c.host == nullptr) {
            EXPECT_FALSE(target) << c.what;
            continue;
        }
        ASSERT_TRUE(target) << c.what;
        EXPECT_EQ(target->host, c.host) << c.what;
        EXPECT_EQ(target->port, 8080) << c.what;
        EXPECT_TRUE(target->useTls) << c.what;
    }
}

// A DeviceRow carries an interface index, not a name, so CgiCameraFrom has to turn index 1 into
// its name. The expected host then ends in "%lo".
TEST(CameraTarget, RowScopesALinkLocalAddressByItsInterface) {
    DeviceRow row;
    SetFieldText(row.packet.info.ipv6Address, "fe80::213:23ff:fe01:203/64");
    row.packet.info.httpPort = 80;
    row.interfaceIndex = 1;  // loopback, always there
    const auto target = MakeCameraTarget(CgiCameraFrom(row), CgiHostRule::kC, false);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->host, "fe80::213:23ff:fe01:203%lo");
}

}  // namespace
}  // namespace vistrel
