// Reading the workstation's default gateway and name servers from the
// kernel's route table and resolv.conf texts.
#include <gtest/gtest.h>

#include "platform/local_network.h"

namespace vistrel {
namespace {

TEST(LocalNetwork, DefaultGatewayFromTheRouteTable) {
    const std::string heading =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    EXPECT_EQ(DefaultGatewayFromRoutes(
                  heading + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                            "eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"),
              "192.168.0.1");
    // No default route, a default route without a gateway, and garbage.
    EXPECT_EQ(DefaultGatewayFromRoutes(heading), "");
    EXPECT_EQ(DefaultGatewayFromRoutes(heading + "tun0\t00000000\t00000000\t0001\n"), "");
    EXPECT_EQ(DefaultGatewayFromRoutes(heading + "eth0\t00000000\tZZZZ\t0003\n"), "");
    EXPECT_EQ(DefaultGatewayFromRoutes(""), "");
}

TEST(LocalNetwork, NameServersInOrderIPv4Only) {
    EXPECT_EQ(NameServersFromResolvConf("# comment\nsearch lab\nnameserver 10.0.0.53\n"
                                        "nameserver fd00::53\nnameserver 10.0.0.54\n"
                                        "nameserver\n"),
              (std::vector<std::string>{"10.0.0.53", "10.0.0.54"}));
    EXPECT_TRUE(NameServersFromResolvConf("").empty());
}

}  // namespace
}  // namespace vistrel
